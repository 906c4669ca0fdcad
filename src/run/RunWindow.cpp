/*
 * Decides what the run window offers and passes its commands on to Run, the member that carries
 * out the run. Open has to come before the commands: it sets the menus for the instruments present
 * and for a single test or a sequence. The menu commands check the Enabled state of their items
 * again before acting, and changes to what is shown end in Render, which tells the view through
 * Changed. Choices that outlast the window, such as the selected procedure and the result box
 * height, are read from state_.RunWindow on opening and written back there.
 */
#include "run/RunWindow.hpp"

#include <algorithm>

#include "bus/ShutDown.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"
#include "results/ResultsBrowser.hpp"
#include "state/Version.hpp"

namespace quillon {

// The results viewer takes the run window's place.
static_assert(frmViewer::kWidthTwips == frmRun::kWidthTwips - 120 &&
              frmViewer::kHeightTwips == frmRun::kHeightTwips - 420);

namespace {

const std::string kCrLf = "\r\n";

void Disable(MenuItemState& item)
{
    item.Enabled = false;
}

}  // namespace

frmRun::frmRun(AppState& state, Platform& platform, RunBus& bus, Navigator& navigator)
    : Run(state, platform, bus),
      ucPrinter1(platform),
      state_(state),
      platform_(platform),
      bus_(bus),
      navigator_(navigator)
{
    SetIndicator(shpPrintAll, false);
    SetIndicator(shpPrinting, false);
    Run.ucStatusLabel1.SetMaxWidth(kStatusMaxWidthTwips);
    Run.Changed = [this] { Render(); };
    Run.ShutDownHook = [this] { ShutDown(state_, platform_); };
    // The lamp is a copy of the printer control's face, so it is fetched anew at each change
    // before the view is told.
    ucPrinter1.Changed = [this] {
        shpPrinting = ucPrinter1.Face();
        Render();
    };
    PrintText = [this](const std::string& text) {
        ucPrinter1.SetText(text);
        ucPrinter1.PrintIt();
    };
    // PrintText is looked up at each call and not captured, so a function bound in its place later
    // also receives the run's own printing.
    Run.PrintIt = [this](const std::string& text) {
        if (PrintText)
            PrintText(text);
    };
}

void frmRun::Render()
{
    // Until a view binds Changed it is empty, and calling an empty std::function throws.
    if (Changed)
        Changed();
}

bool frmRun::TestsItemOn(const MenuItemState& item) const
{
    // A run command needs the Tests menu, its own item and an idle runner. The last condition
    // keeps a command given during a run from starting a second run inside the first.
    return Run.mnuTests.Enabled && item.Enabled && !Run.Running();
}

// Leaves no run command to choose after a sequence could not be opened. The two calibration items
// need no line of their own, since their commands also test mnuCableCal.
void frmRun::DisableRunCommands()
{
    Disable(mnuRunAnlTest);
    Disable(mnuRunGenTest);
    Disable(mnuRunBoth);
    Disable(mnuCableCal);
    Disable(mnuRunSysTest);
}

// --- Opening ----------------------------------------------------------------------------------

void frmRun::Open()
{
    auto& fields = state_.RunWindow;
    Run.SelectedProcedure = fields.SelectedProcedure;
    Run.Saving.KeepWholeSequence = fields.KeepWholeSequence;
    Run.Log.WindowHeightTwips = kHeightTwips;
    const bool sequence = state_.RunMode == "Run Seq";

    const auto& table = state_.InstrumentTable;
    // The three instrument checks only switch items off, so their effects add up. Of the five run
    // items, a missing spectrum analyzer leaves mnuRunAnlTest, a missing signal generator leaves
    // mnuRunGenTest, and with both missing none is left. A missing test set alone leaves the cable
    // calibration and the system test.
    if (!table[kSpectrumAnalyzer].Present) {
        Disable(mnuRunBoth);
        Disable(mnuRunGenTest);
        Disable(mnuCableCal);
        Disable(mnuRunSysTest);
    }
    if (!table[kSignalGenerator].Present) {
        Disable(mnuRunBoth);
        Disable(mnuRunAnlTest);
        Disable(mnuCableCal);
        Disable(mnuRunSysTest);
    }
    if (!table[kTestSet].Present) {
        Disable(mnuRunBoth);
        Disable(mnuRunGenTest);
        Disable(mnuRunAnlTest);
    }

    const std::string& test = state_.RunContext.TestNumber;
    // A single test whose number ends in 0 and lies below 500 offers no calibration or system
    // test, nor their scripts: "120" loses them, "125" and "500" keep them. Text without a leading
    // number changes nothing here.
    if (!sequence && EndsWith(test, "0")) {
        const auto number = ParseLeadingNumber(test);
        if (number && *number < 500) {
            Disable(mnuCableCal);
            Disable(mnuRunSysTest);
            Disable(mnuShowTest[2]);
            Disable(mnuShowTest[3]);
            Disable(mnuShowTest[4]);
        }
    }

    Disable(Run.mnuPrintCur);
    Disable(Run.Saving.mnuSaveCur);

    if (sequence) {
        Disable(mnuShowScript);
        Disable(mnuCableCal);
        Disable(mnuRunSysTest);
        // A sequence that fails to open still gets its window, so that Back and Exit can be used;
        // only the run commands go.
        if (!OpenSequence())
            DisableRunCommands();
    }

    // Exit reads this flag: while it is true the program is shut down at once.
    state_.ExitAllowed = true;
    Caption = "Run Tests for " + state_.RunContext.TestSetName;
    Run.SetStatus(kStatusSelectTest);

    auto& log = Run.Log;
    // The caption is set from the stored log state before OnOff is called. The first call works
    // with the stored height; a second one, made only when the caption then reads "&On", works
    // with 4935.
    log.ResultBoxHeight = fields.ResultBoxHeight;
    log.mnuOnOff.Caption = fields.LogWasOn ? "&On" : "&Off";
    log.OnOff();
    log.ResultBoxHeight = 4935;
    if (log.mnuOnOff.Caption == "&On")
        log.OnOff();
    // The field follows the height the result box shows, so a dragged splitter stays where it was
    // left for every later opening.
    fields.ResultBoxHeight = Run.txtResult.HeightTwips;
    log.ResultBoxHeight = fields.ResultBoxHeight;
    Disable(log.mnuOnOff);

    // Save All is toggled once on opening and its item then disabled. The order matters to later
    // calls: EnableSaveAll does nothing while the item is disabled, so the setting made here is
    // kept.
    if (Run.Saving.mnuSaveAll.Enabled) {
        Run.Saving.ToggleSaveAll(Run.txtResult.Text.empty());
        Disable(Run.Saving.mnuSaveAll);
    }
    Render();
}

// The sequence's tests up to the first empty line after its first TestFile line, and the set-up
// script named by its first test. A damaged file is named to the user and nothing can be run.
bool frmRun::OpenSequence()
{
    auto& tests = Run.SequenceTests;
    // Cleared before the file is read, so a failed opening leaves no tests of an earlier sequence
    // behind.
    tests.clear();
    const std::string seqPath = SequenceFilePath(state_.AppDir, state_.CurrentSequence);
    std::string error;
    const auto lines = ReadLines(seqPath, &error);
    if (!lines) {
        platform_.MessageBox("The sequence file " + seqPath + " cannot be read: " + error + ".", "Notification",
                             MsgButtons::Ok);
        return false;
    }
    // The test number is the last three characters of a TestFile line: a line ending in "120" adds
    // test "120". Lines before the first such line are skipped.
    auto line = std::find_if(lines->begin(), lines->end(), [](const std::string& l) { return KeyOf(l) == "TestFile"; });
    // A list that is not ended by an empty line ends at the first line that names no test, so the
    // closing marker is never taken for a test.
    for (; line != lines->end() && !line->empty() && KeyOf(*line) == "TestFile"; ++line)
        tests.push_back(line->size() >= 3 ? line->substr(line->size() - 3) : *line);
    if (tests.empty()) {
        platform_.MessageBox("The sequence file " + seqPath + " lists no tests.", "Notification", MsgButtons::Ok);
        return false;
    }

    const std::string testPath = TestFilePath(state_.AppDir, tests.front());
    const auto testLines = ReadLines(testPath, &error);
    if (!testLines) {
        platform_.MessageBox("The test file " + testPath + " cannot be read: " + error + ".", "Notification",
                             MsgButtons::Ok);
        return false;
    }
    // A missing SeqSetupFile line becomes an empty value, so the length check below reports it
    // together with a value that is too short.
    const auto setup = std::find_if(testLines->begin(), testLines->end(),
                                    [](const std::string& l) { return KeyOf(l) == "SeqSetupFile"; });
    const std::string value = setup == testLines->end() ? std::string() : ValueOf(*setup);
    if (value.size() < 9) {
        platform_.MessageBox("The test file " + testPath + " names no sequence set-up script (SeqSetupFile).",
                             "Notification", MsgButtons::Ok);
        return false;
    }
    // The script number is the seventh to ninth character of the value, which is why nine are
    // required: "Script045" would give "045".
    state_.RunContext.SeqSetupScript = value.substr(6, 3);
    return true;
}

// --- File menu --------------------------------------------------------------------------------

void frmRun::EnableSaveAll()
{
    if (!Run.mnuFile.Enabled || !Run.Saving.mnuSaveAll.Enabled)
        return;
    // The toggle is told whether the result box is empty, that is, whether there is a result on
    // show at this moment.
    Run.Saving.ToggleSaveAll(Run.txtResult.Text.empty());
    Render();
}

void frmRun::SaveCurrentResults()
{
    if (!Run.mnuFile.Enabled || !Run.Saving.mnuSaveCur.Enabled)
        return;
    Run.SaveCurrentResults();
    // Copied back at once, since the next Open takes the choice from the state.
    state_.RunWindow.KeepWholeSequence = Run.Saving.KeepWholeSequence;
    Render();
}

void frmRun::EnablePrintAll()
{
    if (!Run.mnuFile.Enabled || !Run.mnuPrintAll.Enabled)
        return;
    Run.mnuPrintAll.Checked = !Run.mnuPrintAll.Checked;
    SetIndicator(shpPrintAll, Run.mnuPrintAll.Checked);
    // Print Current is offered only for a result that Print All does not cover: it needs text in
    // the box and Print All unchecked.
    Run.mnuPrintCur.Enabled = !Run.txtResult.Text.empty() && !Run.mnuPrintAll.Checked;
    Render();
}

void frmRun::PrintCurrentResults()
{
    if (!Run.mnuFile.Enabled || !Run.mnuPrintCur.Enabled || !PrintText)
        return;
    // The question is asked only when the saver has logged files. With none, or when the answer is
    // not Yes, the text in the result box is printed.
    const std::vector<std::string> files = Run.ucFileSaver1.FileLog();
    if (!files.empty() &&
        platform_.MessageBox("Do you want to print the whole sequence? If not, only the last result will be printed.",
                             "Question", MsgButtons::YesNo) == MsgAnswer::Yes) {
        // One job per file; a file that cannot be read is named and the others still print.
        for (const std::string& file : files) {
            std::string why;
            if (const auto content = ReadWholeFile(file, &why, kResultFileLimit))
                PrintText(*content);
            else
                platform_.MessageBox("The file " + file + " could not be read: " + why + ".", "Notification",
                                     MsgButtons::Ok);
        }
        return;
    }
    PrintText(Run.txtResult.Text);
}

void frmRun::AddComment()
{
    if (!Run.mnuFile.Enabled || !mnuComment.Enabled)
        return;
    // The present comment is offered as the default, and whatever the box returns replaces it,
    // which is how Cancel comes to clear it.
    state_.RunComment = platform_.InputBox(kAddCommentPrompt, kProductName, state_.RunComment);
}

// The part of leaving that Back and Exit share. The choices are stored for the next Open before
// the saver is told that the window goes.
void frmRun::Leave()
{
    state_.RunWindow.SelectedProcedure = Run.SelectedProcedure;
    state_.RunWindow.KeepWholeSequence = Run.Saving.KeepWholeSequence;
    Run.Saving.LeaveWindow();
}

void frmRun::Back()
{
    if (!Run.mnuFile.Enabled || !mnuBack.Enabled)
        return;
    platform_.Hourglass(true);
    // Only Back stores the log state, and it does so before Leave, while the run is still set up
    // as the user left it.
    state_.RunWindow.LogWasOn = Run.ucLogger1.LogOn();
    Leave();
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    // Closed has to be set before Render, because the view looks at it there to hide itself and
    // hand the window over.
    Closed = true;
    Render();
}

void frmRun::Exit()
{
    // The File menu's own state is not asked for here, unlike in the other File commands.
    if (!mnuExit.Enabled)
        return;
    Leave();
    if (state_.ExitAllowed)
        ShutDown(state_, platform_);
    // An instrument write is under way: the runner ends the program once it is through.
    state_.ExitAllowed = true;
}

// --- Tests menu -------------------------------------------------------------------------------

void frmRun::RunAnalyzerOnly()
{
    if (TestsItemOn(mnuRunAnlTest))
        Run.RunAnalyzerOnly();
}

void frmRun::RunGeneratorOnly()
{
    if (TestsItemOn(mnuRunGenTest))
        Run.RunGeneratorOnly();
}

void frmRun::RunBothTests()
{
    if (TestsItemOn(mnuRunBoth))
        Run.RunBothTests();
}

void frmRun::RunGeneralCalibration()
{
    // Both levels count: Open switches off the parent item mnuCableCal, while each calibration
    // also has an item of its own.
    if (TestsItemOn(mnuCableCal) && mnuRunCal[0].Enabled)
        Run.RunGeneralCalibration();
}

void frmRun::RunCustomChannelCalibration()
{
    if (TestsItemOn(mnuCableCal) && mnuRunCal[1].Enabled)
        Run.RunCustomChannelCalibration();
}

void frmRun::RunSystemTest()
{
    if (TestsItemOn(mnuRunSysTest))
        Run.RunSystemTest();
}

void frmRun::ShowScript(int k)
{
    // The procedure for each Show Script item: analyzer 3, generator 4, both calibrations 1,
    // system test 2.
    static constexpr int16_t kProcedure[] = {3, 4, 1, 1, 2};
    // The range of k is checked first, since k indexes both arrays afterwards.
    if (k < 0 || k > 4 || !TestsItemOn(mnuShowScript) || !mnuShowTest[static_cast<size_t>(k)].Enabled)
        return;
    Run.SelectedProcedure = kProcedure[k];
    auto& chan = state_.ChanData;
    // The general calibration (k = 2) has a test of its own, chosen by the generator's range; the
    // other four items, the custom calibration included, use the test of the run context.
    chan.Test = k == 2 ? GeneralCalTest(state_.GeneratorHighRange) : state_.RunContext.TestNumber;
    // Without the test's data the script would be prepared for another test; the message has
    // named the fault.
    if (!chan.GetChanInfo(state_.AppDir, platform_)) {
        Render();
        return;
    }
    bus_.Prepare(chan.Script, Run.SelectedProcedure);
    std::string text;
    // Entry 0 is left out of the text. Counting from 1 up to size() also copes with an empty
    // script, which gives empty text.
    for (size_t i = 1; i < state_.PreparedScript.size(); ++i) {
        text += state_.PreparedScript[i];
        text += kCrLf;
    }
    Run.txtResult.Text = text;
    Run.mnuPrintCur.Enabled = true;
    Run.ResultBoxFocused = true;
    Render();
}

// --- Log and Help menus -----------------------------------------------------------------------

void frmRun::LogOnOff()
{
    if (!Run.mnuLog.Enabled || !Run.Log.mnuOnOff.Enabled)
        return;
    Run.Log.OnOff();
    Render();
}

void frmRun::LogPrint()
{
    // PrintText is checked as well, because it may have been left unbound.
    if (!Run.mnuLog.Enabled || !mnuPrint.Enabled || !PrintText)
        return;
    PrintText(state_.LogText);
}

void frmRun::LogClear()
{
    if (!Run.mnuLog.Enabled || !Run.Log.mnuClear.Enabled)
        return;
    Run.Log.Clear();
    Render();
}

void frmRun::HelpContents()
{
    if (Run.mnuHelp.Enabled && mnuContents.Enabled)
        platform_.ShowHelp("");
}

void frmRun::HelpAbout()
{
    if (Run.mnuHelp.Enabled && mnuAbout.Enabled)
        navigator_.ShowAbout();
}

void frmRun::ErrMsgClicked()
{
    // The switch itself is a free function on the state, so it works without a window; here its
    // answer becomes the label's text.
    Run.lblErrMsg.Caption = ToggleAllErrorMessages(state_);
    Render();
}

// --- Splitter ---------------------------------------------------------------------------------

bool frmRun::InSplitter(int yTwips) const
{
    const int top = Run.txtLog.TopTwips;
    // With the log box's top at 5000, the strip runs from 4791 to 4909. A hidden log box has no
    // strip.
    return Run.txtLog.Visible && yTwips > top - 210 && yTwips < top - 90;
}

void frmRun::MousePress(int yTwips, bool left)
{
    if (!left)
        return;
    dragging_ = InSplitter(yTwips);
    // The offset between pointer and box height is kept for the whole drag, so the splitter does
    // not jump to the pointer. A press at 4850 over a box 3000 high gives 1850, and a move to 5050
    // then gives a height of 3200.
    if (dragging_)
        state_.RunWindow.DragOffset = yTwips - Run.txtResult.HeightTwips;
}

void frmRun::MouseMove(int yTwips, bool leftHeld)
{
    if (!leftHeld) {
        // A move without the left button ends the drag, so the release needs no handler.
        dragging_ = false;
        const Pointer pointer = InSplitter(yTwips) ? Pointer::SizeNS : Pointer::Default;
        // Moves arrive in great number; the view is told only when the pointer's shape changes.
        if (pointer != BackgroundPointer) {
            BackgroundPointer = pointer;
            Render();
        }
        return;
    }
    // Only a drag that began in the strip moves it, and only while the log box shows.
    if (!dragging_ || !Run.txtLog.Visible)
        return;
    const int height = std::clamp(yTwips - state_.RunWindow.DragOffset, kMinResultBoxTwips, kMaxResultBoxTwips);
    // The clamped height goes into the state for the next opening and into the log's layout for
    // now: with an offset of 1850, a pointer at 7500 asks for 5650 and gets 5100.
    state_.RunWindow.ResultBoxHeight = height;
    Run.Log.ResultBoxHeight = height;
    Run.Log.LayOutBoxes();
    Render();
}

std::string ToggleAllErrorMessages(AppState& state)
{
    state.AllErrorMessages = !state.AllErrorMessages;
    return state.AllErrorMessages ? "All error messages enabled" : "";
}

}  // namespace quillon
