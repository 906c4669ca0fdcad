#pragma once
// A measurement block of a script: the query line, its optional trigger and averaging lines, and one
// value block per element of the reply (reference, calculation, stored calibration factor, skip, or
// the five result lines: format, lower limit, upper limit, unit, name).
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/ScriptRunner.hpp"

namespace quillon {

// The shortest bound on an operation-complete wait; the instrument's own time-out counts when longer.
inline constexpr int64_t kOpcWaitMinMs = 60000;
// Pause between two operation-complete polls that answered 0.
inline constexpr int kOpcPollMs = 50;

// Runs the measurement whose query line is PreparedScript[i]. On return i points at the block's last
// line. True when every judged value passed; false for a failure, an invalid measurement (status 6,
// the test ends) and an operation-complete wait (which the runner counts as a pass).
bool MeasureStep(ScriptContext& ctx, size_t& i, const std::string& query);

// Decimals of a result line's format: its length less the position of its first "." (a format
// without a point gives its own length).
int FormatDecimals(const std::string& format);

}  // namespace quillon
