#include "results/ReportLayout.hpp"

#include <vector>

#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "results/Procedures.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

const char* const kCrLf = "\r\n";

// n / 2 rounded to the nearest whole number, an exact half to the even neighbour.
int HalfRoundedToEven(int n)
{
    const int q = n >= 0 ? n / 2 : -((-n + 1) / 2);  // floor of n / 2
    if (n % 2 == 0)
        return q;
    return q % 2 == 0 ? q : q + 1;
}

std::string Centered(const std::string& text)
{
    const int indent = HalfRoundedToEven(kHeaderWidth - static_cast<int>(text.size()));
    return std::string(static_cast<size_t>(indent > 0 ? indent : 0), ' ') + text + kCrLf;
}

// For a text the two-line split cannot hold: lines of at most 84 characters, broken at the last
// space that fits, or cut at 84 where a word alone is longer.
std::string WrapCentered(std::string rest)
{
    std::string out;
    const size_t width = kHeaderWidth;
    while (rest.size() > width) {
        const size_t space = rest.rfind(' ', width);
        if (space != std::string::npos && space > 0) {
            out += Centered(rest.substr(0, space));
            rest.erase(0, space + 1);
        } else {
            out += Centered(rest.substr(0, width));
            rest.erase(0, width);
        }
    }
    if (!rest.empty() || out.empty())
        out += Centered(rest);
    return out;
}

std::string Fit(const std::string& text, size_t width)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

// A result column: its text keeps at least one blank before the next column, as the rule under the
// column heads shows, so a text wider than its column never runs into the next one.
std::string Column(const std::string& text, size_t width)
{
    return Fit(text.size() >= width ? text.substr(0, width - 1) : text, width);
}

}  // namespace

InstrumentConfig ConfigFromInstruments(const AppState& state)
{
    InstrumentConfig cfg;
    for (size_t r = 0; r < 3; ++r) {
        cfg[0][r] = state.InstrumentTable[r].Kind;
        cfg[1][r] = state.InstrumentTable[r].Model;
        cfg[2][r] = state.InstrumentTable[r].SerialNumber;
    }
    cfg[2][kTestSet] += state.RevisionText;
    return cfg;
}

std::string clsDisplayHeader::CenterLine(const std::string& text)
{
    const int L = static_cast<int>(text.size());
    if (L < 85)
        return Centered(text);
    const int m = L / 2;
    const size_t space = text.find(' ', static_cast<size_t>(m - 1));
    if (space == std::string::npos)
        return WrapCentered(text);
    const int p = static_cast<int>(space) + 1;  // 1-based position of that space
    const std::string first = text.substr(0, static_cast<size_t>(p - 1));
    const std::string second = text.substr(static_cast<size_t>(p));
    // A half of 85 characters still fits, flush left; only a longer one would need a negative indent.
    if (first.size() > static_cast<size_t>(kHeaderWidth + 1) || second.size() > static_cast<size_t>(kHeaderWidth + 1))
        return WrapCentered(text);
    const int s1 = HalfRoundedToEven(85 - p);
    const int s2 = HalfRoundedToEven(p - L + 84);
    return std::string(static_cast<size_t>(s1), ' ') + first + kCrLf + std::string(static_cast<size_t>(s2), ' ') +
           second + kCrLf;
}

std::string clsDisplayHeader::GetHeader(Platform& platform, int16_t pProcedure, const std::string& pString,
                                        const std::string& pComment, const InstrumentConfig& pConfig,
                                        bool simulatedBench, const std::string& ruleLine,
                                        const std::array<std::string, 3>& calibrationLines) const
{
    auto instrumentLine = [&](int role) {
        const auto r = static_cast<size_t>(role);
        return pConfig[1][r] + " " + pConfig[0][r] + " Serial Number " + pConfig[2][r];
    };

    std::string h;
    if (const ProcedureNames& names = NamesOf(pProcedure); *names.Heading != '\0') {
        h += CenterLine(names.Heading);
        h += CenterLine(pString);
        h += CenterLine(instrumentLine(names.FirstRole));
        h += CenterLine(instrumentLine(names.SecondRole));
        for (const int role : {names.FirstRole, names.SecondRole})
            if (const std::string& line = calibrationLines[static_cast<size_t>(role)]; !line.empty())
                h += CenterLine(line);
    }
    if (simulatedBench)
        h += CenterLine(kSimulatedBenchLine);
    if (!ruleLine.empty())
        h += CenterLine(ruleLine);
    if (!pComment.empty())
        h += "~Comments: " + pComment + "~~";
    const LocalTime now = platform.Now();
    h += CenterLine(platform.ShortDate(now) + " at " + platform.TimeText(now));
    h += kColumnTitlesLine1;
    h += kColumnTitlesLine2;
    h += kColumnRuleLine;
    return ReplaceAll(h, "~", kCrLf);
}

std::string FormatResultLine(const std::string& name, const std::string& lowerLimit, const std::string& value,
                             const std::string& upperLimit, const std::string& unit, bool failed)
{
    return Column(name, kNameWidth) + Column(lowerLimit, kLimitWidth) + Column(value, kValueWidth) +
           Column(upperLimit, kLimitWidth) + Column(unit, kUnitWidth) + (failed ? "Fail" : "");
}

}  // namespace quillon
