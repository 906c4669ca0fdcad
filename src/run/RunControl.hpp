#pragma once
// The run driver and the run controls of the run window: the Tests menu's run commands, Pause and
// Resume, Abort, Loop Tests, Stop On Failure, single step, the summary and the end of a run. The
// window's state is plain data here; the Qt window renders it and forwards clicks to the methods.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/Indicators.hpp"
#include "platform/Platform.hpp"
#include "results/FileSaver.hpp"
#include "results/Logger.hpp"
#include "results/PendingRecord.hpp"
#include "results/RecordJson.hpp"
#include "results/RunRecord.hpp"
#include "script/CalFactors.hpp"
#include "script/ScriptRunner.hpp"
#include "state/AppState.hpp"
#include "state/BusTranscript.hpp"

namespace quillon {

struct ButtonState
{
    std::string Caption;
    std::string ToolTip;
    bool Enabled = true;
};

struct LabelState
{
    std::string Caption;
    bool Visible = true;
    std::string ToolTip;
};

// Thrown when Abort has finished a paused run, to end the suspended chain of calls; caught only by
// the Tests command that started the run, so nothing of the run after the pause is executed.
struct RunAborted
{
};

class RunControl : public RunCallbacks
{
public:
    static constexpr const char* kPause = "&Pause";
    static constexpr const char* kResume = "&Resume";
    static constexpr const char* kErrMsgOn = "All error messages enabled";
    static constexpr const char* kErrMsgToolTip = "Click here to enable all error messages.";

    RunControl(AppState& state, Platform& platform, RunBus& bus);
    ~RunControl() override;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // The run-control buttons (cmdPause, cmdAbort, cmdLoop, cmdStopOnFail) and their lamps.
    ButtonState cmdPause{kPause, "Pauses the test", false};
    ButtonState cmdAbort{"&Abort", "Aborts the test", false};
    ButtonState cmdLoop{"&Loop Tests", "Loops the test", true};
    ButtonState cmdStopOnFail{"&Stop On Failure", "Stops the test when a failure occurs", true};
    Shape shpLoop;
    Shape shpStopOnFail;
    LabelState lblLoop{"Loop: ", false, ""};
    LabelState lblMeas{"0", true, ""};
    LabelState lblFail{"0", true, ""};
    LabelState lblErrMsg{"", true, kErrMsgToolTip};

    // The four menus as a whole (disabled during a run) and the File items the end of a run sets.
    MenuItemState mnuFile{"&File"};
    MenuItemState mnuTests{"&Tests"};
    MenuItemState mnuLog{"Lo&g"};
    MenuItemState mnuHelp{"&Help"};
    MenuItemState mnuPrintAll{"Enable &Print All Results"};
    MenuItemState mnuPrintCur{"P&rint Current Results", false, false};

    TextBoxState txtResult{{}, 360, 2040, 10935, 4575, true};
    TextBoxState txtLog{{}, 360, 6840, 11175, 1560, false};
    // The result box has the focus (the summary gives it the focus).
    bool ResultBoxFocused = false;

    // Window fields.
    int16_t SelectedProcedure = 0;
    std::vector<std::string> SequenceTests;  // the sequence's test numbers in file order

    // The window's controls.
    ucStatusLabel ucStatusLabel1;
    ucTestRunning ucTestRunning1;
    ucCalFac ucCalFac1;
    ucFileSaver ucFileSaver1;
    ResultSaving Saving;
    ucLogger ucLogger1;
    LogCommands Log;

    // Printing a finished report while Print All is checked; until printing exists, nothing.
    std::function<void(const std::string& text)> PrintIt;
    // The orderly end of the program (the shell's ShutDown); without one the process just ends.
    std::function<void()> ShutDownHook;
    // Shows the set-up window modally and returns when it closed (Cont or Back was pressed).
    std::function<void(frmSetup& window)> ShowSetup;
    // Called after every change of what the window shows and before pending events run.
    std::function<void()> Changed;

    // Where the record of every finished test goes, in this order: the JSON file beside its report
    // (Json, always first), then what callers add (the results store, the command line's JUnit file). A test is sent
    // once when it ends, saved or not; Save Current Results afterwards sends the same record (same RunId) again, now
    // saved, so a sink treats a RunId it has seen as an update.
    std::vector<RunRecordSink*> RecordSinks;
    // Set by a caller that confirms the cabling instructions itself (the command line's
    // --no-prompt): the records of the tests that showed instructions say so, and in a sequence
    // whose set-up step showed them, the record of every test of the sequence.
    bool SetupConfirmedByOption = false;
    // The window keeps a finished test's report on screen for two seconds before the next test
    // starts; a run nobody watches (the command line) switches that pause off.
    bool PauseAfterEachTest = true;
    // A report that was due to be saved could not be (the user has been told why): its text, so
    // the caller can keep it elsewhere.
    std::function<void(const std::string& report)> ReportNotSaved;
    // The record of the last test that ended (empty RunId before the first).
    const RunRecord& LastRecord() const { return last_; }
    // The number the first loop pass of a single test gets (a replay of a later pass runs it alone,
    // under its own number).
    int16_t FirstLoopPass = 1;
    // Whether the bus conversation of each test is recorded (always, but for the benchmark that
    // measures what recording costs).
    bool RecordTranscript = true;
    // The bus conversation of the running (or last) test, saved beside its report.
    const BusTranscript& Transcript() const { return transcript_; }
    // Reports, transcripts and other files of a run that were due but could not be written (the
    // user has been told each time).
    int WriteFailures() const { return writeFailures_ + Json.Failures() + ucLogger1.WriteFailures(); }
    // Told of every value judged and every invalid measurement as it is recorded (progress).
    std::function<void(const MeasurementRecord& measurement)> MeasurementTaken;
    // Writes X.json beside every saved report X.txt.
    JsonRecordSink Json;
    // Save Current Results: saves the current report as the saver decides, and sends the last
    // test's record again with the saved file's path and digest.
    void SaveCurrentResults();

    // Tests menu.
    void RunAnalyzerOnly();
    void RunGeneratorOnly();
    void RunBothTests();
    void RunGeneralCalibration();
    void RunCustomChannelCalibration();
    void RunSystemTest();

    // Buttons.
    void PauseClicked();
    // A press on Pause with Shift alone held (the click that follows calls PauseClicked).
    void PauseShiftPressed();
    void AbortClicked();
    void LoopClicked();
    void StopOnFailureClicked();
    // lblErrMsg: switches every error message on or off.
    void ErrMsgClicked();

    bool Looping() const { return IsLit(shpLoop); }
    bool Running() const { return running_; }

    // True during the two-second pause after a finished test, while the menus are grey: the window
    // takes no input then, and a key pressed meanwhile does nothing, now or later.
    bool PausingAfterTest() const { return pausingAfterTest_; }
    bool Paused() const { return cmdPause.Caption != kPause; }
    ScriptRunner& Runner() { return runner_; }

    // Routines of the run that other parts call back.
    void TogglePause() override;
    void PauseKeepingStatus() override;
    void EndRunControls() override;
    void AppendSummary();

    // RunCallbacks.
    int32_t Status() const override { return ucStatusLabel1.status(); }
    void SetStatus(int32_t value) override;
    void SetStatusCaption(const std::string& text) override;
    bool StopOnFailureLit() const override { return IsLit(shpStopOnFail); }
    int32_t CalFacType() const override { return ucCalFac1.CalFacType(); }
    void ShowResultTail() override;
    void ShowResultText(const std::string& text) override;
    void LetEventsRun() override;
    void CountersChanged() override;
    void EnableStopOnFailure() override;
    void EndSingleStep() override;
    void ShowSetupModal(frmSetup& window) override;
    [[noreturn]] void ShutDown() override;
    void MeasurementRecorded(MeasurementRecord measurement) override;
    void TestPrepared() override;

private:
    // Runs one Tests command: the run, and its after-run steps also after an abort.
    void RunCommand(const std::function<void()>& run, const std::function<void()>& after);
    void ExecuteRun();
    // The reference instruments against the calibration register at the start of a run: what the
    // user is told, what the records hold, and whether the run is refused.
    void CheckReferenceInstruments();
    void RunSingle();
    void RunSequence();
    void EndOfTest();
    // The pause after a finished test, with the busy pointer.
    void PauseAfterTest();
    void Stop();
    void Done();
    void EnterPause(bool keepStatus = false);
    void LeavePause();
    // Waits while paused; throws RunAborted when Abort finished the run meanwhile.
    void WaitWhilePaused();
    // A Pause click that came while the run let events run: the run waits here, in its own chain.
    void ServicePendingPause();
    void ShowLogTail();
    void Render();
    // The record of the test about to run (not a sequence's set-up step).
    void BeginRecord(int16_t loopNumber);
    // The test's end as the summary sees it: counters, end time, outcome.
    void CloseRecord();
    // Sends the closed record, with the saved report's path (empty: not saved).
    void SendRecord(const std::string& savedPath);
    // Writes the transcript beside a saved report (X.txt gives X.scpi.log); false (the user told,
    // the record marked) when it could not be.
    bool SaveTranscript(const std::string& reportPath);
    // Whether the end of the running test saves its report.
    bool SavesAfterTest() const;
    // Keeps what the test still has to write in its pending file (results/PendingRecord), before
    // the first of those writes; `save`: whether its report is to be saved.
    void KeepPending(const std::string& reportText, bool save, const std::string& logLine);
    // The pending file once the report is saved (its path), and once every write is done (removed).
    void PendingSaved(const std::string& savedPath);
    void DropPending();
    // Tells every sink how far the running test is (TestProgress).
    void TellProgress();

    AppState& state_;
    Platform& platform_;
    ScriptRunner runner_;
    bool running_ = false;
    bool pausingAfterTest_ = false;
    bool pausePending_ = false;
    bool finishedByAbort_ = false;
    bool generalCalibration_ = false;  // the running procedure 1 is the general calibration
    bool recordOpen_ = false;
    // The sequence's cabling, shown by its set-up step before any record is open, was confirmed by
    // SetupConfirmedByOption: every record of the sequence says so.
    bool sequenceSetupByOption_ = false;
    RunRecord record_;
    // The open test's progress: the measurements its script makes and its failures so far.
    int64_t progressExpected_ = 0;
    int64_t progressFailures_ = 0;
    RunRecord last_;
    bool summaryAppended_ = false;  // the running test has its summary and log record
    BusTranscript transcript_;
    int writeFailures_ = 0;
    PendingRecord pending_;
    std::string pendingRecordText_;  // its record as JSON, written once
    std::string pendingPath_;        // the running test's pending file; empty when there is none
    bool reportSaveFailed_ = false;  // its report was due and could not be saved
};

}  // namespace quillon
