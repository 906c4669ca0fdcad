/*
 * Drives a test run from a menu command to its finished records. A command sets the procedure and
 * goes through RunCommand to ExecuteRun, which checks the reference instruments and then runs a
 * single test, possibly looping, or the sequence's list. For each recorded test BeginRecord opens
 * the record, the runner makes the measurements, AppendSummary closes the record and keeps a
 * pending file, and EndOfTest saves the report and hands the record to the sinks. The pending file
 * is written before the log line and the report, and goes once the sinks have kept the record. A
 * pause waits inside the run's own calls, and an abort during it unwinds to RunCommand as
 * RunAborted.
 */
#include "run/RunControl.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bus/Discovery.hpp"
#include "common/Files.hpp"
#include "common/KillPoint.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "results/Procedures.hpp"
#include "results/ReportFiles.hpp"
#include "run/RunFacts.hpp"
#include "state/CalibrationRegister.hpp"
#include "state/Version.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";

// Field n (0-based) of an identification reply "maker,model,serial,revision", trimmed.
std::string IdnField(const std::string& idn, size_t n)
{
    const std::vector<std::string> fields = SplitAt(idn, ',');
    return n < fields.size() ? TrimSpaces(fields[n]) : std::string();
}

// A slot with no resource name gives a wholly blank identity, even if it still holds a model or
// serial number. The revision is the fourth field of the identification reply, so a reply with
// only three fields leaves it empty.
InstrumentIdentity IdentityOf(const InstrumentSlot& slot)
{
    InstrumentIdentity id;
    if (slot.Resource.empty())
        return id;
    id.Address = slot.Resource;
    id.Model = slot.Model;
    id.Serial = slot.SerialNumber;
    id.Revision = IdnField(slot.Identification, 3);
    return id;
}

// Takes the first line whose key is "Description". A test file that cannot be read, or has no such
// line, gives an empty description and no error.
std::string DescriptionOf(const std::string& appDir, const std::string& test)
{
    if (const auto lines = ReadLines(TestFilePath(appDir, test)))
        for (const std::string& line : *lines)
            if (KeyOf(line) == "Description")
                return ValueOf(line);
    return {};
}

// A file the test was prepared from as its record names it: relative to AppDir when inside it.
ProcedureFile RecordedFile(const std::string& appDir, const std::string& path, const std::string& sha256)
{
    if (path.empty() || sha256.empty())
        return {};
    // The slash belongs to the prefix, so that with an AppDir of /opt/app a file in /opt/app2 is
    // not mistaken for one inside it. Such an outside path is recorded whole.
    const std::string prefix = appDir + "/";
    return {StartsWith(path, prefix) ? path.substr(prefix.size()) : path, sha256};
}

std::optional<CalibrationRecord> CalibrationOf(const ReferenceCalibrationT& cal, Role role)
{
    const auto r = static_cast<size_t>(role);
    // An empty due date is the sign that CheckReferenceInstruments found no register entry for
    // this role; the record then holds no calibration instead of a blank one.
    if (cal.Due[r].empty())
        return std::nullopt;
    return CalibrationRecord{cal.Calibrated[r], cal.Due[r], cal.Certificate[r]};
}

// Clears a flag when the scope ends, also when an abort unwinds it.
class ClearOnExit
{
public:
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    // A copy would clear the flag at the end of its own scope, while the first guard's scope is
    // still running.
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    bool& flag_;
};

}  // namespace

RunControl::RunControl(AppState& state, Platform& platform, RunBus& bus)
    : ucFileSaver1(state, platform),
      Saving(ucFileSaver1, platform),
      ucLogger1(state, platform, txtLog),
      Log(state, platform, ucLogger1, txtResult, txtLog),
      Json(state, platform),
      state_(state),
      platform_(platform),
      runner_(state, platform, bus, *this)
{
    // The JSON writer is put in first, so it receives each record ahead of the sinks taken over
    // from the state.
    RecordSinks.push_back(&Json);
    SetIndicator(shpLoop, false);
    SetIndicator(shpStopOnFail, true);
    // The state holds a plain pointer to a member of this object, which is why the destructor has
    // to take it back.
    state_.Transcript = &transcript_;
    // The program's own sinks (the results store) take every record too.
    RecordSinks.insert(RecordSinks.end(), state.RecordSinks.begin(), state.RecordSinks.end());
}

RunControl::~RunControl()
{
    // Another object may have put its own transcript there since; only the pointer to this one is
    // withdrawn.
    if (state_.Transcript == &transcript_)
        state_.Transcript = nullptr;
}

void RunControl::Render()
{
    if (Changed)
        Changed();
}

// --- Tests menu -------------------------------------------------------------------------------

void RunControl::RunCommand(const std::function<void()>& run, const std::function<void()>& after)
{
    // Told once per command, before anything runs, so running both tests counts as one start for
    // the sinks although ExecuteRun is called twice.
    for (RunRecordSink* sink : RecordSinks)
        if (sink != nullptr)
            sink->RunStarted();
    // WaitWhilePaused throws RunAborted once LeavePause has finished the aborted test. The
    // exception skips the rest of the runner and of ExecuteRun, and also the second half when both
    // tests are run.
    try {
        run();
    } catch (const RunAborted&) {
        // The run ended inside its pause; only the command's own after-run steps remain.
    }
    // ExecuteRun clears this at its end too, but an abort leaves it before that line.
    running_ = false;
    pausePending_ = false;
    // Runs after an abort as well, since it puts back what the command changed: the Loop button
    // and, for a calibration, the selected test number.
    if (after)
        after();
    ucTestRunning1.SetUnderline(0);
    ucTestRunning1.SetTestRunning(0);
    Render();
}

void RunControl::RunAnalyzerOnly()
{
    ucTestRunning1.SetTestRunning(3);
    ucTestRunning1.SetUnderline(3);
    SelectedProcedure = kAnalyzerTest;
    RunCommand([this] { ExecuteRun(); }, nullptr);
}

void RunControl::RunGeneratorOnly()
{
    ucTestRunning1.SetTestRunning(4);
    ucTestRunning1.SetUnderline(4);
    SelectedProcedure = kGeneratorTest;
    RunCommand([this] { ExecuteRun(); }, nullptr);
}

void RunControl::RunSystemTest()
{
    ucTestRunning1.SetTestRunning(2);
    ucTestRunning1.SetUnderline(2);
    SelectedProcedure = kSystemTest;
    RunCommand([this] { ExecuteRun(); }, nullptr);
}

void RunControl::RunBothTests()
{
    cmdLoop.Enabled = false;
    SetIndicator(shpLoop, false);
    ucTestRunning1.SetTestRunning(3);
    // The underline value 5 is how the rest of the run recognises that both tests are being run:
    // RunSingle, RunSequence, EndOfTest and SavesAfterTest all compare with it.
    ucTestRunning1.SetUnderline(5);
    SelectedProcedure = kAnalyzerTest;
    RunCommand(
        [this] {
            ExecuteRun();
            // EndRunControls set the underline back to 0 at the end of the analyzer half. Without
            // setting 5 again the generator half would be treated as a run of its own, and its
            // report would be saved only if saving all is checked.
            ucTestRunning1.SetUnderline(5);
            ucTestRunning1.SetTestRunning(4);
            SelectedProcedure = kGeneratorTest;
            ExecuteRun();
        },
        [this] { cmdLoop.Enabled = true; });
}

void RunControl::RunGeneralCalibration()
{
    // Captured by value before the calibration's own test number replaces it, so the after-run
    // step can restore the user's selection.
    const std::string selected = state_.RunContext.TestNumber;
    ucTestRunning1.SetTestRunning(1);
    ucTestRunning1.SetUnderline(1);
    cmdLoop.Enabled = false;
    SetIndicator(shpLoop, false);
    state_.RunContext.TestNumber = GeneralCalTest(state_.GeneratorHighRange);
    SelectedProcedure = kCableCalibration;
    // Both calibrations run as kCableCalibration; this flag is what lets BeginRecord tell the
    // general kind from the custom one.
    generalCalibration_ = true;
    RunCommand([this] { ExecuteRun(); },
               [this, selected] {
                   cmdLoop.Enabled = true;
                   state_.RunContext.TestNumber = selected;
               });
}

void RunControl::RunCustomChannelCalibration()
{
    // Nothing here changes the test number, but a run in sequence mode overwrites it with each
    // test of the list and clears it at the end.
    const std::string selected = state_.RunContext.TestNumber;
    ucTestRunning1.SetTestRunning(1);
    ucTestRunning1.SetUnderline(1);
    cmdLoop.Enabled = false;
    SetIndicator(shpLoop, false);
    SelectedProcedure = kCableCalibration;
    generalCalibration_ = false;
    RunCommand([this] { ExecuteRun(); },
               [this, selected] {
                   cmdLoop.Enabled = true;
                   state_.RunContext.TestNumber = selected;
               });
}

// --- The run driver ---------------------------------------------------------------------------

void RunControl::ExecuteRun()
{
    running_ = true;
    // Left set from an earlier aborted run, this would make WaitWhilePaused throw at the first
    // pause of the new one.
    finishedByAbort_ = false;
    sequenceSetupByOption_ = false;
    pausePending_ = false;
    cmdPause.Enabled = true;
    // The menus stay grey until EndRunControls, which each ending of a run goes through: Stop,
    // Done and the abort branch of LeavePause.
    mnuFile.Enabled = mnuTests.Enabled = mnuLog.Enabled = mnuHelp.Enabled = false;
    auto& c = state_.MeasurementCounters;
    c.ShownMeasurements = 0;
    c.ShownFailures = 0;
    CountersChanged();
    SetStatus(kStatusRunning);
    // The last run's abort request must be gone before the first test, as RunSingle and
    // RunSequence both read it to decide whether to stop.
    state_.AbortRequested = false;
    state_.ExitAllowed = true;
    state_.ResultText.clear();
    Saving.ReportReplaced();
    if (ucLogger1.LogOn())
        ShowLogTail();
    // Has to come before the first test: BeginRecord copies the calibration entries that this
    // leaves in the state. It relies on SelectedProcedure, which the command has already set.
    CheckReferenceInstruments();
    if (state_.RunMode == "Run Seq")
        RunSequence();
    else
        RunSingle();
    running_ = false;
}

void RunControl::CheckReferenceInstruments()
{
    ReferenceCalibrationT& cal = state_.ReferenceCalibration;
    // Emptied before the register is looked for, so that entries and a refusal from an earlier run
    // do not remain when there is no register.
    cal = ReferenceCalibrationT{};
    const CalibrationRegister reg = ReadRegister(state_.AppDir);
    if (!reg.Exists)
        return;
    const LocalTime now = platform_.Now();
    const CalendarDate today{now.year, now.month, now.day};
    cal.RegisterUsed = reg.Usable();
    // Every reference instrument of the bench is recorded; those the procedure uses are judged.
    for (const ReferenceStatus& s : CheckReferences(reg, state_, {kSignalGenerator, kSpectrumAnalyzer}, today)) {
        if (!s.Entry)
            continue;
        // The role is the index into these arrays, the same one CalibrationOf uses to read them
        // back.
        const auto r = static_cast<size_t>(s.Slot);
        cal.Calibrated[r] = s.Entry->Calibrated.Text();
        cal.Due[r] = s.Entry->Due.Text();
        cal.Certificate[r] = s.Entry->Certificate;
        cal.Overdue[r] = s.Is == ReferenceStatus::State::Expired;
    }
    // A second check, limited to the roles the selected procedure uses, so an overdue instrument
    // it does not need is recorded but does not cause a warning here.
    const CalibrationVerdict verdict =
        JudgeReferences(reg, CheckReferences(reg, state_, ReferenceRolesOf(SelectedProcedure), today));
    if (verdict.Message.empty())
        return;
    // The message is shown whether or not the verdict refuses the run. This method does not stop
    // anything itself; a refusal is only left as text in the state.
    platform_.MessageBox(verdict.Message, "Notification", MsgButtons::Ok, MsgIcon::Warning);
    // The refusal is kept as one line, with each line break of the message turned into "^": a
    // message of two lines becomes "first^second". The standard opening is put in front only when
    // the register is usable.
    if (verdict.Refused)
        cal.Refusal = (reg.Usable() ? std::string(kCalibrationRefusal) : std::string()) +
                      ReplaceAll(verdict.Message, "\r\n", "^");
}

void RunControl::RunSingle()
{
    // A cable calibration is a single pass with nothing to stop on, so looping and stop-on-failure
    // are both switched off here. EndRunControls makes the Stop on failure button usable again but
    // does not light its lamp.
    if (SelectedProcedure == kCableCalibration) {
        SetIndicator(shpLoop, false);
        cmdLoop.Enabled = false;
        cmdStopOnFail.Enabled = false;
        SetIndicator(shpStopOnFail, false);
        ucCalFac1.CheckCalFactors(state_, "", state_.GeneratorHighRange);
    } else {
        ucCalFac1.CheckCalFactors(state_, state_.RunContext.TestNumber, state_.GeneratorHighRange);
    }
    // Starts at FirstLoopPass but not below 1: a value of 4 labels and records the first pass as
    // 4, and 0 gives 1. The loop has no condition and ends only through the returns inside it.
    for (int16_t n = std::max<int16_t>(FirstLoopPass, 1);; ++n) {
        if (Looping())
            lblLoop.Caption = "Loop: " + std::to_string(n);
        // Called for the analyzer half only, so the generator half does not start the pair again.
        if (ucTestRunning1.Underline() == 5 && SelectedProcedure == kAnalyzerTest)
            Saving.StartRunBothTests();
        Render();
        BeginRecord(n);
        // Cleared for each test, so that an abort in a pause can tell whether this test still
        // needs its summary.
        summaryAppended_ = false;
        const TestEnd& end = runner_.RunTest(SelectedProcedure, n, false);
        AppendSummary();
        // A test stopped by an instrument that failed a write is the evidence of that fault: it is
        // printed and saved as a test that ran to its end, with its reason line (Abort and Back
        // leave nothing, an invalid measurement ends the run unsaved).
        if (end.Kind == TestEndKind::InstrumentFailed && !state_.AbortRequested) {
            EndOfTest();
            return Stop();
        }
        // An empty path records the test as not saved. If the abort was made in a pause,
        // LeavePause has already sent the record and this call does nothing.
        if (state_.AbortRequested || Status() == kStatusStopped || end.Kind == TestEndKind::InstrumentFailed) {
            SendRecord({});
            return Stop();
        }
        EndOfTest();
        // Asked after the test, so switching Loop off during a pass lets that pass finish and be
        // saved, and switching it on adds another pass.
        if (!Looping())
            return Done();
    }
}

void RunControl::RunSequence()
{
    {
        // The flag is up only for the setup run; ShowSetupModal uses it to know that a
        // confirmation belongs to the whole sequence. The inner block ends its life before the
        // first test starts.
        state_.RunContext.SeqSetupRun = true;
        ClearOnExit clear(state_.RunContext.SeqSetupRun);
        summaryAppended_ = false;
        // The negated procedure number asks for the setup run. BeginRecord is not called for it,
        // so it gives no record and no pending file.
        runner_.RunTest(static_cast<int16_t>(-SelectedProcedure), 1, false);
        AppendSummary();
    }
    if (state_.AbortRequested)
        return Stop();
    for (int16_t n = 1;; ++n) {
        if (Looping())
            lblLoop.Caption = "Loop: " + std::to_string(n);
        // When both tests are run, the generator half goes on with the pass the analyzer half
        // started.
        if (!(ucTestRunning1.Underline() == 5 && SelectedProcedure == kGeneratorTest))
            Saving.StartLoopPass();
        for (const std::string& test : SequenceTests) {
            state_.RunContext.TestNumber = test;
            ucCalFac1.CheckCalFactors(state_, test, state_.GeneratorHighRange);
            // Each test of the sequence gets a report of its own, so the text of the one before
            // must not stay in front of it.
            state_.ResultText.clear();
            // The status line named the fault that stopped the test before; this one is running.
            if (Status() == kStatusCaptionRed)
                SetStatus(kStatusRunning);
            Render();
            BeginRecord(n);
            summaryAppended_ = false;
            runner_.RunTest(SelectedProcedure, n, true);
            AppendSummary();
            EndOfTest();
            if (Status() == kStatusStopped)
                return Stop();
            if (state_.AbortRequested)
                break;
        }
        if (!Looping() || state_.AbortRequested)
            break;
    }
    // The last test of the list must not remain as the selected one; the calibration commands put
    // the user's selection back afterwards.
    state_.RunContext.TestNumber.clear();
    Done();
}

void RunControl::EndOfTest()
{
    // Finishes a test in a fixed order: print, save, note the path in the pending file, send the
    // record, and only then wait for a pause. An abort made in that last pause therefore finds the
    // summary written and the record already sent.
    ShowResultTail();
    if (mnuPrintAll.Checked) {
        // The box holds only the tail at this point, so the whole report is put back before it is
        // printed.
        txtResult.Text = state_.ResultText;
        if (PrintIt)
            PrintIt(state_.ResultText);
    }
    LetEventsRun();
    const bool sequence = state_.RunMode == "Run Seq";
    const bool both = ucTestRunning1.Underline() == 5;
    const std::string saved =
        Saving.SaveAfterTest(sequence, both, mnuPrintAll.Checked, SelectedProcedure, state_.ResultText);
    // An empty path alone is no failure, as a single test with saving all unchecked gives one too.
    // It counts only when a save was due, and then SendRecord leaves the pending file in place.
    reportSaveFailed_ = saved.empty() && (sequence || both || Saving.SaveAllChecked());
    if (reportSaveFailed_) {
        ++writeFailures_;
        if (ReportNotSaved)
            ReportNotSaved(state_.ResultText);
    }
    // The pending file learns the report's path before any sink is told. If the program ends in
    // between, the file already says where the report is.
    PendingSaved(saved);
    SendRecord(saved);
    ServicePendingPause();
    if (!state_.AbortRequested && PauseAfterEachTest)
        PauseAfterTest();
    txtResult.Text = state_.ResultText;
    if (ucLogger1.LogOn())
        ShowLogTail();
    Render();
}

void RunControl::PauseAfterTest()
{
    // The report stays on screen for two seconds while the window does not react; the busy pointer
    // says so. Keys and clicks made meanwhile arrive at the events let run right after: the window
    // drops them all, the File menu's shortcuts too, as the menus are grey for the run.
    platform_.Hourglass(true);
    pausingAfterTest_ = true;
    Render();
    platform_.Sleep(2000);
    platform_.DoEvents();
    pausingAfterTest_ = false;
    platform_.Hourglass(false);
}

void RunControl::Stop()
{
    // Only a user's abort returns the status line to its selection text. After a fault the status
    // stays as it is, so the reason remains in view.
    if (state_.AbortRequested)
        SetStatus(kStatusSelectTest);
    EndRunControls();
}

void RunControl::Done()
{
    // The caption is set before the status, because the status value chosen next is the one that
    // shows the caption's text.
    ucStatusLabel1.SetCaption(std::string("Done with ") + (state_.RunMode == "Run Seq" ? "sequence." : "test."));
    SetStatus(kStatusCaptionRed);
    EndRunControls();
    platform_.Beep();
}

void RunControl::AppendSummary()
{
    // From here on LeavePause will not append a second summary to this test.
    summaryAppended_ = true;
    // Worked out before CloseRecord, which fills EndUtc. False for the setup run of a sequence,
    // which has no open record.
    const bool recorded = recordOpen_ && record_.EndUtc.empty();
    CloseRecord();
    auto& c = state_.MeasurementCounters;
    // Only a test that ran to its end without a failure passes; one stopped by the user or by a
    // fault is logged Fail, so the log never shows a pass for a test that did not run through.
    const bool logged = state_.RunContext.CurrentProcedure > 0 && ucLogger1.LogOn();
    // Built once, while the counters still hold this test's numbers, and used twice: in the
    // pending file and in the log itself, so that the two agree to the letter.
    const std::string logLine = logged ? ucLogger1.RecordFor(c.TestFailures == 0 && runner_.LastEnd().Reached()) : "";
    state_.ResultText += kCrLf + kCrLf + "Summary: " + std::to_string(c.TestMeasurements) + " measurements made, " +
                         std::to_string(c.TestFailures) + " failures.";
    // With 1 the summary reads "except for 1 measurement that had none", with 3 "except for 3
    // measurements that had none".
    const long withoutFactor = c.WithoutCableFactor;
    switch (ucCalFac1.CalFacType()) {
        case kCalNone:
            state_.ResultText += " (No cable calibration factors were used.)";
            break;
        case kCalGeneral:
        case kCalCustom:
            // The report names each measurement that had no factor; the summary does not hide them.
            if (withoutFactor == 0)
                state_.ResultText += " (Cable calibration factors were used.)";
            else
                state_.ResultText +=
                    " (Cable calibration factors were used, except for " + std::to_string(withoutFactor) +
                    (withoutFactor == 1 ? " measurement that had none.)" : " measurements that had none.)");
            break;
        default:
            break;
    }
    // What the test still has to write is kept before the first of it, the log line.
    if (recorded)
        KeepPending(state_.ResultText, SavesAfterTest(), logLine);
    if (logged)
        ucLogger1.LogRecord(logLine);
    // The test's counters may be zeroed only now, after the summary, the log line and CloseRecord
    // have read them.
    c.TestMeasurements = 0;
    c.TestFailures = 0;
    c.WithoutCableFactor = 0;
    // While looping, the shown counts are carried into the next pass. The labels themselves do not
    // change here; they keep the last numbers until the next CountersChanged.
    if (!Looping()) {
        c.ShownMeasurements = 0;
        c.ShownFailures = 0;
    }
    txtResult.Text = state_.ResultText;
    ResultBoxFocused = true;
    Render();
}

// The counterpart of the greying at the start of ExecuteRun. It may run twice for one run, for
// instance through LeavePause and then Stop, which does no harm because it sets fixed values and
// works the rest out again.
void RunControl::EndRunControls()
{
    cmdPause.Enabled = false;
    cmdAbort.Enabled = false;
    cmdStopOnFail.Enabled = true;
    mnuFile.Enabled = true;
    // Printing the current report is offered only while printing all is off, as the report has
    // been printed already otherwise.
    mnuPrintCur.Enabled = !mnuPrintAll.Checked;
    Saving.mnuSaveCur.Enabled = Saving.SaveCurrentOffered();
    mnuTests.Enabled = mnuLog.Enabled = mnuHelp.Enabled = true;
    ucCalFac1.CheckCalFactors(state_, "", state_.GeneratorHighRange);
    ucTestRunning1.SetUnderline(0);
    ucTestRunning1.SetTestRunning(0);
    if (ucLogger1.LogOn())
        txtLog.Text = state_.LogText;
    state_.ExitAllowed = true;
    Render();
}

// --- Pause, resume, abort ---------------------------------------------------------------------

void RunControl::EnterPause(bool keepStatus)
{
    // The button's caption is also the pause state: TogglePause and PauseClicked compare it to
    // decide between pausing and resuming. Changing it anywhere else changes what the next click
    // does.
    cmdPause.Caption = kResume;
    cmdAbort.Enabled = true;
    if (!state_.SingleStep && !keepStatus)
        SetStatus(kStatusPaused);
    // This is what WaitWhilePaused waits on. EnterPause itself does not wait, so a click handler
    // can call it and return at once.
    state_.ResumeFlag = false;
    Render();
}

void RunControl::LeavePause()
{
    cmdPause.Caption = kPause;
    if (state_.AbortRequested) {
        // An abort is finished here, within the click, while the run still waits further down the
        // call chain. The runner is told first, because AppendSummary takes the log's verdict and
        // the record's reason from how the test ended.
        SetStatus(kStatusStopped);
        // A pause between two tests finishes a test that already has its summary and record.
        runner_.StoppedByUser("The test was aborted before its end.");
        if (!summaryAppended_)
            AppendSummary();
        SendRecord({});
        EndRunControls();
        // Set last, once the record is sent. ResumeFlag stays false on this path, and it is this
        // flag that ends the wait and makes it throw.
        finishedByAbort_ = true;
        return;
    }
    cmdAbort.Enabled = false;
    if (!state_.SingleStep)
        SetStatus(kStatusRunning);
    state_.ResumeFlag = true;
    Render();
}

void RunControl::WaitWhilePaused()
{
    // Events are let run every 100 ms, as the click on Resume or Abort that ends the loop can
    // arrive only there.
    while (!state_.ResumeFlag && !finishedByAbort_) {
        platform_.Sleep(100);
        Render();
        platform_.DoEvents();
    }
    // Thrown from the run's own call chain and not from the click, so it unwinds the runner up to
    // RunCommand.
    if (finishedByAbort_)
        throw RunAborted{};
}

void RunControl::TogglePause()
{
    // The pausing branch does not return until the user resumes, and leaves by RunAborted after an
    // abort. PauseClicked is the form that returns at once.
    if (cmdPause.Caption == kPause) {
        EnterPause();
        WaitWhilePaused();
    } else {
        LeavePause();
    }
}

void RunControl::PauseKeepingStatus()
{
    // Already paused, it neither enters the pause again nor waits.
    if (!Paused()) {
        EnterPause(true);
        WaitWhilePaused();
    }
}

void RunControl::ServicePendingPause()
{
    if (!pausePending_)
        return;
    // Cleared before the wait, so that events handled during it cannot start a second wait for the
    // same click. If the user has resumed by now, ResumeFlag is set and the wait returns
    // immediately.
    pausePending_ = false;
    WaitWhilePaused();
}

void RunControl::PauseClicked()
{
    if (!cmdPause.Enabled)
        return;
    if (cmdPause.Caption == kPause) {
        // The click arrives while the run lets events run; the run waits once that returns, so the
        // wait (and an abort's unwinding) stays in the run's own chain of calls.
        EnterPause();
        // Left pending only while a run is active, as the run's own calls are what pick it up.
        pausePending_ = running_;
    } else {
        LeavePause();
    }
}

void RunControl::PauseShiftPressed()
{
    if (!cmdPause.Enabled)
        return;
    // Taken before the flip: only switching single step on acts as a click on the button, while
    // switching it off leaves a pause as it is. As SingleStep is already set by then, EnterPause
    // does not change the status.
    const bool wasClear = !state_.SingleStep;
    state_.SingleStep = !state_.SingleStep;
    if (wasClear)
        PauseClicked();
}

void RunControl::AbortClicked()
{
    if (!cmdAbort.Enabled)
        return;
    platform_.MessageBox("If the Test Set does not operate correctly after stopping, cycle the power.", "Notification",
                         MsgButtons::Ok);
    // Must be set before TogglePause. Abort is enabled by EnterPause, so the caption reads kResume
    // and the call goes to LeavePause, which looks at this flag to choose between resuming and
    // ending.
    state_.AbortRequested = true;
    lblLoop.Visible = false;
    ucTestRunning1.SetUnderline(0);
    ucTestRunning1.SetTestRunning(0);
    cmdLoop.Enabled = true;
    cmdStopOnFail.Enabled = true;
    TogglePause();
}

void RunControl::LoopClicked()
{
    if (!cmdLoop.Enabled)
        return;
    SetIndicator(shpLoop, !IsLit(shpLoop));
    lblLoop.Visible = IsLit(shpLoop);
    if (lblLoop.Visible)
        lblLoop.Caption = "Loop: 1";
    auto& c = state_.MeasurementCounters;
    // The shown counts start again from the test under way, whichever way Loop was switched: after
    // 40 measurements over several passes, with 3 in this test, the label goes back to 3.
    c.ShownMeasurements = c.TestMeasurements;
    c.ShownFailures = c.TestFailures;
    CountersChanged();
}

void RunControl::StopOnFailureClicked()
{
    if (!cmdStopOnFail.Enabled)
        return;
    SetIndicator(shpStopOnFail, !IsLit(shpStopOnFail));
    Render();
}

void RunControl::ErrMsgClicked()
{
    state_.AllErrorMessages = !state_.AllErrorMessages;
    lblErrMsg.Caption = state_.AllErrorMessages ? kErrMsgOn : "";
    Render();
}

// --- What the runner calls back ---------------------------------------------------------------

void RunControl::SetStatus(int32_t value)
{
    ucStatusLabel1.SetStatus(value);
    Render();
}

void RunControl::SetStatusCaption(const std::string& text)
{
    ucStatusLabel1.SetCaption(text);
}

// One of the places where a clicked pause becomes a wait, as are LetEventsRun and ShowLogTail.
// Callers must be ready for RunAborted to come out of them.
void RunControl::ShowResultTail()
{
    Render();
    ShowTextTail(platform_, state_.ResultText, txtResult);
    ServicePendingPause();
}

void RunControl::ShowResultText(const std::string& text)
{
    txtResult.Text = text;
    Render();
}

void RunControl::LetEventsRun()
{
    Render();
    platform_.DoEvents();
    ServicePendingPause();
}

void RunControl::CountersChanged()
{
    lblMeas.Caption = std::to_string(state_.MeasurementCounters.ShownMeasurements);
    lblFail.Caption = std::to_string(state_.MeasurementCounters.ShownFailures);
    Render();
}

void RunControl::EnableStopOnFailure()
{
    cmdStopOnFail.Enabled = true;
}

void RunControl::EndSingleStep()
{
    // Forces TogglePause into its resuming branch whatever the caption was. SingleStep is cleared
    // only afterwards, so LeavePause still sees it and does not set the running status.
    cmdPause.Caption = kResume;
    TogglePause();
    state_.SingleStep = false;
}

void RunControl::ShowSetupModal(frmSetup& window)
{
    // With a record open the confirmation goes straight into it. The setup run of a sequence has
    // none, so it is remembered and BeginRecord copies it into the record of each test that
    // follows.
    if (SetupConfirmedByOption && recordOpen_)
        record_.SetupConfirmedByOption = true;
    else if (SetupConfirmedByOption && state_.RunContext.SeqSetupRun)
        sequenceSetupByOption_ = true;
    Render();
    // With no window hooked up, the setup is continued at once as if the user had confirmed it.
    if (ShowSetup)
        ShowSetup(window);
    else
        window.Cont();
}

void RunControl::ShowLogTail()
{
    Render();
    ucLogger1.ShowLogTail();
    ServicePendingPause();
}

// --- The record of a finished test ----------------------------------------------------------

void RunControl::BeginRecord(int16_t loopNumber)
{
    // Starts from an empty record, so no measurement, reason or end time of the last test carries
    // over. The empty EndUtc is also what tells CloseRecord that this record is still to be
    // closed.
    record_ = RunRecord{};
    recordOpen_ = true;
    progressExpected_ = 0;
    progressFailures_ = 0;
    // Emptied so that CloseRecord finds only the files noted for this test; one that ends before
    // its files are read records none.
    state_.ProcedureFiles = ProcedureFilesT{};
    state_.Transcript = RecordTranscript ? &transcript_ : nullptr;
    transcript_.Start();
    RunRecord& r = record_;
    r.RunId = NewRunId();
    r.StartUtc = UtcNow();
    r.Station = state_.Station.empty() ? StationName() : state_.Station;
    r.Operator = OperatorName();
    r.ProgramRevision = ProgramRevision();
    r.VisaLibraryPath = state_.VisaLibraryInfo.Path;
    r.VisaManufacturer = state_.VisaLibraryInfo.Manufacturer;
    r.SimulatedBench = OnSimulatedBench(state_);
    r.SetupConfirmedByOption = sequenceSetupByOption_ && state_.RunMode == "Run Seq";

    const auto& table = state_.InstrumentTable;
    r.Analyzer = IdentityOf(table[kSpectrumAnalyzer]);
    r.Generator = IdentityOf(table[kSignalGenerator]);
    r.GeneratorCalibration = CalibrationOf(state_.ReferenceCalibration, kSignalGenerator);
    r.AnalyzerCalibration = CalibrationOf(state_.ReferenceCalibration, kSpectrumAnalyzer);
    r.TestSet = IdentityOf(table[kTestSet]);
    // The Test Set's slot names its application once identified; the hardware model is in its reply.
    const std::string hardware = IdnField(table[kTestSet].Identification, 1);
    if (!hardware.empty())
        r.TestSet.Model = hardware;
    // " Revision 2.10" becomes "2.10" and takes the place of the reply's revision. An empty text
    // leaves the one from the reply.
    const std::string revision = TrimSpaces(ReplaceAll(state_.RevisionText, " Revision ", ""));
    if (!revision.empty())
        r.TestSet.Revision = revision;
    // Copied only after the model and revision above have been corrected, so both forms in the
    // record agree.
    r.TestSetModel = r.TestSet.Model;
    r.TaName = state_.RunContext.TestSetName;
    r.TestSetSerial = r.TestSet.Serial;
    r.TestSetRevision = r.TestSet.Revision;

    r.TestNumber = state_.RunContext.TestNumber;
    r.TestDescription = DescriptionOf(state_.AppDir, r.TestNumber);
    r.Kind = RecordKindOf(SelectedProcedure, generalCalibration_);
    if (state_.RunMode == "Run Seq")
        r.SequenceName = state_.CurrentSequence;
    // A single run gives 0 and the first pass of a looping one gives 1. A run started at pass 3
    // through FirstLoopPass keeps 3 even when Loop is off.
    r.LoopPass = (Looping() || loopNumber > 1) ? loopNumber : 0;
    r.Comment = state_.RunComment;
    switch (ucCalFac1.CalFacType()) {
        case kCalGeneral:
            r.Calibration = CableCalibration::General;
            // General factors live in the general calibration's own test file, chosen by the
            // generator's range, while custom factors are dated by the file of the test being run.
            r.GeneralFactorsModifiedUtc =
                FileModifiedUtc(TestFilePath(state_.AppDir, GeneralCalTest(state_.GeneratorHighRange)));
            break;
        case kCalCustom:
            r.Calibration = CableCalibration::CustomChannels;
            r.CustomFactorsModifiedUtc = FileModifiedUtc(TestFilePath(state_.AppDir, r.TestNumber));
            break;
        default:
            r.Calibration = CableCalibration::None;
            break;
    }
}

void RunControl::MeasurementRecorded(MeasurementRecord measurement)
{
    // Measurements made with no record open, as in a sequence's setup run, are dropped.
    if (!recordOpen_)
        return;
    // The number is the count so far plus one, so the first measurement gets 1.
    measurement.Order = static_cast<int32_t>(record_.Measurements.size()) + 1;
    // Held as the report shows them, so that every record of the test has the same numbers.
    for (std::optional<double>* v : {&measurement.Lower, &measurement.Reading, &measurement.Upper,
                                     &measurement.FrequencyMHz, &measurement.CableFactorDb})
        *v = AsRecorded(*v);
    // The measurement is moved away here, so everything after this reads it from the record.
    record_.Measurements.push_back(std::move(measurement));
    if (!record_.Measurements.back().Passed)
        ++progressFailures_;
    if (MeasurementTaken)
        MeasurementTaken(record_.Measurements.back());
    TellProgress();
}

void RunControl::TestPrepared()
{
    if (!recordOpen_)
        return;
    // The expected count is known only once the script is prepared, which is why BeginRecord
    // starts it at 0.
    progressExpected_ = PreparedMeasurements(state_);
    progressFailures_ = 0;
    TellProgress();
}

void RunControl::TellProgress()
{
    for (RunRecordSink* sink : RecordSinks)
        if (sink != nullptr)
            sink->TestProgress(record_, progressExpected_, progressFailures_);
}

void RunControl::CloseRecord()
{
    // The end time doubles as the closed mark. AppendSummary closes the record and SendRecord
    // calls this again, which must change nothing, because the counters have been zeroed in
    // between.
    if (!recordOpen_ || !record_.EndUtc.empty())
        return;
    transcript_.Stop();
    RunRecord& r = record_;
    const auto& c = state_.MeasurementCounters;
    r.EndUtc = UtcNow();
    if (state_.Uncertainty.Present)
        r.Rule = state_.Uncertainty.Rule;
    r.MeasurementsMade = static_cast<int32_t>(c.TestMeasurements);
    const ProcedureFilesT& files = state_.ProcedureFiles;
    r.TestFile = RecordedFile(state_.AppDir, files.TestFile, files.TestFileSha256);
    r.ScriptFile = RecordedFile(state_.AppDir, files.ScriptFile, files.ScriptSha256);
    r.PlatformData = RecordedFile(state_.AppDir, files.PlatformFile, files.PlatformSha256);
    r.Failures = static_cast<int32_t>(c.TestFailures);
    const MeasurementRecord* invalid = nullptr;
    // Runs through to the end, so the last measurement without a reading wins. Its own problem
    // text, if it has one, is preferred to the runner's general reason.
    for (const MeasurementRecord& m : r.Measurements)
        if (!m.Reading)
            invalid = &m;
    const TestEnd& end = runner_.LastEnd();
    switch (end.Kind) {
        case TestEndKind::ReachedEnd:
            r.Outcome = r.Failures == 0 ? RunOutcome::Pass : RunOutcome::Fail;
            break;
        case TestEndKind::NotRun:
            r.Outcome = RunOutcome::NotRun;
            r.OutcomeReason = end.Reason;
            break;
        case TestEndKind::InvalidMeasurement:
            r.Outcome = RunOutcome::Stopped;
            r.OutcomeReason = invalid != nullptr && !invalid->Problem.empty() ? invalid->Problem : end.Reason;
            break;
        case TestEndKind::StoppedByUser:
        case TestEndKind::InstrumentFailed:
            r.Outcome = RunOutcome::Stopped;
            r.OutcomeReason = end.Reason;
            break;
        // The runner had not reported an end when the record was closed, so the test was still
        // under way.
        case TestEndKind::Running:
            r.Outcome = RunOutcome::Stopped;
            r.OutcomeReason = "stopped by the user";
            break;
    }
}

void RunControl::SendRecord(const std::string& savedPath)
{
    if (!recordOpen_)
        return;
    // Cleared first, so a later call for the same test, such as the one in RunSingle after an
    // abort, does not send the record twice.
    recordOpen_ = false;
    CloseRecord();
    RunRecord& r = record_;
    r.Saved = !savedPath.empty();
    if (r.Saved) {
        const std::string prefix = state_.AppDir + "/";
        r.ReportPath = StartsWith(savedPath, prefix) ? savedPath.substr(prefix.size()) : savedPath;
        // Computed from the file on disk and not from the text in memory, so the report must
        // already be written. A file that cannot be read leaves the hash empty.
        r.ReportSha256 = Sha256OfFile(savedPath).value_or("");
        r.TranscriptSaved = SaveTranscript(savedPath);
        KillPoint("transcript");
    }
    // Copied only after SaveTranscript, which may note a missing transcript in the record.
    // SaveCurrentResults later takes the test up again from this copy.
    last_ = record_;
    bool kept = true;
    for (RunRecordSink* sink : RecordSinks) {
        if (sink == nullptr)
            continue;
        sink->TestFinished(last_);
        // Kept is called before the and, so each sink is asked even after an earlier one has lost
        // the record.
        kept = sink->Kept() && kept;
        if (const std::string note = sink->TakeStatusNote(); !note.empty()) {
            SetStatusCaption(note);
            SetStatus(kStatusCaptionBlack);
        }
    }
    // A write that failed leaves the pending file for the next start, which finishes the records.
    if (kept && !reportSaveFailed_)
        DropPending();
}

bool RunControl::SaveTranscript(const std::string& reportPath)
{
    const std::string path = TranscriptPathOf(reportPath);
    const std::string name = reportPath.substr(reportPath.find_last_of('/') + 1);
    const FileResult written = WriteFileAtomic(path, transcript_.Text(name, record_.StartUtc, &state_.StartUp));
    if (written)
        return true;
    ++writeFailures_;
    // The report stays saved without its transcript; the record carries the reason, and SendRecord
    // leaves TranscriptSaved false.
    record_.Incomplete = "the bus transcript " + path + " could not be written: " + written.error;
    platform_.MessageBox("The bus transcript " + path + " could not be written: " + written.error + ".", "Notification",
                         MsgButtons::Ok);
    return false;
}

bool RunControl::SavesAfterTest() const
{
    // The same three conditions by which EndOfTest decides that a save was due. The two must stay
    // alike, or a pending file would announce a save that is not made.
    return state_.RunMode == "Run Seq" || ucTestRunning1.Underline() == 5 || Saving.SaveAllChecked();
}

void RunControl::KeepPending(const std::string& reportText, bool save, const std::string& logLine)
{
    // Forgotten first, so that if the folder or the file cannot be made there is no path, and
    // PendingSaved and DropPending then leave the disk alone.
    pendingPath_.clear();
    pending_ = PendingRecord{};
    pending_.Record = record_;
    // The file describes the state before the save, so the save fields are blanked. This matters
    // when SaveCurrentResults passes in a record that may already have been saved once.
    pending_.Record.Saved = false;
    pending_.Record.ReportPath.clear();
    pending_.Record.ReportSha256.clear();
    pending_.Record.TranscriptSaved = false;
    pending_.Save = save;
    pending_.LogLine = logLine;
    std::string folder = JoinPath(state_.AppDir, "Data");
    if (save) {
        folder = ResultFolder(state_, SelectedProcedure);
        pending_.ReportText = reportText + kCrLf;
        pending_.NamePrefix = ResultNamePrefix(state_, SelectedProcedure);
        pending_.NameLetter = NamesOf(SelectedProcedure).Letter;
    }
    // A folder that cannot be made now is the saving's to tell; the test then has no pending file.
    if (!MakeFolders(folder))
        return;
    folder = ResolvePath(folder);
    const std::string prefix = state_.AppDir + "/";
    pending_.ReportFolder = StartsWith(folder, prefix) ? folder.substr(prefix.size()) : folder;
    const std::string path = JoinPath(folder, PendingFileName(record_.RunId));
    // The record's text is kept, so PendingSaved can write the file again with the saved path and
    // the same record text.
    pendingRecordText_ = RecordJsonText(pending_.Record);
    if (WriteFileAtomicUnflushed(path, PendingText(pending_, pendingRecordText_)))
        pendingPath_ = path;
    KillPoint("pending");
}

void RunControl::PendingSaved(const std::string& savedPath)
{
    // Nothing to note when no report was saved or when no pending file could be written.
    if (!savedPath.empty() && !pendingPath_.empty()) {
        const std::string prefix = state_.AppDir + "/";
        pending_.SavedPath = StartsWith(savedPath, prefix) ? savedPath.substr(prefix.size()) : savedPath;
        WriteFileAtomicUnflushed(pendingPath_, PendingText(pending_, pendingRecordText_));
    }
    if (!savedPath.empty())
        KillPoint("report");
}

void RunControl::DropPending()
{
    if (!pendingPath_.empty())
        RemoveFile(pendingPath_);
    pendingPath_.clear();
    pendingRecordText_.clear();
}

void RunControl::SaveCurrentResults()
{
    // An empty run id means no test has finished in this window yet; the text is then saved
    // without a record.
    const bool again = !last_.RunId.empty();
    // Read before KeepPending, which forgets the path.
    const bool hadPending = !pendingPath_.empty();
    if (again) {
        record_ = last_;
        KeepPending(state_.ResultText, true, {});
    }
    const std::string saved = Saving.SaveCurrentResults(SelectedProcedure, state_.ResultText);
    if (saved.empty() || !again) {
        // Nothing more was written; a pending file of a test whose writes failed stays.
        if (!hadPending)
            DropPending();
        return;
    }
    // A failure of the earlier automatic save no longer counts, as the report is now written;
    // otherwise SendRecord would leave the pending file behind.
    reportSaveFailed_ = false;
    PendingSaved(saved);
    // Opened again so that SendRecord accepts the record. Its end time is still set, so the
    // outcome and counts stay as they were, and the sinks receive the same run id a second time,
    // now with the report's path.
    recordOpen_ = true;
    SendRecord(saved);
}

void RunControl::ShutDown()
{
    if (ShutDownHook)
        ShutDownHook();
    platform_.EndProcess(0);
    std::abort();  // EndProcess does not return
}

}  // namespace quillon
