/*
 * Runs whole tests through RunControl and checks both what the operator sees (captions, buttons,
 * lamps) and what is left behind (saved reports, log records, commands sent). With RunControlTest
 * the instruments are a TableBus that answers from a table and the system is a FakePlatform. A run
 * call returns only when the run is over, so anything done in the middle of it happens in two
 * callbacks: platform.onDoEvents, where a paused run waits, and bus.onSend, which sees commands as
 * they go out. Messages a run will raise have to be announced with ExpectMessage beforehand, and
 * VerifyAllUsed then confirms that they appeared.
 */
#include "run/RunControl.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "../script/RunnerTestParts.hpp"
#include "FakePlatform.hpp"
#include "RunFixtures.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TableBus;

class RunControlTest : public ::testing::Test
{
protected:
    RunControlTest() : bus(state, platform), rc(state, platform, bus)
    {
        testing::SetUpTableRun(dir, state, rc, {"SA100", "SG200", "R3000"});
        // Readings with which the table's test passes; a test that needs a failure replaces one
        // before it starts the run. Keys are bare commands, whereas bus.sent holds them with their
        // instrument, as in "ts:read:pow2?".
        bus.replies["read:pow?"] = {"-10"};
        bus.replies["read:pow2?"] = {"-10.25"};
        bus.replies["calc:mark1:y?"] = {"-9.5"};
    }

    // Lists the reports of one kind, "AnlTest" or "GenTest", in the folder of the run's fixed
    // date. No folder gives an empty list, so a test can state that nothing was saved. The names
    // are sorted because directory_iterator promises no order.
    std::vector<std::string> Saved(const std::string& kind) const
    {
        std::vector<std::string> names;
        const std::string folder = dir.Path() + "/Data/12_22_2026/" + kind;
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().extension() == ".txt")  // the reports, not their records and transcripts
                    names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A log that was never written reads as empty text, so a search in it simply finds nothing.
    std::string DataLog() const { return ReadWholeFile(dir.Path() + "/Data/datalog.txt").value_or(""); }
    // Gives the place of the command's first sending, or bus.sent.size() if it never went out;
    // WasSent relies on that second case.
    size_t SentIndex(const std::string& command) const
    {
        return static_cast<size_t>(std::find(bus.sent.begin(), bus.sent.end(), command) - bus.sent.begin());
    }
    bool WasSent(const std::string& command) const { return SentIndex(command) < bus.sent.size(); }

    // Members are built in this order: bus is given state and platform, and rc is given all three,
    // so each must stay below what it uses.
    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    TableBus bus;
    RunControl rc;
};

TEST_F(RunControlTest, AnalyzerRunPassesSavesLogsAndReturnsToIdle)
{
    // The checks inside the callback count for nothing if it never meets a running test, so this
    // flag proves that it did.
    bool sawRunning = false;
    platform.onDoEvents = [&] {
        if (rc.Running()) {
            sawRunning = true;
            EXPECT_FALSE(rc.mnuTests.Enabled);
            EXPECT_TRUE(rc.cmdPause.Enabled);
            EXPECT_EQ(rc.Status(), 4);
            EXPECT_TRUE(IsLit(rc.ucTestRunning1.Indicators()[2].Lamp));
        }
    };
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_EQ(platform.beeps, 1);
    EXPECT_TRUE(rc.mnuFile.Enabled && rc.mnuTests.Enabled && rc.mnuLog.Enabled && rc.mnuHelp.Enabled);
    EXPECT_FALSE(rc.cmdPause.Enabled);
    EXPECT_EQ(rc.ucTestRunning1.Underline(), 0);
    // The two measurements are the power readings of -10 and -10.25 from the fixture.
    EXPECT_NE(
        state.ResultText.find("Summary: 2 measurements made, 0 failures. (No cable calibration factors were used.)"),
        std::string::npos);
    // The number counts saved reports, not tests: looping one test gives 001A, 002A and 003A.
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt"}));
    // The file is the report as shown plus one closing line end.
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/Data/12_22_2026/AnlTest/SN2-001A.txt").value_or(""),
              state.ResultText + "\r\n");
    EXPECT_NE(DataLog().find("Analyzer^Pass^"), std::string::npos);
    EXPECT_NE(std::find(platform.sleeps.begin(), platform.sleeps.end(), 2000), platform.sleeps.end());
    EXPECT_EQ(rc.txtResult.Text, state.ResultText);
    EXPECT_TRUE(state.ExitAllowed);
}

// A run nobody watches (the command line) goes from one test to the next without the window's
// two-second pause; the report is saved and logged all the same.
TEST_F(RunControlTest, WithoutThePauseAfterEachTestTheRunNeverSleepsTwoSeconds)
{
    rc.PauseAfterEachTest = false;
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt"}));
    EXPECT_NE(DataLog().find("Analyzer^Pass^"), std::string::npos);
    // 2000 is the length in milliseconds of the pause after a test; other, shorter sleeps may
    // still occur.
    EXPECT_EQ(std::count(platform.sleeps.begin(), platform.sleeps.end(), 2000), 0);
}

// The pause after a finished test shows the busy pointer, with the menus grey, and ends with the
// pointer back; during the rest of the run the pointer stays normal.
TEST_F(RunControlTest, ThePauseAfterATestShowsTheBusyPointerWithTheMenusGrey)
{
    bool paused = false, busyDuringPause = false, fileMenuDuringPause = true;
    // Drops pointer changes made during set-up, so the exact list compared below belongs to this
    // run alone.
    platform.hourglassChanges.clear();
    platform.onDoEvents = [&] {
        if (rc.PausingAfterTest()) {
            paused = true;
            busyDuringPause = platform.hourglass;
            fileMenuDuringPause = rc.mnuFile.Enabled;
        }
    };
    rc.RunAnalyzerOnly();
    // The callback refers to locals of this body, while the platform belongs to the fixture and
    // outlives them.
    platform.onDoEvents = nullptr;
    EXPECT_TRUE(paused);
    EXPECT_TRUE(busyDuringPause);
    EXPECT_FALSE(fileMenuDuringPause);
    // Exactly one switch on and one off: a busy pointer at any other point of the run would add
    // entries.
    EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(platform.hourglass);
    EXPECT_FALSE(rc.PausingAfterTest());
    EXPECT_TRUE(rc.mnuFile.Enabled);
}

TEST_F(RunControlTest, AReportWhoseSaveFailedCanBeSavedOnceTheRunEnds)
{
    // A file where the AnlTest folder should be: the save fails, for root as well.
    dir.Write("Data/12_22_2026/AnlTest", "in the way");
    platform.ExpectMessage(MsgAnswer::Ok, "The report stays on the screen.");
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_TRUE(rc.Saving.mnuSaveCur.Enabled) << "Save All is on, but this report was not saved";

    // With the file gone the folder can be created, so the same report can now be saved by hand.
    // The rest of the test depends on this, hence ASSERT.
    ASSERT_EQ(::unlink((dir.Path() + "/Data/12_22_2026/AnlTest").c_str()), 0);
    rc.SaveCurrentResults();
    // The failed attempt used up no number: the report still becomes 001A, and the next run's
    // 002A.
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt"}));
    EXPECT_FALSE(rc.Saving.mnuSaveCur.Enabled);

    // A run that saves its report leaves Save Current Results off, as Save All has it.
    rc.RunAnalyzerOnly();
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt"}));
    EXPECT_FALSE(rc.Saving.mnuSaveCur.Enabled);
}

TEST_F(RunControlTest, StopOnFailurePausesAndResumeGoesOnWithTheNextLine)
{
    // -12 is outside the limits that -10 meets, so the first measurement fails. Stopping on
    // failure is already on here without a click.
    bus.replies["read:pow?"] = {"-12"};
    bool pausedBeforeNextLine = false;
    platform.onDoEvents = [&] {
        if (rc.Paused()) {
            EXPECT_EQ(rc.ucStatusLabel1.Text(), "Paused. Press Resume to continue...");
            EXPECT_TRUE(rc.cmdAbort.Enabled);
            // The pause must fall between the failed reading and the next line of the script,
            // which would switch the generator's output on.
            pausedBeforeNextLine = !WasSent("sg:outp on");
            // The same button pauses and resumes; without this click the run would go on waiting.
            rc.PauseClicked();
        }
    };
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(pausedBeforeNextLine);
    // The script's last command, so the run went on to its end after the pause.
    EXPECT_TRUE(WasSent("sg:outp off"));
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_NE(state.ResultText.find("Summary: 2 measurements made, 1 failures."), std::string::npos);
    EXPECT_NE(DataLog().find("Analyzer^Fail^"), std::string::npos);
}

TEST_F(RunControlTest, AbortInsideAPauseRunsNothingMoreOfTheRun)
{
    bus.replies["read:pow?"] = {"-12"};
    platform.onDoEvents = [&] {
        if (rc.Paused() && rc.cmdAbort.Enabled) {
            // Announced before the click, so that the platform has an answer ready when the
            // message appears.
            platform.ExpectMessage(MsgAnswer::Ok, "cycle the power.");
            rc.AbortClicked();
        }
    };
    rc.RunBothTests();
    // The abort comes while the run waits at the failed first reading, so the very next command
    // must not go out.
    EXPECT_FALSE(WasSent("sg:outp on"));
    EXPECT_EQ(bus.prepared, (std::vector<std::string>{"900/3"}));  // not the generator half
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    // An aborted test still gets its summary, with the single measurement made, and a Fail record
    // in the log; only the report file is left out.
    EXPECT_NE(state.ResultText.find("Summary: 1 measurements made, 1 failures."), std::string::npos);
    EXPECT_EQ(rc.txtResult.Text, state.ResultText);
    EXPECT_TRUE(Saved("AnlTest").empty());
    EXPECT_NE(DataLog().find("Analyzer^Fail^"), std::string::npos);
    EXPECT_TRUE(rc.cmdLoop.Enabled);
    EXPECT_FALSE(rc.cmdPause.Enabled);
    EXPECT_EQ(rc.cmdPause.Caption, "&Pause");
    EXPECT_EQ(rc.ucTestRunning1.Underline(), 0);
    EXPECT_EQ(platform.beeps, 1);  // the failed measurement's, no end-of-run beep
    // The abort also skips the pause that follows a finished test.
    EXPECT_EQ(std::count(platform.sleeps.begin(), platform.sleeps.end(), 2000), 0);
    platform.VerifyAllUsed();
}

TEST_F(RunControlTest, PauseClickedMidRunWaitsWhereTheRunStood)
{
    // Counts the rounds of events while paused. Reaching 3 shows that the run keeps waiting until
    // it is resumed, rather than going on after one round.
    int waits = 0;
    // Callbacks get the command without its instrument, so this matches what is recorded as
    // "sg:outp on". The pause then has to take hold before the second reading.
    bus.onSend = [&](const std::string& command) {
        if (command == "outp on")
            rc.PauseClicked();  // as if clicked while the write let events run
    };
    platform.onDoEvents = [&] {
        if (rc.Paused()) {
            EXPECT_FALSE(WasSent("ts:read:pow2?"));
            if (++waits == 3)
                rc.PauseClicked();
        }
    };
    rc.RunAnalyzerOnly();
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_TRUE(WasSent("sg:outp off"));
}

TEST_F(RunControlTest, LoopPassesKeepTotalsAndEndWhenLoopingIsSwitchedOff)
{
    rc.LoopClicked();
    EXPECT_TRUE(rc.lblLoop.Visible);
    EXPECT_EQ(rc.lblLoop.Caption, "Loop: 1");
    int passes = 0;
    std::vector<std::string> loopCaptions;
    bus.onSend = [&](const std::string& command) {
        // This command goes out once per pass, before the first reading, and so marks the start of
        // a pass.
        if (command != "freq 100 mhz")
            return;
        ++passes;
        loopCaptions.push_back(rc.lblLoop.Caption);
        // Each pass makes 2 measurements, so the running total at the start of passes 1, 2 and 3
        // is 0, 2 and 4.
        EXPECT_EQ(rc.lblMeas.Caption, std::to_string(2 * (passes - 1)));
        // Switching looping off does not cut the pass short: the third one finishes and saves its
        // report, and no fourth begins.
        if (passes == 3)
            rc.LoopClicked();
    };
    rc.RunAnalyzerOnly();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(loopCaptions, (std::vector<std::string>{"Loop: 1", "Loop: 2", "Loop: 3"}));
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt", "SN2-003A.txt"}));
    // The report counts its own pass only, 2 measurements and not 6.
    EXPECT_NE(state.ResultText.find("Summary: 2 measurements made, 0 failures."), std::string::npos);
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    // Totals grew across the passes until looping went dark, when they took the test's own counts.
    EXPECT_EQ(state.MeasurementCounters.ShownMeasurements, 0);

    // The next run starts its shown totals at 0.
    rc.LoopClicked();
    // "outp on" follows the first reading, so the caption must say 1; a total carried over from
    // the earlier passes would make it larger.
    bus.onSend = [&](const std::string& command) {
        if (command == "outp on") {
            EXPECT_EQ(rc.lblMeas.Caption, "1");
            rc.LoopClicked();
        }
    };
    rc.RunAnalyzerOnly();
}

TEST_F(RunControlTest, SingleStepPausesBeforeEachInstrumentCommand)
{
    std::vector<std::string> shown;
    bus.onSend = [&](const std::string& command) {
        if (command == "freq 100 mhz") {
            // The shift press comes before the click and turns a plain pause into single stepping.
            // From then on each click lets one command through and the run pauses again at the
            // next.
            rc.PauseShiftPressed();
            rc.PauseClicked();
        }
    };
    platform.onDoEvents = [&] {
        if (rc.Paused()) {
            shown.push_back(rc.ucStatusLabel1.Text());
            rc.PauseClicked();
        }
    };
    rc.RunAnalyzerOnly();
    // The frequency command was already going out when stepping began, so the first one announced
    // is the reading after it.
    EXPECT_EQ(shown, (std::vector<std::string>{"Next Command:  ts=read:pow?", "Next Command:  sg=outp on",
                                               "Next Command:  ts=read:pow2?", "Next Command:  sg=outp off"}));
    // Single stepping ends with the run and does not carry over to the next.
    EXPECT_FALSE(state.SingleStep);
    EXPECT_EQ(rc.cmdPause.Caption, "&Pause");
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
}

TEST_F(RunControlTest, SequenceRunsItsSetUpStepThenEveryTest)
{
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "900";
    rc.SequenceTests = {"001", "002"};
    rc.RunAnalyzerOnly();
    // The set-up step is prepared with -3 and each analyzer test with 3. There is one set-up for
    // the whole sequence, not one per test.
    EXPECT_EQ(bus.prepared, (std::vector<std::string>{"900/-3", "900/3", "900/3"}));
    EXPECT_LT(SentIndex("ts:setup:anl"), SentIndex("sg:freq 100 mhz"));
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt"}));
    // The title of test 002 in the second file shows that the sequence moved on and did not run
    // test 001 twice.
    EXPECT_NE(ReadWholeFile(dir.Path() + "/Data/12_22_2026/AnlTest/SN2-002A.txt")->find("Runner second check"),
              std::string::npos);
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with sequence.");
    // The sequence leaves no test selected and its set-up mark cleared.
    EXPECT_TRUE(state.RunContext.TestNumber.empty());
    EXPECT_FALSE(state.RunContext.SeqSetupRun);
    EXPECT_EQ(platform.beeps, 1);
    // One log record per test; the set-up step has none.
    const std::string log = DataLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(RunControlTest, StoppedTestOfASequenceIsSavedAndEndsTheRun)
{
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "900";
    rc.SequenceTests = {"001", "002"};
    // An invalid second reading: the first test of the sequence stops halfway, after one good
    // measurement.
    bus.replies["read:pow2?"] = {"9.9e+308"};
    platform.ExpectMessage(MsgAnswer::Ok, "invalid reading");
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    // In a sequence the stopped test's report is saved, whereas a single test stopped the same way
    // leaves no file. Test 002 is not even prepared.
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt"}));
    EXPECT_EQ(bus.prepared, (std::vector<std::string>{"900/-3", "900/3"}));
    EXPECT_EQ(platform.beeps, 0);
    platform.VerifyAllUsed();
}

TEST_F(RunControlTest, BackOnTheCablingInstructions)
{
    // Plays the operator who presses Back when the cabling instructions appear. That counts as
    // calling the run off, so the status asks for a test again and does not say the test was
    // stopped.
    rc.ShowSetup = [&](frmSetup& w) { w.Back(state); };
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Select a test from the Tests menu...");
    EXPECT_TRUE(Saved("AnlTest").empty());
    EXPECT_FALSE(WasSent("sg:freq 100 mhz"));

    // During a sequence's set-up step it ends the run the same way, before any test.
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "900";
    rc.SequenceTests = {"001", "002"};
    // Gives the set-up step an instruction of its own, so that Back is pressed there and not in a
    // test.
    bus.preparedLines = {"msga=Connect everything.", "sg=freq 1", "end="};
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Select a test from the Tests menu...");
    // The last thing prepared is still the set-up step, so no test of the sequence was started.
    EXPECT_EQ(bus.prepared.back(), "900/-3");
    EXPECT_TRUE(Saved("AnlTest").empty());
}

TEST_F(RunControlTest, GeneralCalibrationRunsTheWideRangeTestAndRestoresTheSelection)
{
    // The high range selects test 499 for the calibration.
    state.GeneratorHighRange = true;
    bus.replies["cal:pow?"] = {"-1.5"};
    // Looping is switched on beforehand to show that the calibration turns it off, along with
    // stopping on failure.
    rc.LoopClicked();
    rc.RunGeneralCalibration();
    EXPECT_EQ(state.ChanData.Test, "499");
    // The calibration swaps in its own test and puts the operator's selection back afterwards,
    // though the channel data stays that of 499.
    EXPECT_EQ(state.RunContext.TestNumber, "001");
    EXPECT_FALSE(IsLit(rc.shpStopOnFail));
    EXPECT_FALSE(IsLit(rc.shpLoop));
    EXPECT_TRUE(rc.cmdLoop.Enabled);
    // The reading of -1.5 from the bus is written into the test file as the calibration factor.
    EXPECT_NE(ReadWholeFile(dir.Path() + "/Tests/Test499.txt")->find("CalFactor=-1.5"), std::string::npos);
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
}

TEST_F(RunControlTest, BothTestsSaveBothReports)
{
    std::vector<int> underlines;
    bus.onSend = [&](const std::string&) { underlines.push_back(rc.ucTestRunning1.Underline()); };
    rc.RunBothTests();
    EXPECT_EQ(Saved("AnlTest"), (std::vector<std::string>{"SN2-001A.txt"}));
    EXPECT_EQ(Saved("GenTest"), (std::vector<std::string>{"SN2-001G.txt"}));
    // 5 underlines both Analyzer and Generator, and it must hold through both halves rather than
    // change to 3 and then 4.
    EXPECT_TRUE(std::all_of(underlines.begin(), underlines.end(), [](int u) { return u == 5; }));
    EXPECT_EQ(rc.ucFileSaver1.FileLog().size(), 2u);
}

TEST_F(RunControlTest, InvalidMeasurementStopsASingleTestUnsaved)
{
    bus.replies["read:pow?"] = {"9.9e+308"};
    platform.ExpectMessage(MsgAnswer::Ok, "invalid reading");
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    // The very first reading is invalid, so nothing after it may be sent.
    EXPECT_FALSE(WasSent("sg:outp on"));
    EXPECT_TRUE(Saved("AnlTest").empty());
    EXPECT_NE(state.ResultText.find("Measurement invalid."), std::string::npos);
    // A stopped test leaves no report file but is still logged as a failure.
    EXPECT_NE(DataLog().find("Analyzer^Fail^"), std::string::npos);
    platform.VerifyAllUsed();
}

TEST_F(RunControlTest, ErrorMessageSwitch)
{
    rc.ErrMsgClicked();
    EXPECT_TRUE(state.AllErrorMessages);
    EXPECT_EQ(rc.lblErrMsg.Caption, "All error messages enabled");
    rc.ErrMsgClicked();
    EXPECT_FALSE(state.AllErrorMessages);
    EXPECT_EQ(rc.lblErrMsg.Caption, "");
}

}  // namespace
}  // namespace quillon

#include "SimApi.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "data/TestFile.hpp"

namespace quillon {
namespace {

// Whole runs on a simulated bench, through the real VISA library, command layer and factory data.
class BenchRunTest : public testing::SimBenchRun
{
protected:
    // The result lines of a report: those under the column rule, less the summary.
    static std::vector<std::string> ResultLines(const std::string& report)
    {
        std::vector<std::string> lines;
        bool underRule = false;
        for (const std::string& line : SplitLines(report)) {
            // Only lines of at least 82 characters count as results, which leaves out blank lines
            // and short notes.
            if (underRule && line.size() >= 82 && line.rfind("Summary:", 0) != 0)
                lines.push_back(line);
            // Set after the test above, so the rule itself is not taken as a result; once set, it
            // stays set to the end of the report.
            underRule = underRule || line.rfind("=====", 0) == 0;
        }
        return lines;
    }
};

// Tells a failed result line by its last four characters. The length is checked first because
// size() - 4 is unsigned and would wrap round to a huge position on a shorter line.
bool Failed(const std::string& line)
{
    return line.size() >= 4 && line.compare(line.size() - 4, 4, "Fail") == 0;
}

TEST_F(BenchRunTest, DefaultBenchAnalyzerVerificationPassesAndIsSavedAndLogged)
{
    Start("default.yaml");
    // The figures below hold for this test set only, so the test ends here if another one was
    // identified.
    ASSERT_EQ(state.RunContext.TestSetName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    state.RunContext.TestNumber = "011";
    rc.RunAnalyzerOnly();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    const auto lines = ResultLines(state.ResultText);
    // One line for each of the 13 measurements in the summary, so the loop below looks at every
    // result.
    EXPECT_EQ(lines.size(), 13u);
    for (const std::string& line : lines)
        EXPECT_FALSE(Failed(line)) << line;
    EXPECT_NE(state.ResultText.find("Summary: 13 measurements made, 0 failures."), std::string::npos);
    const std::string saved = dir.Path() + "/Data/12_22_2026/AnlTest/GB44050123-001A.txt";
    EXPECT_EQ(ReadWholeFile(saved).value_or(""), state.ResultText + "\r\n");
    EXPECT_NE(ReadWholeFile(dir.Path() + "/Data/datalog.txt").value_or("").find("^Analyzer^Pass^"), std::string::npos);
}

// A long report is no reason for a notice: a verification of 100 channels (a report of some 35,000
// characters) runs without one, and its result box follows the report's end after every line.
TEST_F(BenchRunTest, HundredChannelVerificationRunsWithoutANotice)
{
    Start("default.yaml");
    std::vector<std::string> channels;
    for (int ch = 1; ch <= 100; ++ch)
        channels.push_back(std::to_string(ch));
    ASSERT_TRUE(WriteTestFile(
        dir.Path(),
        MakeTestFile("500", "001", "R470 TA/LA (GSM/GPRS/EGPRS)", "GSM 900", "GSM 900, 100 channels", channels),
        platform));
    state.RunContext.TestNumber = "500";
    size_t longestShown = 0;
    platform.onDoEvents = [&] {
        // Looks at the box only while results are still coming in; once the summary is there the
        // report is no longer growing.
        if (!rc.Running() || rc.txtResult.Text.empty() || state.ResultText.find("Summary:") != std::string::npos)
            return;
        longestShown = std::max(longestShown, rc.txtResult.Text.size());
        // The box must hold the tail of the report so far, so that the newest line is in view.
        EXPECT_TRUE(EndsWith(state.ResultText.str(), rc.txtResult.Text));
    };
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    // Makes sure the report really passes the length at which a warning could be due; with a
    // shorter one, the absence of messages would prove nothing.
    EXPECT_GT(state.ResultText.size(), kLongTextWarningChars);
    EXPECT_NE(state.ResultText.find("Summary: 401 measurements made, 0 failures."), std::string::npos);
    EXPECT_LT(longestShown, 2000u);  // the lines that fit, never the whole report
}

TEST_F(BenchRunTest, FaultedBenchFailsForTheReasonOfEachFault)
{
    Start("faulted.yaml");
    // The analyzer half has six failures and nothing here resumes a pause, so the run must go on
    // past them.
    rc.StopOnFailureClicked();
    state.RunContext.TestNumber = "011";
    platform.ExpectMessage(MsgAnswer::Ok, "The Test Set has an invalid reading.");
    rc.RunBothTests();
    platform.VerifyAllUsed();

    // The analyzer half: the generator's 3 dB offset fails every absolute level and nothing else.
    const std::string analyzer =
        ReadWholeFile(dir.Path() + "/Data/12_22_2026/AnlTest/GB44050123-001A.txt").value_or("");
    int failures = 0;
    for (const std::string& line : ResultLines(analyzer)) {
        if (!Failed(line))
            continue;
        ++failures;
        EXPECT_TRUE(line.rfind("Level -20 dBm", 0) == 0 || line.rfind("Spectrum monitor level", 0) == 0) << analyzer;
        // The measured value stands in the 10 characters from column 55. One that can't be read
        // becomes 0, which is far from -17 and fails the next check.
        const double actual = ParseNumber(line.substr(55, 10)).value_or(0);
        // -20 dBm asked for plus the 3 dB offset gives -17.
        EXPECT_NEAR(actual, -17.0, 0.2) << line;
    }
    // The exact count matters: with no failing lines at all, the checks in the loop would never
    // run.
    EXPECT_EQ(failures, 6);

    // The generator half: the analyzer's invalid marker reading stops the test, which is not saved.
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    // By now the report on screen is the generator's, which is why the analyzer's was read back
    // from its file.
    EXPECT_NE(state.ResultText.find("GENERATOR VERIFICATION"), std::string::npos);
    EXPECT_NE(state.ResultText.find("Measurement invalid."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Data/12_22_2026/GenTest/GB44050123-001G.txt"));
    const std::string log = ReadWholeFile(dir.Path() + "/Data/datalog.txt").value_or("");
    EXPECT_NE(log.find("^Analyzer^Fail^"), std::string::npos);
    EXPECT_NE(log.find("^Generator^Fail^"), std::string::npos);
}

TEST_F(BenchRunTest, CableCalibrationStoresFactorsThatTheNextAnalyzerRunUses)
{
    Start("default.yaml");
    state.RunContext.TestNumber = "011";
    // Which general calibration test applies depends on the generator's range, so the file name is
    // worked out from the state.
    const std::string general = dir.Path() + "/Tests/Test" + GeneralCalTest(state.GeneratorHighRange) + ".txt";
    const std::string before = ReadWholeFile(general).value_or("");
    rc.RunGeneralCalibration();
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_EQ(state.RunContext.TestNumber, "011");
    const std::string after = ReadWholeFile(general).value_or("");
    EXPECT_NE(after, before);
    // The factors replace values in place: the text changes, but the file keeps its number of
    // lines.
    EXPECT_EQ(after.size() > 0 ? std::count(after.begin(), after.end(), '\n') : 0,
              std::count(before.begin(), before.end(), '\n'));

    rc.RunAnalyzerOnly();
    // The summary names the factors, so this run did read what the calibration stored, and the
    // results still pass with them applied.
    EXPECT_NE(state.ResultText.find("0 failures. (Cable calibration factors were used.)"), std::string::npos);
    for (const std::string& line : ResultLines(state.ResultText))
        EXPECT_FALSE(Failed(line)) << line;
}

}  // namespace
}  // namespace quillon
