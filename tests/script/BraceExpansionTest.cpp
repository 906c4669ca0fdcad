/*
 * Checks how brace tokens in script lines are expanded for one channel of a small band plan. The
 * table cases pass a plan, a line and a channel index to ExpandBraceText and compare the full
 * result or, on failure, the text reached before the bad brace. Two further tests go through
 * ExpandBraces, which adds the result to state.PreparedScript, or shows a message and ends the
 * program when the line is bad. Plans are built anew for each case, so the cases share no state.
 */
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "script/BraceExpansion.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;

// PCS 1900 style plan: channels 512..810 from 1850.2 MHz, 0.2 MHz apart, other direction +80 MHz.
clsChanData PcsPlan(const std::string& bandCode = "pcs")
{
    clsChanData cd;
    cd.BandCode = bandCode;
    cd.OffsetFreq = "80";
    // Entry 0 of each list is a blank filler, because ranges and channels are counted from 1.
    cd.ChanSpacing = {"", "0.2"};
    cd.MinChan = {"", "512"};
    cd.MaxChan = {"", "810"};
    cd.MinSGFreq = {"", "1850.2"};
    // Channel 1 is 600: 1850.2 + (600 - 512) * 0.2 = 1867.8 MHz for the generator, and 80 more,
    // 1947.8, for the analyzer. Channel 3 is 700, above the range's middle of 661, so its
    // broadcast channel is the low end, 512.
    cd.Channels = {"", "600", "512", "700"};
    return cd;
}

// A plan whose Test Set frequencies lie above 2^31 Hz.
clsChanData HighPlan()
{
    clsChanData cd = PcsPlan("imt");
    cd.OffsetFreq = "190";
    cd.MinChan = {"", "9612"};
    cd.MaxChan = {"", "9888"};
    cd.MinSGFreq = {"", "1922.4"};
    // 1922.4 + (9750 - 9612) * 0.2 = 1950 MHz, plus 190 is 2140 MHz. The 0.2 spacing is kept from
    // PcsPlan.
    cd.Channels = {"", "9750"};
    return cd;
}

struct BraceCase
{
    const char* name;
    // {notb} compares this with regard to case: "dcs" gives pgsm, but "DCS" gives dcs.
    const char* bandCode;
    // When true the case uses HighPlan, and bandCode has no effect.
    bool high;
    // Counted from 1. {isg} gives k and {isa} gives k plus the number of channels, so k = 2 of
    // three channels gives blocks 2 and 5.
    int16_t k;
    const char* line;
    const char* expected;  // nullptr: an error, with the text expanded so far in `soFar`
    // Must be set where expected is nullptr, since a std::string cannot be compared with a null
    // pointer.
    const char* soFar = nullptr;
};
QUILLON_PRINT_CASE_AS(BraceCase, c.name)

const BraceCase kCases[] = {
    {"no braces", "pcs", false, 1, "sa=freq 100 MHz", "sa=freq 100 MHz"},
    {"band code and channel", "pcs", false, 1, "{b}{n}", "pcs600"},
    {"generator frequency of channel 2", "pcs", false, 2, "sg=freq {fsg} MHz", "sg=freq 1850.2 MHz"},
    {"fsg20", "pcs", false, 1, "{fsg20}", "1867.8"},
    {"fsghz", "pcs", false, 1, "{fsghz}", "1867800000"},
    {"analyzer frequency", "pcs", false, 1, "{fsa}", "1947.8"},
    {"Test Set frequency", "pcs", false, 1, "{fts}", "1947800000"},
    {"Test Set frequency plus", "pcs", false, 1, "{fts+200}", "1947800200"},
    {"Test Set frequency minus", "pcs", false, 1, "{fts-100}", "1947799900"},
    {"plus above 32 bits", "imt", true, 1, "{fts+200}", "2140000200"},
    {"minus to below zero", "pcs", false, 1, "{fts-2000000000}", "-52200000"},
    {"broadcast channel", "pcs", false, 3, "{bch}", "512"},
    {"analyzer block", "pcs", false, 2, "store=cf{isa}", "store=cf5"},
    {"generator block", "pcs", false, 3, "cf{isg}", "cf3"},
    {"notb of pcs", "pcs", false, 1, "{notb}", "pgsm"},
    {"notb of dcs", "dcs", false, 1, "{notb}", "pgsm"},
    {"notb of DCS in capitals", "DCS", false, 1, "{notb}", "dcs"},
    {"notb of another band", "pgsm", false, 1, "{notb}", "dcs"},
    {"several tokens", "pcs", false, 2, "chan {n} at {fsg} and {fsa}; block {isg}/{isa}",
     "chan 512 at 1850.2 and 1930.2; block 2/5"},
    {"unknown token", "pcs", false, 1, "{b} {FTS}", nullptr, "pcs {FTS}"},
    {"no right brace", "pcs", false, 1, "{n} {fsg", nullptr, "600 {fsg"},
    {"right brace first", "pcs", false, 1, "} {b}", nullptr, "} {b}"},
    {"empty token", "pcs", false, 1, "{}", nullptr, "{}"},
    {"fts with no number", "pcs", false, 1, "{fts+}", nullptr, "{fts+}"},
    {"fts with a bad number", "pcs", false, 1, "{fts+2a}", nullptr, "{fts+2a}"},
    {"fts with a spaced number", "pcs", false, 1, "{fts+ 2}", nullptr, "{fts+ 2}"},
    {"channel beyond the list", "pcs", false, 4, "{n}", nullptr, "{n}"},
    {"frequency beyond the list", "pcs", false, 4, "{fsg}", nullptr, "{fsg}"},
    {"band code with a brace does not expand forever", "{b}", false, 1, "x{b}", nullptr, "x{b}"},
};

class BraceCases : public ::testing::TestWithParam<BraceCase>
{
};

TEST_P(BraceCases, ExpandsOrFails)
{
    const BraceCase& c = GetParam();
    const clsChanData cd = c.high ? HighPlan() : PcsPlan(c.bandCode);
    std::string soFar;
    const auto text = ExpandBraceText(cd, c.line, c.k, &soFar);
    if (c.expected) {
        // Leaves the test here on failure, before the empty optional is read below.
        ASSERT_TRUE(text) << soFar;
        EXPECT_EQ(*text, c.expected);
    } else {
        EXPECT_FALSE(text);
        // Tokens before the bad one are already replaced, and the rest stands as written: "{b}
        // {FTS}" leaves "pcs {FTS}".
        EXPECT_EQ(soFar, c.soFar);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BraceCases, ::testing::ValuesIn(kCases), testing::CaseName<BraceCase>);

TEST(ExpandBraces, AppendsOneLineToThePreparedScript)
{
    AppState state;
    FakePlatform platform;
    state.ChanData = PcsPlan();
    state.PreparedScript = {"first"};
    ExpandBraces(state, platform, "ts=chan {n}", 3);
    // An empty line still adds an entry, so the prepared script keeps its blank lines.
    ExpandBraces(state, platform, "", 1);
    EXPECT_EQ(state.PreparedScript, (std::vector<std::string>{"first", "ts=chan 700", ""}));
}

TEST(ExpandBraces, ABadExpressionIsShownToTheDevelopersAndEndsTheProgram)
{
    AppState state;
    FakePlatform platform;
    state.ChanData = PcsPlan();
    platform.ExpectMessage(MsgAnswer::Ok);
    // {fsa} is replaced before {FTS} fails, which is why the message below shows 1947.8 beside the
    // untouched token.
    EXPECT_THROW(ExpandBraces(state, platform, "sa=freq {fsa} {FTS}", 1), ProcessEnded);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Developer Notification");
    EXPECT_EQ(platform.messages[0].text,
              "Expression in braces incorrect or right brace not found. Line is: \r\nsa=freq 1947.8 {FTS}");
    // A line that fails adds nothing, not even its expanded first part.
    EXPECT_TRUE(state.PreparedScript.empty());
}

}  // namespace
}  // namespace quillon
