#pragma once
// The files that stand beside a saved report X.txt: its machine-readable record X.json and the bus
// transcript of its test X.scpi.log. They share the report's name so that listing, deleting and
// opening follow the report.
#include <string>
#include <string_view>

namespace quillon {

inline constexpr const char* kRecordSuffix = ".json";
inline constexpr const char* kTranscriptSuffix = ".scpi.log";

// The report's path less ".txt" (any case), followed by `suffix`.
std::string BesideReport(std::string_view reportPath, std::string_view suffix);
inline std::string RecordPathOf(std::string_view reportPath)
{
    return BesideReport(reportPath, kRecordSuffix);
}
inline std::string TranscriptPathOf(std::string_view reportPath)
{
    return BesideReport(reportPath, kTranscriptSuffix);
}

}  // namespace quillon
