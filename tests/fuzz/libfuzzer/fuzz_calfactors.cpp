// Calibration factors: a test file's blocks and the general files 498/499 as the factor lookup,
// the interpolation and the store read them, checked against the rules written out here, and the
// store's promise to change one line only.
// Input: the test file (test 512), "%%", Test498.txt, "%%", Test499.txt, "%%", one request a line
// ("F <MHz>" interpolate, "B <block>" look a block up as a "calc=cf<block>" line does (the bare
// block number, as the measurement step passes it), "S <block> <factor>" store a factor,
// "C <test>" check which factors a test uses).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "script/CalFactors.hpp"
#include "script/ChannelFrequencies.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

// Key and value of a file line: the trimmed text before and after the first "="; a line without
// one is its own key, and its trimmed text its value.
std::string Key(const std::string& line)
{
    const auto eq = line.find('=');
    return eq == std::string::npos ? line : TrimSpaces(line.substr(0, eq));
}

std::string Value(const std::string& line)
{
    const auto eq = line.find('=');
    return TrimSpaces(eq == std::string::npos ? line : line.substr(eq + 1));
}

std::vector<std::string> FileLines(const fuzz::ScratchFolder& appDir, const std::string& test)
{
    return SplitLines(ReadWholeFile(appDir / ("Tests/Test" + test + ".txt")).value_or(""));
}

// The general factor at `mhz`: the 50 MHz grid of blocks 1-3 (400-500 MHz), 4-8 (800-1000 MHz) and
// 9-19 (1700-2200 MHz); between the grid blocks k-1 and k around the frequency (k the first block
// of the band above it, or the band's last), the file's line "@Index=<k-1>" with its CalFactor line
// three lines on, and "@Index=<k>" five lines on with its own; the factor is interpolated in a
// straight line. nullopt: out of band, or the grid data is missing (0 dB is used then).
struct General
{
    bool inBand = false;
    std::optional<float> dB;
};

General Expected(const std::vector<std::string>& l, float f)
{
    General out;
    auto grid = [](int k) { return k <= 3 ? 350 + 50 * k : k <= 8 ? 600 + 50 * k : 1250 + 50 * k; };
    const int bands[3][2] = {{1, 3}, {4, 8}, {9, 19}};
    int k = 0;
    for (const auto& band : bands) {
        if (!(f >= static_cast<float>(grid(band[0])) && f <= static_cast<float>(grid(band[1]))))
            continue;
        k = band[1];
        for (int b = band[0]; b <= band[1]; ++b)
            if (static_cast<float>(grid(b)) > f) {
                k = b;
                break;
            }
        break;
    }
    if (k == 0)
        return out;
    out.inBand = true;
    size_t i = 0;
    while (i < l.size() && l[i] != "@Index=" + std::to_string(k - 1))
        ++i;
    if (i + 3 >= l.size() || Key(l[i + 3]) != "CalFactor")
        return out;
    if (i + 8 >= l.size() || l[i + 5] != "@Index=" + std::to_string(k) || Key(l[i + 8]) != "CalFactor")
        return out;
    const auto f1 = ParseLeadingNumber(Value(l[i + 3]));
    const auto f2 = ParseLeadingNumber(Value(l[i + 8]));
    if (!f1 || !f2)
        return out;
    const float a = static_cast<float>(*f1), b = static_cast<float>(*f2);
    out.dB = a + (b - a) * (f - static_cast<float>(grid(k) - 50)) / 50.0f;
    return out;
}

bool Same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a));
}

void CheckInterpolation(const CalFactorValue& v, const std::vector<std::string>& lines, float mhz)
{
    const General want = Expected(lines, mhz);
    if (!want.dB) {
        if (v.dB != 0 || v.problem.empty())
            fuzz::Broken(
                "missing grid data or a frequency outside the grid gave a factor other than 0 dB, or "
                "no word of it");
        return;
    }
    if (!v.problem.empty() || !Same(v.dB, *want.dB))
        fuzz::Broken("the general factor is not the straight line between its grid blocks");
}

// A "calc" line's factor against the rule: the first line keyed "@Index" whose value is the block,
// with a CalFactor line three lines on; custom factors are that CalFactor (a number that fits a
// single-precision value), general ones the general factor at the channel the block names (its
// Index B: FreqSG of channel B, or FreqSA of channel B - n for an Offset of 1).
void CheckBlock(AppState& state, fuzz::FuzzPlatform& platform, const fuzz::ScratchFolder& appDir,
                const std::string& block, int32_t type)
{
    const auto lines = FileLines(appDir, "512");
    const CalFactorValue v = CalFactorForBlock(state, platform, type, block);
    if (type == kCalNone) {
        if (v.dB != 0 || !v.ok())
            fuzz::Broken("a test without factors was given one");
        return;
    }
    size_t i = 0;
    while (i < lines.size() && !(Key(lines[i]) == "@Index" && Value(lines[i]) == block))
        ++i;
    if (i + 3 >= lines.size() || Key(lines[i + 3]) != "CalFactor") {
        if (v.invalid.empty())
            fuzz::Broken("a missing calibration block gave a factor");
        return;
    }
    if (type == kCalCustom) {
        // "0" is a factor never measured: nothing is subtracted, and the user is told.
        if (Value(lines[i + 3]) == "0") {
            if (v.dB != 0 || v.problem.empty() || !v.invalid.empty())
                fuzz::Broken("a custom block never measured (CalFactor=0) was used without a word");
            return;
        }
        const auto n = ParseNumber(Value(lines[i + 3]));
        const bool fits = n && std::isfinite(static_cast<float>(*n));
        if (fits != v.invalid.empty() || (fits && v.dB != static_cast<float>(*n)))
            fuzz::Broken("a custom factor is not the block's own CalFactor");
        return;
    }
    const auto b = ParseInteger(Value(lines[i]));
    const int n = state.ChanData.ChannelCount();
    const bool analyzer = Value(lines[i + 1]) == "1";
    const long long k = b ? (analyzer ? *b - n : *b) : 0;
    const auto mhz =
        b && k >= 1 && k <= n
            ? ParseNumber(ChannelFrequencies(state.ChanData, static_cast<int16_t>(k), analyzer ? "FreqSA" : "FreqSG"))
            : std::nullopt;
    if (!mhz) {
        if (v.invalid.empty())
            fuzz::Broken("a block that names no channel gave a factor");
        return;
    }
    if (!v.invalid.empty() || !v.frequencyMHz || *v.frequencyMHz != *mhz)
        fuzz::Broken("a general factor was not looked up at its block's channel frequency");
    CheckInterpolation(v, FileLines(appDir, GeneralCalTest(state.AnalyzerHighRange)), static_cast<float>(*mhz));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const auto parts = fuzz::Parts(data, size, 4);
    appDir.Empty();
    appDir.Write("Tests/Test512.txt", parts[0]);
    appDir.Write("Tests/Test498.txt", parts[1]);
    appDir.Write("Tests/Test499.txt", parts[2]);

    AppState state;
    state.AppDir = appDir.Path();
    fuzz::UsePcsPlan(state.ChanData);
    // One bench range for both instruments: the grid file a measurement reads is then the one the
    // calibration writes, whichever instrument's range picks it.
    state.AnalyzerHighRange = state.GeneratorHighRange = size % 2 == 0;
    fuzz::FuzzPlatform platform;
    try {
        auto requests = SplitLines(parts[3]);
        if (requests.size() > 12)
            requests.resize(12);
        for (const auto& line : requests) {
            const std::string op = line.substr(0, 2);
            const std::string arg = line.size() > 2 ? line.substr(2) : std::string();
            if (op == "F ") {
                const auto mhz = ParseNumber(arg);
                if (!mhz)
                    continue;
                for (const bool wide : {false, true}) {
                    const float f = static_cast<float>(*mhz);
                    const CalFactorValue v = clsInterpolateCF(state, platform).Interpolate(f, wide);
                    CheckInterpolation(v, FileLines(appDir, GeneralCalTest(wide)), f);
                    if (clsInterpolateCF(state, platform).GetInterpolatedCF(f, wide) != v.dB && !std::isnan(v.dB))
                        fuzz::Broken("the interpolated factor differs from one call to the next");
                }
            } else if (op == "B ") {
                FindCalBlock(state, platform, "512", arg);
                for (const int32_t type : {kCalNone, kCalGeneral, kCalCustom})
                    CheckBlock(state, platform, appDir, arg, type);
            } else if (op == "S ") {
                const auto blank = arg.find(' ');
                const std::string block = arg.substr(0, blank);
                const std::string factor = blank == std::string::npos ? "0" : arg.substr(blank + 1);
                const auto before = FileLines(appDir, "512");
                const bool stored = clsStoreCF(state, platform).StoreCF("512", factor, "cf" + block);
                const auto after = FileLines(appDir, "512");
                size_t changed = 0;
                for (size_t k = 0; k < before.size() && k < after.size(); ++k)
                    changed += before[k] != after[k];
                if (before.size() != after.size() || changed > (stored ? 1u : 0u))
                    fuzz::Broken("storing a factor changed more than its own line");
            } else if (op == "C ") {
                ucCalFac control;
                control.CheckCalFactors(state, arg, size % 2 == 0);
            }
        }
    } catch (const fuzz::Ended&) {
    }
    return 0;
}
