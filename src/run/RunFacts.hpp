#pragma once
// Facts about a run that come from the machine rather than the bench: its identity, the clock in
// UTC, the station and the operator.
#include <chrono>
#include <string>
#include <string_view>

#include "common/Text.hpp"

namespace quillon {

// A random (version 4) UUID in its lower-case text form.
std::string NewRunId();
// Now as UtcText (common/Text.hpp).
std::string UtcNow();
// The modification time of a file as UtcText; empty when the file is not there.
std::string FileModifiedUtc(std::string_view path);
// The host name; the operator's login name (the session's, else the account's).
std::string StationName();
std::string OperatorName();

}  // namespace quillon
