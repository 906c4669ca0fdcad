// quillon run: what the run window runs, through the same run driver, so reports, records,
// transcripts and the log are written exactly as a windowed run writes them.
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>

#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "cli/Commands.hpp"
#include "cli/JUnit.hpp"
#include "cli/Session.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "controls/Navigator.hpp"
#include "data/ChanData.hpp"
#include "data/SequenceFile.hpp"
#include "run/RunWindow.hpp"

namespace quillon::cli {

namespace {

struct RunOptions
{
    std::string test;
    std::string sequence;
    bool analyzer = false;
    bool generator = false;
    bool both = false;
    std::string cal;
    bool system = false;
    int loops = 1;
    bool stopOnFailure = false;
    bool noSave = false;
    bool print = false;
    std::string comment;
    bool noPrompt = false;
    std::string junit;
    bool quiet = false;
    std::string serial;
    bool yes = false;
    bool no = false;
};

bool ThreeDigits(const std::string& s)
{
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the command keeps of every finished test: the record and how the test ended.
struct Finished
{
    RunRecord record;
    TestEndKind end = TestEndKind::ReachedEnd;
    bool busFault = false;  // the test's last exchange failed (a time-out, an instrument gone)
};

class RunRecorder : public RunRecordSink
{
public:
    RunRecorder(RunControl& run, int loops, std::vector<std::string> sequenceTests)
        : run_(run), loops_(loops), sequenceTests_(std::move(sequenceTests))
    {
    }

    void TestFinished(const RunRecord& record) override
    {
        Finished f;
        f.record = record;
        f.end = run_.Runner().LastEnd().Kind;
        const auto& entries = run_.Transcript().Entries();
        f.busFault = !entries.empty() && entries.back().Status < 0;
        finished.push_back(std::move(f));
        if (onFinished)
            onFinished();
        // The last pass asked for ends the looping once its last test is done.
        const bool lastOfPass = sequenceTests_.empty() || record.TestNumber == sequenceTests_.back();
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
                if (r.OutcomeReason.find("signal generator does not cover") != std::string::npos)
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
    [[noreturn]] static void Usage(const std::string& text) { throw CommandEnded{kExitUsage, "error: " + text}; }

    // What the parser cannot see on its own.
    void Check()
    {
        const int procedures = (o_.analyzer ? 1 : 0) + (o_.generator ? 1 : 0) + (o_.both ? 1 : 0) +
                               (o_.cal.empty() ? 0 : 1) + (o_.system ? 1 : 0);
        if (o_.test.empty() == o_.sequence.empty())
            Usage("give either --test NNN or --sequence NNN.");
        if (procedures != 1)
            Usage("give one of --analyzer, --generator, --both, --cal general|custom and --system.");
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
            Usage("there is no test " + test + " (" + path + ").");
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
            Usage("there is no sequence " + o_.sequence + " (" + SequenceFilePath(state.AppDir, o_.sequence) + ").");
        session_.CheckLibrary();
        try {
            session_.ScanAndIdentify();
        } catch (const CommandEnded& ended) {
            if (ended.code == 0 && ended.message.empty())
                throw CommandEnded{kExitBench, "The bench is not complete and the run was not started."};
            throw;
        }
        CheckTestSet();
        // Said before the run and again under its results, also with --quiet: nothing measured here
        // verifies a real Test Set.
        if (OnSimulatedBench(state))
            platform.Say(kSimulatedBenchNote);
        session_.OpenStore();

        CommandLayerBus bus(state, platform);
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
        run.SetupConfirmedByOption = o_.noPrompt;
        RunRecorder recorder(run, o_.loops, run.SequenceTests);
        run.RecordSinks.push_back(&recorder);
        // The progress line counts the measurements and failures of the test it names.
        recorder.onFinished = [this] { made_ = failures_ = 0; };
        run.ReportNotSaved = [this](const std::string& report) {
            EndProgressLine();
            // The report goes to standard output so that nothing of the run is lost.
            const std::string text = Cp1252ToUtf8(ReplaceAll(report, "\r\n", "\n")) + "\n";
            std::fputs(text.c_str(), context_.terminal.out);
            std::fflush(context_.terminal.out);
        };
        run.ShowSetup = [this, &platform](frmSetup& setup) { ShowSetup(platform, setup); };
        run.MeasurementTaken = [this, &run](const MeasurementRecord& m) { Progress(run, m); };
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
        Summary(recorder.finished);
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
        const auto answer = platform.ReadLine();
        if (!answer || ToLowerAscii(TrimSpaces(*answer)) == "b")
            setup.Back(session_.state);
        else
            setup.Cont();
    }

    // Pauses come from Stop On Failure and from the script itself; nobody is there to press Resume.
    void ServicePause(RunControl& run)
    {
        if (inPause_ || !run.Running() || !run.Paused())
            return;
        inPause_ = true;
        if (o_.stopOnFailure) {
            EndProgressLine();
            session_.platform.Say("Stopping at the failure (--stop-on-failure).");
            run.AbortClicked();
        } else {
            run.PauseClicked();
        }
        inPause_ = false;
    }

    void Progress(RunControl& run, const MeasurementRecord& m)
    {
        if (o_.quiet)
            return;
        ++made_;
        if (!m.Passed)
            ++failures_;
        const AppState& state = session_.state;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string line;
        if (context_.terminal.errIsTty) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f s", elapsed);
            line = "Test " + state.RunContext.TestNumber +
                   (m.Channel != 0 ? "  channel " + std::to_string(m.Channel) : std::string()) + "  " +
                   std::to_string(made_) + " measurements  " + std::to_string(failures_) + " failures  " + seconds;
            // A line longer than the terminal is wide would wrap, and the next rewrite would start
            // on its last row: it is cut to the width, which is asked again as the window may change.
            winsize size{};
            if (::ioctl(::fileno(context_.terminal.err), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
                line.size() >= size.ws_col)
                line.resize(size.ws_col - 1u);
            line = "\r\x1b[2K" + line;
            progressLineOpen_ = true;
            std::fputs(Cp1252ToUtf8(line).c_str(), context_.terminal.err);
        } else {
            line = "test " + state.RunContext.TestNumber + " #" + std::to_string(m.Order) +
                   (m.Channel != 0 ? " ch " + std::to_string(m.Channel) : std::string()) + "  " + m.Name + ": ";
            line += m.Reading ? Ascii(*m.Reading) + " " + m.Unit : std::string("invalid");
            line += " [" + (m.Lower ? Ascii(*m.Lower) : std::string()) + ", " + (m.Upper ? Ascii(*m.Upper) : "") + "] ";
            line += m.Passed ? "pass" : "FAIL";
            line += "\n";
            std::fputs(Cp1252ToUtf8(line).c_str(), context_.terminal.err);
        }
        std::fflush(context_.terminal.err);
    }

    void EndProgressLine()
    {
        if (!progressLineOpen_)
            return;
        progressLineOpen_ = false;
        std::fputc('\n', context_.terminal.err);
        std::fflush(context_.terminal.err);
    }

    void Summary(const std::vector<Finished>& finished)
    {
        if (o_.quiet) {
            if (OnSimulatedBench(session_.state))
                session_.platform.Say(kSimulatedBenchNote);
            return;
        }
        for (const Finished& f : finished) {
            const RunRecord& r = f.record;
            std::string line = "Test " + r.TestNumber + " " + KindName(r.Kind) +
                               (r.LoopPass > 0 ? " loop " + std::to_string(r.LoopPass) : std::string()) + ": " +
                               OutcomeName(r.Outcome) + ", " + std::to_string(r.MeasurementsMade) + " measurements, " +
                               std::to_string(r.Failures) + " failures";
            if (!r.OutcomeReason.empty())
                line += " (" + r.OutcomeReason + ")";
            line += r.Saved ? ", saved as " + r.ReportPath : ", not saved";
            if (r.SimulatedBench)
                line += ", on the simulated bench";
            session_.platform.Say(line);
        }
        if (OnSimulatedBench(session_.state))
            session_.platform.Say(kSimulatedBenchNote);
    }

    const RunOptions& o_;
    const CommandContext& context_;
    Session session_;
    std::string missing_;
    bool inPause_ = false;
    bool progressLineOpen_ = false;
    long made_ = 0;
    long failures_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

CommandRun SetUpRun(CLI::App& command, const CommandContext& context)
{
    auto o = std::make_shared<RunOptions>();
    const auto threeDigits = CLI::Validator(
        [](std::string& s) { return ThreeDigits(s) ? std::string() : "must be three digits, such as 011"; }, "NNN");
    const auto noControl = CLI::Validator(
        [](std::string& s) {
            for (const char c : s)
                if (static_cast<unsigned char>(c) < 32 || c == 127)
                    return std::string("must not hold control characters (line breaks, tabs, escapes)");
            return std::string();
        },
        "TEXT");
    auto* test = command.add_option("--test", o->test, "The test to run (three digits)")->check(threeDigits);
    auto* sequence =
        command.add_option("--sequence", o->sequence, "The sequence to run (three digits)")->check(threeDigits);
    test->excludes(sequence);
    command.add_flag("--analyzer", o->analyzer, "Run the analyzer verification");
    command.add_flag("--generator", o->generator, "Run the generator verification");
    command.add_flag("--both", o->both, "Run the analyzer and then the generator verification");
    command.add_option("--cal", o->cal, "Run the general or the custom-channel cable calibration")
        ->check(CLI::IsMember({"general", "custom"}));
    command.add_flag("--system", o->system, "Run the system test");
    command.add_option("--loops", o->loops, "Run the test or sequence N times")->check(CLI::Range(1, 32767));
    command.add_flag("--stop-on-failure", o->stopOnFailure, "End the run at the first failing measurement");
    command.add_flag("--no-save", o->noSave, "Do not keep the reports (as with Save All switched off)");
    command.add_flag("--print", o->print, "Print every finished report");
    command.add_option("--comment", o->comment, "The comment for the report headers")->check(noControl);
    command.add_flag("--no-prompt", o->noPrompt,
                     "Go on at once after each cabling instruction (recorded as confirmed by this option)");
    command.add_option("--junit", o->junit, "Also write the results as a JUnit XML file");
    command.add_flag("--quiet", o->quiet, "No progress on standard error");
    command.add_option("--serial", o->serial,
                       "The serial number to use for an instrument whose identification gives none");
    auto* yes = command.add_flag("--yes", o->yes, "Answer Yes to every question of the start-up");
    auto* no = command.add_flag("--no", o->no, "Answer No to every question of the start-up");
    yes->excludes(no);
    return [o, &context]() -> int { return RunCommand(*o, context).Run(); };
}

}  // namespace quillon::cli
