#pragma once
// Facts about a run that come from the machine rather than the bench: its identity, the clock in
// UTC, the station and the operator.
#include <chrono>
#include <string>
#include <string_view>

namespace quillon {

// A random (version 4) UUID in its lower-case text form.
std::string NewRunId();
// ISO 8601 in UTC with milliseconds: "2026-12-22T09:24:26.123Z".
std::string UtcText(std::chrono::system_clock::time_point t);
std::string UtcNow();
// The modification time of a file as UtcText; empty when the file is not there.
std::string FileModifiedUtc(std::string_view path);
// The host name; the operator's login name (the session's, else the account's).
std::string StationName();
std::string OperatorName();

}  // namespace quillon
