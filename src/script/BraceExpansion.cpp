#include "script/BraceExpansion.hpp"

#include "common/AppState.hpp"

namespace quillon {

std::optional<std::string> ExpandBraceText(const clsChanData&, std::string_view line, int16_t, std::string*)
{
    return std::string(line);
}

void ExpandBraces(AppState& state, Platform&, std::string_view line, int16_t)
{
    state.PreparedScript.emplace_back(line);
}

}  // namespace quillon
