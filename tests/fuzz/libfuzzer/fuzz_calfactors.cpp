// Calibration factors: a test file's blocks and the general files 498/499 as the factor lookup,
// the interpolation and the store read them, and the store's promise to change one line only.
// Input: the test file (test 512), "%%", Test498.txt, "%%", Test499.txt, "%%", one request a line
// ("F <MHz>" interpolate, "B <block>" look a block up, "S <block> <factor>" store a factor,
// "C <test>" check which factors a test uses).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "script/CalFactors.hpp"
#include "state/AppState.hpp"

using namespace quillon;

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
    fuzz::FuzzPlatform platform;
    try {
        // Each request reads the files again: a few requests an input keep inputs fast.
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
                    const CalFactorValue v =
                        clsInterpolateCF(state, platform).Interpolate(static_cast<float>(*mhz), wide);
                    if (!v.problem.empty() && v.dB != 0)
                        fuzz::Broken("missing grid data gave a factor other than 0 dB");
                    clsInterpolateCF(state, platform).GetInterpolatedCF(static_cast<float>(*mhz), wide);
                }
            } else if (op == "B ") {
                FindCalBlock(state, platform, "512", arg);
                for (const int32_t type : {kCalNone, kCalGeneral, kCalCustom}) {
                    const CalFactorValue v = CalFactorForBlock(state, platform, type, "cf" + arg);
                    if (!v.problem.empty() && v.dB != 0)
                        fuzz::Broken("missing grid data gave a factor other than 0 dB");
                }
            } else if (op == "S ") {
                const auto blank = arg.find(' ');
                const std::string block = arg.substr(0, blank);
                const std::string factor = blank == std::string::npos ? "0" : arg.substr(blank + 1);
                const auto before = SplitLines(ReadWholeFile(appDir / "Tests/Test512.txt").value_or(""));
                const bool stored = clsStoreCF(state, platform).StoreCF("512", factor, "cf" + block);
                const auto after = SplitLines(ReadWholeFile(appDir / "Tests/Test512.txt").value_or(""));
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
