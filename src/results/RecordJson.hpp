#pragma once
// The machine-readable twin of a saved report: X.json beside X.txt, written from the record of the
// finished test. Its layout is described by docs/report.schema.json.
#include <optional>
#include <string>

#include "results/RunRecord.hpp"

namespace quillon {

class Platform;
struct AppState;

// The format's name and version, written into every file as "format".
inline constexpr const char* kRecordFormat = "quillon-test-record/1";

// The record as JSON text (UTF-8, two-space indents, ending in a line feed). Texts of the record
// are Windows-1252, as the program's files are.
std::string RecordJsonText(const RunRecord& record);
// The record a JSON text of RecordJsonText holds (texts back in Windows-1252); nullopt with `why`
// set when the text is no such record. Fields an earlier version did not write read as empty.
std::optional<RunRecord> RecordFromJsonText(const std::string& text, std::string& why);
// The same from a file (X.json beside a report).
std::optional<RunRecord> ReadRecordFile(const std::string& path, std::string& why);

// Writes X.json beside each saved report (replacing the one of an earlier send of the same run).
// An unsaved record writes nothing. A file that cannot be written is named to the user and counted;
// the run goes on.
class JsonRecordSink : public RunRecordSink
{
public:
    JsonRecordSink(const AppState& state, Platform& platform) : state_(state), platform_(platform) {}
    void TestFinished(const RunRecord& record) override;
    int Failures() const { return failures_; }
    bool Kept() const override { return kept_; }
    // The path of the last file written.
    const std::string& LastPath() const { return lastPath_; }

private:
    const AppState& state_;
    Platform& platform_;
    int failures_ = 0;
    bool kept_ = true;
    std::string lastPath_;
};

}  // namespace quillon
