// quillon run: what the run window runs, through the same run driver, so reports, records,
// transcripts and the log are written exactly as a windowed run writes them.
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "cli/Commands.hpp"
#include "cli/JUnit.hpp"
#include "cli/RunOptions.hpp"
#include "cli/Session.hpp"
#include "cli/TextOption.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "controls/Navigator.hpp"
#include "data/ChanData.hpp"
#include "data/SequenceFile.hpp"
#include "run/RunWindow.hpp"
#include "state/CalibrationRegister.hpp"

namespace quillon::cli {

namespace {

bool ThreeDigits(const std::string& s)
{
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1 measurement", "13 measurements".
std::string Count(long long n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The program's bus, telling the command when a test's script has been prepared: the script says
// how many measurements the test will make.
class ProgressBus : public CommandLayerBus
{
public:
    using CommandLayerBus::CommandLayerBus;
    PrepareOutcome Prepare(const std::string& scriptName, int16_t procedure) override
    {
        PrepareOutcome outcome = CommandLayerBus::Prepare(scriptName, procedure);
        if (prepared)
            prepared(outcome);
        return outcome;
    }
    std::function<void(const PrepareOutcome&)> prepared;
};

// "about 29 s left", "about 4 min left".
std::string TimeLeft(double seconds)
{
    const long long s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    if (s < 120)
        return "about " + std::to_string(s) + " s left";
    return "about " + std::to_string((s + 30) / 60) + " min left";
}

// What the command keeps of every finished test: the record and how the test ended.
struct Finished
{
    RunRecord record;
    TestEndKind end = TestEndKind::ReachedEnd;
    bool busFault = false;  // the test's last exchange failed (a time-out, an instrument gone)
};

// Collects what the exit code, the JUnit file and the summary are made from, and ends the looping
// after the last pass asked for. Execute registers it as a record sink, so TestFinished is called
// by the run itself, while the run is still going on.
class RunRecorder : public RunRecordSink
{
public:
    RunRecorder(RunControl& run, int loops, std::vector<std::string> sequenceTests)
        : run_(run), loops_(loops), sequenceTests_(std::move(sequenceTests))
    {
    }

    void TestFinished(const RunRecord& record) override
    {
        // The way the test ended and the last exchange are asked for at once, because a later test
        // of the sequence or loop would change both answers.
        Finished f;
        f.record = record;
        f.end = run_.Runner().LastEnd().Kind;
        const auto& entries = run_.Transcript().Entries();
        // Only the last exchange counts. A negative status is a VISA error; warnings are above
        // zero, and an empty transcript is no fault.
        f.busFault = !entries.empty() && entries.back().Status < 0;
        finished.push_back(std::move(f));
        if (onFinished)
            onFinished();
        // The last pass asked for ends the looping once its last test is done.
        const bool lastOfPass = sequenceTests_.empty() || record.TestNumber == sequenceTests_.back();
        // LoopClicked is a switch, so Looping is checked first, or a second click could start the
        // looping again. With two loops over the tests 011 and 012, the click comes after 012 on
        // pass 2. With an empty list each test ends its own pass.
        if (loops_ > 1 && run_.Looping() && lastOfPass && record.LoopPass >= loops_)
            run_.LoopClicked();
    }

    std::vector<Finished> finished;
    std::function<void()> onFinished;

private:
    RunControl& run_;
    int loops_;
    std::vector<std::string> sequenceTests_;
};

// The exit code of the finished tests: the bench first, then the data, then the writes, then the
// measurements.
int ExitCodeOf(const std::vector<Finished>& finished, bool writesFailed)
{
    bool bench = false, data = false, failed = false;
    for (const Finished& f : finished) {
        const RunRecord& r = f.record;
        switch (f.end) {
            case TestEndKind::InstrumentFailed:
                bench = true;
                break;
            case TestEndKind::NotRun:
                if (r.OutcomeReason.find("signal generator does not cover") != std::string::npos ||
                    StartsWith(r.OutcomeReason, kCalibrationRefusal))
                    bench = true;
                else
                    data = true;
                break;
            case TestEndKind::InvalidMeasurement:
                if (f.busFault)
                    bench = true;
                else
                    failed = true;
                break;
            default:
                if (r.Outcome != RunOutcome::Pass)
                    failed = true;
                break;
        }
    }
    if (bench)
        return kExitBench;
    if (data)
        return kExitDataFile;
    if (writesFailed)
        return kExitWriteFailed;
    if (failed || finished.empty())
        return kExitFailed;
    return kExitPassed;
}

// Readings are single-precision: shown with the digits they were read with.
std::string Ascii(double v)
{
    // A single-precision reading of -10.2 is held as the double -10.199999809265137; the cast
    // finds the same float, whose shortest text is -10.2. A value that is no exact float goes to
    // FormatNumber.
    const float f = static_cast<float>(v);
    if (static_cast<double>(f) != v)
        return FormatNumber(v);
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
    return std::string(buffer, end);
}

class RunCommand
{
public:
    RunCommand(const RunOptions& o, const CommandContext& context) : o_(o), context_(context), session_(context) {}

    int Run()
    {
        try {
            Check();
            return Execute();
        } catch (const CommandEnded& ended) {
            if (!ended.message.empty())
                session_.platform.Say(ended.message);
            return ended.code;
        }
    }

private:
    // Throws, so a caller needs no return after it and no step behind a failed check is carried
    // out.
    [[noreturn]] static void Usage(const std::string& text) { throw CommandEnded{kExitUsage, "error: " + text}; }

    // What the parser cannot see on its own.
    void Check()
    {
        const int procedures = (o_.analyzer ? 1 : 0) + (o_.generator ? 1 : 0) + (o_.both ? 1 : 0) +
                               (o_.cal.empty() ? 0 : 1) + (o_.system ? 1 : 0);
        if (o_.test.empty() == o_.sequence.empty())
            Usage("give either --test NNN or --sequence NNN.");
        if (procedures != 1)
            Usage("give only one of --analyzer, --generator, --both, --cal general|custom or --system.");
        if (!o_.sequence.empty() && (o_.system || !o_.cal.empty()))
            Usage("a sequence runs --analyzer, --generator or --both.");
        if (o_.loops > 1 && (o_.both || !o_.cal.empty()))
            Usage("--loops cannot be used with --both or --cal, which never loop.");
        if (!context_.terminal.inIsTty && !o_.noPrompt)
            Usage(
                "standard input is not a terminal, so nobody can confirm the cabling instructions: give "
                "--no-prompt to go on without waiting.");
    }

    void CheckTestFile(const std::string& test)
    {
        const std::string path = TestFilePath(session_.state.AppDir, test);
        // A device or a pipe in the test file's place is a data file that cannot be used.
        if (const std::string why = NotAFileProblem(ResolvePath(path)); !why.empty())
            throw CommandEnded{kExitDataFile, "The test file " + path + " cannot be read: " + why + "."};
        if (!FileExists(path))
            Usage("there is no test " + test + " (" + path + "); quillon list tests shows the tests of the Test Set.");
    }

    int Execute()
    {
        TerminalPlatform& platform = session_.platform;
        AppState& state = session_.state;
        platform.quiet = o_.quiet;
        if (o_.yes || o_.no)
            platform.yesNo = o_.yes;
        platform.serial = o_.serial;

        session_.Prepare();
        if (!o_.test.empty())
            CheckTestFile(o_.test);
        if (!o_.sequence.empty() && !FileExists(SequenceFilePath(state.AppDir, o_.sequence)))
            Usage("there is no sequence " + o_.sequence + " (" + SequenceFilePath(state.AppDir, o_.sequence) +
                  "); quillon list sequences shows the sequences of the Test Set.");
        session_.CheckLibrary();
        try {
            session_.ScanAndIdentify();
        } catch (const CommandEnded& ended) {
            if (ended.code == 0 && ended.message.empty())
                throw CommandEnded{kExitBench, "The bench is not complete and the run was not started."};
            throw;
        }
        // Going on without the Test Set (--yes) leaves nothing to run: the bench's fault, not the
        // command line's.
        if (state.RunContext.TestSetName.empty())
            throw CommandEnded{kExitBench, "No Test Set was found on the bus, so nothing can be run."};
        CheckTestSet();
        // Said before the run and again under its results, also with --quiet: nothing measured here
        // verifies a real Test Set.
        if (OnSimulatedBench(state))
            platform.Say(kSimulatedBenchNote);
        session_.OpenStore();

        ProgressBus bus(state, platform);
        NoWindows windows;
        state.RunMode = o_.sequence.empty() ? "Run" : "Run Seq";
        state.RunContext.TestNumber = o_.test;
        state.CurrentSequence = o_.sequence;
        state.RunComment = o_.comment;
        frmRun window(state, platform, bus, windows);
        window.Open();
        RunControl& run = window.Run;
        if (!o_.sequence.empty() && run.SequenceTests.empty())
            throw CommandEnded{kExitDataFile, "The sequence " + o_.sequence + " cannot be run."};

        if (run.StopOnFailureLit() != o_.stopOnFailure)
            run.StopOnFailureClicked();
        if (o_.noSave && run.Saving.SaveAllChecked())
            run.Saving.ToggleSaveAll(true);
        if (o_.print)
            window.EnablePrintAll();
        if (o_.loops > 1)
            run.LoopClicked();
        run.FirstLoopPass = static_cast<int16_t>(std::clamp(o_.firstLoopPass, 1, 32767));
        run.SetupConfirmedByOption = o_.noPrompt;
        // Nobody watches the report between two tests: the next one starts at once.
        run.PauseAfterEachTest = false;
        RunRecorder recorder(run, o_.loops, run.SequenceTests);
        run.RecordSinks.push_back(&recorder);
        sequenceLength_ = run.SequenceTests.size();
        // The progress line counts the measurements and failures of the test it names.
        bus.prepared = [this, &state, &recorder](const PrepareOutcome& outcome) {
            if (state.RunContext.SeqSetupRun)
                return;
            const size_t done = recorder.finished.size();
            loopPass_ = (sequenceLength_ > 0 ? done / sequenceLength_ : done) + 1;
            made_ = failures_ = 0;
            total_ = outcome ? PreparedMeasurements(state) : 0;
            channels_ = state.ChanData.ChannelCount();
            testStart_ = std::chrono::steady_clock::now();
            if (sequenceLength_ > 0) {
                const auto at = std::find(sequenceTests_.begin(), sequenceTests_.end(), state.RunContext.TestNumber);
                testOfSequence_ = at == sequenceTests_.end() ? 0 : static_cast<size_t>(at - sequenceTests_.begin()) + 1;
            }
        };
        sequenceTests_ = run.SequenceTests;
        recorder.onFinished = [this, &recorder] {
            made_ = failures_ = 0;
            EndProgressLine();
            TestLine(recorder.finished.back());
        };
        run.ReportNotSaved = [this](const std::string& report) {
            EndProgressLine();
            // The report goes to standard output so that nothing of the run is lost (to standard
            // error when standard output carries the JSON summary).
            const std::string text = ForTerminal(report) + "\n";
            FILE* to = o_.json ? context_.terminal.err : context_.terminal.out;
            std::fputs(text.c_str(), to);
            std::fflush(to);
        };
        run.ShowSetup = [this, &platform](frmSetup& setup) { ShowSetup(platform, setup); };
        run.MeasurementTaken = [this, &run](const MeasurementRecord& m) { Progress(run, m); };
        looping_ = o_.loops > 1;
        platform.onEvents = [this, &run] { ServicePause(run); };
        platform.beforeWriting = [this] { EndProgressLine(); };

        start_ = std::chrono::steady_clock::now();
        try {
            if (!StartRun(window))
                throw CommandEnded{kExitBench, missing_};
        } catch (const CommandEnded& ended) {
            // The program's own end in the middle of a run (a script fault that only its authors
            // can mend ends the windows too) is no success.
            if (ended.code == 0 && ended.message.empty())
                throw CommandEnded{kExitDataFile, "The run was ended by the message above."};
            throw;
        }
        EndProgressLine();

        // As leaving the run window: without Save All, the reports that were kept only for the run go.
        window.Run.Saving.LeaveWindow();
        // A printout asked for with --print and not made is no success either.
        int code = ExitCodeOf(recorder.finished, run.WriteFailures() > 0 || platform.PrintFailures() > 0);
        if (!o_.junit.empty()) {
            std::vector<RunRecord> records;
            for (const Finished& f : recorder.finished)
                records.push_back(f.record);
            const FileResult written = WriteFileAtomic(o_.junit, JUnitXml(records));
            if (!written) {
                platform.Say("The JUnit file " + o_.junit + " could not be written: " + written.error + ".");
                if (code == kExitPassed || code == kExitFailed)
                    code = kExitWriteFailed;
            }
        }
        Summary(recorder.finished, code);
        session_.TellQueued();
        session_.Finish(code);
    }

    void CheckTestSet()
    {
        if (o_.test.empty())
            return;
        const std::string path = TestFilePath(session_.state.AppDir, o_.test);
        std::string error;
        const auto lines = ReadLines(path, &error);
        if (!lines)
            throw CommandEnded{kExitDataFile, "The test file " + path + " cannot be read: " + error + "."};
        const auto line =
            std::find_if(lines->begin(), lines->end(), [](const std::string& l) { return KeyOf(l) == "TestSet"; });
        if (line == lines->end())
            throw CommandEnded{kExitDataFile, "The test file " + path + " names no Test Set (TestSet=)."};
        const std::string& testSet = session_.state.RunContext.TestSetName;
        if (ValueOf(*line) != testSet)
            Usage("test " + o_.test + " is a test of " + ValueOf(*line) + ", and the Test Set on the bus is " +
                  (testSet.empty() ? std::string("none") : testSet) + ".");
    }

    // Starts the procedure asked for; false (with missing_ set) when the bench does not offer it.
    bool StartRun(frmRun& window)
    {
        // The window's own menu decides what the bench can do. On a refusal the reason is left in
        // missing_, which Execute throws with kExitBench.
        const auto offered = [&](const MenuItemState& item, const char* what, const char* needs) {
            if (item.Enabled)
                return true;
            missing_ = std::string("The ") + what + " cannot be run on this bench: it needs " + needs + ".";
            return false;
        };
        if (o_.analyzer) {
            if (!offered(window.mnuRunAnlTest, "analyzer verification", "the signal generator and the Test Set"))
                return false;
            window.RunAnalyzerOnly();
        } else if (o_.generator) {
            if (!offered(window.mnuRunGenTest, "generator verification", "the spectrum analyzer and the Test Set"))
                return false;
            window.RunGeneratorOnly();
        } else if (o_.both) {
            if (!offered(window.mnuRunBoth, "pair of verifications", "all three instruments"))
                return false;
            window.RunBothTests();
        } else if (o_.system) {
            if (!offered(window.mnuRunSysTest, "system test", "all three instruments and a test that offers it"))
                return false;
            window.RunSystemTest();
        } else {
            // The parser allows only general and custom, so anything other than general is custom,
            // entry 1 of the menu.
            const bool general = o_.cal == "general";
            if (!offered(window.mnuCableCal, "cable calibration",
                         "the signal generator and the spectrum analyzer, and a test that offers it") ||
                !offered(window.mnuRunCal[general ? 0 : 1], "cable calibration", "a test that offers it"))
                return false;
            if (general)
                window.RunGeneralCalibration();
            else
                window.RunCustomChannelCalibration();
        }
        return true;
    }

    void ShowSetup(TerminalPlatform& platform, frmSetup& setup)
    {
        EndProgressLine();
        std::string text = "Cabling instructions";
        if (!setup.PicturePath.empty())
            text += " (picture: " + setup.PicturePath + ")";
        text += ":\n" + ReplaceAll(setup.txt1.Text, "\r\n", "\n");
        platform.Say(text);
        if (o_.noPrompt) {
            platform.Say("Going on: confirmed by --no-prompt.");
            setup.Cont();
            return;
        }
        platform.ShowQuestion(text);
        platform.Prompt("Press Enter when the cabling is ready, or type b and Enter to go back: ");
        // The end of the input gives no answer and is taken as b, so a closed input does not
        // confirm the cabling. " B " goes back too; any other text, an empty line included, goes
        // on.
        const auto answer = platform.ReadLine();
        if (!answer || ToLowerAscii(TrimSpaces(*answer)) == "b")
            setup.Back(session_.state);
        else
            setup.Cont();
    }

    // Pauses come from Stop On Failure and from the script itself; nobody is there to press Resume.
    void ServicePause(RunControl& run)
    {
        // A click below may let the program handle events, which calls this method again through
        // platform.onEvents; inPause_ makes that inner call return at once.
        if (inPause_ || !run.Running() || !run.Paused())
            return;
        inPause_ = true;
        if (o_.stopOnFailure) {
            EndProgressLine();
            session_.platform.Say("Stopping at the failure (--stop-on-failure).");
            run.AbortClicked();
        } else {
            // On a paused run the same button resumes it.
            run.PauseClicked();
        }
        inPause_ = false;
    }

    // The test the progress names: "Test 011", in a sequence "Test 012 (2 of 5)", looping ", loop 2".
    std::string TestName(const AppState& state) const
    {
        std::string name = "Test " + state.RunContext.TestNumber;
        if (sequenceLength_ > 0 && testOfSequence_ > 0)
            name += " (" + std::to_string(testOfSequence_) + " of " + std::to_string(sequenceLength_) + ")";
        if (looping_ && loopPass_ > 0)
            name += ", loop " + std::to_string(loopPass_);
        return name;
    }

    // On a terminal one line, rewritten at every measurement: how far the test is, its failures,
    // its time and the time it will still take. Into a file or a pipe only the failing
    // measurements get a line each; every test gets its line when it ends (TestLine).
    void Progress(RunControl& run, const MeasurementRecord& m)
    {
        ++made_;
        if (!m.Passed)
            ++failures_;
        if (o_.quiet)
            return;
        const AppState& state = session_.state;
        std::string line;
        if (context_.terminal.errIsTty) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - testStart_).count();
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f s", elapsed);
            line = TestName(state) + ": measurement " + std::to_string(made_);
            if (total_ >= made_) {
                line += " of " + std::to_string(total_) + " (" + std::to_string(made_ * 100 / total_) + " %)";
            }
            const size_t at = run.Runner().CurrentLine();
            const int channel = at < state.PreparedChannels.size() ? state.PreparedChannels[at] : 0;
            if (m.Channel != 0 && channel > 0)
                line += ", channel " + std::to_string(m.Channel) + " (" + std::to_string(channel) + " of " +
                        std::to_string(channels_) + ")";
            line += ", " + Count(failures_, "failure") + ", " + seconds;
            // The time left at the pace since the first measurement: what came before it (a
            // reset's settle, the cabling instructions) does not come again.
            if (made_ == 1)
                firstMeasurement_ = std::chrono::steady_clock::now();
            else if (total_ > made_) {
                const double pace =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - firstMeasurement_).count() /
                    static_cast<double>(made_ - 1);
                line += ", " + TimeLeft(pace * static_cast<double>(total_ - made_));
            }
            // A line longer than the terminal is wide would wrap, and the next rewrite would start
            // on its last row: it is cut to the width, which is asked again as the window may change.
            winsize size{};
            if (::ioctl(::fileno(context_.terminal.err), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
                line.size() >= size.ws_col)
                line.resize(size.ws_col - 1u);
            // Back to the line's start and the line cleared: the only control characters written.
            line = "\r\x1b[2K" + ForTerminal(line);
            progressLineOpen_ = true;
            std::fputs(line.c_str(), context_.terminal.err);
        } else {
            if (m.Passed)
                return;
            line = "test " + state.RunContext.TestNumber + " #" + std::to_string(m.Order) +
                   (m.Channel != 0 ? " ch " + std::to_string(m.Channel) : std::string()) + "  " + m.Name + ": ";
            line += m.Reading ? Ascii(*m.Reading) + " " + m.Unit : std::string("invalid");
            line += " [" + (m.Lower ? Ascii(*m.Lower) : std::string()) + ", " + (m.Upper ? Ascii(*m.Upper) : "") + "] ";
            if (m.UncertaintyVerdict && m.Uncertainty)
                line += "U " + FormatNumber(*m.Uncertainty) + " " + VerdictName(*m.UncertaintyVerdict) + " ";
            line += "FAIL";
            line += "\n";
            std::fputs(ForTerminal(line).c_str(), context_.terminal.err);
        }
        std::fflush(context_.terminal.err);
    }

    void EndProgressLine()
    {
        // Further calls print nothing once the line is closed, so this may be called before any
        // text without leaving blank rows.
        if (!progressLineOpen_)
            return;
        progressLineOpen_ = false;
        std::fputc('\n', context_.terminal.err);
        std::fflush(context_.terminal.err);
    }

    // Where a finished test's report is now: its path when it was saved and is still there (with
    // --no-save a sequence's reports go at the end of the run).
    std::string KeptReport(const RunRecord& r) const
    {
        if (!r.Saved || r.ReportPath.empty())
            return {};
        return FileExists(JoinPath(session_.state.AppDir, r.ReportPath)) ? r.ReportPath : std::string();
    }

    // The line of a test that ended: its outcome and where it was saved (also with --quiet).
    void TestLine(const Finished& f)
    {
        const RunRecord& r = f.record;
        std::string line = "Test " + r.TestNumber + " " + KindName(r.Kind) +
                           (r.LoopPass > 0 ? " loop " + std::to_string(r.LoopPass) : std::string()) + ": " +
                           OutcomeName(r.Outcome) + ", " + Count(r.MeasurementsMade, "measurement") + ", " +
                           Count(r.Failures, "failure");
        if (!r.OutcomeReason.empty())
            line += " (" + r.OutcomeReason + ")";
        line += r.Saved ? ", saved as " + r.ReportPath : ", not saved";
        if (r.SimulatedBench)
            line += ", on the simulated bench";
        session_.platform.Say(line);
    }

    // At the end, on standard output: a table of the finished tests and the totals, or (--json)
    // the same as JSON.
    void Summary(const std::vector<Finished>& finished, int code)
    {
        std::string out;
        if (o_.json) {
            out = SummaryJson(finished, code).dump(2) + "\n";
        } else {
            const bool loops =
                std::any_of(finished.begin(), finished.end(), [](const Finished& f) { return f.record.LoopPass > 0; });
            std::vector<std::vector<std::string>> rows;
            rows.push_back({"Test", "Kind"});
            if (loops)
                rows.back().push_back("Loop");
            for (const char* h : {"Result", "Measurements", "Failures", "Report"})
                rows.back().push_back(h);
            long long measurements = 0, failures = 0, passed = 0;
            for (const Finished& f : finished) {
                const RunRecord& r = f.record;
                std::vector<std::string> row = {r.TestNumber, KindName(r.Kind)};
                if (loops)
                    row.push_back(std::to_string(r.LoopPass));
                const std::string kept = KeptReport(r);
                row.insert(row.end(),
                           {OutcomeName(r.Outcome), std::to_string(r.MeasurementsMade), std::to_string(r.Failures),
                            !kept.empty() ? kept
                            : r.Saved     ? "not kept (--no-save)"
                                          : "not saved"});
                rows.push_back(std::move(row));
                measurements += r.MeasurementsMade;
                failures += r.Failures;
                if (r.Outcome == RunOutcome::Pass)
                    ++passed;
            }
            // Numbers right-aligned, texts left-aligned, two blanks between columns.
            std::vector<size_t> width(rows.front().size(), 0);
            for (const auto& row : rows)
                for (size_t c = 0; c < row.size(); ++c)
                    width[c] = std::max(width[c], row[c].size());
            for (size_t n = 0; n < rows.size(); ++n) {
                std::string line;
                for (size_t c = 0; c < rows[n].size(); ++c) {
                    const std::string& cell = rows[n][c];
                    const std::string& head = rows.front()[c];
                    const bool number = n > 0 && (head == "Measurements" || head == "Failures" || head == "Loop");
                    const std::string pad(width[c] - cell.size(), ' ');
                    if (c + 1 == rows[n].size())
                        line += cell;
                    else
                        line += (number ? pad + cell : cell + pad) + "  ";
                }
                out += line + "\n";
            }
            out += Count(static_cast<long long>(finished.size()), "test") + ": " + std::to_string(passed) +
                   " passed, " + std::to_string(static_cast<long long>(finished.size()) - passed) + " did not pass; " +
                   Count(measurements, "measurement") + ", " + Count(failures, "failure") + ".\n";
        }
        out = ForTerminal(out);
        std::fputs(out.c_str(), context_.terminal.out);
        std::fflush(context_.terminal.out);
        // Said before the run and again under its results, also with --quiet.
        if (OnSimulatedBench(session_.state))
            session_.platform.Say(kSimulatedBenchNote);
    }

    nlohmann::json SummaryJson(const std::vector<Finished>& finished, int code) const
    {
        using nlohmann::json;
        const AppState& state = session_.state;
        json tests = json::array();
        long long measurements = 0, failures = 0, passed = 0;
        for (const Finished& f : finished) {
            const RunRecord& r = f.record;
            const std::string kept = KeptReport(r);
            std::string record;
            if (!kept.empty() && EndsWith(kept, ".txt"))
                record = kept.substr(0, kept.size() - 4) + ".json";
            tests.push_back({{"number", r.TestNumber},
                             {"kind", KindName(r.Kind)},
                             {"sequence", r.SequenceName.empty() ? json(nullptr) : json(Cp1252ToUtf8(r.SequenceName))},
                             {"loop_pass", r.LoopPass},
                             {"result", OutcomeName(r.Outcome)},
                             {"reason", Cp1252ToUtf8(r.OutcomeReason)},
                             {"measurements", r.MeasurementsMade},
                             {"failures", r.Failures},
                             {"run_id", r.RunId},
                             {"report", kept.empty() ? json(nullptr) : json(Cp1252ToUtf8(kept))},
                             {"record", record.empty() ? json(nullptr) : json(Cp1252ToUtf8(record))}});
            measurements += r.MeasurementsMade;
            failures += r.Failures;
            if (r.Outcome == RunOutcome::Pass)
                ++passed;
        }
        return {
            {"app_dir", Cp1252ToUtf8(state.AppDir)},
            {"test_set", Cp1252ToUtf8(state.RunContext.TestSetName)},
            {"sequence", o_.sequence.empty() ? json(nullptr) : json(o_.sequence)},
            {"exit_code", code},
            {"tests", tests},
            {"totals",
             {{"tests", finished.size()}, {"passed", passed}, {"measurements", measurements}, {"failures", failures}}}};
    }

    const RunOptions& o_;
    const CommandContext& context_;
    Session session_;
    std::string missing_;
    bool inPause_ = false;
    bool progressLineOpen_ = false;
    long long made_ = 0;
    long long failures_ = 0;
    long long total_ = 0;  // the measurements the running test's script makes
    int channels_ = 0;     // the running test's channels
    bool looping_ = false;
    size_t loopPass_ = 0;
    size_t sequenceLength_ = 0;
    size_t testOfSequence_ = 0;  // 1-based place of the running test in its sequence
    std::vector<std::string> sequenceTests_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point testStart_;
    std::chrono::steady_clock::time_point firstMeasurement_;
};

}  // namespace

int RunTests(const RunOptions& options, const CommandContext& context)
{
    return RunCommand(options, context).Run();
}

CommandRun SetUpRun(CLI::App& command, const CommandContext& context)
{
    auto o = std::make_shared<RunOptions>();
    const auto threeDigits = CLI::Validator(
        [](std::string& s) { return ThreeDigits(s) ? std::string() : "must be three digits, such as 011"; }, "");
    auto* test =
        command.add_option("--test", o->test, "The test to run (three digits)")->check(threeDigits)->type_name("NNN");
    auto* sequence = command.add_option("--sequence", o->sequence, "The sequence to run (three digits)")
                         ->check(threeDigits)
                         ->type_name("NNN");
    test->excludes(sequence);
    command.add_flag("--analyzer", o->analyzer, "Run the analyzer verification");
    command.add_flag("--generator", o->generator, "Run the generator verification");
    command.add_flag("--both", o->both, "Run the analyzer and then the generator verification");
    command.add_option("--cal", o->cal, "Run the general or the custom-channel cable calibration")
        ->check(CLI::IsMember({"general", "custom"}).description(""))
        ->type_name("general|custom");
    command.add_flag("--system", o->system, "Run the system test");
    command.add_option("--loops", o->loops, "Run the test or sequence N times (1 to 32767)")
        ->check(CLI::Range(1, 32767).description(""))
        ->type_name("N");
    command.add_flag("--stop-on-failure", o->stopOnFailure, "End the run at the first failing measurement");
    command.add_flag("--no-save", o->noSave, "Do not keep the reports (as with Save All switched off)");
    command.add_flag("--print", o->print, "Print every finished report");
    command.add_option("--comment", o->comment, "The comment for the report headers")->transform(TextOption(true));
    command.add_flag("--no-prompt", o->noPrompt,
                     "Go on at once after each cabling instruction (recorded as confirmed by this option)");
    command.add_option("--junit", o->junit, "Also write the results as a JUnit XML file")->type_name("FILE");
    command.add_flag("--quiet", o->quiet,
                     "No progress on standard error (the line of each finished test and the messages stay)");
    command.add_flag("--json", o->json, "Print the summary of the run on standard output as JSON");
    command
        .add_option("--serial", o->serial, "The serial number to use for an instrument whose identification gives none")
        ->transform(TextOption(true));
    auto* yes = command.add_flag("--yes", o->yes, "Answer Yes to every question of the start-up");
    auto* no = command.add_flag("--no", o->no, "Answer No to every question of the start-up");
    yes->excludes(no);
    return [o, &context]() -> int { return RunCommand(*o, context).Run(); };
}

}  // namespace quillon::cli
