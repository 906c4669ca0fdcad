#pragma once
// Brace expressions in script lines: "{b}", "{n}", "{fsg}", "{isa}", "{fts+200}" and the rest are
// replaced by their values for one channel of the loaded test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/ChannelFrequencies.hpp"

namespace quillon {

class Platform;
class clsChanData;
struct AppState;

// Expands lines for the channels of one test: the band plan is read into numbers once and each
// channel's frequencies are worked out once, however many lines ask for them. Keeps a reference to
// `chanData`, which must not change while the expander is used.
class BraceExpander
{
public:
    explicit BraceExpander(const clsChanData& chanData);

    // Puts `line` with every brace expression expanded for channel index k into `out`. On an unknown
    // token, a "{" without "}" or a "}" before the first "{", gives false and sets `expandedSoFar`
    // to the working text as far as it was expanded.
    bool Expand(std::string_view line, int16_t k, std::string& out, std::string* expandedSoFar = nullptr);

    // A line read once for expanding it for many channels: its literal parts and its tokens. It
    // refers to the text of the line, which is not copied.
    struct Compiled
    {
        enum class Kind : uint8_t { Literal, Band, Channel, BCH, FSA, FSG, FTS, FSGHz, ISA, ISG, NotB, FTSOffset };
        struct Segment
        {
            Kind kind;
            uint32_t offset = 0;  // Literal: where in the line
            uint32_t length = 0;
            long long m = 0;  // FTSOffset: the whole number after "fts"
        };
        std::string_view line;  // the line given to Compile, which must outlive this
        bool general = false;   // a line that only Expand handles (its expansion fails)
        std::vector<Segment> segments;
    };
    static Compiled Compile(std::string_view line);
    // What Expand(compiled.line, k, ...) gives.
    bool Expand(const Compiled& compiled, int16_t k, std::string& out, std::string* expandedSoFar = nullptr);
    // The same appended to `out`; on false `out` is as it was.
    bool AppendExpanded(const Compiled& compiled, int16_t k, std::string& out, std::string* expandedSoFar = nullptr);

    // A buffer that keeps its room from line to line, for callers that copy the result out.
    std::string& Scratch() { return scratch_; }

private:
    // Appends the token's value; `closeBrace` is set when the value holds a "}".
    bool AppendValue(std::string_view token, int16_t k, std::string& out, bool& closeBrace);
    // The Test Set frequency of channel k in Hz plus m ("fts+m", "fts-m").
    bool AppendTestSetOffset(long long m, int16_t k, std::string& out);

    const clsChanData& chanData_;
    ChannelTable table_;
    int16_t baseK_ = 0;  // the channel of baseHz_
    std::optional<long long> baseHz_;
    std::string scratch_;
    std::string whole_;  // a compiled line expanded as a whole, apart from any caller's buffer
};

// Expands every brace expression of `line` for channel index k (1..n of chanData.Channels). On an
// unknown token, a "{" without "}" or a "}" before the first "{", gives nullopt and sets
// `expandedSoFar` to the working text as far as it was expanded. Shows nothing.
std::optional<std::string> ExpandBraceText(const clsChanData& chanData, std::string_view line, int16_t k,
                                           std::string* expandedSoFar = nullptr);

// Expands `line` for channel index k of state.ChanData and appends it to state.PreparedScript. A bad
// expression shows "Expression in braces incorrect or right brace not found. Line is: " + CR LF +
// the text as far as expanded (title "Developer Notification") and ends the program (ShutDown).
void ExpandBraces(AppState& state, Platform& platform, std::string_view line, int16_t k);
// The same with an expander made for state.ChanData, for a caller that expands many lines.
void ExpandBraces(AppState& state, Platform& platform, BraceExpander& expander, std::string_view line, int16_t k);
void ExpandBraces(AppState& state, Platform& platform, BraceExpander& expander, const BraceExpander::Compiled& line,
                  int16_t k);

}  // namespace quillon
