/*
 * Pins the fixed-column text of a report: the centred header, the column heads and the result
 * lines. Bench supplies the instruments, and the fake platform supplies the date form and the
 * clock, so the header comes out the same on each run. Two headers are compared whole with stored
 * files, and the others line by line. CenterLine is then tested alone for rounding, splitting and
 * wrapping, and FormatResultLine for padding and cutting. The column positions in the heads and in
 * the result lines have to agree, so a change to one needs the same change in the other.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePlatform.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/ReportLayout.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing file is
// reported by name and gives an empty text, so the comparison that follows fails too.
std::string Fixture(const std::string& name)
{
    auto data = ReadWholeFile(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/results/" + name);
    EXPECT_TRUE(data.has_value()) << name;
    return data.value_or("");
}

// Builds the configuration through ConfigFromInstruments, as from a running program's state.
// RevisionText begins with a blank, and the header shows one blank between the test set's serial
// number and "Rev".
InstrumentConfig Bench()
{
    AppState state;
    state.InstrumentTable[kSpectrumAnalyzer] = {
        "GPIB0::18::INSTR", "SA300", "Spectrum Analyzer", "SA-9", true, 5000, {}, {}};
    state.InstrumentTable[kSignalGenerator] = {
        "GPIB0::19::INSTR", "SG200", "Signal Generator", "SG-77", true, 5000, {}, {}};
    state.InstrumentTable[kTestSet] = {"GPIB0::14::INSTR", "R322M", "Test Set", "1234567", true, 5000, {}, {}};
    state.RevisionText = " Rev A.01";
    return ConfigFromInstruments(state);
}

TEST(GetHeader, AnalyzerTestMatchesTheReportToTheCharacter)
{
    FakePlatform platform;
    const std::string header = clsDisplayHeader().GetHeader(platform, 3, "GSM 900 receiver test", "", Bench());
    // The comparison covers blanks and line ends too, so the stored file must keep its CRLF line
    // ends.
    EXPECT_EQ(header, Fixture("analyzer_header.txt"));
}

TEST(GetHeader, CommentWithALineBreakMarkerStandsBetweenInstrumentsAndDate)
{
    FakePlatform platform;
    const std::string header =
        clsDisplayHeader().GetHeader(platform, 4, "GSM 900 receiver test", "first~second", Bench());
    EXPECT_EQ(header, Fixture("generator_header_comment.txt"));
}

// On the simulated bench one more centred line stands under the instrument lines, before the
// comment, and the rest of the header is as on a real bench.
TEST(GetHeader, OnTheSimulatedBenchOneLineSaysSoUnderTheInstruments)
{
    FakePlatform platform;
    const std::string real = clsDisplayHeader().GetHeader(platform, 4, "GSM 900 receiver test", "first", Bench());
    const std::string simulated =
        clsDisplayHeader().GetHeader(platform, 4, "GSM 900 receiver test", "first", Bench(), true);
    const auto lines = SplitLines(simulated);
    const auto at = std::find(lines.begin(), lines.end(),
                              std::string((kHeaderWidth - kSimulatedBenchLine.size()) / 2, ' ') + kSimulatedBenchLine);
    // Has to stop the test here, because the iterator is dereferenced below.
    ASSERT_NE(at, lines.end()) << simulated;
    EXPECT_EQ(at - lines.begin(), 4) << simulated;  // title, description, two instruments, then this line
    EXPECT_LE(kSimulatedBenchLine.size(), static_cast<size_t>(kHeaderWidth));
    const std::string line = *at + "\r\n";
    // Taking the one line out again, with its line end, must give the real bench's header, which
    // proves that nothing else changed.
    EXPECT_EQ(ReplaceAll(simulated, line, ""), real);
}

struct ProcedureCase
{
    int16_t procedure;
    std::string title;
    std::string firstInstrument;
    std::string secondInstrument;
};

// Procedures 1 and 2 name the two bench instruments. Procedures 3 to 5 name the test set first,
// then the instrument it is measured with: the generator for 3, the analyzer for 4 and 5.
TEST(GetHeader, EachProcedureHasItsTitleAndInstruments)
{
    const std::string sa = "SA300 Spectrum Analyzer Serial Number SA-9";
    const std::string sg = "SG200 Signal Generator Serial Number SG-77";
    const std::string ts = "R322M Test Set Serial Number 1234567 Rev A.01";
    const ProcedureCase cases[] = {
        {1, "CABLE CALIBRATION", sa, sg},
        {2, "SYSTEM TEST", sa, sg},
        {3, "ANALYZER VERIFICATION TEST RESULTS", ts, sg},
        {4, "GENERATOR VERIFICATION TEST RESULTS", ts, sa},
        {5, "INTERNAL LOOPBACK VERIFICATION TEST RESULTS", ts, sa},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        const auto lines = SplitLines(clsDisplayHeader().GetHeader(platform, c.procedure, "Desc", "", Bench()));
        // Ten lines are the title, the description, two instruments, the date and five more up to
        // the end of the column heads.
        ASSERT_EQ(lines.size(), 10u) << c.procedure;
        EXPECT_EQ(TrimSpaces(lines[0]), c.title) << c.procedure;
        EXPECT_EQ(TrimSpaces(lines[1]), "Desc");
        EXPECT_EQ(TrimSpaces(lines[2]), c.firstInstrument) << c.procedure;
        EXPECT_EQ(TrimSpaces(lines[3]), c.secondInstrument) << c.procedure;
        EXPECT_EQ(TrimSpaces(lines[4]), "12/22/2026 at 09:30:00");
    }
}

// Without a title, description and instruments, four of the ten lines drop out and six remain. The
// first line of column titles therefore moves from index 7 to index 3.
TEST(GetHeader, UnknownProcedureHasOnlyDateAndColumns)
{
    FakePlatform platform;
    const auto lines = SplitLines(clsDisplayHeader().GetHeader(platform, 0, "Desc", "", Bench()));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(TrimSpaces(lines[0]), "12/22/2026 at 09:30:00");
    EXPECT_EQ(lines[3].substr(45, 5), "Lower");
}

TEST(GetHeader, DateAndTimeFollowTheLocaleAndTheClock)
{
    FakePlatform platform;
    platform.dateOrder = "DMY";
    platform.dateSeparator = '.';
    platform.now = {2026, 3, 4, 23, 5, 9};
    const auto lines = SplitLines(clsDisplayHeader().GetHeader(platform, 3, "D", "", Bench()));
    // The date and time take 22 characters, so the indent is (84 - 22) / 2 = 31. Day, month,
    // minute and second are padded to two digits.
    EXPECT_EQ(lines[4], std::string(31, ' ') + "04.03.2026 at 23:05:09");
}

// The "~" characters mark line breaks and take no column, so they are removed before positions are
// counted. Columns start at 45, 55, 65, 75 and 82; the blanks in the rule stand one place before
// each, at 44, 54, 64, 74 and 81.
TEST(ColumnHeads, TitlesAndRulesStandInTheirColumns)
{
    const std::string first = ReplaceAll(kColumnTitlesLine1, "~", "");
    EXPECT_EQ(first.find("Lower"), 45u);
    EXPECT_EQ(first.find("Upper"), 65u);
    const std::string second = ReplaceAll(kColumnTitlesLine2, "~", "");
    EXPECT_EQ(second.find("Limit"), 45u);
    EXPECT_EQ(second.find("Actual"), 55u);
    EXPECT_EQ(second.rfind("Limit"), 65u);
    EXPECT_EQ(second.find("Unit"), 75u);
    EXPECT_EQ(second.find("Fail"), 82u);
    const std::string rule = ReplaceAll(kColumnRuleLine, "~", "");
    EXPECT_EQ(rule.size(), 86u);
    for (size_t column : {44u, 54u, 64u, 74u, 81u})
        EXPECT_EQ(rule[column], ' ') << column;
    EXPECT_EQ(kInvalidMeasurementLine.size(), 86u);
    EXPECT_EQ(kInvalidMeasurementLine.substr(82), "Fail");
}

// Gives a text of x's with blanks at chosen positions, so that a split can be foretold from the
// numbers alone.
std::string Words(size_t length, const std::vector<size_t>& spacesAt)
{
    std::string s(length, 'x');
    for (size_t p : spacesAt)
        s[p - 1] = ' ';  // 1-based positions
    return s;
}

struct CenterCase
{
    const char* what;
    std::string text;
    std::vector<std::pair<size_t, std::string>> lines;  // indent, content
};

// The indent is half the free width of 84, with halves rounded to even: 17 characters leave 67,
// and 33.5 becomes 34; 19 leave 65, and 32.5 becomes 32. A text over 84 is split at the first
// blank from its middle on, and the blank is dropped. With 100 characters and blanks at 20, 53 and
// 70 the split is at 53, which leaves parts of 52 and 47 with indents 16 and 18.
TEST(CenterLine, CentresSplitsAndWrapsWithinTheWidth)
{
    const std::string hundred = Words(100, {20, 53, 70});
    const std::string eightyFive = Words(85, {43});
    const std::string noSpace(120, 'y');
    const CenterCase cases[] = {
        {"empty", "", {{42, ""}}},
        {"17 characters", std::string(17, 'a'), {{34, std::string(17, 'a')}}},
        {"19 characters, half to even", std::string(19, 'a'), {{32, std::string(19, 'a')}}},
        {"title of 34", "ANALYZER VERIFICATION TEST RESULTS", {{25, "ANALYZER VERIFICATION TEST RESULTS"}}},
        {"83 characters", std::string(83, 'a'), {{0, std::string(83, 'a')}}},
        {"84 characters", std::string(84, 'a'), {{0, std::string(84, 'a')}}},
        {"100 split at 53", hundred, {{16, hundred.substr(0, 52)}, {18, hundred.substr(53)}}},
        {"85 split at 43", eightyFive, {{21, eightyFive.substr(0, 42)}, {21, eightyFive.substr(43)}}},
        // Halves of 85 characters each still split in two, with no indent.
        {"171 split at 86", Words(171, {86}), {{0, std::string(85, 'x')}, {0, std::string(85, 'x')}}},
        // No space from the middle on: wrapped into lines of at most 84 characters.
        {"no space", noSpace, {{0, noSpace.substr(0, 84)}, {24, noSpace.substr(84)}}},
        // The only space after the middle leaves a first part of 99 characters: wrapped at spaces.
        {"first part too long",
         Words(150, {100}),
         {{0, std::string(84, 'x')}, {9, std::string(15, 'x') + " " + std::string(50, 'x')}}},
    };
    for (const auto& c : cases) {
        const auto lines = SplitLines(clsDisplayHeader::CenterLine(c.text));
        // The sizes must match before the loop uses the same index in both lists.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        EXPECT_TRUE(EndsWith(clsDisplayHeader::CenterLine(c.text), "\r\n")) << c.what;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], std::string(c.lines[i].first, ' ') + c.lines[i].second) << c.what << " line " << i;
    }
}

// Blanks are removed from both sides before comparing, since centring adds some and a split drops
// one. What is left must be the same characters in the same order.
TEST(CenterLine, LongDescriptionsNeverLeaveTheWidthNorLoseText)
{
    const std::string texts[] = {
        std::string(300, 'z'),
        Words(200, {101}),
        Words(170, {5, 160}),
        "Analyzer verification of every GSM 900 and GSM 1800 channel with the general cable calibration "
        "factors and the averaged readings of the integrity indicator",
    };
    for (const auto& text : texts) {
        const auto lines = SplitLines(clsDisplayHeader::CenterLine(text));
        std::string joined;
        for (const auto& line : lines) {
            EXPECT_LE(line.size(), 84u) << text;
            joined += ReplaceAll(line, " ", "");
        }
        EXPECT_EQ(joined, ReplaceAll(text, " ", "")) << text;
    }
}

struct ResultLineCase
{
    const char* what;
    std::string name, lower, value, upper, unit;
    bool failed;
    std::string expected;
};

// The fields are 45, 10, 10, 10 and 7 wide, 82 in all, and "Fail" follows only on a failed line,
// making 86. Each text is cut to one less than its field, so a blank always parts it from the
// next: "99,000,003" has ten characters and becomes "99,000,00".
TEST(FormatResultLine, FillsTheColumns)
{
    const ResultLineCase cases[] = {
        {"pass", "Output power", "-10.5", "-9.87", "-8.5", "dBm", false,
         "Output power" + std::string(33, ' ') + "-10.5     -9.87     -8.5      dBm    "},
        {"fail", "Output power", "-10.5", "-7.01", "-8.5", "dBm", true,
         "Output power" + std::string(33, ' ') + "-10.5     -7.01     -8.5      dBm    Fail"},
        {"no lower limit", "Noise", "", "2.5", "3", "dB", false,
         "Noise" + std::string(40, ' ') + std::string(10, ' ') + "2.5       3         dB     "},
        {"overlong texts are cut to their columns less the blank before the next", std::string(50, 'n'),
         "-123456789012", "1", "12345678901", "dBm/Hz-x", true,
         std::string(44, 'n') + " " + "-12345678 " + "1         " + "123456789 " + "dBm/Hz " + "Fail"},
        {"a value as wide as its column does not touch the upper limit", "Level", "-21", "99,000,003", "-19", "dBm",
         true, "Level" + std::string(40, ' ') + "-21       99,000,00 -19       dBm    Fail"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatResultLine(c.name, c.lower, c.value, c.upper, c.unit, c.failed);
        EXPECT_EQ(line, c.expected) << c.what;
        if (c.failed) {
            EXPECT_EQ(line.size(), 86u) << c.what;
        }
    }
}

}  // namespace
}  // namespace quillon
