/*
 * Turns the run record's enumerations into fixed lower-case names, so changing a returned string
 * changes what readers of stored results find. The switches have no default label. A value without
 * a case, such as a newly added enumerator, reaches the return after the switch and is written as
 * "analyzer", "not-run" or "none" until it gets its own case.
 */
#include "results/RunRecord.hpp"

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

}  // namespace quillon
