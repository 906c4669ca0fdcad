/*
 * Computes one level difference in dB from two instrument replies and hands it back in the form of
 * a reply. CheckLoopbackIntegrity does the instrument work: it picks the query for the Test Set's
 * model, sends it and passes both replies to LoopbackDifference, which only calculates. Both rely
 * on ApplicationOf, which keeps the query, the element index and the formula of a model together.
 */
#include "script/Loopback.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "bus/CommandLayer.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon {

namespace {

// AMinusB subtracts element 9 of the raw reply from element 1, while AOnly takes element 1 alone.
enum class Formula { None, AMinusB, AOnly };

// The defaults stand for an unknown model: the empty query stops CheckLoopbackIntegrity before it
// sends anything, and None makes LoopbackDifference fail.
struct Application
{
    Formula formula = Formula::None;
    const char* query = "";
    // Index into the comma-separated hardware reply, counted from 0.
    size_t xElement = 0;
};

constexpr const char* kQueryPath2 = "pl13:link:hwi:func? 1,2,9,4000000,4000000,0";
constexpr const char* kQueryPath0 = "pl13:link:hwi:func? 1,0,9,4000000,4000000,0";

// The whole model text must match exactly, including case and blanks.
Application ApplicationOf(const std::string& model)
{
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

// The leading number of an element, 0 when it has none (or when there is no such element).
double NumberOf(const std::vector<std::string>& elements, size_t index)
{
    // Test-point levels that are missing or unreadable count as 0 here, whereas LoopbackDifference
    // refuses such a hardware element.
    if (index >= elements.size())
        return 0;
    return ParseLeadingNumber(elements[index]).value_or(0);
}

// At most 15 significant digits, "." as the point.
std::string DecimalText(double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

}  // namespace

double Log10(double x)
{
    return std::log(x) / std::log(10.0);
}

std::string LoopbackHardwareQuery(const std::string& model)
{
    return ApplicationOf(model).query;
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

    const std::vector<std::string> raw = SplitAt(rawReply, ',');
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

    const double a = NumberOf(raw, 1);
    const double b = app.formula == Formula::AMinusB ? NumberOf(raw, 9) : 0;
    // With x = 100, a = 15 and b = 5 this gives 20 - 10 = 10 dB.
    const double d = 10 * Log10(*x) - (a - b);
    if (!std::isfinite(d))
        return fail("Loopback check: the test-point levels give no finite difference.");
    return d;
}

std::string CheckLoopbackIntegrity(AppState& state, Platform& platform, const std::string& rawReply)
{
    InstrumentSlot& testSet = state.InstrumentTable[kTestSet];
    if (!testSet.Present)
        return {};
    // The query call below is given no role, so the Test Set is made the current instrument first.
    // It stays current after the return.
    state.CurrentInstrument = kTestSet;
    testSet.TimeoutMs = 2000;

    const std::string query = LoopbackHardwareQuery(testSet.Model);
    if (query.empty())
        return {};
    const std::string hardware = QueryInstrument(state, platform, query, "", 1);
    // A failed query has been reported by the command layer already.
    if (hardware.empty())
        return {};

    std::string why;
    const auto d = LoopbackDifference(testSet.Model, rawReply, hardware, &why);
    if (!d) {
        state.ResultText += why + "\r\n";
        return {};
    }
    // The difference becomes the second element after a constant 0, as in "0,10" for 10 dB.
    return "0," + DecimalText(*d);
}

}  // namespace quillon
