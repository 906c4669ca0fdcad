#pragma once
// VISA resource names and the resource-pattern language of viFindRsrc.
#include <optional>
#include <string>
#include <string_view>

namespace quillon::sim {

struct GpibAddress
{
    int board = 0;
    int primary = 0;
    bool operator==(const GpibAddress&) const = default;
    auto operator<=>(const GpibAddress&) const = default;
};

// "GPIB0::14::INSTR", "gpib::14", "GPIB1::3::INSTR" (case-insensitive). Only INSTR resources of GPIB
// interfaces exist on the bench; anything else is not a name this library serves.
std::optional<GpibAddress> ParseResourceName(std::string_view name);
std::string ResourceName(const GpibAddress& a);

enum class PatternResult { Match, NoMatch, Invalid };

// Matches a whole resource name against a VISA pattern: "?" any one character, "*" zero or more
// and "+" one or more of the preceding item, "[set]" and "[^set]" with ranges, "|" and "(...)",
// "\" quoting the next character; letters match without regard to case. A trailing attribute
// expression "{...}" is not supported and makes the pattern invalid.
PatternResult MatchResourcePattern(std::string_view pattern, std::string_view name);

}  // namespace quillon::sim
