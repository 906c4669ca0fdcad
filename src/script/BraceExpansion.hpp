#pragma once
// Brace expressions in script lines: "{b}", "{n}", "{fsg}", "{isa}", "{fts+200}" and the rest are
// replaced by their values for one channel of the loaded test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class Platform;
class clsChanData;
struct AppState;

// Expands every brace expression of `line` for channel index k (1..n of chanData.Channels). On an
// unknown token, a "{" without "}" or a "}" before the first "{", gives nullopt and sets
// `expandedSoFar` to the working text as far as it was expanded. Shows nothing.
std::optional<std::string> ExpandBraceText(const clsChanData& chanData, std::string_view line, int16_t k,
                                           std::string* expandedSoFar = nullptr);

// Expands `line` for channel index k of state.ChanData and appends it to state.PreparedScript. A bad
// expression shows "Expression in braces incorrect or right brace not found. Line is: " + CR LF +
// the text as far as expanded (title "Developer Notification") and ends the program (ShutDown).
void ExpandBraces(AppState& state, Platform& platform, std::string_view line, int16_t k);

}  // namespace quillon
