#pragma once
// The SCPI side of every simulated device: program headers in short and long form, parameters,
// the error queue and a table of the commands a device knows.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::sim {

class ErrorQueue
{
public:
    static constexpr size_t kCapacity = 10;
    void Push(int code, std::string message);
    // The oldest entry as the device writes it: +0,"No error" when empty.
    std::string Pop();
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }

private:
    std::deque<std::pair<int, std::string>> entries_;
};

// One program message unit as received: "FREQ:CENT 1800 MHZ" -> header nodes, query flag, parameters.
struct Unit
{
    std::string text;                // as received, trimmed
    std::vector<std::string> nodes;  // lower case, without the leading ":" and the "?"
    bool common = false;             // "*IDN?" and friends
    bool query = false;
    std::string parameterText;            // everything after the header, trimmed
    std::vector<std::string> parameters;  // split at "," outside quotes, each trimmed
};

Unit ParseUnit(std::string_view text);
// Splits one received line at ";" outside quotes.
std::vector<std::string> SplitUnits(std::string_view line);

// A header in the usual notation: "FREQuency[:CW]", "CALCulate:MARKer<n>:Y?", "*IDN?". Capitals are
// the short form, the whole word the long form; "[...]" is optional, "<n>" a numeric suffix.
class HeaderPattern
{
public:
    explicit HeaderPattern(std::string_view notation);
    bool Matches(const Unit& u) const;
    bool IsQuery() const { return query_; }

private:
    struct Node
    {
        std::string shortForm, longForm;
        bool optional = false, suffix = false;
    };
    bool MatchFrom(size_t pi, const std::vector<std::string>& in, size_t ii) const;
    std::vector<Node> nodes_;
    bool query_ = false;
    bool common_ = false;
};

// Parameter values.
std::optional<double> ParseFrequencyHz(std::string_view text);  // bare number = Hz
std::optional<double> ParseLevelDbm(std::string_view text);     // bare number = dBm
std::optional<bool> ParseBoolean(std::string_view text);
std::string Unquote(std::string_view text);  // 'x' or "x" -> x; other text unchanged

class Device;

struct Request
{
    Device& device;
    const Unit& unit;
    std::string reply;  // set by a query's handler; empty and `hasReply` false means none
    bool hasReply = false;
    void Reply(std::string text)
    {
        reply = std::move(text);
        hasReply = true;
    }
    const std::string& Param(size_t i) const;
    size_t ParamCount() const { return unit.parameters.size(); }
};

using Handler = std::function<void(Request&)>;

class CommandTable
{
public:
    void Add(std::string_view notation, Handler h);
    // The handler for a unit, or null when the device does not know the header.
    const Handler* Find(const Unit& u) const;

private:
    std::vector<std::pair<HeaderPattern, Handler>> entries_;
};

}  // namespace quillon::sim
