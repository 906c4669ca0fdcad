/*
 * Turns the record's enumerations into their written names and settles the form in which its
 * numbers are kept. Each name lookup has a fallback after its switch, so a value outside the
 * enumeration still gives a string.
 */
#include "results/RunRecord.hpp"

#include <charconv>
#include <cmath>

namespace quillon {

const char* KindName(RunKind kind)
{
    switch (kind) {
        case RunKind::Analyzer:
            return "analyzer";
        case RunKind::Generator:
            return "generator";
        case RunKind::GeneralCalibration:
            return "general-calibration";
        case RunKind::CustomCalibration:
            return "custom-calibration";
        case RunKind::SystemTest:
            return "system-test";
        case RunKind::InternalLoopback:
            return "internal-loopback";
    }
    return "analyzer";
}

const char* OutcomeName(RunOutcome outcome)
{
    switch (outcome) {
        case RunOutcome::Pass:
            return "pass";
        case RunOutcome::Fail:
            return "fail";
        case RunOutcome::Stopped:
            return "stopped";
        case RunOutcome::NotRun:
            return "not-run";
    }
    return "not-run";
}

const char* CableCalibrationName(CableCalibration cal)
{
    switch (cal) {
        case CableCalibration::None:
            return "none";
        case CableCalibration::General:
            return "general";
        case CableCalibration::CustomChannels:
            return "custom-channels";
    }
    return "none";
}

std::optional<double> AsRecorded(const std::optional<double>& v)
{
    // An infinity or a NaN has no useful decimal form, so it passes through as it came.
    if (!v || !std::isfinite(*v))
        return v;
    const float f = static_cast<float>(*v);
    // Only a double that survives the trip through float is shortened: 0.1 as a double changes on
    // the way and is kept, while 0.1f widened to 0.10000000149011612 becomes 0.1.
    if (static_cast<double>(f) != *v)
        return v;
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
    double shortest = *v;
    std::from_chars(buffer, end, shortest);
    return shortest;
}

}  // namespace quillon
