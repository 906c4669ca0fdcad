/*
 * These tests run scripts through a ScriptRunner on a table-driven bus and check what was sent,
 * how readings were judged and how a run ends. Run places lines directly in the bus, which then
 * serves them as the prepared script; tests that want the script file call RunTest themselves. The
 * runner, the bus and the test share one AppState, so a hook in the bus or the callbacks can raise
 * an abort or an exit in the middle of a line. Results are read from that state and from the
 * recorded callbacks.
 */
#include "script/ScriptRunner.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.hpp"
#include "RunnerTestParts.hpp"
#include "TempDir.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::RecordingCallbacks;
using testing::TableBus;

class ScriptRunnerTest : public ::testing::Test
{
protected:
    // The bus and the runner are built on the other members, so those have to be declared before
    // them. Members are created in the order of their declaration, whatever the order written
    // here.
    ScriptRunnerTest() : bus(state, platform), runner(state, platform, bus, run)
    {
        // Each test works on its own copy of the program directory, so nothing written during a
        // run can reach the fixture or another test.
        std::filesystem::copy(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/runner/appdir", dir.Path(),
                              std::filesystem::copy_options::recursive);
        state.AppDir = dir.Path();
        state.RunContext.TestNumber = "001";
        for (auto& slot : state.InstrumentTable) {
            slot.Present = true;
            slot.TimeoutMs = 5000;
        }
    }

    // Runs the lines as procedure 3. They stay in the bus until the next call, so a test that
    // calls RunTest directly for the script file must not have used this before.
    void Run(std::vector<std::string> lines, int16_t loop = 1, bool inSequence = false)
    {
        bus.preparedLines = std::move(lines);
        runner.RunTest(3, loop, inSequence);
    }

    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    TableBus bus;
    RecordingCallbacks run;
    ScriptRunner runner;
};

// References belong to one test: each test starts with none stored, so a "calc" of a later test
// never subtracts a reading of an earlier one.
TEST_F(ScriptRunnerTest, EachTestStartsWithNoReferences)
{
    // The limits are chosen so that a reference left over would show: -10 lies between -11 and -9
    // and passes, but -10 minus a stale -10 is 0, above the upper limit, and fails.
    const std::vector<std::string> judge = {"format=0.00", "lower=-11", "upper=-9", "unit=dBm", "name=Level"};
    // Builds one measurement: a reading, the line that stores or subtracts a reference, and the
    // lines that judge the value.
    auto block = [&](const std::string& first) {
        std::vector<std::string> lines = {"ts=read:pow?", first};
        lines.insert(lines.end(), judge.begin(), judge.end());
        return lines;
    };
    auto script = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        a.push_back("end=");
        return a;
    };
    bus.replies["read:pow?"] = {"-10"};
    // The first test stores -10 as reference 0 and as reference 1.
    Run(script(block("ref="), block("ref=1")));
    ASSERT_EQ(run.status, 4) << state.ResultText;

    // The next: "calc=" subtracts reference 0, which is 0 again, so -10 stays -10 and passes.
    Run(script(block("calc="), {}));
    EXPECT_EQ(state.MeasurementCounters.TestFailures, 0) << state.ResultText;
    EXPECT_NE(state.ResultText.find("-10.00"), std::string::npos) << state.ResultText;

    // And reference 1 has not been stored in this test.
    Run(script(block("calc=1"), {}));
    // A numbered reference that was never stored stops the test as failed, whereas the plain
    // "calc=" above goes on with 0.
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(state.ResultText.find("Reference 1 has not been stored in this test."), std::string::npos)
        << state.ResultText;
}

// One line of each simple kind, checked by its effect. The comment line, the unknown key and the
// @EndSASkip line neither stop the script nor send anything, and nothing after end= is carried
// out.
TEST_F(ScriptRunnerTest, CommandTable)
{
    platform.acceptAllOk = true;
    Run({"!=a comment", "title=Hello", "tmo=sa 20000", "tmo=ts soon", "wait=250", "unknown=1", "@EndSASkip",
         "sg=freq 1 mhz", "=", "end=", "title=after the end", "sg=never"});
    EXPECT_NE(state.ResultText.find("Runner check"), std::string::npos);  // the header's description
    EXPECT_NE(state.ResultText.find("\r\nHello\r\n"), std::string::npos);
    EXPECT_EQ(state.ResultText.find("after the end"), std::string::npos);
    EXPECT_EQ(state.InstrumentTable[kSpectrumAnalyzer].TimeoutMs, 20000);
    // "soon" is not a number, so the Test Set keeps the timeout it had.
    EXPECT_EQ(state.InstrumentTable[kTestSet].TimeoutMs, 5000);
    // A wait is slept in slices of at most 100 ms: 250 becomes 100, 100 and 50.
    EXPECT_EQ(platform.sleeps, (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(bus.sent, (std::vector<std::string>{"sg:freq 1 mhz"}));
    EXPECT_EQ(run.pauses, 1);  // the "=" line
    EXPECT_TRUE(state.ExitAllowed);
    EXPECT_EQ(state.RunContext.CurrentProcedure, 3);
    // The script's name comes from the data for test 001 in the copied directory; the procedure is
    // the one that was passed in.
    EXPECT_EQ(bus.prepared, (std::vector<std::string>{"900/3"}));
}

TEST_F(ScriptRunnerTest, SetupMessagesByLoopPassAndSequence)
{
    struct Case
    {
        const char* key;
        int16_t loop;
        bool inSequence;
        bool shown;
    };
    // A "msg" is shown only on the first loop pass and outside a sequence, while "msga" is shown
    // in each of the cases here.
    const Case cases[] = {{"msg", 1, false, true},
                          {"msg", 2, false, false},
                          {"msga", 2, false, true},
                          {"msg", 1, true, false},
                          {"msga", 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " loop " + std::to_string(c.loop) + (c.inSequence ? " in sequence" : ""));
        run.setupShown = 0;
        std::string picture;
        run.onSetup = [&](frmSetup& w) {
            picture = w.PicturePath;
            EXPECT_TRUE(w.Visible);
            w.Cont();
        };
        Run({"pic=AnlSetup", std::string(c.key) + "=Connect it.~Then go on.", "end="}, c.loop, c.inSequence);
        EXPECT_EQ(run.setupShown, c.shown ? 1 : 0);
        if (c.shown) {
            // Within a sequence "pic" is passed over like "msg", so the window has no picture even
            // though it is shown.
            EXPECT_EQ(picture, c.inSequence ? "" : dir.Path() + "/Setups/AnlSetup.bmp");
        }
    }
    run.onSetup = [&](frmSetup& w) {
        EXPECT_EQ(w.PicturePath, dir.Path() + "/Setups/AnlSetup.bmp");
        w.Cont();
    };
    // The counterpart for sequences: "pica" sets the picture there, as the hook above checks.
    Run({"pica=AnlSetup", "msga=Connect it.", "end="}, 1, true);
}

TEST_F(ScriptRunnerTest, SetupWindowSizesForItsLines)
{
    frmSetup w;
    // Set before the message, because the sizes are computed when the message is set. Counting
    // only real line breaks keeps the result independent of fonts.
    w.LineCounter = [](const std::string& text, int) { return static_cast<int>(SplitLines(text).size()); };
    w.SetMessage("One.~Two.");
    // The tilde becomes an empty line between the two sentences, which makes three lines: the box
    // is 225 * 3 + 30 = 705 twips high and the window 225 * 3 + 5520 = 6195.
    EXPECT_EQ(w.txt1.Text, "One.\r\n\r\nTwo.");
    EXPECT_EQ(w.txt1.HeightTwips, 225 * 3 + 30);
    EXPECT_EQ(w.HeightTwips, 225 * 3 + 5520);
    EXPECT_EQ(EstimateLineCount("short", 6855), 1);
    // A long text without breaks has to be wrapped by width, and in the next check the empty line
    // counts as a line.
    EXPECT_EQ(EstimateLineCount(std::string(200, 'x'), 9000), 2);
    EXPECT_EQ(EstimateLineCount("a\r\n\r\nb", 9000), 3);
}

// Back only raises the abort request; the runner notices it before the next line, so the generator
// command is not sent.
TEST_F(ScriptRunnerTest, BackOnTheSetupWindowEndsTheTest)
{
    run.onSetup = [&](frmSetup& w) { w.Back(state); };
    Run({"msg=Connect it.", "sg=freq 1", "end="});
    EXPECT_TRUE(state.AbortRequested);
    EXPECT_TRUE(bus.sent.empty());
}

// In service mode the Test Set gets two commands before the script's first line and one after its
// last. When a write fails the run stops at once: neither the remaining script line nor the
// closing command is sent.
TEST_F(ScriptRunnerTest, FailedWriteEndsTheTestWithoutTheEndSteps)
{
    state.ServiceAppMode = 1;
    bus.refused = {"outp on"};
    Run({"sg=freq 1", "sg=outp on", "sg=outp off", "end="});
    EXPECT_EQ(bus.sent, (std::vector<std::string>{"ts:pl13:states:sapplication:activate",
                                                  "ts:pl13:states:sapplication:perdure", "sg:freq 1", "sg:outp on"}));
    // The same runner is used again with nothing refused, to show that a run that reaches its end
    // does send the closing command.
    bus.refused.clear();
    bus.sent.clear();
    Run({"sg=freq 1", "end="});
    EXPECT_EQ(bus.sent.back(), "ts:pl13:states:sapplication:deactivate");
}

TEST_F(ScriptRunnerTest, AbortFoundAtTheStartOfALine)
{
    // The abort arrives during the first write. That line is still completed, and the second is
    // not begun.
    bus.onSend = [&](const std::string&) { state.AbortRequested = true; };
    Run({"sg=freq 1", "sg=freq 2", "end="});
    EXPECT_EQ(bus.sent, (std::vector<std::string>{"sg:freq 1"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.endRunControls, 1);
}

TEST_F(ScriptRunnerTest, StopOnFailurePausesAfterTheFailedLineOnly)
{
    run.stopOnFailure = true;
    // The first reading, -10, is within -11 to -9; the second, -5, is above the upper limit and is
    // the one failure.
    bus.replies["read:pow?"] = {"-10", "-5"};
    const std::vector<std::string> meas{"ts=read:pow?", "format=0.0", "lower=-11", "upper=-9", "unit=dBm", "name=L"};
    std::vector<std::string> lines = meas;
    lines.push_back("ts=*opc?");
    lines.insert(lines.end(), meas.begin(), meas.end());
    lines.push_back("end=");
    bus.replies["*opc?"] = {"1"};
    int pausedAt = 0;
    // The number of queries made so far marks the place of the pause: two readings and the wait
    // between them make 3.
    run.onPause = [&] { pausedAt = static_cast<int>(bus.queries.size()); };
    Run(lines);
    EXPECT_EQ(run.pauses, 1);
    EXPECT_EQ(pausedAt, 3);  // after the second reading, not after the operation-complete wait
}

TEST_F(ScriptRunnerTest, SingleStepShowsEveryInstrumentLineFirst)
{
    state.SingleStep = true;
    std::vector<std::string> captions;
    // The caption is copied at each pause, since the next step overwrites it.
    run.onPause = [&] { captions.push_back(run.caption); };
    bus.replies["read:pow?"] = {"-10"};
    Run({"title=t", "sg=freq 1", "ts=read:pow?", "skip=", "end="});
    // Only lines that go to an instrument are stepped; the title, skip and end lines run without a
    // pause.
    EXPECT_EQ(captions, (std::vector<std::string>{"Next Command:  sg=freq 1", "Next Command:  ts=read:pow?"}));
    EXPECT_EQ(run.statuses, (std::vector<int32_t>{5, 5}));
}

TEST_F(ScriptRunnerTest, ExitChosenDuringAWriteEndsTheProgramAfterIt)
{
    // ExitAllowed is also true after an ordinary run, so it is raised here from within a write,
    // where it means that the operator chose to leave.
    bus.onSend = [&](const std::string&) { state.ExitAllowed = true; };
    EXPECT_THROW(Run({"sg=freq 1", "sg=freq 2", "end="}), std::runtime_error);
    EXPECT_EQ(bus.sent.size(), 1u);
}

// Two ways a test can fail before its first line: its band does not suit the instruments, or its
// script lacks the procedure. Both end with status 6.
TEST_F(ScriptRunnerTest, TestsThatCannotStartAreStoppedAsFailed)
{
    state.RunContext.TestNumber = "003";  // an IMT-2000 band
    platform.ExpectMessage(MsgAnswer::Ok, "does not cover the frequency range");
    runner.RunTest(3, 1, false);
    // The frequency check comes before the preparation, so no script was asked for.
    EXPECT_TRUE(bus.prepared.empty());
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(state.MeasurementCounters.TestFailures, 1);

    state.RunContext.TestNumber = "001";
    platform.acceptAllOk = true;
    // Put back by hand, because the first part left it at 6 and the check below would then pass
    // whatever happened.
    run.status = 4;
    runner.RunTest(7, 1, false);  // the script has no procedure 7
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(state.ResultText.find("Measurement invalid."), std::string::npos);
    platform.VerifyAllUsed();
}

// No lines are placed in the bus here, so the real preparation reads the script from the copied
// directory and the whole path from file to instrument is covered.
TEST_F(ScriptRunnerTest, PreparesTheScriptFileForTheTest)
{
    platform.acceptAllOk = true;
    bus.replies["read:pow?"] = {"-10"};
    bus.replies["read:pow2?"] = {"-10.5"};
    runner.RunTest(3, 1, false);
    EXPECT_EQ(bus.sent, (std::vector<std::string>{"sg:freq 100 mhz", "ts:read:pow?", "sg:outp on", "ts:read:pow2?",
                                                  "sg:outp off"}));
    EXPECT_EQ(state.MeasurementCounters.TestMeasurements, 2);
    EXPECT_EQ(state.MeasurementCounters.TestFailures, 0);
    EXPECT_EQ(run.setupShown, 1);
}

}  // namespace
}  // namespace quillon
