/*
 * Runs single measurement blocks of a prepared script through MeasureStep and checks the
 * judgement, the report text, the counters and the position left in the script. Measure puts the
 * block into the shared AppState, and a TableBus answers the queries from canned replies while
 * RecordingCallbacks keeps the status and result box. Block and Judge build the script lines.
 * State and counters last through a test, so one Measure call can store what a later one uses;
 * only the report text, the script and the index start afresh.
 */
#include "Unwrapped.hpp"
#include "script/MeasureStep.hpp"

#include <gtest/gtest.h>

#include "FakePlatform.hpp"
#include "RunnerTestParts.hpp"
#include "TempDir.hpp"
#include "common/Text.hpp"
#include "script/CalFactors.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::RecordingCallbacks;
using testing::TableBus;

// The default model R3000 has no integrity indicator, so the first reply element is an ordinary
// value; tests that need the indicator switch the model to R4700.
class MeasureStepTest : public ::testing::Test
{
protected:
    MeasureStepTest() : bus(state, platform)
    {
        state.InstrumentTable[kTestSet].Model = "R3000";
        state.InstrumentTable[kTestSet].Present = true;
        state.InstrumentTable[kTestSet].TimeoutMs = 5000;
        state.CurrentInstrument = kTestSet;
        // One reference slot exists from the start, so a calculation with reference 2 meets one
        // that was never stored.
        state.ReferenceValues.assign(1, 0.0);
    }

    // Runs the block whose query line is the first line; gives the result, i is left in `index`.
    bool Measure(const std::vector<std::string>& block)
    {
        state.PreparedScript = {""};
        state.PreparedScript.append(block.begin(), block.end());
        // The counters are not reset here, so tests that call this more than once compare
        // differences or expect running totals.
        state.ResultText.clear();
        index = 1;
        ScriptContext ctx{state, platform, bus, run};
        return MeasureStep(ctx, index, ValueOf(block[0]));
    }

    // The report's lines, a wrapped note as one line.
    std::vector<std::string> ResultLines() const { return SplitLines(testing::Unwrapped(state.ResultText)); }

    // Five lines in the order the step reads them, with the name last. Each judged value thus
    // takes five script lines, which is what the expected index values are counted from.
    static std::vector<std::string> Judge(const std::string& format, const std::string& lower, const std::string& upper,
                                          const std::string& name = "Level")
    {
        return {"format=" + format, "lower=" + lower, "upper=" + upper, "unit=dBm", "name=" + name};
    }
    static std::vector<std::string> Block(const std::string& query, std::vector<std::vector<std::string>> parts)
    {
        std::vector<std::string> lines{"ts=" + query};
        for (auto& p : parts)
            lines.insert(lines.end(), p.begin(), p.end());
        return lines;
    }

    // The state and the platform are declared before the bus, which keeps references to them and
    // so must be built after them and destroyed first.
    AppState state;
    FakePlatform platform;
    TableBus bus;
    RecordingCallbacks run;
    size_t index = 0;
};

struct JudgeCase
{
    const char* reply;
    const char* format;
    const char* lower;
    const char* upper;
    bool pass;
    const char* line;  // the whole result line, without the line break
};

TEST_F(MeasureStepTest, JudgesAgainstLimitsAndWritesAlignedLines)
{
    const JudgeCase cases[] = {
        {"-12.34", "0.00", "-13", "-12", true,
         "Level                                        -13       -12.34    -12       dBm    "},
        {"1", "0.00", "-1", "1", true,
         "Level                                        -1        1.00      1         dBm    "},
        {"1.0001", "0.00", "-1", "1", false,
         "Level                                        -1        1.00      1         dBm    Fail"},
        {"-1", "0.0", "-1", "1", true,
         "Level                                        -1        -1.0      1         dBm    "},
        {"3.5", "0.0", "*", "3", false,
         "Level                                                  3.5       3         dBm    Fail"},
        {"2.9", "0.0", "*", "3", true,
         "Level                                                  2.9       3         dBm    "},
        {"-0.5", "0.000", "-1", "1", true,
         "Level                                        -1        -0.500    1         dBm    "},
        {"0.25", "0.", "-1", "1", true,
         "Level                                        -1        0         1         dBm    "},
        {"-9.6", "0.0", "-10", "*", true,
         "Level                                        -10       -9.6                dBm    "},
        {"1234567.891", "0.000", "*", "*", true,
         "Level                                                  1,234,568           dBm    "},
        {"123456.789", "0.000", "*", "*", true,
         "Level                                                  123,456.8           dBm    "},
        {"-52000000000", "0.0", "*", "*", true,
         "Level                                                  -5.2E+10            dBm    "},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + " " + c.lower + ".." + c.upper);
        bus.replies["read:pow?"] = {c.reply};
        // The counters and beeps grow over the loop, so each case is checked by its increase: one
        // failure and one beep when it fails, none when it passes.
        const long failuresBefore = state.MeasurementCounters.TestFailures;
        const int beepsBefore = platform.beeps;
        EXPECT_EQ(Measure(Block("read:pow?", {Judge(c.format, c.lower, c.upper)})), c.pass);
        ASSERT_EQ(ResultLines().size(), 1u);
        EXPECT_EQ(ResultLines()[0], c.line);
        EXPECT_EQ(state.MeasurementCounters.TestFailures - failuresBefore, c.pass ? 0 : 1);
        EXPECT_EQ(platform.beeps - beepsBefore, c.pass ? 0 : 1);
        EXPECT_EQ(index, 6u);  // the name line, the block's last
    }
    EXPECT_EQ(state.MeasurementCounters.TestMeasurements, 12);
    EXPECT_EQ(state.MeasurementCounters.ShownMeasurements, 12);
    EXPECT_FALSE(state.ExitAllowed);
}

// Only the display follows the locale. The reply and the script's limits are still written with a
// point, and -1.5 is printed as -1,5.
TEST_F(MeasureStepTest, CommaLocaleShowsValuesAndLimitsWithItsSeparators)
{
    platform.numbers = {',', '.', true};
    bus.replies["read:pow?"] = {"1.5"};
    EXPECT_TRUE(Measure(Block("read:pow?", {Judge("0.00", "-1.5", "2.25")})));
    EXPECT_EQ(ResultLines()[0], "Level                                        -1,5      1,50      2,25      dBm    ");
}

// Four replies are averaged per position, not per reply: (1+2+3+4)/4 = 2.5 and (10+20+30+40)/4 =
// 25. The pre-command goes out with every repetition, and checkErrors carries the repetition's
// number, 1 to 4, so the command layer can tell the first from the rest.
TEST_F(MeasureStepTest, AveragesElementByElementAndReadsTheErrorQueueOnce)
{
    bus.replies["meas?"] = {"1,10", "2,20", "3,30", "4,40"};
    EXPECT_TRUE(Measure(Block("meas?", {{"trig=init", "avg=4"}, Judge("0.00", "2", "3"), Judge("0.0", "24", "26")})));
    ASSERT_EQ(bus.queries.size(), 4u);
    for (int16_t r = 0; r < 4; ++r) {
        EXPECT_EQ(bus.queries[r].checkErrors, r + 1);
        EXPECT_EQ(bus.queries[r].preCommand, "init");
    }
    ASSERT_EQ(ResultLines().size(), 2u);
    EXPECT_NE(ResultLines()[0].find("2.50"), std::string::npos);
    EXPECT_NE(ResultLines()[1].find("25.0"), std::string::npos);
    // Thirteen lines: the query, the trigger, the count and two groups of five.
    EXPECT_EQ(index, 13u);
}

// For this model the first element is taken off before judging, so two judge groups match the two
// values after "+0". Any other indicator makes the whole measurement invalid, even though both
// values lie within their limits.
TEST_F(MeasureStepTest, IntegrityIndicatorOfTheR470IsCheckedAndNotJudged)
{
    state.InstrumentTable[kTestSet].Model = "R4700";
    bus.replies["read:pow?"] = {"+0,-12.34,0.56"};
    EXPECT_TRUE(Measure(Block("read:pow?", {Judge("0.00", "-13", "-12"), Judge("0.00", "0", "1")})));
    ASSERT_EQ(ResultLines().size(), 2u);
    EXPECT_NE(ResultLines()[0].find("-12.34"), std::string::npos);
    EXPECT_NE(ResultLines()[1].find("0.56"), std::string::npos);

    bus.replies["read:pow?"] = {"+1,-12.34,0.56"};
    platform.ExpectMessage(MsgAnswer::Ok, "integrity is not valid");
    EXPECT_FALSE(Measure(Block("read:pow?", {Judge("0.00", "-13", "-12"), Judge("0.00", "0", "1")})));
    // The 20-character text is padded to 82 columns before "Fail".
    EXPECT_EQ(state.ResultText, "Measurement invalid." + std::string(62, ' ') + "Fail\r\n");
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(index, 1u);  // nothing of the block consumed

    // The thermal-noise measurement's integrity field is not an indicator.
    bus.replies["read:pow?"] = {"+1,-95.5"};
    // The same query and the same "+1" pass under this name. Had the "+1" been judged, it would
    // have failed the limits -100 to -90, so the field is dropped here without being checked.
    EXPECT_TRUE(Measure(Block("read:pow?", {Judge("0.0", "-100", "-90", "Thermal Detector Noise Floor")})));
    platform.VerifyAllUsed();
}

// 9.9E+308 is larger than a double can hold. The reply counts as one measurement and one failure,
// and the summary with those counts goes to the result box along with the report.
TEST_F(MeasureStepTest, InvalidReadingsStopTheTest)
{
    bus.replies["read:pow?"] = {"-10,9.9E+308"};
    platform.ExpectMessage(MsgAnswer::Ok, "has an invalid reading");
    EXPECT_FALSE(Measure(Block("read:pow?", {Judge("0.0", "-11", "-9"), Judge("0.0", "-11", "-9")})));
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.resultBox, state.ResultText + "\r\n\r\n1 Measurements made. 1 Failures.");
    EXPECT_EQ(state.MeasurementCounters.ShownFailures, 1);

    bus.replies.erase("read:pow?");  // no reply: the command layer has reported it
    // No second message is expected: an empty reply is written into the report as invalid, but the
    // user is not told again.
    EXPECT_FALSE(Measure(Block("read:pow?", {Judge("0.0", "-11", "-9")})));
    EXPECT_EQ(SplitLines(state.ResultText)[0], "Measurement invalid." + std::string(62, ' ') + "Fail");
    platform.VerifyAllUsed();
}

// What the script or the reply gets wrong makes the measurement invalid with a line saying what.
TEST_F(MeasureStepTest, UnusableNumbersAndMissingReferencesAreInvalidNotPassed)
{
    struct Case
    {
        const char* name;
        const char* reply;
        std::vector<std::string> block;
        const char* why;
    };
    // The replies would mostly pass with sound limits, so each failure comes from the text named
    // in the case. A limit written "1,5" is refused and not cut to 1. 1e39 is a finite double, so
    // its refusal comes from a range limit below that of the type.
    const Case cases[] = {
        {"lower limit not a number", "1", Block("q?", {Judge("0.0", "low", "2")}), "lower limit \"low\""},
        {"upper limit not a number", "1", Block("q?", {Judge("0.0", "0", "1,5")}), "upper limit \"1,5\""},
        {"reply element not a number", "1,abc", Block("q?", {Judge("0.0", "0", "2"), Judge("0.0", "0", "2")}),
         "Value 2 of the reply"},
        {"reply element out of range", "1e39", Block("q?", {Judge("0.0", "0", "2")}), "Value 1 of the reply"},
        {"reference never stored", "1", Block("q?", {{"calc=2"}, Judge("0.0", "0", "2")}), "Reference 2 has not"},
        {"block shorter than the reply", "1", Block("q?", {{"format=0.0", "lower=0"}}), "ends before"},
        {"bad averaging count", "1", Block("q?", {{"avg=zero"}, Judge("0.0", "0", "2")}), "averaging count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.replies["q?"] = {c.reply};
        // Put back before each case, since the 6 left by the case before would satisfy the check
        // on its own.
        run.status = 4;
        EXPECT_FALSE(Measure(c.block));
        EXPECT_EQ(run.status, 6);
        const auto lines = ResultLines();
        ASSERT_GE(lines.size(), 2u) << state.ResultText;
        // The reason stands directly above the closing "Measurement invalid." line.
        EXPECT_NE(lines[lines.size() - 2].find(c.why), std::string::npos) << state.ResultText;
        EXPECT_EQ(lines.back(), "Measurement invalid." + std::string(62, ' ') + "Fail");
    }
}

// A reading no instrument gives is invalid, never judged: numbers beyond a double written with all
// their digits (once read as 0), SCPI's not-a-number and infinities, and the texts for them.
TEST_F(MeasureStepTest, ReadingsThatAreNoNumberAnInstrumentGivesAreInvalid)
{
    const std::string ones = "1" + std::string(400, '0');
    const std::pair<std::string, std::string> cases[] = {
        // A frequency error of "+0,1" and 400 zeros; a huge reply cut by the buffer. Shown cut short.
        {"+0," + ones, "(\"1" + std::string(23, '0') + "...\")"},
        {"+0," + std::string(509, '9'), "(\"" + std::string(24, '9') + "...\")"},
        {"+0,-" + ones, "(\"-1" + std::string(22, '0') + "...\")"},
        {"+0,9.91E+37", "(\"9.91E+37\")"},
        {"+0,9.9E+37", "(\"9.9E+37\")"},
        {"+0,-9.9E+37", "(\"-9.9E+37\")"},
        {"+0,NaN", "(\"NaN\")"},
        {"+0,INF", "(\"INF\")"},
        {"+0,1e400", "(\"1e400\")"},
    };
    for (const auto& [reply, shown] : cases) {
        SCOPED_TRACE(reply.substr(0, 40));
        bus.replies["read:freq?"] = {reply};
        run.status = 4;
        // The first group has no limits, so the "+0" passes and the second element is what stops
        // the test.
        EXPECT_FALSE(Measure(Block("read:freq?", {Judge("0.0", "*", "*"), Judge("0.0", "-100", "100")})));
        EXPECT_EQ(run.status, 6);
        const auto lines = ResultLines();
        ASSERT_EQ(lines.size(), 3u) << state.ResultText;  // the "+0" first, as a reading
        EXPECT_EQ(testing::LinesPastTheWidth(state.ResultText), std::vector<std::string>{});
        EXPECT_EQ(lines[1].rfind(
                      "Value 2 of the reply to \"read:freq?\" is not a reading the instrument can give " + shown, 0),
                  0u)
            << lines[1];
        EXPECT_EQ(lines[2], "Measurement invalid." + std::string(62, ' ') + "Fail");
    }
    // A tiny number written with all its digits is 0, as it should be.
    bus.replies["read:freq?"] = {"0." + std::string(400, '0') + "1"};
    EXPECT_TRUE(Measure(Block("read:freq?", {Judge("0.0", "-100", "100")})));
}

// A skip with a number passes over that many reply values: after "skip=2" the next group judges
// the third. The values passed over leave no line in the report.
TEST_F(MeasureStepTest, SkipLinesLeaveValuesUnjudged)
{
    bus.replies["q?"] = {"1,2,3,4"};
    EXPECT_TRUE(Measure(Block("q?", {{"skip=2"}, Judge("0", "0", "9", "third"), Judge("0", "0", "9", "fourth")})));
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 5), "third");
    EXPECT_EQ(lines[1].substr(0, 6), "fourth");
    EXPECT_EQ(index, 12u);

    // An empty skip ends the block at once, also over values that are not numbers.
    bus.replies["q?"] = {"1,x,y"};
    // The "x" and "y" after the first value would be invalid if they were read, so the step must
    // stop at the empty skip before converting them.
    EXPECT_TRUE(Measure(Block("q?", {Judge("0", "0", "9", "first"), {"skip="}})));
    EXPECT_EQ(ResultLines().size(), 1u);
    EXPECT_EQ(index, 7u);
}

// Storing a reference does not move on to the next value; the skip line does. "ref=" keeps -20.5,
// "skip=1" steps to -30, and "ref=1" keeps that one. The second block subtracts them: -18.25 -
// (-20.5) = 2.25 and -29 - (-30) = 1. "calc=" without a number uses what "ref=" without a number
// stored.
TEST_F(MeasureStepTest, ReferencesAreSubtractedByLaterCalculations)
{
    bus.replies["ref?"] = {"-20.5,-30"};
    EXPECT_TRUE(Measure(Block("ref?", {{"ref=", "skip=1"}, {"ref=1", "skip="}})));
    // A block that only stores references succeeds without writing anything to the report.
    EXPECT_EQ(state.ResultText, "");
    bus.replies["q?"] = {"-18.25,-29"};
    EXPECT_TRUE(Measure(
        Block("q?", {{"calc="}, Judge("0.00", "2", "3", "gain"), {"calc=1"}, Judge("0.00", "0", "2", "gain 2")})));
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("2.25"), std::string::npos);
    EXPECT_NE(lines[1].find("1.00"), std::string::npos);
}

// The number after "cf" names the @Index block of the current test's file. Its factor is
// subtracted, so -10 becomes -10 - 1.25 = -11.25. With calibration type none the same line leaves
// the reading as it is.
TEST_F(MeasureStepTest, CableFactorsFollowTheCalibrationType)
{
    testing::TempDir dir;
    state.AppDir = dir.Path();
    dir.Write("Tests/Test512.txt",
              "@GeneralInformation\r\nScriptFile=Script001.txt\r\n\r\n@Index=3\r\nOffset=0\r\nChannel=30\r\n"
              "CalFactor=1.25\r\n\r\n@End\r\n");
    state.ChanData.Test = "512";
    bus.replies["q?"] = {"-10"};
    const auto block = Block("q?", {{"calc=cf3"}, Judge("0.00", "-20", "0")});

    run.calFacType = kCalNone;
    EXPECT_TRUE(Measure(block));
    EXPECT_NE(ResultLines()[0].find("-10.00"), std::string::npos);

    run.calFacType = kCalCustom;
    EXPECT_TRUE(Measure(block));
    EXPECT_NE(ResultLines()[0].find("-11.25"), std::string::npos);

    // A block the test file does not have: the user is told, and the reading is not judged.
    platform.acceptAllOk = true;
    EXPECT_FALSE(Measure(Block("q?", {{"calc=cf7"}, Judge("0.00", "-20", "0")})));
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(state.ResultText.find("Calibration block \"7\" of test 512 does not exist"), std::string::npos);
}

// Two files work together: the test's own file gives the channel for the block, and the general
// file gives factors on a frequency grid. At 825 MHz, halfway between the points with 1.0 and 2.0,
// the factor is 1.5, so -10 becomes -11.5.
TEST_F(MeasureStepTest, GeneralFactorsAreInterpolatedAtTheBlocksChannelFrequency)
{
    testing::TempDir dir;
    state.AppDir = dir.Path();
    dir.Write("Tests/Test512.txt",
              "@GeneralInformation\r\nScriptFile=Script001.txt\r\n\r\n@Index=1\r\nOffset=0\r\nChannel=10\r\n"
              "CalFactor=0\r\n\r\n@Index=2\r\nOffset=1\r\nChannel=10\r\nCalFactor=0\r\n\r\n@End\r\n\r\n");
    const std::string grid =
        "@Index=4\r\nOffset=0\r\nChannel=1\r\nCalFactor=1.0\r\n\r\n@Index=5\r\nOffset=0\r\nChannel=2\r\n"
        "CalFactor=2.0\r\n\r\n";
    dir.Write("Tests/Test498.txt", grid + "@End\r\n\r\n");
    state.ChanData.Test = "512";
    // The channel tables are used from entry 1, with entry 0 left empty. Channel 10 is also the
    // lowest channel, so the spacing adds nothing to the 825 MHz start.
    state.ChanData.Channels = {"", "10"};
    state.ChanData.ChanSpacing = {"", "0.2"};
    state.ChanData.MinChan = {"", "10"};
    state.ChanData.MaxChan = {"", "20"};
    state.ChanData.MinSGFreq = {"", "825"};
    state.ChanData.OffsetFreq = "45";
    state.GeneratorHighRange = false;
    run.calFacType = kCalGeneral;
    bus.replies["q?"] = {"-10"};
    const auto block = Block("q?", {{"calc=cf1"}, Judge("0.00", "-20", "0")});

    // Block 1 is channel 10 on the generator path: 825 MHz, halfway between 800 and 850 MHz.
    EXPECT_TRUE(Measure(block));
    ASSERT_EQ(ResultLines().size(), 1u) << state.ResultText;
    EXPECT_NE(ResultLines()[0].find("-11.50"), std::string::npos) << state.ResultText;

    // Without the grid point above it the user is told, the report names the measurement that had
    // no factor, and its reading is not corrected.
    dir.Write("Tests/Test498.txt", grid.substr(0, grid.find("@Index=5")) + "@End\r\n\r\n");
    platform.acceptAllOk = true;
    // Unlike a missing custom block, a missing grid point does not make the measurement invalid.
    // The plain -10 is judged and passes, and the report and a counter record that no factor was
    // applied.
    EXPECT_TRUE(Measure(block));
    const auto lines = ResultLines();
    ASSERT_EQ(lines.size(), 2u) << state.ResultText;
    EXPECT_NE(lines[0].find("-10.00"), std::string::npos) << state.ResultText;
    EXPECT_EQ(lines[1].rfind("No cable calibration factor for \"Level\": The general calibration file ", 0), 0u)
        << state.ResultText;
    EXPECT_NE(lines[1].find("has no usable grid block @Index=5. The reading is not corrected."), std::string::npos)
        << state.ResultText;
    EXPECT_EQ(state.MeasurementCounters.WithoutCableFactor, 1);
}

// The query is repeated until the reply is 1. False here does not mean failure: there is simply no
// value to judge, so the status is not 6, the report stays empty and the index stays on the query
// line.
TEST_F(MeasureStepTest, OperationCompleteWaitPollsAndHasABound)
{
    bus.replies["*opc?"] = {"0", "0", "+1"};
    EXPECT_FALSE(Measure({"ts=*opc?", "title=next"}));
    EXPECT_EQ(bus.queries.size(), 3u);
    EXPECT_EQ(run.eventsRun, 2);  // the window stays alive between polls
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(state.ResultText, "");
    EXPECT_NE(run.status, 6);

    bus.queries.clear();
    // A single table entry keeps answering, so this operation never completes and only the time
    // limit ends the wait. The limit is measured on the fake platform's clock, and the wait may
    // overrun it by less than a second.
    bus.replies["*opc?"] = {"0"};
    run.status = 4;
    const int64_t start = platform.clockMs;
    EXPECT_FALSE(Measure({"ts=*opc?"}));
    EXPECT_EQ(run.status, 6);
    EXPECT_GE(platform.clockMs - start, kOpcWaitMinMs);
    EXPECT_LT(platform.clockMs - start, kOpcWaitMinMs + 1000);
    EXPECT_NE(state.ResultText.find("did not complete within 60 s"), std::string::npos);

    // A reply that is not a number ends the wait as an error straight away; polling on would only
    // hide it until the time limit.
    bus.replies["*opc?"] = {"busy"};
    run.status = 4;
    EXPECT_FALSE(Measure({"ts=*opc?"}));
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(state.ResultText.find("\"busy\" to \"*opc?\" is not a number"), std::string::npos);
}

// Some queries have their reply changed before the block sees it. The temperature voltage is
// multiplied by 10: 3.25 becomes 32.5, and unscaled it would fail the lower limit of 10.
TEST_F(MeasureStepTest, SpecialQueriesReshapeTheirReplies)
{
    bus.replies["pl13:stat:ivol:volt:auto? mdc_temp_abs,dc"] = {"3.25"};
    EXPECT_TRUE(Measure(Block("pl13:stat:ivol:volt:auto? mdc_temp_abs,dc", {Judge("0.0", "10", "60")})));
    EXPECT_NE(ResultLines()[0].find("32.5"), std::string::npos);

    state.CurrentInstrument = kSpectrumAnalyzer;
    bus.replies["calc:smon:marker1:ampl?"] = {"-20.5"};
    // The marker reply holds one number, yet the block skips one value and still judges -20.5, so
    // the step has to put an element in front of it.
    EXPECT_TRUE(Measure(
        {"sa=calc:smon:marker1:ampl?", "skip=1", "format=0.0", "lower=-21", "upper=-20", "unit=dBm", "name=Marker"}));
    EXPECT_NE(ResultLines()[0].find("-20.5"), std::string::npos);

    // The raw reply is only handed on to the loopback check. What the block judges is the check's
    // own answer, "0,0.25", with the leading 0 skipped.
    bus.replies["pl13:stat:ddc:cal:tpt?"] = {"raw"};
    bus.loopbackReply = "0,0.25";
    EXPECT_TRUE(Measure(
        {"ts=pl13:stat:ddc:cal:tpt?", "skip=1", "format=0.00", "lower=-1", "upper=1", "unit=dB", "name=Loopback"}));
    EXPECT_NE(ResultLines()[0].find("0.25"), std::string::npos);

    // Without a Test Set the null-error reading cannot be taken.
    state.InstrumentTable[kTestSet].Present = false;
    // The canned 0.001 lies within the limits, so the failure can come only from the absent Test
    // Set.
    bus.replies["pl13:stat:ivol:volt:auto? rfi_null_err,dc"] = {"0.001"};
    EXPECT_FALSE(Measure(Block("pl13:stat:ivol:volt:auto? rfi_null_err,dc", {Judge("0.0000", "-0.01", "0.01")})));
    EXPECT_EQ(run.status, 6);
}

// Counts the characters after the point. A format without a point has all its characters counted,
// so "00" gives 2.
TEST(FormatDecimalsTest, CountsFromThePoint)
{
    EXPECT_EQ(FormatDecimals("0.00"), 2);
    EXPECT_EQ(FormatDecimals("0.0"), 1);
    EXPECT_EQ(FormatDecimals("0."), 0);
    EXPECT_EQ(FormatDecimals("00"), 2);
}

}  // namespace
}  // namespace quillon
