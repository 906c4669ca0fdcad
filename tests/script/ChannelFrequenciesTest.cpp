#include <gtest/gtest.h>

#include <clocale>

#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "data/ChanData.hpp"
#include "script/ChannelFrequencies.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

struct Range
{
    const char* spacing;
    const char* minChan;
    const char* maxChan;
    const char* minFreq;
};

clsChanData Plan(const char* offset, std::vector<Range> ranges, std::vector<std::string> channels)
{
    clsChanData cd;
    cd.OffsetFreq = offset;
    for (const Range& r : ranges) {
        cd.ChanSpacing.push_back(r.spacing);
        cd.MinChan.push_back(r.minChan);
        cd.MaxChan.push_back(r.maxChan);
        cd.MinSGFreq.push_back(r.minFreq);
    }
    cd.Channels = {""};
    for (auto& c : channels)
        cd.Channels.push_back(c);
    return cd;
}

enum class Band { Simple, Egsm, Wcdma, Residue, Tiny };

clsChanData PlanOf(Band b, const std::string& channel)
{
    switch (b) {
        case Band::Simple:
            return Plan("45", {{"0.5", "10", "20", "100.5"}}, {channel});
        case Band::Egsm:
            return Plan("45", {{"0.2", "0", "124", "890"}, {"0.2", "975", "1023", "880.2"}}, {channel});
        case Band::Wcdma:
            return Plan("190", {{"0.2", "9612", "9888", "1922.4"}}, {channel});
        case Band::Residue:
            return Plan("45", {{"0.2", "1", "124", "890.2"}, {"0.2", "0", "0", "0.1"}, {"0.2", "200", "300", "0.1"}},
                        {channel});
        case Band::Tiny:
            return Plan("0", {{"0", "0", "10", channel == "1" ? "0.000025" : "0.000015"}}, {"1"});
    }
    return {};
}

struct FreqCase
{
    const char* name;
    Band band;
    const char* channel;
    const char* quantity;
    const char* expected;
};

const FreqCase kCases[] = {
    {"lowest channel generator", Band::Simple, "10", "FreqSG", "100.5"},
    {"FreqSG20 equals FreqSG", Band::Simple, "10", "FreqSG20", "100.5"},
    {"analyzer adds the offset", Band::Simple, "10", "FreqSA", "145.5"},
    {"Test Set frequency in hertz", Band::Simple, "10", "FreqTS", "145500000"},
    {"generator frequency in hertz", Band::Simple, "10", "FreqSGHz", "100500000"},
    {"whole megahertz has no point", Band::Simple, "13", "FreqSG", "102"},
    {"broadcast channel of the lowest", Band::Simple, "10", "BCHNumber", "20"},
    {"broadcast channel at the middle", Band::Simple, "15", "BCHNumber", "20"},
    {"broadcast channel above the middle", Band::Simple, "16", "BCHNumber", "10"},
    {"below every range uses the last", Band::Simple, "5", "FreqSG", "98"},
    {"below every range broadcast", Band::Simple, "5", "BCHNumber", "20"},
    {"first range of two", Band::Egsm, "62", "FreqSG", "902.4"},
    {"middle of the first range", Band::Egsm, "62", "BCHNumber", "124"},
    {"above the middle of the first range", Band::Egsm, "63", "BCHNumber", "0"},
    {"second range", Band::Egsm, "1000", "FreqSG", "885.2"},
    {"second range analyzer", Band::Egsm, "1000", "FreqSA", "930.2"},
    {"second range broadcast is 124", Band::Egsm, "975", "BCHNumber", "124"},
    {"beyond every range uses the last", Band::Egsm, "1030", "FreqSG", "891.2"},
    {"between ranges uses the last", Band::Egsm, "500", "FreqSG", "785.2"},
    {"binary residue is dropped", Band::Residue, "62", "FreqSG", "902.4"},
    {"residue of a small sum", Band::Residue, "201", "FreqSG", "0.3"},
    {"residue in hertz", Band::Residue, "62", "FreqSGHz", "902400000"},
    {"third range broadcast", Band::Residue, "201", "BCHNumber", "300"},
    {"above 2147 MHz in hertz", Band::Wcdma, "9750", "FreqTS", "2140000000"},
    {"wcdma generator", Band::Wcdma, "9750", "FreqSG", "1950"},
    {"a tie rounds to even (2.5 to 2)", Band::Tiny, "1", "FreqSGHz", "20"},
    {"a tie rounds to even (1.5 to 2)", Band::Tiny, "2", "FreqSGHz", "20"},
    {"unknown quantity", Band::Simple, "10", "FreqXY", ""},
    {"quantity names keep their case", Band::Simple, "10", "freqsg", ""},
    {"channel that is no number", Band::Simple, "ten", "FreqSG", ""},
};

class ChannelFrequencyCases : public ::testing::TestWithParam<FreqCase>
{
};

TEST_P(ChannelFrequencyCases, GivesTheValue)
{
    const FreqCase& c = GetParam();
    EXPECT_EQ(ChannelFrequencies(PlanOf(c.band, c.channel), 1, c.quantity), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelFrequencyCases, ::testing::ValuesIn(kCases), testing::CaseName<FreqCase>);

TEST(ChannelFrequencies, AnIndexOutsideTheChannelListGivesNothing)
{
    const clsChanData cd = PlanOf(Band::Simple, "10");
    EXPECT_EQ(ChannelFrequencies(cd, 0, "FreqSG"), "");
    EXPECT_EQ(ChannelFrequencies(cd, 2, "FreqSG"), "");
    EXPECT_EQ(ChannelFrequencies(clsChanData(), 1, "FreqSG"), "");
}

TEST(ChannelFrequencies, ACommaDecimalLocaleStillGivesPoints)
{
    // The user's locale writes 902,4; files, scripts and instrument commands never do.
    AppState state;
    state.DecimalSeparator = ',';
    testing::FakePlatform platform;
    platform.numbers = NumberLocale{',', '.', true};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    state.ChanData = PlanOf(Band::Residue, "62");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqSG"), "902.4");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqSA"), "947.4");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqTS"), "947400000");
    EXPECT_EQ(FormatForUser(902.4, 1, platform.Numbers()), "902,4");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!commaLocale)
        std::cout << "(de_DE.UTF-8 is not installed; the process locale stayed as it was)\n";
}

}  // namespace
}  // namespace quillon
