// The run window around the run: what it offers for the instruments and the test or sequence,
// what opening switches on, Show Script, Add Comment, Back, Exit, Help, the error-message switch and
// the splitter between result box and log box.
#include <gtest/gtest.h>

#include <filesystem>

#include "CountingNavigator.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "run/RunWindow.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

using testing::CountingNavigator;

// Prepares by recording what was asked and giving fixed lines; nothing reaches an instrument.
class PrepareOnlyBus : public RunBus
{
public:
    explicit PrepareOnlyBus(AppState& state) : state_(state) {}
    bool Send(const std::string&) override { return false; }
    std::string Query(const std::string&, const std::string&, int16_t) override { return {}; }
    std::string CheckLoopback(const std::string&) override { return {}; }
    // Notes the call as script/procedure and leaves a fixed script in the state, where the window
    // picks it up. Entry 0 is empty and is not shown: the result box starts with sg=*rst.
    PrepareOutcome Prepare(const std::string& scriptName, int16_t procedure) override
    {
        prepared.push_back(scriptName + "/" + std::to_string(procedure));
        state_.PreparedScript = {"", "sg=*rst", "sg=freq 890.2 mhz", "end="};
        return {};
    }
    std::vector<std::string> prepared;

private:
    AppState& state_;
};

class RunWindowTest : public ::testing::Test
{
protected:
    // Builds an application folder from the stored fixture and adds the installed platform data
    // and calibration test 498. A plain copy_file fails on an existing target, so the fixture must
    // not hold these two itself. Test 125 in single-test mode with every instrument present is the
    // starting point that the tests then change.
    RunWindowTest()
    {
        namespace fs = std::filesystem;
        fs::copy(QUILLON_TEST_DATA_DIR "/fixtures/runwin/appdir", dir.Path(), fs::copy_options::recursive);
        fs::copy_file(QUILLON_INSTALL_DATA_DIR "/PlatformData.txt", dir / "PlatformData.txt");
        fs::copy_file(QUILLON_INSTALL_DATA_DIR "/tests/Test498.txt", dir / "Tests/Test498.txt");
        state.AppDir = dir.Path();
        state.TodayFolder = "12_22_2026";
        state.RunContext.TestSetName = "R470 TA/LA (GSM/GPRS/EGPRS)";
        state.RunContext.TestNumber = "125";
        state.RunMode = "Run";
        for (auto& slot : state.InstrumentTable)
            slot.Present = true;
    }

    // Opens a fresh window, as the pickers do.
    frmRun& Open()
    {
        // The new window is built before the old one is destroyed, and from then on any reference
        // from an earlier Open is dead. State, platform, bus and navigator stay the same, so what
        // one window leaves in the state is seen by the next.
        window = std::make_unique<frmRun>(state, platform, bus, navigator);
        window->Open();
        return *window;
    }

    // The order matters: the window is declared last and so destroyed first, while the state,
    // platform, bus and navigator it was given still exist. The bus in turn needs the state
    // declared before it.
    TempDir dir;
    AppState state;
    FakePlatform platform;
    CountingNavigator navigator;
    PrepareOnlyBus bus{state};
    std::unique_ptr<frmRun> window;
};

struct RunItems
{
    bool anl, gen, both, cal, sys;
    bool operator==(const RunItems&) const = default;
};

RunItems ItemsOf(const frmRun& w)
{
    // The values fill RunItems by position. All five are bool, so a swapped pair would compile and
    // compare the wrong commands.
    return {w.mnuRunAnlTest.Enabled, w.mnuRunGenTest.Enabled, w.mnuRunBoth.Enabled, w.mnuCableCal.Enabled,
            w.mnuRunSysTest.Enabled};
}

TEST_F(RunWindowTest, RunCommandsFollowTheInstrumentsPresent)
{
    struct Case
    {
        bool sa, sg, ts;
        RunItems items;
    };
    // Each row reads spectrum analyzer, signal generator, Test Set, then analyzer, generator,
    // both, calibration and system test. Calibration and system test need only the first two
    // instruments; the combined run needs all three.
    const Case cases[] = {
        {true, true, true, {true, true, true, true, true}},
        {true, true, false, {false, false, false, true, true}},   // no Test Set: calibration and system test
        {true, false, true, {false, true, false, false, false}},  // no signal generator: generator only
        {false, true, true, {true, false, false, false, false}},  // no spectrum analyzer: analyzer only
        {false, false, false, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        state.InstrumentTable[kSpectrumAnalyzer].Present = c.sa;
        state.InstrumentTable[kSignalGenerator].Present = c.sg;
        state.InstrumentTable[kTestSet].Present = c.ts;
        EXPECT_EQ(ItemsOf(Open()), c.items) << c.sa << c.sg << c.ts;
    }
}

TEST_F(RunWindowTest, FactoryTestsEndingInZeroOfferNoCalibrationSystemTestOrTheirScripts)
{
    struct Case
    {
        const char* test;
        bool offered;
    };
    // Ending in zero is not enough: 500 and 520 do so too and are offered the items, while 120 and
    // 490 are not. Among these cases the border lies between 490 and 500.
    const Case cases[] = {{"120", false}, {"490", false}, {"125", true}, {"520", true}, {"500", true}};
    for (const Case& c : cases) {
        state.RunContext.TestNumber = c.test;
        frmRun& w = Open();
        EXPECT_EQ(w.mnuCableCal.Enabled, c.offered) << c.test;
        EXPECT_EQ(w.mnuRunSysTest.Enabled, c.offered) << c.test;
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(w.mnuShowTest[static_cast<size_t>(k)].Enabled, k < 2 || c.offered) << c.test << " item " << k;
        EXPECT_TRUE(w.mnuRunAnlTest.Enabled);
        EXPECT_TRUE(w.mnuShowScript.Enabled);
    }
}

TEST_F(RunWindowTest, OpeningSwitchesLoggingAndSaveAllOn)
{
    frmRun& w = Open();
    EXPECT_EQ(w.Caption, "Run Tests for R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(w.Run.ucStatusLabel1.Text(), "Select a test from the Tests menu...");
    EXPECT_TRUE(state.ExitAllowed);
    EXPECT_TRUE(w.Run.Saving.mnuSaveAll.Checked);
    EXPECT_FALSE(w.Run.Saving.mnuSaveAll.Enabled);
    EXPECT_TRUE(IsLit(w.Run.Saving.shpSaveAll));
    EXPECT_FALSE(w.Run.Saving.mnuSaveCur.Enabled);
    EXPECT_FALSE(w.Run.mnuPrintCur.Enabled);
    EXPECT_TRUE(w.Run.mnuPrintAll.Enabled);
    EXPECT_FALSE(w.Run.mnuPrintAll.Checked);
    // The caption names what a click would do, so Off means that logging is on.
    EXPECT_EQ(w.Run.Log.mnuOnOff.Caption, "&Off");
    EXPECT_FALSE(w.Run.Log.mnuOnOff.Enabled);
    EXPECT_TRUE(w.Run.ucLogger1.LogOn());
    EXPECT_TRUE(w.Run.txtLog.Visible);
    EXPECT_EQ(w.Run.txtLog.Text, LogHeader());
    // The log box starts 300 below the result box: 2040 + 4935 + 300 = 7275. Its height is what is
    // left, 8670 - 7275 - 825 = 570, so a taller result box makes a shorter log box.
    EXPECT_EQ(w.Run.txtResult.HeightTwips, 4935);
    EXPECT_EQ(w.Run.txtLog.TopTwips, 2040 + 4935 + 300);
    EXPECT_EQ(w.Run.txtLog.HeightTwips, 8670 - (2040 + 4935 + 300) - 825);
    EXPECT_FALSE(IsLit(w.Run.shpLoop));
    EXPECT_TRUE(IsLit(w.Run.shpStopOnFail));
    for (const MenuItemState* item :
         {&w.mnuComment, &w.mnuBack, &w.mnuExit, &w.Run.Log.mnuClear, &w.mnuPrint, &w.mnuContents, &w.mnuAbout})
        EXPECT_TRUE(item->Enabled) << item->Caption;
}

TEST_F(RunWindowTest, MenuCaptionsAsStored)
{
    frmRun& w = Open();
    const std::vector<std::pair<const MenuItemState*, const char*>> items = {
        {&w.Run.Saving.mnuSaveAll, "Enable &Save All Results"},
        {&w.Run.mnuPrintAll, "Enable &Print All Results"},
        {&w.Run.Saving.mnuSaveCur, "Sa&ve Current Results"},
        {&w.Run.mnuPrintCur, "P&rint Current Results"},
        {&w.mnuComment, "&Add Comment"},
        {&w.mnuBack, "&Back to Task Selector"},
        {&w.mnuExit, "E&xit"},
        {&w.mnuRunAnlTest, "Run &Analyzer Only"},
        {&w.mnuRunGenTest, "Run &Generator Only"},
        {&w.mnuRunBoth, "Run &Both Tests"},
        {&w.mnuCableCal, "Run &Cable Calibration"},
        {&w.mnuRunCal[0], "Run &General Calibration"},
        {&w.mnuRunCal[1], "Run &Custom Channel Calibration"},
        {&w.mnuRunSysTest, "Run &System Test"},
        {&w.mnuShowScript, "S&how Script"},
        {&w.mnuShowTest[0], "&Analyzer Test"},
        {&w.mnuShowTest[1], "&Generator Test"},
        {&w.mnuShowTest[2], "G&eneral Cable Calibration"},
        {&w.mnuShowTest[3], "&Custom Cable Calibration"},
        {&w.mnuShowTest[4], "&System Test"},
        {&w.Run.Log.mnuClear, "&Clear"},
        {&w.mnuPrint, "&Print"},
        {&w.mnuContents, "&Contents"},
        {&w.mnuAbout, "&About"},
    };
    for (const auto& [item, caption] : items)
        EXPECT_EQ(item->Caption, caption);
}

TEST_F(RunWindowTest, SequenceModeReadsTheTestsAndTheSetUpScript)
{
    state.RunMode = "Run Seq";
    state.CurrentSequence = "000";
    state.RunContext.TestNumber = "120";  // the last single test has no say in sequence mode
    frmRun& w = Open();
    EXPECT_EQ(w.Run.SequenceTests, (std::vector<std::string>{"125", "120"}));
    EXPECT_EQ(state.RunContext.SeqSetupScript, "902");
    EXPECT_FALSE(w.mnuShowScript.Enabled);
    EXPECT_FALSE(w.mnuCableCal.Enabled);
    EXPECT_FALSE(w.mnuRunSysTest.Enabled);
    EXPECT_TRUE(w.mnuRunAnlTest.Enabled);
    EXPECT_TRUE(w.mnuRunGenTest.Enabled);
    EXPECT_TRUE(w.mnuRunBoth.Enabled);
}

TEST_F(RunWindowTest, ASequenceWhoseTestsReachTheEndMarkerStopsBeforeIt)
{
    state.RunMode = "Run Seq";
    state.CurrentSequence = "007";
    frmRun& w = Open();
    EXPECT_EQ(w.Run.SequenceTests, (std::vector<std::string>{"120", "125"}));
    EXPECT_EQ(state.RunContext.SeqSetupScript, "901");
    EXPECT_TRUE(w.mnuRunAnlTest.Enabled);
}

TEST_F(RunWindowTest, ADamagedSequenceIsNamedAndNothingCanRun)
{
    struct Case
    {
        const char* sequence;
        const char* message;
    };
    const Case cases[] = {
        {"012", "Sequence012.txt lists no tests."},
        {"009", "Test580.txt names no sequence set-up script (SeqSetupFile)."},
        {"050", "Sequence050.txt cannot be read"},
    };
    for (const Case& c : cases) {
        state.RunMode = "Run Seq";
        state.CurrentSequence = c.sequence;
        platform.ExpectMessage(MsgAnswer::Ok, c.message);
        frmRun& w = Open();
        // Every instrument is present here, so it is the damaged sequence alone that disables the
        // commands. Back stays enabled, so that the operator can leave and choose another.
        EXPECT_EQ(ItemsOf(w), (RunItems{false, false, false, false, false})) << c.sequence;
        EXPECT_TRUE(w.mnuBack.Enabled);
        platform.VerifyAllUsed();
        EXPECT_EQ(platform.messages.back().title, "Notification");
    }
}

TEST_F(RunWindowTest, ShowScriptPreparesTheProcedureOfTheItem)
{
    struct Case
    {
        int item;
        bool wideGenerator;
        const char* test;
        const char* prepared;
        int16_t procedure;
    };
    // Only the general calibration, item 2, leaves the selected test 125: it takes test 498, or
    // 499 with the wide generator. The procedure number picks the part of the script: in 900, 1 is
    // the custom calibration, 2 the system test, 3 the analyzer test and 4 the generator test.
    const Case cases[] = {
        {0, false, "125", "900/3", 3}, {1, false, "125", "900/4", 4}, {2, false, "498", "000/1", 1},
        {2, true, "499", "000/1", 1},  {3, false, "125", "900/1", 1}, {4, false, "125", "900/2", 2},
    };
    if (!std::filesystem::exists(dir / "Tests/Test499.txt"))
        std::filesystem::copy_file(QUILLON_INSTALL_DATA_DIR "/tests/Test499.txt", dir / "Tests/Test499.txt");
    for (const Case& c : cases) {
        state.GeneratorHighRange = c.wideGenerator;
        // Stands for the report of the last run. Showing a script fills only the result box and
        // must leave this text as it was.
        state.ResultText = "the last report";
        frmRun& w = Open();
        // The bus outlives the windows and adds to its list, so the entries of the previous case
        // have to go first.
        bus.prepared.clear();
        w.ShowScript(c.item);
        EXPECT_EQ(state.ChanData.Test, c.test) << c.item;
        EXPECT_EQ(bus.prepared, std::vector<std::string>{c.prepared}) << c.item;
        EXPECT_EQ(w.Run.SelectedProcedure, c.procedure);
        EXPECT_EQ(w.Run.txtResult.Text, "sg=*rst\r\nsg=freq 890.2 mhz\r\nend=\r\n");
        EXPECT_EQ(state.ResultText, "the last report");
        EXPECT_TRUE(w.Run.mnuPrintCur.Enabled);
        EXPECT_TRUE(w.Run.ResultBoxFocused);
    }
}

TEST_F(RunWindowTest, ShowScriptOfADisabledItemOrAnUnreadableTestDoesNothing)
{
    state.RunContext.TestNumber = "120";
    frmRun& w = Open();
    // For test 120 item 2 is disabled, and 5 lies past the last item, 4. Both clicks must end
    // before the bus is asked to prepare anything.
    w.ShowScript(2);
    w.ShowScript(5);
    EXPECT_TRUE(bus.prepared.empty());

    state.RunContext.TestNumber = "580";  // damaged: no SeqSetupFile line
    frmRun& damaged = Open();
    // The click on item 0 has to read the test file; it reports the damaged file and leaves the
    // box empty instead of preparing a script.
    platform.ExpectMessage(MsgAnswer::Ok, "Test580.txt");
    damaged.ShowScript(0);
    EXPECT_TRUE(bus.prepared.empty());
    EXPECT_EQ(damaged.Run.txtResult.Text, "");
    EXPECT_FALSE(damaged.Run.mnuPrintCur.Enabled);
}

TEST_F(RunWindowTest, AddCommentKeepsWhatTheBoxGivesCancelClears)
{
    frmRun& w = Open();
    platform.QueueInput("Bench 4, new cables");
    w.AddComment();
    EXPECT_EQ(state.RunComment, "Bench 4, new cables");
    ASSERT_EQ(platform.inputPrompts.size(), 1u);
    EXPECT_EQ(platform.inputPrompts[0],
              "Enter your comments about the test or sequence. (The comments will persist after the test or sequence "
              "is run. Clicking Cancel will clear the comments.)");
    platform.QueueInput("");
    w.AddComment();
    EXPECT_EQ(state.RunComment, "");
}

TEST_F(RunWindowTest, BackReturnsToTheTaskSelectorAndKeepsTheFiles)
{
    frmRun& w = Open();
    dir.Write("Data/12_22_2026/AnlTest/kept.txt", "report\r\n");
    w.Back();
    EXPECT_EQ(navigator.taskSelector, 1);
    EXPECT_TRUE(w.Closed);
    // The state, not the window, remembers that logging was on, so this is still known once the
    // window is gone.
    EXPECT_TRUE(state.RunWindow.LogWasOn);
    EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));

    frmRun& again = Open();
    EXPECT_EQ(again.Run.Log.mnuOnOff.Caption, "&Off");
    EXPECT_TRUE(again.Run.txtLog.Visible);
}

TEST_F(RunWindowTest, MenusOfARunIgnoreClicks)
{
    // The handlers are called directly below, past the menus, so each has to check for itself that
    // its menu is enabled.
    frmRun& w = Open();
    w.Run.mnuFile.Enabled = false;
    w.Run.mnuTests.Enabled = false;
    w.Run.mnuHelp.Enabled = false;
    w.Back();
    w.AddComment();
    w.ShowScript(0);
    w.HelpContents();
    w.HelpAbout();
    EXPECT_EQ(navigator.taskSelector, 0);
    EXPECT_FALSE(w.Closed);
    EXPECT_TRUE(bus.prepared.empty());
    EXPECT_TRUE(platform.helpShown.empty());
    EXPECT_EQ(navigator.about, 0);
}

TEST_F(RunWindowTest, ExitEndsTheProgramUnlessAWriteIsUnderWay)
{
    frmRun& w = Open();
    // A blocked Exit does not end the program but sets ExitAllowed again, so the second click goes
    // through. The fake platform throws ProcessEnded in place of ending the process, which keeps
    // the test itself alive.
    state.ExitAllowed = false;
    w.Exit();
    EXPECT_TRUE(state.ExitAllowed);
    EXPECT_THROW(w.Exit(), testing::ProcessEnded);
}

TEST_F(RunWindowTest, HelpAndAbout)
{
    frmRun& w = Open();
    w.HelpContents();
    EXPECT_EQ(platform.helpShown, std::vector<std::string>{""});
    w.HelpAbout();
    EXPECT_EQ(navigator.about, 1);
}

TEST_F(RunWindowTest, TheHiddenLabelSwitchesEveryErrorMessage)
{
    frmRun& w = Open();
    EXPECT_EQ(w.Run.lblErrMsg.Caption, "");
    EXPECT_EQ(w.Run.lblErrMsg.ToolTip, "Click here to enable all error messages.");
    w.ErrMsgClicked();
    EXPECT_TRUE(state.AllErrorMessages);
    EXPECT_EQ(w.Run.lblErrMsg.Caption, "All error messages enabled");
    w.ErrMsgClicked();
    EXPECT_FALSE(state.AllErrorMessages);
    EXPECT_EQ(w.Run.lblErrMsg.Caption, "");
}

TEST_F(RunWindowTest, PrintAllLightsItsLampAndDecidesPrintCurrent)
{
    frmRun& w = Open();
    w.EnablePrintAll();
    EXPECT_TRUE(w.Run.mnuPrintAll.Checked);
    EXPECT_TRUE(IsLit(w.shpPrintAll));
    EXPECT_FALSE(w.Run.mnuPrintCur.Enabled);
    w.EnablePrintAll();
    EXPECT_FALSE(IsLit(w.shpPrintAll));
    EXPECT_FALSE(w.Run.mnuPrintCur.Enabled);  // nothing in the result box
    // Print Current needs both Print All off and text in the result box. The script supplies the
    // text; the two clicks then switch Print All on and off again, so the item is worked out anew.
    w.ShowScript(0);
    w.EnablePrintAll();
    w.EnablePrintAll();
    EXPECT_TRUE(w.Run.mnuPrintCur.Enabled);
    std::string printed;
    w.PrintText = [&](const std::string& text) { printed = text; };
    w.PrintCurrentResults();
    EXPECT_EQ(printed, w.Run.txtResult.Text);
}

TEST_F(RunWindowTest, TheSplitterStripShowsTheSizingPointer)
{
    frmRun& w = Open();
    const int logTop = w.Run.txtLog.TopTwips;  // 7275
    struct Case
    {
        int y;
        frmRun::Pointer pointer;
    };
    // The strip lies strictly between 210 and 90 above the log box: with its top at 7275, y from
    // 7066 to 7184 counts, and 7065 and 7185 do not.
    const Case cases[] = {{logTop - 210, frmRun::Pointer::Default}, {logTop - 209, frmRun::Pointer::SizeNS},
                          {logTop - 150, frmRun::Pointer::SizeNS},  {logTop - 91, frmRun::Pointer::SizeNS},
                          {logTop - 90, frmRun::Pointer::Default},  {1000, frmRun::Pointer::Default}};
    for (const Case& c : cases) {
        w.MouseMove(c.y, false);
        EXPECT_EQ(w.BackgroundPointer, c.pointer) << c.y;
    }
}

TEST_F(RunWindowTest, DraggingTheSplitterStopsAtItsBoundsAndOutlivesTheWindow)
{
    frmRun& w = Open();
    const int logTop = w.Run.txtLog.TopTwips;
    // The press fixes the offset between pointer and result height: 7275 - 150 - 4935 = 2190. Each
    // move then sets the height to y - 2190, held between 900 and 5100: y 0 gives -2190 and so
    // 900, y 9000 gives 6810 and so 5100, y 6125 gives 3935.
    w.MousePress(logTop - 150, true);
    EXPECT_EQ(state.RunWindow.DragOffset, logTop - 150 - 4935);
    w.MouseMove(0, true);
    EXPECT_EQ(w.Run.txtResult.HeightTwips, 900);
    w.MouseMove(9000, true);
    EXPECT_EQ(w.Run.txtResult.HeightTwips, 5100);
    w.MouseMove(logTop - 150 - 1000, true);
    EXPECT_EQ(w.Run.txtResult.HeightTwips, 3935);
    EXPECT_EQ(w.Run.txtLog.TopTwips, 2040 + 3935 + 300);
    EXPECT_EQ(w.Run.txtLog.HeightTwips, 8670 - (2040 + 3935 + 300) - 825);
    // A move with the button up ends the drag. Were it still in force, the move to 5000 below
    // would give a height of 5000 - 2190 = 2810.
    w.MouseMove(logTop, false);

    // A drag that began outside the strip moves nothing.
    w.MousePress(1000, true);
    w.MouseMove(5000, true);
    EXPECT_EQ(w.Run.txtResult.HeightTwips, 3935);

    // The height stays through any number of openings.
    for (int opening = 0; opening < 2; ++opening) {
        // Opening replaces the window, so the current one is reached through the member and not
        // through w. Two rounds show that repeated opening neither loses nor shifts the height.
        window->Back();
        frmRun& again = Open();
        EXPECT_EQ(again.Run.txtResult.HeightTwips, 3935) << opening;
        EXPECT_EQ(again.Run.txtLog.TopTwips, 2040 + 3935 + 300);
    }
}

}  // namespace
}  // namespace quillon
