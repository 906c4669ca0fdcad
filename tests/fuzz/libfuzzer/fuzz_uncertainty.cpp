// Uncertainty files and the four-way verdict: the reader on any text, and readings judged against
// limits and U. Input: the file, then after a line "%%" lines "reading lower upper U" (a limit of
// "*" is none).
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "FuzzSupport.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/Uncertainty.hpp"

using namespace quillon;

namespace {

void CheckTable(const std::vector<std::string>& lines)
{
    std::vector<std::string> faults;
    const auto table = ParseUncertaintyLines(lines, faults);
    if (!table) {
        if (faults.empty())
            fuzz::Broken("an uncertainty file refused without a damaged line named");
        for (const std::string& f : faults)
            if (!StartsWith(f, "Line "))
                fuzz::Broken("a fault does not name its line: " + f);
        return;
    }
    if (!faults.empty())
        fuzz::Broken("an uncertainty file read although a line was damaged: " + faults.front());
    for (const UncertaintyEntry& e : table->Entries) {
        if (!std::isfinite(e.Stated.U) || e.Stated.U < 0)
            fuzz::Broken("an entry took a U that is negative or no number");
        if (!std::isfinite(e.Stated.K) || e.Stated.K <= 0)
            fuzz::Broken("an entry took a coverage factor that is not above 0");
        if (e.Unit.empty())
            fuzz::Broken("an entry took no unit");
        if (e.FromMHz && e.ToMHz && *e.FromMHz > *e.ToMHz)
            fuzz::Broken("an entry took a range that ends below its start");
        if (e.Line == 0 || e.Line > lines.size() || !StartsWith(TrimSpaces(lines[e.Line - 1]), "@"))
            fuzz::Broken("an entry's line is not its marker line");
    }
}

std::optional<double> Limit(const std::string& text, bool& ok)
{
    if (text == "*")
        return std::nullopt;
    const auto v = ParseNumber(text);
    ok = ok && v && std::isfinite(*v);
    return v;
}

// The rule, written out: inside the limits (or on one) is a pass of simple acceptance; a verdict of
// pass or conditional pass is one exactly then; with U = 0 no verdict is conditional; far inside
// every limit (by twice U and more) is a pass, far outside one is a fail.
void CheckVerdict(const std::string& line)
{
    std::istringstream in(line);
    std::string readingText, lowerText, upperText, uText;
    if (!(in >> readingText >> lowerText >> upperText >> uText))
        return;
    bool ok = true;
    const auto reading = ParseNumber(readingText);
    const auto u = ParseNumber(uText);
    const auto lower = Limit(lowerText, ok);
    const auto upper = Limit(upperText, ok);
    if (!ok || !reading || !u || !std::isfinite(*reading) || !std::isfinite(*u) || *u < 0 ||
        std::fabs(*reading) > 1e30 || *u > 1e30 || (lower && std::fabs(*lower) > 1e30) ||
        (upper && std::fabs(*upper) > 1e30))
        return;
    const Verdict v = JudgeWithUncertainty(*reading, lower, upper, *u);
    const bool inside = (!lower || *reading >= *lower) && (!upper || *reading <= *upper);
    const bool passes = v == Verdict::Pass || v == Verdict::ConditionalPass;
    if (passes != inside)
        fuzz::Broken("the verdict " + std::string(VerdictName(v)) + " disagrees with the limits for " + line);
    if (*u == 0 && (v == Verdict::ConditionalPass || v == Verdict::ConditionalFail))
        fuzz::Broken("a conditional verdict with U = 0 for " + line);
    const double margin = 2 * *u + 1e-6 * (1 + std::fabs(*reading));
    const bool farInside = (!lower || *reading - *lower >= margin) && (!upper || *upper - *reading >= margin);
    if (farInside && v != Verdict::Pass)
        fuzz::Broken("a reading far inside its limits is not a pass for " + line);
    const bool farOutside = (lower && *lower - *reading >= margin) || (upper && *reading - *upper >= margin);
    if (farOutside && v != Verdict::Fail)
        fuzz::Broken("a reading far outside its limits is not a fail for " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = fuzz::Parts(data, size, 2);
    CheckTable(SplitLines(parts[0]));
    for (const std::string& line : SplitLines(parts[1]))
        CheckVerdict(line);
    return 0;
}
