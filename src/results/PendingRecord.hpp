#pragma once
// What a finished test still has to write, kept on disk before its first write. The end of a test
// writes, each in one step, the pass/fail log line, the report, the bus transcript, the JSON record
// and the database row; a program killed between two of them would leave that set incomplete for
// good. So before the first, the test's record (with its run id), the report's text and the log
// line are written to a small file in the report's folder, and that file is removed once every
// write is done. At the next start the recovery (store/Recovery) finishes what such a file names.
#include <optional>
#include <string>
#include <string_view>

#include "results/RunRecord.hpp"

namespace quillon {

struct PendingRecord
{
    RunRecord Record;          // closed at the test's end, not yet saved
    std::string SavedPath;     // the report once saved, relative to AppDir (empty: not yet)
    bool Save = false;         // the report was to be saved
    std::string ReportFolder;  // where it goes, relative to AppDir ("Data/12_22_2026/AnlTest")
    std::string NamePrefix;    // its name: prefix, number 001..999, letter, ".txt"
    std::string NameLetter;
    std::string ReportText;  // the report file's whole content
    std::string LogLine;     // the pass/fail record written to the log (empty: not logged)
};

// The format's name and version, written into every file as "format".
inline constexpr const char* kPendingFormat = "quillon-pending-record/1";
// How the file's name begins; the run id and ".json" follow.
inline constexpr std::string_view kPendingPrefix = ".quillon-pending-";

std::string PendingFileName(const std::string& runId);
bool IsPendingFileName(std::string_view name);

// The file's text. `recordText`: RecordJsonText(pending.Record) when the caller has it already (a
// large record is written once, not again for each rewrite of the file).
std::string PendingText(const PendingRecord& pending, const std::string& recordText = {});
std::optional<PendingRecord> PendingFromText(const std::string& text, std::string& why);

}  // namespace quillon
