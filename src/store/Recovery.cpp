/*
 * Walks the Data folder for pending files, sorts them by the end time each one holds, and carries
 * out for each the writes its test still lacks. Every step first looks for what is already on
 * disk, so a test cut off at any point gets only the missing pieces. A failed write ends the work
 * on that test, turns into a note and leaves the pending file in place, while the other tests go
 * on. The log text is read once and shared by all of them, so it has to follow each line appended.
 */
#include "store/Recovery.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "results/FileSaver.hpp"
#include "results/PendingRecord.hpp"
#include "results/RecordJson.hpp"
#include "results/ReportFiles.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::store {

namespace {

// The names in a folder, with whether each is a folder; links are not followed.
std::vector<std::pair<std::string, bool>> Entries(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> entries;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr)
        return entries;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        // A symbolic link reports its own type here, so it counts as no folder and the search
        // cannot be led out of the tree or round in a loop.
        bool isFolder = e->d_type == DT_DIR;
        // Some file systems leave the type unset; lstat then asks about the entry itself, where
        // stat would follow a link.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st
            {
            };
            isFolder = ::lstat(JoinPath(folder, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(n, isFolder);
    }
    ::closedir(d);
    // readdir promises no order. Sorting makes the search for a report by its text settle on the
    // same file each time.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Pending files in the Data folder, its date folders and their kind folders.
void FindPending(const std::string& folder, int depth, std::vector<std::string>& found)
{
    // The depth is 0 in Data, 1 in a date folder and 2 in a kind folder, where the descent ends. A
    // folder that cannot be opened gives no entries and so is passed over.
    for (const auto& [name, isFolder] : Entries(folder)) {
        if (isFolder && depth < 2)
            FindPending(JoinPath(folder, name), depth + 1, found);
        else if (!isFolder && IsPendingFileName(name))
            found.push_back(JoinPath(folder, name));
    }
}

// Only a whole line counts, not a part of a longer one. With the line "A1" and the log
// "A10\r\nA1\r\n", the match at 0 fails because "0" follows it, and the one at 5 holds, between
// "\n" and "\r".
bool LogHolds(const std::string& log, const std::string& line)
{
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        const bool startsLine = at == 0 || log[at - 1] == '\n';
        const size_t end = at + line.size();
        const bool endsLine = end == log.size() || log[end] == '\r' || log[end] == '\n';
        if (startsLine && endsLine)
            return true;
    }
    return false;
}

// The slash in the prefix keeps a sibling folder out: for "/lab/app", "/lab/app/Data/x.txt"
// becomes "Data/x.txt", but "/lab/app2/x.txt" stays as it is.
std::string Relative(const std::string& appDir, const std::string& path)
{
    const std::string prefix = appDir + "/";
    return StartsWith(path, prefix) ? path.substr(prefix.size()) : path;
}

// The report a pending file's test saved: the one it names, else a report in its folder with the
// kept text whose JSON (if any) is this run's, else none.
std::string FindReport(const std::string& appDir, const std::string& folder, const PendingRecord& p)
{
    const RunRecord& r = p.Record;
    if (r.Saved && !r.ReportPath.empty()) {
        const std::string named = ResolvePath(JoinPath(appDir, r.ReportPath));
        if (FileExists(named))
            return named;
    }
    for (const auto& [name, isFolder] : Entries(folder)) {
        if (isFolder || !EndsWith(ToLowerAscii(name), ".txt"))
            continue;
        const std::string path = JoinPath(folder, name);
        struct stat st
        {
        };
        // Comparing sizes first spares reading every report in the folder.
        if (::stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != p.ReportText.size())
            continue;
        if (ReadWholeFile(path).value_or("") != p.ReportText)
            continue;
        std::string why;
        const std::optional<RunRecord> beside = ReadRecordFile(RecordPathOf(path), why);
        // A report with no readable JSON beside it is accepted, since the run may have ended
        // between writing the two.
        if (beside && beside->RunId != r.RunId)
            continue;  // the same text saved by another test
        return path;
    }
    return {};
}

// Finishes one test's records; false (with `why`) when something could not be written.
bool Finish(const std::string& appDir, const std::string& pendingPath, ResultsStore* store, std::string& log,
            std::string& why)
{
    std::string error;
    const std::optional<std::string> text = ReadWholeFile(pendingPath, &error);
    std::optional<PendingRecord> pending;
    if (text)
        pending = PendingFromText(*text, error);
    if (!pending) {
        why = "the pending record " + pendingPath + " cannot be read: " + error;
        return false;
    }
    PendingRecord& p = *pending;
    RunRecord& r = p.Record;
    const std::string folder = pendingPath.substr(0, pendingPath.rfind('/'));

    // The log line first, as the test wrote it.
    if (!p.LogLine.empty() && !LogHolds(log, p.LogLine)) {
        const std::string logPath = ResolvePath(JoinPath(appDir, "Data/datalog.txt"));
        if (const FileResult added = AppendLineToFile(logPath, p.LogLine); !added) {
            why = "its pass/fail record could not be written to " + logPath + ": " + added.error;
            return false;
        }
        // Keeps the copy in step with the file, so a later pending file with the same line finds
        // it here and does not append it again.
        log += p.LogLine + "\r\n";
    }

    r.Saved = false;
    if (p.Save) {
        std::string report = FindReport(appDir, folder, p);
        bool savedNow = false;
        if (report.empty()) {
            const NumberedSave placed = SaveNumbered(folder, p.NamePrefix, p.NameLetter, p.ReportText);
            if (placed.Path.empty()) {
                why = placed.AllTaken ? "every report number is taken in " + folder
                                      : "its report " + placed.FailedPath + " could not be saved: " + placed.Why;
                return false;
            }
            report = placed.Path;
            savedNow = true;
        }
        r.Saved = true;
        r.ReportPath = Relative(appDir, report);
        // The digest is taken from the file on disk, not from the kept text, and is empty when the
        // file cannot be read.
        r.ReportSha256 = Sha256OfFile(report).value_or("");
        r.TranscriptSaved = FileExists(TranscriptPathOf(report));
        // A reason the record already carries is kept; only an empty one is filled in.
        if (!r.TranscriptSaved && r.Incomplete.empty())
            r.Incomplete = savedNow ? "the program ended before the report was saved; it was saved from what the "
                                      "test had kept, without its bus transcript"
                                    : "the program ended before the bus transcript was written";
        const std::string json = RecordPathOf(report);
        std::string unused;
        const std::optional<RunRecord> there = FileExists(json) ? ReadRecordFile(json, unused) : std::nullopt;
        // A missing or unreadable JSON is written anew. One that already holds this run id is left
        // untouched and replaces the record in memory, so the database row agrees with it.
        if (!there || there->RunId != r.RunId) {
            if (const FileResult written = WriteFileAtomic(json, RecordJsonText(r)); !written) {
                why = "its record " + json + " could not be written: " + written.error;
                return false;
            }
        } else {
            r = *there;  // written by the test itself, the reference to its transcript included
        }
    }
    if (store != nullptr && !store->Record(r)) {
        why = "its database row could not be written nor queued";
        return false;
    }
    // This must come last: until the file is gone, a run killed at any step above is taken up
    // again at the next start.
    RemoveFile(pendingPath);
    return true;
}

}  // namespace

RecoverySummary RecoverRecords(const std::string& appDir, ResultsStore* store)
{
    RecoverySummary summary;
    const std::string data = ResolvePath(JoinPath(appDir, "Data"));
    std::vector<std::string> found;
    FindPending(data, 0, found);
    if (found.empty())
        return summary;
    // In the order the tests ended, so their rows are recorded in that order.
    std::vector<std::pair<std::string, std::string>> ordered;
    // Each file is parsed here just for its end time. An unreadable one gets an empty key, sorts
    // first, and has its reason reported by Finish.
    for (const std::string& path : found) {
        std::string why;
        const auto text = ReadWholeFile(path);
        const auto p = text ? PendingFromText(*text, why) : std::nullopt;
        ordered.emplace_back(p ? p->Record.EndUtc : std::string(), path);
    }
    // Times compare as text, and equal ones fall back to the path.
    std::sort(ordered.begin(), ordered.end());
    std::string log = ReadWholeFile(JoinPath(data, "datalog.txt")).value_or("");
    for (const auto& [end, path] : ordered) {
        std::string why;
        if (Finish(appDir, path, store, log, why))
            ++summary.Completed;
        else
            summary.Notes.push_back(why);
    }
    return summary;
}

// One test finished and two waiting give two sentences on separate lines, "1 test" and "2 tests",
// followed by an indented line for each note.
std::string DescribeRecovery(const RecoverySummary& s)
{
    std::string text;
    if (s.Completed > 0)
        text = "The records of " + std::to_string(s.Completed) + " test" + (s.Completed == 1 ? "" : "s") +
               " that an earlier run left incomplete were finished.";
    if (!s.Notes.empty()) {
        text += std::string(text.empty() ? "" : "\n") + "The records of " + std::to_string(s.Notes.size()) + " test" +
                (s.Notes.size() == 1 ? "" : "s") + " are still incomplete (tried again at the next start):";
        for (const std::string& n : s.Notes)
            text += "\n  " + n;
    }
    return text;
}

}  // namespace quillon::store
