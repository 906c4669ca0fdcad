// quillon replay: runs the test of a saved bus transcript again, with the transcript as the bench,
// and compares the new report with the saved one.
#include <stdio.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/AppDir.hpp"
#include "app/InstanceLock.hpp"
#include "bus/Visa.hpp"
#include "cli/Commands.hpp"
#include "cli/Replay.hpp"
#include "cli/RunOptions.hpp"
#include "common/BoundedFile.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "common/TranscriptFormat.hpp"
#include "data/ChanData.hpp"
#include "results/RecordJson.hpp"
#include "results/ReportFiles.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::cli {

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the replay's run and puts them back as they were.
class EnvironmentScope
{
public:
    // Values go back in reverse order of setting, so a name set twice ends as it was before the
    // first Set: for A, then B, then C, the list holds A and B, and B is restored before A.
    ~EnvironmentScope()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    // The environment belongs to the whole process, so the new value is seen by whatever reads the
    // variable until the scope ends.
    void Set(const std::string& name, const std::string& value)
    {
        const char* before = std::getenv(name.c_str());
        // The old value is copied before setenv, after which the pointer from getenv may no longer
        // hold it. nullopt marks a variable that was not set, which the destructor removes again
        // rather than leaving it empty.
        saved_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A scratch folder removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X in place, so the pattern is a string of our own that becomes
        // the folder's path. An unset or empty TMPDIR gives /tmp.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillon-replay-XXXXXX";
        // On failure path_ stays empty; the caller has to test Path() before building on it.
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        // With an error_code a failed removal is reported in ec rather than thrown, as an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    // A copy would name the same folder, and whichever was destroyed first would delete it under
    // the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The simulated bench, as the program would load it where no VISA library is installed (or as
// QUILLON_VISA_LIBRARY names it, when that is the simulated bench).
std::shared_ptr<visa::VisaLibrary> LoadSimulatedBench(std::string& why)
{
    if (const char* chosen = std::getenv("QUILLON_VISA_LIBRARY"); chosen != nullptr && *chosen != '\0') {
        auto loaded = visa::VisaLibrary::LoadFrom(chosen);
        // A chosen library that is not the simulated bench cannot play a transcript, so it is
        // passed over and the search goes on below.
        if (loaded.library && loaded.library->Simulated())
            return loaded.library;
    }
    EnvironmentScope none;
    // Set is called for its record of the old value; the variable is then removed altogether, so
    // the candidates are listed as if none had been chosen. The scope puts the value back on each
    // return below.
    none.Set("QUILLON_VISA_LIBRARY", "");
    ::unsetenv("QUILLON_VISA_LIBRARY");
    for (const std::string& candidate : visa::VisaLibrary::Candidates()) {
        if (!EndsWith(candidate, "libquillon-simvisa.so"))
            continue;
        auto loaded = visa::VisaLibrary::LoadFrom(candidate);
        if (loaded.library && loaded.library->Simulated())
            return loaded.library;
    }
    why = "the simulated bench (libquillon-simvisa.so), which plays the transcript, was not found beside the program";
    return nullptr;
}

// A file's whole text into a FILE* that the run writes its terminal output to.
class CapturedStream
{
public:
    // open_memstream keeps the addresses of data_ and size_ and updates both on fflush and fclose,
    // so the object must stay in place while the stream is open.
    CapturedStream() { file_ = ::open_memstream(&data_, &size_); }
    ~CapturedStream()
    {
        // The stream is closed before the buffer is freed, because fclose may still write to the
        // buffer and move it. If the stream was not opened, data_ is null and free does nothing.
        if (file_ != nullptr)
            std::fclose(file_);
        std::free(data_);
    }
    // A copy would close the same stream and free the same buffer a second time.
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    // Without a memory stream the run still needs somewhere to write, so its output goes to stderr
    // and Text() returns an empty string.
    FILE* File() const { return file_ != nullptr ? file_ : stderr; }
    std::string Text()
    {
        if (file_ == nullptr)
            return {};
        // Until the flush, data_ and size_ may lag behind what was written. The length is passed
        // along, so a zero byte in the output does not cut the text short.
        std::fflush(file_);
        return std::string(data_ != nullptr ? data_ : "", size_);
    }

private:
    FILE* file_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Copies the AppDir without its saved results (Data) and its lock: the tests, scripts, platform
// data and calibration factors the replayed run reads.
bool CopyAppDir(const std::string& from, const std::string& to, std::string& why)
{
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return true;  // a new AppDir is seeded from the factory data by the run itself
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        const std::string name = entry.path().filename().string();
        // Names are compared at the top level of the AppDir; a Data folder deeper down is copied
        // with its parent.
        if (name == "Data" || name == kLockFileName)
            continue;
        // Folders are copied with their contents, and symbolic links as links, not as the files
        // they point to.
        fs::copy(entry.path(), fs::path(to) / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            why = "the AppDir " + from + " could not be copied for the replay (" + name + "): " + ec.message();
            return false;
        }
    }
    // The loop leaves ec clear after each good copy, so an error here is that of opening the
    // folder, when the loop did not run at all.
    if (ec) {
        why = "the AppDir " + from + " could not be read: " + ec.message();
        return false;
    }
    return true;
}

// The run options that run the test of a record again.
bool OptionsOf(const RunRecord& r, RunOptions& o, std::string& why)
{
    // For a general calibration this number is replaced later by ReplayTranscript, which looks for
    // a test of the same Test Set.
    o.test = r.TestNumber;
    switch (r.Kind) {
        case RunKind::Analyzer:
            o.analyzer = true;
            break;
        case RunKind::Generator:
            o.generator = true;
            break;
        case RunKind::GeneralCalibration:
            o.cal = "general";
            break;
        case RunKind::CustomCalibration:
            o.cal = "custom";
            break;
        case RunKind::SystemTest:
            o.system = true;
            break;
        case RunKind::InternalLoopback:
            why = "its test is an internal loopback, which the command line does not run";
            return false;
    }
    // Passes count from 1, so a record holding 0 is run as pass 1, while a record of pass 3 starts
    // again at pass 3.
    o.firstLoopPass = std::max(1, r.LoopPass);
    // A test of a sequence is run alone: its transcript holds its own exchanges (the sequence's
    // set-up step ran before it was recorded), and it reports as it did in its sequence.
    o.comment = r.Comment;
    // The replay has nobody to answer a prompt, and it reads standard output as JSON to find the
    // new report; without json set, ReplayTranscript would find no report name there.
    o.noPrompt = true;
    o.quiet = true;
    o.json = true;
    return true;
}

// A general calibration is run from any test of its Test Set: the first one of the AppDir.
std::string FirstTestOf(const std::string& appDir, const std::string& testSet)
{
    // Tries 000 to 999 in rising order, so the lowest number wins: with tests 007 and 012 of the
    // same Test Set the result is "007".
    for (int n = 0; n <= 999; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", n);
        const std::string path = TestFilePath(appDir, number);
        if (!FileExists(path))
            continue;
        // A test file that cannot be read is passed over like one of another Test Set.
        if (const auto lines = ReadLines(path))
            for (const std::string& line : *lines)
                if (KeyOf(line) == "TestSet" && ValueOf(line) == testSet)
                    return number;
    }
    // Empty means that no test matched; the caller refuses the replay then.
    return {};
}

}  // namespace

bool IsDateTimeLine(const std::string& line)
{
    const std::string shown = TrimSpaces(line);
    // The last " at " counts, so the text before it may hold another one. From there the line must
    // have exactly 12 characters, 4 for " at " and 8 for HH:MM:SS: "Monday at 14:03:09" has 18,
    // with " at " at 6, and 18 - 6 = 12.
    const size_t at = shown.rfind(" at ");
    if (at == std::string::npos || at == 0 || shown.size() - at != 12)
        return false;
    const std::string time = shown.substr(at + 4);
    for (size_t i = 0; i < time.size(); ++i) {
        // Positions 2 and 5 of HH:MM:SS must be colons and the other six digits. The shape alone
        // is tested, not the range of the hours or minutes, nor the text before " at ".
        const bool colon = i == 2 || i == 5;
        if (colon ? time[i] != ':' : (time[i] < '0' || time[i] > '9'))
            return false;
    }
    return true;
}

std::vector<std::string> ComparableLines(const std::string& report)
{
    std::vector<std::string> out;
    for (std::string line : SplitLines(report)) {
        // Reports with CR LF and with LF line ends compare as the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!IsDateTimeLine(line))
            out.push_back(std::move(line));
    }
    // Done after the date and time lines are dropped, so empty lines that stood before a closing
    // date line go too.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::string UnifiedDiff(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::string& nameA,
                        const std::string& nameB)
{
    // The shortest edit script (Myers): reports differ in a few lines, so the search stays short.
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    // The longest script takes out all n lines and puts in all m, so d cannot pass n + m and the
    // search always finds an end.
    const int max = n + m;
    // v[k + max] holds the furthest x reached on diagonal k = x - y, for k from -max to max. The
    // extra element is for two empty reports: max is 0 then, and round 0 still reads v[1]. The
    // zeros make round 0 start at x = 0.
    std::vector<int> v(static_cast<size_t>(2 * max + 2), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        // Saved before the round changes it, so trace[d] holds the state after d - 1 edits, which
        // is what the way back needs to undo edit d.
        trace.push_back(v);
        // After d edits the diagonal has the parity of d, hence the step of 2; the entries read on
        // both sides are then those of the round before.
        for (int k = -d; k <= d; k += 2) {
            const size_t ki = static_cast<size_t>(k + max);
            // Comes from diagonal k + 1 by putting in a line of b (x stays) or from k - 1 by
            // taking out a line of a (x + 1), whichever reaches further. At k = -d and k = d one
            // neighbour was not reached; testing k == -d first also keeps ki - 1 from going below
            // 0.
            int x = (k == -d || (k != d && v[ki - 1] < v[ki + 1])) ? v[ki + 1] : v[ki - 1] + 1;
            int y = x - k;
            // Equal lines cost no edit, so they are followed as far as they go.
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            v[ki] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Back through the trace: each line kept (' '), taken out ('-') or put in ('+').
    struct Edit
    {
        char kind;
        // Line indexes from 0. For a line put in, ai is the number of lines of a before it; for
        // one taken out, bi is the same for b.
        int ai, bi;
    };
    std::vector<Edit> edits;
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& pv = trace[static_cast<size_t>(d)];
        const int k = x - y;
        const size_t ki = static_cast<size_t>(k + max);
        // Has to be the same choice as in the search, ties included, or the way back leaves the
        // path that was found.
        const bool down = k == -d || (k != d && pv[ki - 1] < pv[ki + 1]);
        const int pk = down ? k + 1 : k - 1;
        const int px = pv[static_cast<size_t>(pk + max)];
        const int py = px - pk;
        // The equal lines followed after edit d come off first, since the script is gathered from
        // its end. The edit itself comes next and leads to (px, py). For a = {X} and b = {Y} this
        // gathers +Y, then -X, which the reversal turns into the usual -X, +Y.
        while (x > px && y > py) {
            --x;
            --y;
            edits.push_back({' ', x, y});
        }
        if (down)
            edits.push_back({'+', x, --y});
        else
            edits.push_back({'-', --x, y});
    }
    // No edits are left here, so x equals y and the rest is the common beginning of both reports.
    while (x > 0 && y > 0) {
        --x;
        --y;
        edits.push_back({' ', x, y});
    }
    std::reverse(edits.begin(), edits.end());
    if (std::none_of(edits.begin(), edits.end(), [](const Edit& e) { return e.kind != ' '; }))
        return {};

    // Hunks with three lines of context.
    constexpr size_t kContext = 3;
    std::string out = "--- " + nameA + "\n+++ " + nameB + "\n";
    size_t i = 0;
    while (i < edits.size()) {
        while (i < edits.size() && edits[i].kind == ' ')
            ++i;
        if (i >= edits.size())
            break;
        // At the top of the report there may be fewer than three lines before the change; the test
        // also keeps the unsigned subtraction from wrapping.
        size_t from = i >= kContext ? i - kContext : 0;
        size_t to = i;
        // The hunk goes on while the next change is within twice the context.
        for (size_t j = i; j < edits.size(); ++j) {
            // Changes with six unchanged lines between them share a hunk. With seven, the loop
            // stops at the seventh, and the two hunks show three lines each and leave out the
            // middle one, so hunks do not overlap.
            if (edits[j].kind != ' ')
                to = j;
            else if (j - to > 2 * kContext)
                break;
        }
        const size_t end = std::min(edits.size(), to + kContext + 1);
        int aStart = -1, bStart = -1, aCount = 0, bCount = 0;
        std::string body;
        for (size_t j = from; j < end; ++j) {
            const Edit& e = edits[j];
            if (e.kind != '+') {
                aStart = aStart < 0 ? e.ai : aStart;
                ++aCount;
            }
            if (e.kind != '-') {
                bStart = bStart < 0 ? e.bi : bStart;
                ++bCount;
            }
            body += e.kind;
            body += e.kind == '+' ? b[static_cast<size_t>(e.bi)] : a[static_cast<size_t>(e.ai)];
            body += '\n';
        }
        // An empty side starts at the line before it, as diff writes it.
        const int aAt = aCount > 0 ? aStart + 1 : std::max(0, edits[from].ai);
        // A side without lines occurs when that whole report is empty: no lines against two give
        // "@@ -0,0 +1,2 @@".
        const int bAt = bCount > 0 ? bStart + 1 : std::max(0, edits[from].bi);
        out += "@@ -" + std::to_string(aAt) + "," + std::to_string(aCount) + " +" + std::to_string(bAt) + "," +
               std::to_string(bCount) + " @@\n" + body;
        i = end;
    }
    return out;
}

ReplayOutcome ReplayTranscript(const std::string& transcriptPath, const std::string& reportPath,
                               const CommandContext& context, bool timing)
{
    ReplayOutcome result;
    result.Transcript = transcriptPath;
    // The record's path is derived from this report path too, so a given report brings its own
    // record with it. A name without the transcript suffix gets .txt added at its end.
    result.Report =
        reportPath.empty()
            ? (EndsWith(transcriptPath, kTranscriptSuffix)
                   ? transcriptPath.substr(0, transcriptPath.size() - std::string(kTranscriptSuffix).size()) + ".txt"
                   : transcriptPath + ".txt")
            : reportPath;
    // Returns a copy of the result, so what was filled in before, such as the report's path,
    // reaches the caller with the refusal.
    auto refuse = [&](const std::string& why) {
        result.Kind = ReplayOutcome::Refused;
        result.Message = why;
        return result;
    };

    std::string why;
    // The text is kept for the scratch copy below, so the bench plays the same bytes that were
    // checked here, even if the file changes meanwhile.
    const auto text = ReadBoundedFile(transcriptPath, kResultFileLimit, why);
    if (!text)
        return refuse("The transcript " + transcriptPath + " cannot be read: " + why + ".");
    TranscriptProblem problem;
    const auto transcript = ReadTranscript(*text, problem);
    if (!transcript)
        return refuse("The transcript " + transcriptPath + " is damaged, " + problem.Text() + ".");
    if (transcript->Format < kTranscriptFormat)
        return refuse("The transcript " + transcriptPath +
                      " was written by an older Quillon: it holds no start-up exchanges (the bus scan and the "
                      "identification), so it cannot be replayed.");
    const std::string recordPath = RecordPathOf(result.Report);
    const auto record = ReadRecordFile(recordPath, why);
    if (!record)
        return refuse("The record " + recordPath + ", which names the test to replay, cannot be used: " + why + ".");
    const auto saved = ReadBoundedFile(result.Report, kResultFileLimit, why);
    if (!saved)
        return refuse("The saved report " + result.Report + " cannot be read: " + why + ".");
    RunOptions options;
    if (!OptionsOf(*record, options, why))
        return refuse("The transcript " + transcriptPath + " cannot be replayed: " + why + ".");

    // Kept for the whole function: the run loads this library by its path, and the divergence is
    // asked of it afterwards.
    auto bench = LoadSimulatedBench(why);
    if (!bench)
        return refuse("The transcript " + transcriptPath + " cannot be replayed: " + why + ".");
    // Removed when the function returns, on each path, so the new report inside it must be read
    // before that.
    ScratchFolder scratch;
    if (scratch.Path().empty())
        return refuse("No scratch folder could be made for the replay.");
    const std::string appDir = scratch.Path() + "/AppDir";
    // ChooseAppDir is asked before QUILLON_APPDIR is changed, so it names the user's own AppDir.
    // CopyAppDir tells its failure in `why`; MakeFolders is not given it.
    if (!MakeFolders(appDir) || !CopyAppDir(ChooseAppDir(), appDir, why))
        return refuse(why.empty() ? "The scratch AppDir could not be made." : why + ".");
    // The transcript under its own name (the divergence names it), in a place of this replay alone:
    // the bench plays a transcript afresh only when its path is new.
    if (record->Kind == RunKind::GeneralCalibration) {
        // Searches the scratch copy, so it has to come after CopyAppDir.
        options.test = FirstTestOf(appDir, record->TaName);
        if (options.test.empty())
            return refuse("The transcript " + transcriptPath + " cannot be replayed: the AppDir holds no test of " +
                          record->TaName + ", from which its general calibration is run.");
    }
    const std::string played = scratch.Path() + "/" + fs::path(transcriptPath).filename().string();
    if (!WriteFileAtomic(played, *text))
        return refuse("The transcript could not be copied for the replay.");

    // Declared outside the block, because their texts are read after the run, when the environment
    // is already back as it was.
    CapturedStream out, err;
    int code = 0;
    {
        EnvironmentScope env;
        env.Set("QUILLON_APPDIR", appDir);
        env.Set("QUILLON_BENCH", played);
        env.Set("QUILLON_VISA_LIBRARY", bench->Path());
        // A replay is no new measurement, so it must not be recorded in the results store.
        env.Set(store::kStoreVariable, "off");
        env.Set("QUILLON_REPLAY_TIMING", timing ? "1" : "0");
        CommandContext quiet = context;
        quiet.terminal.in = stdin;
        // Keeps the run from treating the replay as a session with a person at the terminal.
        quiet.terminal.inIsTty = false;
        quiet.terminal.errIsTty = false;
        quiet.terminal.out = out.File();
        quiet.terminal.err = err.File();
        // The exit code goes into a message only and does not decide the outcome: a test that
        // failed when it was saved should fail again, and its report is then the same.
        code = RunTests(options, quiet);
    }
    result.RunMessages = err.Text();
    result.Divergence = bench->ReplayDivergence();
    // Tested before the report is looked for, since a report made after the run left the
    // transcript says nothing about the saved one.
    if (!result.Divergence.empty()) {
        result.Kind = ReplayOutcome::Diverged;
        result.Message = result.Divergence;
        return result;
    }
    // The new report: the summary names it, relative to the AppDir.
    std::string newReport;
    // A run that stopped early may print no summary or an incomplete one. The exception is dropped
    // on purpose: newReport then stays empty, and the refusal below shows the exit code and the
    // run's own messages. Entries whose report is not a string are skipped.
    try {
        const auto summary = nlohmann::json::parse(out.Text());
        for (const auto& t : summary.at("tests"))
            if (t.at("report").is_string())
                newReport = JoinPath(appDir, Utf8ToCp1252(t.at("report").get<std::string>()));
    } catch (const nlohmann::json::exception&) {
    }
    if (newReport.empty()) {
        result.Kind = ReplayOutcome::Refused;
        result.Message = "The replayed run saved no report (exit code " + std::to_string(code) + ")" +
                         (result.RunMessages.empty() ? std::string(".") : ":\n" + result.RunMessages);
        return result;
    }
    const auto fresh = ReadBoundedFile(newReport, kResultFileLimit, why);
    if (!fresh)
        return refuse("The replayed report " + newReport + " cannot be read: " + why + ".");
    // Both reports pass through the same filter, so a new date or other line ends alone give an
    // empty diff and count as Same.
    result.Diff = UnifiedDiff(ComparableLines(*saved), ComparableLines(*fresh), result.Report, "replayed report");
    result.Kind = result.Diff.empty() ? ReplayOutcome::Same : ReplayOutcome::Differs;
    return result;
}

namespace {

// Filled by the command line parser: either a transcript, with or without a report, or a folder in
// `all`.
struct ReplayArgs
{
    std::string transcript;
    std::string report;
    std::string all;
    bool timing = false;
};

const char* KindText(ReplayOutcome::KindT kind)
{
    switch (kind) {
        case ReplayOutcome::Same:
            return "same";
        case ReplayOutcome::Differs:
            return "differs";
        case ReplayOutcome::Diverged:
            return "diverged";
        case ReplayOutcome::Refused:
            return "refused";
    }
    return "";
}

// The exit code for one replay; ReplayAll picks among the same codes by its own order of weight.
int ExitOf(ReplayOutcome::KindT kind)
{
    switch (kind) {
        case ReplayOutcome::Same:
            return kExitPassed;
        case ReplayOutcome::Differs:
            return kExitFailed;
        case ReplayOutcome::Diverged:
            return kExitBench;
        case ReplayOutcome::Refused:
            return kExitDataFile;
    }
    return kExitDataFile;
}

void Put(FILE* to, const std::string& text)
{
    const std::string shown = ForTerminal(text);
    std::fputs(shown.c_str(), to);
    // Flushed each time, so that the diff on one stream appears before the sentence on the other
    // when both go to the same terminal.
    std::fflush(to);
}

int ReplayOne(const ReplayArgs& a, const CommandContext& context)
{
    const ReplayOutcome r = ReplayTranscript(a.transcript, a.report, context, a.timing);
    switch (r.Kind) {
        case ReplayOutcome::Same:
            Put(context.terminal.out, "The replayed report is the same as " + r.Report + ".\n");
            break;
        case ReplayOutcome::Differs:
            // The diff alone goes to standard output, so it can be piped or saved without the
            // sentence about it.
            Put(context.terminal.out, r.Diff);
            Put(context.terminal.err, "The replayed report differs from " + r.Report + ".\n");
            break;
        case ReplayOutcome::Diverged:
            Put(context.terminal.err, r.Message + "\n");
            break;
        case ReplayOutcome::Refused:
            Put(context.terminal.err, r.Message + "\n");
            break;
    }
    return ExitOf(r.Kind);
}

int ReplayAll(const ReplayArgs& a, const CommandContext& context)
{
    std::error_code ec;
    if (!fs::is_directory(a.all, ec)) {
        Put(context.terminal.err, "error: " + a.all + " is no folder.\n");
        return kExitUsage;
    }
    std::vector<std::string> transcripts;
    // Folders that may not be read are passed over, and the error_code forms keep the walk from
    // throwing.
    for (auto it = fs::recursive_directory_iterator(a.all, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && EndsWith(it->path().filename().string(), kTranscriptSuffix))
            transcripts.push_back(it->path().string());
    // The walk gives files in no fixed order; sorting makes the table the same from run to run.
    std::sort(transcripts.begin(), transcripts.end());
    if (transcripts.empty()) {
        Put(context.terminal.err,
            "No transcript (*" + std::string(kTranscriptSuffix) + ") lies under " + a.all + ".\n");
        return kExitDataFile;
    }
    std::vector<std::pair<std::string, ReplayOutcome>> rows;
    size_t width = std::string("Report").size();
    for (const std::string& t : transcripts) {
        // The empty report path means the report beside each transcript. A --report cannot be lost
        // here, as it needs a transcript and --all excludes one.
        ReplayOutcome r = ReplayTranscript(t, {}, context, a.timing);
        std::string name = fs::path(r.Report).lexically_relative(a.all).string();
        // The relative path is empty when none can be formed and begins with ".." when the report
        // lies outside the folder; the full path is shown then.
        if (name.empty() || name.rfind("..", 0) == 0)
            name = r.Report;
        width = std::max(width, name.size());
        rows.emplace_back(name, std::move(r));
    }
    // The width is at least 6, the length of "Report", so the subtraction cannot wrap. With a
    // longest name of 10, six spaces follow the heading and two the name, and the second column
    // starts at 12 in both.
    std::string table = "Report" + std::string(width - 6 + 2, ' ') + "Replay\n";
    size_t same = 0, differs = 0, diverged = 0, refused = 0;
    for (const auto& [name, r] : rows) {
        table += name + std::string(width - name.size() + 2, ' ') + KindText(r.Kind);
        if (r.Kind == ReplayOutcome::Diverged || r.Kind == ReplayOutcome::Refused)
            table += "  " + r.Message;
        table += "\n";
        same += r.Kind == ReplayOutcome::Same;
        differs += r.Kind == ReplayOutcome::Differs;
        diverged += r.Kind == ReplayOutcome::Diverged;
        refused += r.Kind == ReplayOutcome::Refused;
    }
    table += std::to_string(rows.size()) + (rows.size() == 1 ? " report: " : " reports: ") + std::to_string(same) +
             " same, " + std::to_string(differs) + " differ, " + std::to_string(diverged) + " diverged, " +
             std::to_string(refused) + " refused.\n";
    Put(context.terminal.out, table);
    // The gravest outcome sets the exit code: one diverged replay outweighs refused ones, and
    // these outweigh differing reports. Four the same, one differing and one refused give
    // kExitDataFile.
    if (diverged > 0)
        return kExitBench;
    if (refused > 0)
        return kExitDataFile;
    return differs > 0 ? kExitFailed : kExitPassed;
}

}  // namespace

CommandRun SetUpReplay(CLI::App& command, const CommandContext& context)
{
    // Shared with the returned function, because the parser writes into it after this function has
    // returned.
    auto a = std::make_shared<ReplayArgs>();
    // The empty description keeps the file check out of the help text, where the type name already
    // tells what is wanted.
    auto* transcript = command.add_option("transcript", a->transcript, "The saved bus transcript X.scpi.log to replay")
                           ->type_name("X.scpi.log")
                           ->check(CLI::ExistingFile.description(""));
    command
        .add_option("--report", a->report, "The saved report to compare with (default: X.txt beside the transcript)")
        ->type_name("X.txt")
        ->needs(transcript);
    command
        .add_option("--all", a->all,
                    "Replay every transcript under a folder (a date folder, or the whole Data folder) and print a "
                    "table: same, differs or diverged per report")
        ->type_name("FOLDER")
        ->excludes(transcript);
    command.add_flag("--replay-timing", a->timing,
                     "Wait the recorded duration of every exchange (by default the replay does not wait)");
    // Holds the context by reference, so the context must outlive the command.
    return [a, &context]() -> int {
        if (a->all.empty() && a->transcript.empty()) {
            Put(context.terminal.err, "error: give a transcript X.scpi.log, or --all FOLDER.\n");
            return kExitUsage;
        }
        return a->all.empty() ? ReplayOne(*a, context) : ReplayAll(*a, context);
    };
}

}  // namespace quillon::cli
