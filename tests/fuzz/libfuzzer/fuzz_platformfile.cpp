// The platform file (PlatformData.txt) with a test file: the Test Sets it lists, their system-test
// scripts, the band and channel data of a test, and every channel's frequencies and brace texts.
// Input: PlatformData.txt, a line "%%", the test file (test 512).
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "data/ChanData.hpp"
#include "script/BraceExpansion.hpp"
#include "script/ChannelFrequencies.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const auto parts = fuzz::Parts(data, size, 2);
    appDir.Write("PlatformData.txt", parts[0]);
    appDir.Write("Tests/Test512.txt", parts[1]);
    fuzz::FuzzPlatform platform;
    // Each look-up reads the whole file again: a few Test Sets, first and last, keep inputs fast.
    if (const auto testSets = PlatformTestSets(appDir.Path(), platform))
        for (size_t i = 0; i < testSets->size(); ++i)
            if (i < 3 || i + 1 == testSets->size())
                SystemTestScript(appDir.Path(), (*testSets)[i], platform);

    clsChanData cd;
    cd.Test = "512";
    if (!cd.GetChanInfo(appDir.Path(), platform))
        return 0;
    if (cd.Channels.empty() || !cd.Channels[0].empty())
        fuzz::Broken("channel slot 0 is missing or not empty");
    const int last = cd.ChannelCount();
    for (const int k : {0, 1, 2, last - 1, last, last + 1}) {
        for (const char* q : {"FreqSG", "FreqSA", "FreqTS", "FreqSGHz", "BCHNumber"})
            ChannelFrequencies(cd, static_cast<int16_t>(k), q);
        ExpandBraceText(cd, "{b}{notb}{n}{fsg}{fsa}{fts}{fts+999}{fts-1}{fsghz}{bch}{isg}{isa}",
                        static_cast<int16_t>(k));
    }
    return 0;
}
