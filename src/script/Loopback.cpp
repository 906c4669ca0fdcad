/*
 * Turns two comma-separated replies, one with test-point levels a and b and one with a hardware
 * gain x, into one difference in dB: 10 log10(x) - (a - b). The model text selects the query to
 * send, the element that holds x and whether b is read. CheckLoopbackIntegrity drives the
 * sequence: it judges the test-point reply, queries the hardware under a temporary time-out, then
 * computes. The parsing and arithmetic work on their arguments alone; AppState and the Test Set's
 * slot change only in CheckLoopbackIntegrity.
 */
#include "script/Loopback.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/CommandLayer.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon {

namespace {

enum class Formula { None, AMinusB, AOnly };

// The defaults mean "no check". Some callers test the formula and others the empty query, so an
// entry for a model must set both. xElement counts from 0 in the hardware reply.
struct Application
{
    Formula formula = Formula::None;
    const char* query = "";
    size_t xElement = 0;
};

constexpr const char* kQueryPath2 = "pl13:link:hwi:func? 1,2,9,4000000,4000000,0";
constexpr const char* kQueryPath0 = "pl13:link:hwi:func? 1,0,9,4000000,4000000,0";

Application ApplicationOf(const std::string& model)
{
    // The match is exact, case and spaces included; a text that differs anywhere falls through to
    // the defaults.
    if (model == "R470 TA/LA (CDMA 2000)" || model == "R470 TA/LA (1xEVDO)" || model == "R470 FS (CDMA 2000)" ||
        model == "R470 FS (1xEVDO)") {
        return {Formula::AMinusB, kQueryPath2, 7};
    }
    if (model == "R470 TA/LA (WCDMA/FDD)" || model == "R470 FS (WCDMA/FDD)") {
        return {Formula::AOnly, kQueryPath0, 7};
    }
    if (model == "R470 TA/LA (GSM/GPRS/EGPRS)" || model == "R470 FS (GSM/GPRS/EGPRS)") {
        return {Formula::AMinusB, kQueryPath2, 2};
    }
    return {};
}

// The leading number of an element of the test-point reply; nullopt, with `why` set, when the
// element is missing or holds no finite number (a made-up 0 would be judged as a reading).
std::optional<double> TestPointLevel(const std::vector<std::string>& elements, size_t index, std::string& why)
{
    const std::string element = "element " + std::to_string(index) + " of the test-point reply";
    if (index >= elements.size()) {
        why = "Loopback check: " + element + " is missing.";
        return std::nullopt;
    }
    const auto v = ParseLeadingNumber(elements[index]);
    if (!v || !std::isfinite(*v)) {
        why = "Loopback check: " + element + " is not a number.";
        return std::nullopt;
    }
    return v;
}

// At most 15 significant digits, "." as the point.
std::string DecimalText(double value)
{
    char buf[64];
    // The longest result, with sign, 15 digits, point and exponent, is far below 64 characters, so
    // the conversion cannot run out of room. to_chars writes no terminator, hence the string is
    // built from the end pointer.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

}  // namespace

double Log10(double x)
{
    // The quotient can miss an exact power by a last bit: 1000 may give 2.9999999999999996.
    // DecimalText's 15 digits round ten times that to "30".
    return std::log(x) / std::log(10.0);
}

std::string LoopbackHardwareQuery(const std::string& model)
{
    return ApplicationOf(model).query;
}

std::optional<std::pair<double, double>> LoopbackTestPoints(const std::string& model, const std::string& rawReply,
                                                            std::string* why, bool* badIndicator)
{
    if (badIndicator)
        *badIndicator = false;
    std::string text;
    // Moves out whatever `text` holds, so the reason must be in place before the call;
    // TestPointLevel writes it there directly.
    auto fail = [&]() -> std::optional<std::pair<double, double>> {
        if (why)
            *why = std::move(text);
        return std::nullopt;
    };
    const Application app = ApplicationOf(model);
    if (app.formula == Formula::None) {
        text = "The Test Set application " + model + " has no loopback check.";
        return fail();
    }
    const std::vector<std::string> raw = SplitAt(rawReply, ',');
    // Element 0 is the Test Set's integrity indicator, as in its other readings.
    if (!StartsWith(TrimSpaces(raw.front()), "+0")) {
        if (badIndicator)
            *badIndicator = true;
        constexpr size_t kMost = 24;
        const std::string shown = raw.front().size() <= kMost ? raw.front() : raw.front().substr(0, kMost) + "...";
        text = "Loopback check: the integrity indicator of the test-point reply is \"" + shown + "\", not \"+0\".";
        return fail();
    }
    const auto a = TestPointLevel(raw, 1, text);
    if (!a)
        return fail();
    double b = 0;
    // Element 9 is required only here. For an AOnly model "+0,-20.5" is a complete reply and gives
    // the pair (-20.5, 0).
    if (app.formula == Formula::AMinusB) {
        const auto level = TestPointLevel(raw, 9, text);
        if (!level)
            return fail();
        b = *level;
    }
    return std::make_pair(*a, b);
}

std::optional<double> LoopbackDifference(const std::string& model, const std::string& rawReply,
                                         const std::string& hardwareReply, std::string* why)
{
    auto fail = [&](std::string text) -> std::optional<double> {
        if (why)
            *why = std::move(text);
        return std::nullopt;
    };
    const Application app = ApplicationOf(model);
    if (app.formula == Formula::None)
        return fail("The Test Set application " + model + " has no loopback check.");

    // A failure here has already filled `why`, so it returns directly and keeps that reason.
    const auto levels = LoopbackTestPoints(model, rawReply, why);
    if (!levels)
        return std::nullopt;
    const std::vector<std::string> hw = SplitAt(hardwareReply, ',');
    const std::string element = "element " + std::to_string(app.xElement) + " of the hardware reply";
    if (app.xElement >= hw.size())
        return fail("Loopback check: " + element + " is missing.");
    const auto x = ParseLeadingNumber(hw[app.xElement]);
    if (!x)
        return fail("Loopback check: " + element + " is not a number.");
    if (!std::isfinite(*x))
        return fail("Loopback check: " + element + " is not a finite number.");
    // The level is 10 log10(x); there is none for a gain that is 0 or negative.
    if (*x <= 0) {
        return fail("Loopback check: " + element + " is " + DecimalText(*x) + ", not a positive gain.");
    }

    const auto [a, b] = *levels;
    // With a = -10, b = -30 and x = 1000 this is 30 - 20 = 10 dB.
    const double d = 10 * Log10(*x) - (a - b);
    // Finite levels can still overflow when subtracted, as with 1e308 and -1e308.
    if (!std::isfinite(d))
        return fail("Loopback check: the test-point levels give no finite difference.");
    return d;
}

std::string CheckLoopbackIntegrity(AppState& state, Platform& platform, const std::string& rawReply)
{
    InstrumentSlot& testSet = state.InstrumentTable[kTestSet];
    if (!testSet.Present)
        return {};
    // Stays set on every later return, including for a model without the check.
    state.CurrentInstrument = kTestSet;

    const std::string query = LoopbackHardwareQuery(testSet.Model);
    if (query.empty())
        return {};
    // The test-point reply is judged before the hardware is asked: a bad indicator or a missing
    // level makes the measurement invalid, with the reason in the report.
    std::string why;
    bool badIndicator = false;
    if (!LoopbackTestPoints(testSet.Model, rawReply, &why, &badIndicator)) {
        if (badIndicator)
            platform.MessageBox("The Test Set's integrity is not valid. Check the setup. The test will stop.",
                                "Notification", MsgButtons::Ok);
        state.ResultText += WrapReportText(why);
        return {};
    }
    // The hardware query has 2000 ms; the time-out the script set ("tmo=") holds again after it.
    const int32_t scriptTimeout = testSet.TimeoutMs;
    testSet.TimeoutMs = 2000;
    const std::string hardware = QueryInstrument(state, platform, query, "", 1);
    // Restored before the reply is looked at, so the early return below also leaves the script's
    // value in place.
    testSet.TimeoutMs = scriptTimeout;
    // A failed query has been reported by the command layer already.
    if (hardware.empty())
        return {};

    // The levels were accepted above from the same reply, so a failure now comes from the hardware
    // reply or the arithmetic.
    const auto d = LoopbackDifference(testSet.Model, rawReply, hardware, &why);
    if (!d) {
        state.ResultText += WrapReportText(why);
        return {};
    }
    // The leading 0 takes the indicator's place and D becomes element 1: 10 dB gives "0,10".
    return "0," + DecimalText(*d);
}

}  // namespace quillon
