/*
 * Turns received command text into handler calls. A line is cut into units with SplitUnits,
 * ParseUnit breaks each into lower-case header nodes and parameters, and CommandTable::Find runs
 * the unit past its HeaderPatterns until one accepts it. Handlers then read their parameters
 * through Request::Param and the value parsers, which return no value for text they cannot accept
 * instead of throwing. Errors wait in ErrorQueue, oldest first, until Pop writes them out. Both
 * splitting steps share one quote-aware splitter, so a separator inside quotes never cuts a
 * string.
 */
#include "Scpi.hpp"

#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon::sim {

void ErrorQueue::Push(int code, std::string message)
{
    // A full queue keeps its oldest entries and reports the loss in its last slot.
    if (entries_.size() >= kCapacity) {
        // With a capacity of 10, the eleventh error replaces the tenth, and further ones leave the
        // queue unchanged.
        entries_.back() = {-350, "Queue overflow"};
        return;
    }
    entries_.emplace_back(code, std::move(message));
}

std::string ErrorQueue::Pop()
{
    if (entries_.empty())
        return "+0,\"No error\"";
    auto [code, text] = entries_.front();
    entries_.pop_front();
    // Negative codes bring their own sign from to_string, so the overflow entry reads -350,"Queue
    // overflow".
    return (code >= 0 ? "+" : "") + std::to_string(code) + ",\"" + text + "\"";
}

namespace {

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Gives one more part than there are separators outside quotes, empty parts included, so parameter
// positions hold: "1,,3" yields "1", "" and "3". Quote characters stay in the parts for Unquote to
// remove, and an unclosed quote runs to the end.
std::vector<std::string> SplitOutsideQuotes(std::string_view s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (char c : s) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            cur += c;
        } else if (c == sep) {
            out.emplace_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.emplace_back(Trim(cur));
    return out;
}

}  // namespace

// Empty units are dropped, so a trailing ";" or ";;" adds nothing.
std::vector<std::string> SplitUnits(std::string_view line)
{
    std::vector<std::string> out;
    for (auto& u : SplitOutsideQuotes(line, ';'))
        if (!u.empty())
            out.push_back(u);
    return out;
}

// ":CALC:MARK1:Y?" becomes the nodes calc, mark1 and y with query set; the numeric suffix stays on
// its node for HeaderPattern to strip.
Unit ParseUnit(std::string_view text)
{
    Unit u;
    text = Trim(text);
    u.text = std::string(text);
    size_t h = 0;
    while (h < text.size() && text[h] != ' ' && text[h] != '\t')
        ++h;
    std::string header = ToLowerAscii(text.substr(0, h));
    u.parameterText = std::string(Trim(text.substr(h)));
    if (!u.parameterText.empty())
        u.parameters = SplitOutsideQuotes(u.parameterText, ',');
    if (!header.empty() && header.back() == '?') {
        u.query = true;
        header.pop_back();
    }
    if (!header.empty() && header.front() == ':')
        header.erase(0, 1);
    if (!header.empty() && header.front() == '*') {
        u.common = true;
        // A common header keeps its "*" and stays one node, just as HeaderPattern stores it.
        u.nodes.push_back(header);
        return u;
    }
    size_t start = 0;
    // The bound includes size() so that a trailing ":" yields an empty last node, which keeps
    // "freq:" distinct from "freq".
    while (start <= header.size()) {
        const size_t c = header.find(':', start);
        u.nodes.push_back(header.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos)
            break;
        start = c + 1;
    }
    return u;
}

HeaderPattern::HeaderPattern(std::string_view n)
{
    if (!n.empty() && n.back() == '?') {
        query_ = true;
        n.remove_suffix(1);
    }
    if (!n.empty() && n.front() == '*') {
        common_ = true;
        nodes_.push_back({ToLowerAscii(n), ToLowerAscii(n), false, false});
        return;
    }
    // Each pass reads one node. "FREQuency[:CW]" gives freq/frequency, then an optional cw whose
    // two forms are equal because it has no lower-case letter. A "[" marks only the node directly
    // after it as optional.
    size_t i = 0;
    while (i < n.size()) {
        Node node;
        if (n[i] == '[') {
            node.optional = true;
            ++i;
        }
        if (i < n.size() && n[i] == ':')
            ++i;
        std::string word;
        while (i < n.size() && n[i] != ':' && n[i] != '[' && n[i] != ']' && n[i] != '<')
            word += n[i++];
        if (i < n.size() && n[i] == '<') {
            node.suffix = true;
            while (i < n.size() && n[i] != '>')
                ++i;
            ++i;
        }
        if (i < n.size() && n[i] == ']')
            ++i;
        size_t s = 0;
        while (s < word.size() && !(word[s] >= 'a' && word[s] <= 'z'))
            ++s;
        node.shortForm = ToLowerAscii(word.substr(0, s));
        node.longForm = ToLowerAscii(word);
        nodes_.push_back(std::move(node));
    }
}

// Recursive match of pattern nodes from pi against received nodes from ii. Taking a node is tried
// before skipping an optional one, and both lists must be used up: "freq" fits "FREQuency[:CW]" by
// skipping cw.
bool HeaderPattern::MatchFrom(size_t pi, const std::vector<std::string>& in, size_t ii) const
{
    if (pi == nodes_.size())
        return ii == in.size();
    const Node& node = nodes_[pi];
    if (ii < in.size()) {
        std::string_view word = in[ii];
        // The suffix may be absent: "mark", "mark1" and "marker12" all reduce to a form of
        // MARKer<n>.
        if (node.suffix)
            while (!word.empty() && word.back() >= '0' && word.back() <= '9')
                word.remove_suffix(1);
        if ((word == node.shortForm || word == node.longForm) && MatchFrom(pi + 1, in, ii + 1))
            return true;
    }
    return node.optional && MatchFrom(pi + 1, in, ii);
}

bool HeaderPattern::Matches(const Unit& u) const
{
    if (u.query != query_ || u.common != common_)
        return false;
    return MatchFrom(0, u.nodes, 0);
}

namespace {

std::optional<double> NumberWithUnit(std::string_view text, std::initializer_list<std::pair<const char*, double>> units)
{
    std::string t = ToLowerAscii(Trim(text));
    size_t end = t.size();
    // Scanning from the end leaves an exponent with the number: "1e3" stops at once at the 3,
    // while "1800 mhz" splits into 1800 and mhz, giving 1.8e9.
    while (end > 0 && ((t[end - 1] >= 'a' && t[end - 1] <= 'z') || t[end - 1] == ' '))
        --end;
    const std::string unit(Trim(std::string_view(t).substr(end)));
    auto v = ParseNumber(std::string_view(t).substr(0, end));
    if (!v)
        return std::nullopt;
    if (unit.empty())
        return *v;
    for (const auto& [name, factor] : units)
        if (unit == name)
            return *v * factor;
    // An unknown unit rejects the whole value rather than being ignored.
    return std::nullopt;
}

}  // namespace

std::optional<double> ParseFrequencyHz(std::string_view text)
{
    return NumberWithUnit(text, {{"hz", 1.0}, {"khz", 1e3}, {"mhz", 1e6}, {"ghz", 1e9}});
}

std::optional<double> ParseLevelDbm(std::string_view text)
{
    return NumberWithUnit(text, {{"dbm", 1.0}});
}

std::optional<bool> ParseBoolean(std::string_view text)
{
    const std::string t = ToLowerAscii(Trim(text));
    if (t == "on" || t == "1")
        return true;
    if (t == "off" || t == "0")
        return false;
    return std::nullopt;
}

std::string Unquote(std::string_view text)
{
    text = Trim(text);
    // The length check keeps a lone quote character from counting as both opening and closing
    // quote.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

const std::string& Request::Param(size_t i) const
{
    // Static, because the function returns a reference that must stay valid after a missing
    // parameter was asked for.
    static const std::string empty;
    return i < unit.parameters.size() ? unit.parameters[i] : empty;
}

void CommandTable::Add(std::string_view notation, Handler h)
{
    entries_.emplace_back(HeaderPattern(notation), std::move(h));
}

const Handler* CommandTable::Find(const Unit& u) const
{
    // The first matching entry wins, so the order of Add calls matters when patterns overlap. The
    // returned pointer points into entries_ and may dangle after another Add.
    for (const auto& [pattern, handler] : entries_)
        if (pattern.Matches(u))
            return &handler;
    return nullptr;
}

}  // namespace quillon::sim
