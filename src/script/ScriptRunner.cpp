/*
 * Runs one prepared test script line by line and records how the test ended. RunTest first calls
 * StartTest, which writes the report header, loads the test data and has the script prepared, then
 * hands the lines from slot 1 on to RunLine. A line shows a picture or message, waits, sets a
 * time-out, or goes to InstrumentStep, which either writes to the instrument or measures. State is
 * shared through AppState (report text, counters, the abort and exit flags), while end_ holds the
 * outcome and pending_ the cable factors not yet stored. Once a script has started, the ends
 * recorded here also settle those factors: they are committed only when the script reached its end
 * with no failure counted, and discarded otherwise.
 */
#include "script/ScriptRunner.hpp"

#include <algorithm>
#include <array>

#include "bus/Discovery.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "data/Uncertainty.hpp"
#include "results/Procedures.hpp"
#include "results/ReportLayout.hpp"
#include "script/MeasureStep.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";

// The header line of the decision rule; none without an uncertainty file.
std::string DecisionRuleLine(const UncertaintyTable& table)
{
    if (!table.Present)
        return {};
    // Any rule other than Guarded gets the simple acceptance line.
    return table.Rule == DecisionRule::Guarded ? kGuardedAcceptanceLine : kSimpleAcceptanceLine;
}

// Average width of a character of the dialog font (8.25 point), in twips.
constexpr int kAverageCharTwips = 90;

// The header lines of the reference instruments' due dates, by role; none without a register.
std::array<std::string, 3> CalibrationLines(const AppState& state)
{
    // The array is indexed by role, so a role that is skipped, or that the loop does not visit,
    // leaves an empty string in its place and does not shift the others.
    std::array<std::string, 3> lines;
    const ReferenceCalibrationT& cal = state.ReferenceCalibration;
    if (!cal.RegisterUsed)
        return lines;
    for (const Role role : {kSignalGenerator, kSpectrumAnalyzer}) {
        const auto r = static_cast<size_t>(role);
        const InstrumentSlot& slot = state.InstrumentTable[r];
        if (!slot.Present || slot.Resource.empty())
            continue;
        // The missing due date is tested first, because the two texts below quote the date and the
        // certificate.
        if (cal.Due[r].empty())
            lines[r] = slot.Kind + " not in the calibration register";
        else if (cal.Overdue[r])
            lines[r] = slot.Kind + " calibration was due " + cal.Due[r] + " (certificate " + cal.Certificate[r] +
                       "): OUT OF CALIBRATION";
        else
            lines[r] = slot.Kind + " calibration due " + cal.Due[r] + " (certificate " + cal.Certificate[r] + ")";
    }
    return lines;
}

// The digest of a file as it is now; empty when it cannot be read.
std::string DigestOf(const std::string& path)
{
    return Sha256OfFile(path).value_or("");
}

}  // namespace

// Estimates how many lines the text takes in a box of the given width, assuming an average
// character width. With 900 twips a line holds 10 characters, so "abcdefgh ijk" takes two lines: 8
// characters fit, but 8 + 1 + 3 = 12 do not.
int EstimateLineCount(const std::string& text, int widthTwips)
{
    // At least one character per line, however narrow the box, so the divisions and remainders
    // below never divide by zero.
    const size_t perLine = static_cast<size_t>(std::max(1, widthTwips / kAverageCharTwips));
    int lines = 0;
    for (const std::string& paragraph : SplitLines(text)) {
        // Word wrap: a line takes words while they fit; a word longer than a line is broken.
        size_t used = 0;
        int count = 1;
        size_t pos = 0;
        while (pos < paragraph.size()) {
            size_t end = paragraph.find(' ', pos);
            if (end == std::string::npos)
                end = paragraph.size();
            size_t word = end - pos;
            // The extra 1 is the space before the word, needed only when the line already holds
            // something.
            const size_t need = used == 0 ? word : used + 1 + word;
            if (need <= perLine) {
                used = need;
            } else if (used == 0) {
                // A word too long for an empty line is cut into full lines. With 10 per line, 25
                // characters add 24 / 10 = 2 lines and leave 5 on the last; 20 characters add 1
                // and leave the last line full, hence perLine and not 0.
                count += static_cast<int>((word - 1) / perLine);
                used = word % perLine == 0 ? perLine : word % perLine;
            } else {
                ++count;
                // Two spaces in a row give an empty word, which lands here when the line is
                // already full. The test for 0 keeps the unsigned word - 1 from wrapping round to
                // a huge count.
                count += static_cast<int>(word > 0 ? (word - 1) / perLine : 0);
                used = word == 0 ? 0 : (word % perLine == 0 ? perLine : word % perLine);
            }
            pos = end + 1;
        }
        lines += count;
    }
    // Empty text still counts as one line, so a box sized from the result keeps a usable height.
    return std::max(1, lines);
}

frmSetup::frmSetup()
{
    txt1.LeftTwips = kTextLeftTwips;
    txt1.TopTwips = kTextTopTwips;
    txt1.WidthTwips = kTextWidthTwips;
    txt1.HeightTwips = kLineTwips + kTextExtraTwips;
}

// Sets the picture without making the window visible; ShowSetupMessage does that later. The path
// stays until Unload, so a picture line can come before the message it belongs to.
void frmSetup::LoadPicture(const std::string& path)
{
    Loaded = true;
    PicturePath = path;
    if (Changed)
        Changed();
}

void frmSetup::SetMessage(const std::string& value)
{
    Loaded = true;
    // Each "~" becomes two line breaks, which leaves a blank line between paragraphs. This has to
    // happen before the lines are counted, as the breaks add to the height.
    txt1.Text = ReplaceAll(value, "~", "\r\n\r\n");
    const int lines =
        LineCounter ? LineCounter(txt1.Text, txt1.WidthTwips) : EstimateLineCount(txt1.Text, txt1.WidthTwips);
    // The text box and the window grow by the same line count and differ only in their fixed
    // extra, so they stay in step for a message of any length.
    txt1.HeightTwips = kLineTwips * lines + kTextExtraTwips;
    HeightTwips = kLineTwips * lines + kWindowExtraTwips;
    if (Changed)
        Changed();
}

void frmSetup::Cont()
{
    Unload();
}

// Leaves the instructions and asks for the test to stop. ShowSetupMessage reads AbortRequested
// once the window has returned; Cont closes the window without setting it, and the script goes on.
void frmSetup::Back(AppState& state)
{
    state.AbortRequested = true;
    Unload();
}

void frmSetup::Unload()
{
    Visible = false;
    Loaded = false;
    PicturePath.clear();
    txt1.Text.clear();
    if (Changed)
        Changed();
}

ScriptRunner::ScriptRunner(AppState& state, Platform& platform, RunBus& bus, RunCallbacks& run)
    : state_(state), platform_(platform), bus_(bus), run_(run)
{
}

// Gets everything ready for the first script line. Returns false when the test cannot run; NotRun
// has then already counted the failure, written the report and set the outcome, so the caller just
// returns.
bool ScriptRunner::StartTest(int16_t procedure)
{
    state_.ReferenceValues.assign(1, 0.0);
    auto& ctx = state_.RunContext;
    // The stated uncertainties are read afresh for every test; a damaged file is never half-read,
    // and no test is judged without the uncertainties the bench states.
    std::string uncertaintyFault;
    std::optional<UncertaintyTable> uncertainty = LoadUncertainty(state_.AppDir, platform_, uncertaintyFault);
    // An unreadable file leaves an empty table here, not that of the previous test. The failure is
    // reported only after the header is built, because building the header replaces ResultText and
    // would wipe out the message.
    state_.Uncertainty = uncertainty.value_or(UncertaintyTable{});
    if (!ctx.SeqSetupRun) {
        std::string description;
        if (const auto lines = ReadLines(TestFilePath(state_.AppDir, ctx.TestNumber))) {
            for (const std::string& line : *lines) {
                // The first Description line wins. An unreadable test file just leaves the
                // description empty at this point.
                if (KeyOf(line) == "Description") {
                    description = ValueOf(line);
                    break;
                }
            }
        }
        state_.ResultText = clsDisplayHeader().GetHeader(
            platform_, procedure, description, state_.RunComment, ConfigFromInstruments(state_),
            OnSimulatedBench(state_), DecisionRuleLine(state_.Uncertainty), CalibrationLines(state_));
        run_.ShowResultText(state_.ResultText);
    }
    if (!uncertainty)
        return NotRun(procedure, uncertaintyFault);
    // A reference instrument out of calibration, with the register's OutOfCalibration=refuse: nothing
    // is sent to the bench (the start of the run has told why).
    if (!state_.ReferenceCalibration.Refusal.empty())
        return NotRun(procedure, state_.ReferenceCalibration.Refusal);

    PrepareOutcome prepared;
    // A sequence set-up run takes its script from the run context. It loads no test data, takes no
    // file digests and keeps the report text already there.
    if (ctx.SeqSetupRun) {
        prepared = bus_.Prepare(ctx.SeqSetupScript, procedure);
    } else {
        state_.ChanData.Test = ctx.TestNumber;
        // The test file and the platform data as they are when the test starts (a calibration
        // writes its factors into the test file as it runs).
        ProcedureFilesT& files = state_.ProcedureFiles;
        files = ProcedureFilesT{};
        files.TestFile = TestFilePath(state_.AppDir, ctx.TestNumber);
        // The digests are taken before the script runs, since a calibration that stores its
        // factors changes the test file and would change its digest.
        files.TestFileSha256 = DigestOf(files.TestFile);
        files.PlatformFile = PlatformFilePath(state_.AppDir);
        files.PlatformSha256 = DigestOf(files.PlatformFile);
        if (!state_.ChanData.GetChanInfo(state_.AppDir, platform_))
            return NotRun(procedure, "The data of test " + ctx.TestNumber + " could not be read.");
        if (state_.ChanData.Band == "IMT-2000" && !state_.GeneratorHighRange) {
            const std::string text = "The signal generator does not cover the frequency range required by the test.";
            platform_.MessageBox(text, "Notification", MsgButtons::Ok);
            return NotRun(procedure, text);
        }
        prepared = bus_.Prepare(state_.ChanData.Script, procedure);
    }
    if (!prepared)
        return NotRun(procedure, prepared.problem);
    if (!ctx.SeqSetupRun)
        run_.TestPrepared();

    // Set only once preparation has succeeded; NotRun sets it itself for the failed cases.
    // SettleFactors relies on it to recognise a cable calibration.
    ctx.CurrentProcedure = procedure;
    if (state_.ServiceAppMode) {
        state_.CurrentInstrument = kTestSet;
        bus_.Send("pl13:states:sapplication:activate");
        bus_.Send("pl13:states:sapplication:perdure");
    }
    return true;
}

// A test that cannot start is stopped as failed, so that it is never saved or logged as a pass.
bool ScriptRunner::NotRun(int16_t procedure, const std::string& why)
{
    state_.RunContext.CurrentProcedure = procedure;
    auto& c = state_.MeasurementCounters;
    // The test counts as one measurement that failed, in the test counters as well as in the shown
    // ones, so the failures do not exceed the measurements because of it.
    ++c.TestMeasurements;
    ++c.TestFailures;
    ++c.ShownMeasurements;
    ++c.ShownFailures;
    run_.CountersChanged();
    // A "^" in the reason marks a line break. The report wraps each part on its own, while the
    // recorded reason gets spaces instead.
    for (const std::string& line : SplitAt(why, '^'))
        state_.ResultText += WrapReportText(line);
    state_.ResultText += kInvalidMeasurementLine + kCrLf;
    run_.ShowResultText(state_.ResultText);
    run_.SetStatus(kStatusStopped);
    EndAs(TestEndKind::NotRun, ReplaceAll(why, "^", " "));
    return false;
}

void ScriptRunner::EndAs(TestEndKind kind, const std::string& reason)
{
    end_.Kind = kind;
    end_.Reason = reason;
}

// A write that failed or that the instrument refused ends the test as failed: the failure counts,
// the report and the status line name the instrument, the command and what went wrong. Inside a
// sequence the run pauses when Stop On Failure is lit, as after any failed line.
bool ScriptRunner::WriteFailed(const std::string& line, const std::string& command, bool inSequence)
{
    const int16_t role = state_.CurrentInstrument;
    // The name comes from the slot of the current instrument, which InstrumentStep sets before
    // sending. The range check guards the table index, and without a name the key of the script
    // line stands in.
    end_.Instrument = (role >= 0 && role < 3) ? state_.InstrumentTable[static_cast<size_t>(role)].Kind : "";
    if (end_.Instrument.empty())
        end_.Instrument = KeyOf(line);
    end_.Command = command;
    end_.Status = bus_.LastSendFault();
    std::string reason = "The " + end_.Instrument + " failed on \"" + command + "\"";
    if (!end_.Status.empty())
        reason += ": " + end_.Status;
    // The fault text may already end in a full stop, so one is added only when missing.
    if (reason.back() != '.')
        reason += '.';
    reason += " The test was stopped.";
    EndAs(TestEndKind::InstrumentFailed, reason);

    auto& c = state_.MeasurementCounters;
    ++c.TestFailures;
    ++c.ShownFailures;
    run_.CountersChanged();
    state_.ResultText += WrapReportText(reason);
    // Called before the report is shown, so that the note about factors not stored appears with
    // the failure.
    SettleFactors(false, "the test was stopped before its end.");
    run_.ShowResultText(state_.ResultText);
    run_.SetStatusCaption(reason);
    run_.SetStatus(kStatusCaptionRed);
    if (inSequence && run_.StopOnFailureLit())
        run_.PauseKeepingStatus();
    return false;
}

void ScriptRunner::StoppedByUser(const std::string& reason)
{
    // An end already recorded stays: a second call neither replaces the reason nor adds another
    // paragraph to the report.
    if (end_.Kind != TestEndKind::Running)
        return;
    EndAs(TestEndKind::StoppedByUser, reason);
    state_.ResultText += WrapReportText(reason);
    SettleFactors(false, "the test was stopped before its end.");
}

// Stores or drops the cable factors collected during the test. Tests that collected none pass
// through silently, except a cable calibration, whose report says that nothing was stored when it
// did not pass.
void ScriptRunner::SettleFactors(bool passed, const std::string& why)
{
    const bool calibration = state_.RunContext.CurrentProcedure == kCableCalibration && !state_.RunContext.SeqSetupRun;
    if (pending_.empty() && !calibration)
        return;
    if (passed) {
        if (pending_.empty() || pending_.Commit(state_, platform_))
            return;
        // The factors measured could not be stored: the calibration has not done its work.
        auto& c = state_.MeasurementCounters;
        // A failed commit turns a test without failures into a failed one by raising the failure
        // counters; the outcome in end_ is not changed.
        ++c.TestFailures;
        ++c.ShownFailures;
        run_.CountersChanged();
        return;
    }
    // The names have to be read before Discard empties the pending factors. With none pending, the
    // loaded test is named instead.
    std::vector<std::string> tests = pending_.Tests();
    if (tests.empty())
        tests.push_back(state_.ChanData.Test);
    pending_.Discard();
    std::string names;
    for (size_t t = 0; t < tests.size(); ++t)
        names += (t == 0 ? "" : t + 1 == tests.size() ? " and " : ", ") + tests[t];
    state_.ResultText +=
        WrapReportText("No cable calibration factor was stored: " + why + " The stored factors of test" +
                       (tests.size() > 1 ? "s " : " ") + names + " are kept as they were.");
}

namespace {

// Single-step mode ends with the test, also when the test ends early or an abort unwinds it.
class EndSingleStepOnExit
{
public:
    explicit EndSingleStepOnExit(AppState& state) : state_(state) {}
    ~EndSingleStepOnExit() { state_.SingleStep = false; }
    EndSingleStepOnExit(const EndSingleStepOnExit&) = delete;
    EndSingleStepOnExit& operator=(const EndSingleStepOnExit&) = delete;

private:
    AppState& state_;
};

const char* const kAborted = "The test was aborted before its end.";

}  // namespace

// Runs a whole test and returns its outcome, a reference to end_ that the next call overwrites.
// RunLine returning false means the outcome is already recorded, so the loop leaves without
// calling EndOfScript.
const TestEnd& ScriptRunner::RunTest(int16_t procedure, int16_t loopNumber, bool inSequence)
{
    EndSingleStepOnExit endSingleStep(state_);
    line_ = 0;
    end_ = TestEnd{};
    pending_.Discard();
    if (!StartTest(procedure))
        return end_;
    // Slot 0 of the prepared script is an empty placeholder, so the run starts at 1.
    for (line_ = 1; line_ < state_.PreparedScript.size(); ++line_) {
        // Checked before each line, so an abort raised during one line takes effect before the
        // next is run, even when that next line is "end".
        if (state_.AbortRequested) {
            StoppedByUser(kAborted);
            run_.SetStatus(kStatusAborted);
            run_.EndRunControls();
            return end_;
        }
        bool pass = true;
        bool atEnd = false;
        if (KeyOf(state_.PreparedScript[line_]) == "end") {
            state_.ExitAllowed = true;
            atEnd = true;
        } else if (!RunLine(loopNumber, inSequence, pass)) {
            return end_;
        }
        if (atEnd)
            break;
        run_.ShowResultTail();
        // Only InstrumentStep can clear pass, so pictures, messages and waits do not trigger Stop
        // On Failure.
        if (run_.StopOnFailureLit() && !pass)
            run_.TogglePause();
    }
    EndOfScript();
    return end_;
}

// Carries out one line according to its key. A false return ends the test; a failed measurement
// returns true with pass false, so the script goes on. Keys not listed here are passed over.
bool ScriptRunner::RunLine(int16_t loopNumber, bool inSequence, bool& pass)
{
    const std::string line(state_.PreparedScript[line_]);
    const std::string key = KeyOf(line);
    const std::string value = ValueOf(line);

    if (TrimSpaces(key).empty()) {
        run_.TogglePause();
    } else if (key == "!") {
    } else if (key == "pic" || key == "pica") {
        // The "a" forms apply in every case. Plain "pic" is skipped inside a sequence, and plain
        // "msg" is also skipped after the first loop, so the operator is not asked again for the
        // same cabling.
        if (key == "pica" || !inSequence)
            setup_.LoadPicture(JoinPath(JoinPath(state_.AppDir, "Setups"), value + ".bmp"));
    } else if (key == "msg" || key == "msga") {
        if (key == "msga" || (loopNumber == 1 && !inSequence))
            return ShowSetupMessage(value);
    } else if (key == "title") {
        state_.ResultText += value + kCrLf;
    } else if (key == "wait") {
        Wait(value);
    } else if (key == "tmo") {
        SetTimeout(line);
    } else if (key == "sa" || key == "sg" || key == "ts") {
        return InstrumentStep(key, line, value, inSequence, pass);
    }
    return true;
}

bool ScriptRunner::InstrumentStep(const std::string& key, const std::string& line, const std::string& value,
                                  bool inSequence, bool& pass)
{
    state_.CurrentInstrument = key == "sa" ? kSpectrumAnalyzer : key == "sg" ? kSignalGenerator : kTestSet;
    if (state_.SingleStep) {
        run_.SetStatusCaption("Next Command:  " + line);
        run_.SetStatus(kStatusCaptionBlack);
        run_.TogglePause();
    }
    // A "?" anywhere in the line makes it a query, which MeasureStep handles; any other line is a
    // plain write.
    if (line.find('?') == std::string::npos) {
        // Cleared before events run and the command is sent, so that finding it set afterwards
        // means that an exit was asked for during the write. The program then closes only after
        // the command has gone out.
        state_.ExitAllowed = false;
        run_.LetEventsRun();
        if (!bus_.Send(value))
            return WriteFailed(line, value, inSequence);
        if (state_.ExitAllowed)
            run_.ShutDown();
        state_.ExitAllowed = true;
        return true;
    }
    ScriptContext ctx = Context();
    pass = MeasureStep(ctx, line_, value);
    if (run_.Status() == kStatusStopped) {
        EndAs(TestEndKind::InvalidMeasurement, "A measurement was invalid. The test was stopped.");
        SettleFactors(false, "a measurement was invalid and the test was stopped.");
        return false;
    }
    // For the run to go on, MeasureStep must come back with this flag false, as an earlier write
    // leaves it true.
    if (state_.ExitAllowed) {
        StoppedByUser("The test was stopped before its end as the program is closing.");
        return false;
    }
    // An operation-complete query only waits for the instrument and has no limits to fail, so it
    // must not trigger Stop On Failure.
    if (value.find("opc?") != std::string::npos)
        pass = true;
    return true;
}

bool ScriptRunner::ShowSetupMessage(const std::string& value)
{
    setup_.SetMessage(value);
    setup_.Visible = true;
    run_.ShowSetupModal(setup_);
    setup_.Visible = false;
    if (state_.AbortRequested) {
        StoppedByUser("The test was stopped before its end with Back on the cabling instructions.");
        run_.EnableStopOnFailure();
        return false;
    }
    return true;
}

void ScriptRunner::SetTimeout(const std::string& line)
{
    // The fields sit at fixed positions: in "tmo=sa,3000" the role is at 4 and 5 and the number
    // starts at 7. A line under 8 characters has no number.
    if (line.size() < 8)
        return;
    const std::string role = line.substr(4, 2);
    const int slot = role == "sa" ? 0 : role == "sg" ? 1 : role == "ts" ? 2 : -1;
    const auto ms = ParseInteger(line.substr(7));
    // A line the runner cannot read leaves the time-out as it was.
    if (slot < 0 || !ms || *ms < 0 || *ms > 0x7fffffff)
        return;
    state_.InstrumentTable[static_cast<size_t>(slot)].TimeoutMs = static_cast<int32_t>(*ms);
}

// "wait=n" delays the run by n milliseconds, letting window events run every 100 ms meanwhile.
void ScriptRunner::Wait(const std::string& value)
{
    const auto ms = ParseInteger(value);
    if (!ms || *ms <= 0)
        return;
    // A wait is capped at 32767 ms. It runs in slices of up to 100 ms: 250 gives 100, 100 and 50.
    long long left = std::min<long long>(*ms, 32767);
    while (left > 0) {
        const int slice = static_cast<int>(std::min<long long>(left, 100));
        platform_.Sleep(slice);
        left -= slice;
        run_.LetEventsRun();
    }
}

// Reached only when the script ran through, not after an abort or a failed write. It undoes the
// service application mode that StartTest switched on.
void ScriptRunner::EndOfScript()
{
    if (state_.ServiceAppMode) {
        state_.CurrentInstrument = kTestSet;
        bus_.Send("pl13:states:sapplication:deactivate");
    }
    if (state_.SingleStep)
        run_.EndSingleStep();
    EndAs(TestEndKind::ReachedEnd, "");
    // Read before SettleFactors, which may itself add a failure when the factors cannot be stored.
    const long failures = state_.MeasurementCounters.TestFailures;
    SettleFactors(failures == 0, failures == 1 ? "one measurement failed its limits."
                                               : std::to_string(failures) + " measurements failed their limits.");
}

}  // namespace quillon
