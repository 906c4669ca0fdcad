/*
 * Checks the frequencies and broadcast channel worked out from a band plan's texts. A table of
 * single-channel plans from PlanOf is compared with values written by hand, and separate tests
 * cover bad indexes and a locale with a decimal comma. The last test runs the many plans of
 * PlanTable through ChannelFrequencies, ChannelTable and BraceExpander and requires the same text
 * as the functions in namespace released. The process locale is state shared by all tests, so the
 * tests that switch it save it first.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <iostream>

#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "Released.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "script/BraceExpansion.hpp"
#include "script/ChannelFrequencies.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

// One channel range as text, the form in which clsChanData holds it, so a case can also carry text
// that is no number.
struct Range
{
    const char* spacing;
    const char* minChan;
    const char* maxChan;
    const char* minFreq;
};

// Ranges are pushed behind whatever a new clsChanData already holds, while the channel list is
// reset to one blank entry, so the first channel passed in gets index 1.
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

// Puts the one channel at index 1, which is the index GivesTheValue asks for.
clsChanData PlanOf(Band b, const std::string& channel)
{
    switch (b) {
        case Band::Simple:
            // Channel 13 gives 100.5 + 3 * 0.5 = 102. The middle is 15: channels up to it get the
            // high end, 20, as broadcast channel, and 16 gets the low end, 10.
            return Plan("45", {{"0.5", "10", "20", "100.5"}}, {channel});
        case Band::Egsm:
            // Channels 125 to 974 lie in neither range and are worked out from the last one: 500
            // gives 880.2 + (500 - 975) * 0.2 = 785.2. Channel 975 is expected to have broadcast
            // channel 124, not the 1023 that the rule of the middle would give.
            return Plan("45", {{"0.2", "0", "124", "890"}, {"0.2", "975", "1023", "880.2"}}, {channel});
        case Band::Wcdma:
            return Plan("190", {{"0.2", "9612", "9888", "1922.4"}}, {channel});
        case Band::Residue:
            // These sums are not exact in binary: 0.1 + 0.2 is 0.30000000000000004 as a double,
            // and channel 201 must still give "0.3". Channel 62 is 890.2 + 61 * 0.2 = 902.4.
            return Plan("45", {{"0.2", "1", "124", "890.2"}, {"0.2", "0", "0", "0.1"}, {"0.2", "200", "300", "0.1"}},
                        {channel});
        case Band::Tiny:
            // Here the channel text only picks the frequency, and the plan's channel is 1 either
            // way. With zero spacing the result is that frequency itself. 25 Hz is 2.5 steps of 10
            // Hz and 15 Hz is 1.5 steps; both round to the even 2, so both give 20.
            return Plan("0", {{"0", "0", "10", channel == "1" ? "0.000025" : "0.000015"}}, {"1"});
    }
    // Each enumerator returns above, so this is reached only by a value outside the enumeration.
    return {};
}

struct FreqCase
{
    const char* name;
    Band band;
    const char* channel;
    const char* quantity;
    // Empty where there is no value to give: an unknown quantity, a name in the wrong case, or a
    // channel that is not a number.
    const char* expected;
};
QUILLON_PRINT_CASE_AS(FreqCase, c.name)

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

// Index 0 is the blank filler, 2 is one past the only channel, and a new clsChanData has no
// channel 1. Each gives an empty text instead of a frequency.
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
    // With a null pointer setlocale only asks for the current locale. The result is copied at
    // once, because a later setlocale call may overwrite the text it points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // If the locale is not installed this returns null and changes nothing. The checks below then
    // still run, in the locale that was set before.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    state.ChanData = PlanOf(Band::Residue, "62");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqSG"), "902.4");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqSA"), "947.4");
    EXPECT_EQ(ChannelFrequencies(state.ChanData, 1, "FreqTS"), "947400000");
    // Text for the user takes its separator from the NumberLocale passed in, so the comma is
    // expected here whether or not the process locale could be switched.
    EXPECT_EQ(FormatForUser(902.4, 1, platform.Numbers()), "902,4");
    // The locale belongs to the whole process, so later tests would see it. The checks above are
    // EXPECT, which carry on after a failure, so this line is still reached.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!commaLocale)
        std::cout << "(de_DE.UTF-8 is not installed; the process locale stayed as it was)\n";
}

// Band plans that the program meets: every band of the factory platform file, and plans at the edges
// of what the readers let through or tests set by hand.
std::vector<clsChanData> PlanTable()
{
    // Besides ordinary channels these hold the ends of the 16-bit range and one step beyond,
    // numbers with spaces or a sign, a fraction, an exponent, a word and an empty text.
    std::vector<std::string> channels;
    for (const char* c : {"0",   "1",     "10",     "15",    "16",   "20",   "62",   "124",  "125",  "500",
                          "512", "600",   "885",    "975",   "1000", "1023", "1030", "9612", "9750", "9888",
                          "-5",  "32767", "-32768", "32768", " 62 ", "+62",  "ten",  "",     "6.5",  "1e2"})
        channels.push_back(c);
    // The later plans have a text that is no number in one field at a time, no range at all, a
    // range whose ends are swapped (100 to 1), and very large values. What they should give is not
    // written down; the reference functions decide it.
    std::vector<clsChanData> plans = {
        Plan("45", {{"0.5", "10", "20", "100.5"}}, channels),
        Plan("45", {{"0.2", "0", "124", "890"}, {"0.2", "975", "1023", "880.2"}}, channels),
        Plan("190", {{"0.2", "9612", "9888", "1922.4"}}, channels),
        Plan("45", {{"0.2", "1", "124", "890.2"}, {"0.2", "0", "0", "0.1"}, {"0.2", "200", "300", "0.1"}}, channels),
        Plan("0", {{"0", "0", "10", "0.000025"}}, channels),
        Plan("-95", {{"0.03", "1", "1023", "869.04"}, {"0.05", "500", "600", "1930.05"}}, channels),
        Plan("1e2", {{"+0.2", " 1 ", "124", "8.9e2"}}, channels),
        Plan("45", {{"0.2", "x", "124", "890"}, {"0.2", "975", "1023", "880.2"}}, channels),
        Plan("45", {{"0.2", "0", "124", "890"}, {"0.2", "975", "y", "880.2"}}, channels),
        Plan("forty", {{"0.2", "0", "124", "890"}}, channels),
        Plan("45", {{"wide", "0", "124", "890"}}, channels),
        Plan("45", {{"0.2", "0", "124", "high"}}, channels),
        Plan("45", {}, channels),
        Plan("45", {{"0.2", "100", "1", "890"}}, channels),
        Plan("1000000", {{"1000", "-32768", "32767", "-1000000"}}, channels),
        Plan("0.1", {{"0.1", "0", "30000", "0.1"}}, channels),
    };
    clsChanData ragged = Plan("45", {{"0.2", "0", "124", "890"}, {"0.2", "975", "1023", "880.2"}}, channels);
    // Leaves the last range without a highest channel, so the lists differ in length.
    ragged.MaxChan.pop_back();
    plans.push_back(ragged);

    testing::FakePlatform platform;
    const auto lines = ReadLines(std::string(QUILLON_INSTALL_DATA_DIR) + "/PlatformData.txt");
    // ASSERT cannot be used in a function that returns a value, so this carries on after a failure
    // and the loop condition has to test lines itself.
    EXPECT_TRUE(lines.has_value());
    for (size_t i = 0; lines && i < lines->size(); ++i) {
        if (KeyOf((*lines)[i]) != "@Band")
            continue;
        // The band record: code, offset, number of ranges, then four lines per range.
        const auto& l = *lines;
        clsChanData cd;
        cd.BandCode = ValueOf(l[i + 1]);
        cd.OffsetFreq = ValueOf(l[i + 2]);
        const long ranges = std::stol(ValueOf(l[i + 3]));
        for (long r = 1; r <= ranges; ++r) {
            // Range 1 starts at i + 4, just after the three head lines, and range 2 at i + 8, each
            // taking spacing, lowest channel, highest channel and lowest frequency in that order.
            const size_t at = i + 4 * static_cast<size_t>(r);
            cd.ChanSpacing.push_back(ValueOf(l[at]));
            cd.MinChan.push_back(ValueOf(l[at + 1]));
            cd.MaxChan.push_back(ValueOf(l[at + 2]));
            cd.MinSGFreq.push_back(ValueOf(l[at + 3]));
            // The channels at and around the ends of every range.
            for (const std::string& end : {cd.MinChan.back(), cd.MaxChan.back()})
                for (int d = -1; d <= 1; ++d)
                    cd.Channels.push_back(std::to_string(std::stol(end) + d));
        }
        // The fixed channels follow those at the range ends, so a factory band is also tried with
        // channels far outside it and with texts that are no number.
        for (const std::string& c : channels)
            cd.Channels.push_back(c);
        plans.push_back(cd);
    }
    // 17 plans are built by hand above, so more than 30 needs at least 14 bands from the platform
    // file. Without this, a file in which no band was found would go unnoticed.
    EXPECT_GT(plans.size(), 30u);
    return plans;
}

// Every quantity and every brace expression of every channel of every plan gives, byte for byte,
// what the program gave when it read the plan's texts again for every value; also in a process
// locale that writes a decimal comma.
TEST(ChannelFrequencies, ParsedPlansGiveWhatTheReleasedProgramGave)
{
    // Mixes valid lines with unpaired, nested and empty braces, and with {fts} offsets up to the
    // largest 64-bit number. Several fail only after some tokens were replaced, which tests the
    // text reached so far.
    const std::vector<std::string> lines = {
        "sg=freq {fsg} MHz",
        "{b}{notb}{n}{fsg}{fsa}{fts}{fts+999}{fts-1}{fsg20}{fsghz}{bch}{isg}{isa}",
        "ts=call:bch {bch};:rfan:freq {fts+200} hz;{fts-100}",
        "{fts+9223372036854775807}",
        "{fts-9223372036854775807}{fts--1}{fts+}{fts+1x}{fts+ 1}",
        "no braces at all",
        "",
        "{",
        "}",
        "}{b}",
        "{b}}",
        "{b}{",
        "x{b}y}{n}",
        "{{b}}",
        "{FTS}",
        "{fsg",
        "{}",
        "{ b}",
        "name=Cable factor analyzer path, {fsa} MHz",
        "store=cf{isa}",
        "a}b",
        "{fts+007}{fts-0}{fts+-1}",
        "{n}{b}{bch}{notb}",
    };
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A locale that is not installed is skipped altogether, including the check on the number
        // of comparisons.
        if (!std::setlocale(LC_ALL, locale)) {
            std::cout << "(" << locale << " is not installed)\n";
            continue;
        }
        int compared = 0;
        // Taken by value, because the band code and the channel list are changed below.
        for (clsChanData cd : PlanTable()) {
            // The last band code holds braces itself, so replacing {b} puts new braces into the
            // text. This shows whether a replaced value is read again in the same way as in the
            // reference.
            for (const std::string band : {"pcs", "DCS", "{x}}"}) {
                cd.BandCode = band;
                for (const std::string channel : {"600", "6}{n}"}) {
                    // Added as the last channel and removed at the end of the loop body, so the
                    // next round starts from the plan's own list.
                    cd.Channels.push_back(channel);
                    const int n = cd.ChannelCount();
                    // The table and the expander are made after the band code and channel are set,
                    // so both are built from the plan as it is compared, and both then serve all
                    // values of k.
                    ChannelTable table(cd);
                    BraceExpander expander(cd);
                    // Starts below the filler at 0 and ends one past the count, so indexes that
                    // name no channel are compared too.
                    for (int k = -1; k <= n + 1; ++k) {
                        const auto k16 = static_cast<int16_t>(k);
                        for (const char* q : {"BCHNumber", "FreqSA", "FreqSG", "FreqSG20", "FreqTS", "FreqSGHz",
                                              "FreqXY", "freqsg", ""}) {
                            const std::string was = released::ChannelFrequencies(cd, k16, q);
                            ASSERT_EQ(ChannelFrequencies(cd, k16, q), was) << q << " of channel " << k;
                            // A name for which there is no quantity cannot be looked up in the
                            // table, so it is compared only through ChannelFrequencies above.
                            if (const auto quantity = ChannelQuantityNamed(q)) {
                                ASSERT_EQ(table.Value(k16, *quantity), was) << q << " of channel " << k;
                            }
                        }
                        for (const std::string& line : lines) {
                            // The marker differs from the empty soFar below, so a failing line for
                            // which the reference wrote nothing would show up as a difference.
                            std::string wasSoFar = "untouched";
                            const auto was = released::ExpandBraceText(cd, line, k16, &wasSoFar);
                            // A line expanded at once, and read once for many channels.
                            for (int compiled = 0; compiled < 2; ++compiled) {
                                // Fresh strings for each pass, so the second cannot pass on text
                                // left by the first.
                                std::string soFar, out;
                                const bool ok = compiled
                                                    ? expander.Expand(BraceExpander::Compile(line), k16, out, &soFar)
                                                    : expander.Expand(line, k16, out, &soFar);
                                // Checked first: only if both sides agree on success may *was be
                                // read below, and soFar is compared only for lines that fail.
                                ASSERT_EQ(ok, was.has_value()) << line << " channel " << k << " " << compiled;
                                if (ok) {
                                    ASSERT_EQ(out, *was) << line << " channel " << k << " " << compiled;
                                } else {
                                    ASSERT_EQ(soFar, wasSoFar) << line << " channel " << k << " " << compiled;
                                }
                            }
                            // Counts a line once, though both ways of expanding it were compared.
                            ++compared;
                        }
                    }
                    cd.Channels.pop_back();
                }
            }
        }
        // Each plan and k adds 3 band codes * 2 channels * 23 lines = 138, so this many shows that
        // the loops did not pass by running empty.
        EXPECT_GT(compared, 100000);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace quillon
