/*
 * Replaces the tokens in braces of a script line with values of channel k and adds the finished
 * line to the prepared script. A raw line is scanned by Expand on each call; Compile splits a line
 * once into literal and value segments, independent of k, which AppendExpanded replays for each
 * channel. Where the compiled form meets anything doubtful it falls back to Expand, which alone
 * decides on failure and composes the text for the error message. A failed line leads to a message
 * box and ShutDown. An expander keeps buffers and the last base frequency between calls, so its
 * calls must not overlap.
 */
#include "script/BraceExpansion.hpp"

#include <charconv>

#include "bus/ShutDown.hpp"
#include "data/ChanData.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

// "+200" or "-100": a sign and at least one digit, nothing else.
std::optional<long long> SignedWhole(std::string_view s)
{
    if (s.size() < 2 || (s.front() != '+' && s.front() != '-'))
        return std::nullopt;
    for (char c : s.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    long long v = 0;
    // from_chars accepts no leading "+", so it starts after the sign, which is applied at the end.
    // Digits too large for a long long give an error and are refused, and negating a value of zero
    // or more cannot overflow.
    auto [ptr, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return s.front() == '-' ? -v : v;
}

void AppendWhole(std::string& out, long long v)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace

BraceExpander::BraceExpander(const clsChanData& chanData) : chanData_(chanData), table_(chanData) {}

bool BraceExpander::AppendTestSetOffset(long long m, int16_t k, std::string& out)
{
    // The parsed base frequency is kept for the last k, as several offsets in a row usually ask
    // for the same channel. A missing frequency is remembered too, as an empty base.
    if (baseK_ != k) {
        const std::string& hz = table_.Value(k, ChannelQuantity::FreqTS);
        baseHz_.reset();
        if (!hz.empty()) {
            long long v = 0;
            std::from_chars(hz.data(), hz.data() + hz.size(), v);
            baseHz_ = v;
        }
        baseK_ = k;
    }
    long long sum = 0;
    // With a base of 1000000, "fts+200" gives 1000200 and "fts-100" gives 999900. No base, or a
    // sum beyond 64 bits, fails before anything is appended.
    if (!baseHz_ || __builtin_add_overflow(*baseHz_, m, &sum))
        return false;
    AppendWhole(out, sum);
    return true;
}

// Appends the value of one token, given without its braces. False means an unknown token, a
// missing value or a value holding "{"; `out` is then unchanged. `closeBrace` is only ever set,
// never cleared, so it covers the whole line so far.
bool BraceExpander::AppendValue(std::string_view token, int16_t k, std::string& out, bool& closeBrace)
{
    // Only the texts of the test and platform files can hold braces; numbers cannot.
    auto fromText = [&](const std::string& value) {
        // The text is scanned again from its start: a value with a brace would expand without end.
        if (value.find('{') != std::string::npos)
            return false;
        closeBrace = closeBrace || value.find('}') != std::string::npos;
        out += value;
        return true;
    };
    auto fromPlan = [&](ChannelQuantity q) {
        const std::string& v = table_.Value(k, q);
        if (v.empty())
            return false;
        // The broadcast channel is a range's lowest or highest channel as written.
        return q == ChannelQuantity::BCHNumber ? fromText(v) : (out += v, true);
    };
    const int n = chanData_.ChannelCount();
    switch (token.size()) {
        case 1:
            if (token == "b")
                return fromText(chanData_.BandCode);
            if (token == "n") {
                // Channel entries count from 1, so k equal to the channel count is still valid and
                // 0 is refused.
                if (k < 1 || k > n)
                    return false;
                return fromText(chanData_.Channels[static_cast<size_t>(k)]);
            }
            return false;
        case 3:
            if (token == "bch")
                return fromPlan(ChannelQuantity::BCHNumber);
            if (token == "fsa")
                return fromPlan(ChannelQuantity::FreqSA);
            if (token == "fsg")
                return fromPlan(ChannelQuantity::FreqSG);
            if (token == "fts")
                return fromPlan(ChannelQuantity::FreqTS);
            // The channel number moved up by the channel count: k = 3 of 10 channels gives 13,
            // where "isg" gives 3. Neither checks the range of k.
            if (token == "isa") {
                AppendWhole(out, static_cast<long long>(k) + n);
                return true;
            }
            if (token == "isg") {
                AppendWhole(out, k);
                return true;
            }
            return false;
        case 4:
            if (token == "notb") {
                out += chanData_.BandCode == "dcs" || chanData_.BandCode == "pcs" ? "pgsm" : "dcs";
                return true;
            }
            // Lengths 4 and 5 go on to the offset test below, since "fts+5" has five characters;
            // lengths 1 and 3 cannot be offsets and return at once.
            break;
        case 5:
            if (token == "fsg20")
                return fromPlan(ChannelQuantity::FreqSG);
            if (token == "fsghz")
                return fromPlan(ChannelQuantity::FreqSGHz);
            break;
        default:
            break;
    }
    if (token.substr(0, 4) == "fts+" || token.substr(0, 4) == "fts-") {
        // The sign is passed along: "fts+200" hands over "+200". A bare "fts+" has no digit and is
        // refused.
        const auto m = SignedWhole(token.substr(3));
        return m && AppendTestSetOffset(*m, k, out);
    }
    return false;
}

// For k = 2, "CH{isg};" becomes "CH2;". `line` must not point into `out`, which is cleared first.
// On failure `out` keeps only the part before the brace that failed.
bool BraceExpander::Expand(std::string_view line, int16_t k, std::string& out, std::string* expandedSoFar)
{
    // The working text is the expanded part `out` followed by the rest of the line from `pos`; it
    // holds no "{" before `pos`, because a value with a brace is refused. Lines are short: plain
    // loops over their bytes beat searches that start afresh for every brace.
    out.clear();
    const char* text = line.data();
    const size_t size = line.size();
    size_t pos = 0;
    bool closeBraceExpanded = false;  // the expanded part holds a "}"
    while (true) {
        size_t p = pos;
        while (p < size && text[p] != '{') {
            closeBraceExpanded = closeBraceExpanded || text[p] == '}';
            ++p;
        }
        out.append(text + pos, p - pos);
        if (p == size)
            return true;
        // The first "}" of the working text must follow its first "{".
        size_t q = p + 1;
        while (q < size && text[q] != '}')
            ++q;
        const size_t before = out.size();
        // A "}" already in the expanded part spoils every later token, so "a}{b}" is refused,
        // while "a}" with no brace after it passes. A token with no right brace fails here as
        // well.
        bool usable = !closeBraceExpanded && q < size &&
                      AppendValue(std::string_view(text + p + 1, q - p - 1), k, out, closeBraceExpanded);
        if (!usable) {
            out.resize(before);
            // The report joins the expanded part and the untouched rest: for k = 2, "F{isg} {xx}"
            // gives "F2 {xx}".
            if (expandedSoFar)
                *expandedSoFar = out + std::string(line.substr(p));
            return false;
        }
        pos = q + 1;
    }
}

// Needs neither k nor channel values, so one result serves all channels. Whatever it cannot settle
// from the text alone sets `general`, and the segments gathered until then are ignored.
BraceExpander::Compiled BraceExpander::Compile(std::string_view line)
{
    using Kind = Compiled::Kind;
    Compiled c;
    c.line = line;
    const char* text = line.data();
    const size_t size = line.size();
    size_t pos = 0;
    // Literals are stored as offset and length into the line; empty ones, as between "{b}{n}", are
    // left out.
    auto literal = [&](size_t from, size_t to) {
        if (to > from)
            c.segments.push_back({Kind::Literal, static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), 0});
    };
    while (true) {
        size_t p = pos;
        while (p < size && text[p] != '{') {
            // Stricter than Expand, which accepts a stray "}" if no token follows. Such lines
            // merely take the slower way.
            if (text[p] == '}') {
                c.general = true;
                return c;
            }
            ++p;
        }
        literal(pos, p);
        if (p == size)
            return c;
        size_t q = p + 1;
        while (q < size && text[q] != '}')
            ++q;
        if (q == size) {
            c.general = true;
            return c;
        }
        const std::string_view token(text + p + 1, q - p - 1);
        // Must name the same tokens as AppendValue, with the same meanings; "fsg20" and "fsg"
        // share one kind there too. A token missing here still works, through the general way.
        static const std::pair<std::string_view, Kind> kTokens[] = {
            {"b", Kind::Band},    {"n", Kind::Channel}, {"bch", Kind::BCH},     {"fsa", Kind::FSA},
            {"fsg", Kind::FSG},   {"fts", Kind::FTS},   {"isa", Kind::ISA},     {"isg", Kind::ISG},
            {"notb", Kind::NotB}, {"fsg20", Kind::FSG}, {"fsghz", Kind::FSGHz},
        };
        bool known = false;
        for (const auto& [name, kind] : kTokens) {
            if (token == name) {
                c.segments.push_back({kind, 0, 0, 0});
                known = true;
                break;
            }
        }
        if (!known && (token.substr(0, 4) == "fts+" || token.substr(0, 4) == "fts-")) {
            // The offset is parsed once here and kept as a number; a malformed one leaves the
            // token unknown, so Expand reports it.
            if (const auto m = SignedWhole(token.substr(3))) {
                c.segments.push_back({Kind::FTSOffset, 0, 0, *m});
                known = true;
            }
        }
        if (!known) {
            c.general = true;
            return c;
        }
        pos = q + 1;
    }
}

bool BraceExpander::Expand(const Compiled& c, int16_t k, std::string& out, std::string* expandedSoFar)
{
    out.clear();
    return AppendExpanded(c, k, out, expandedSoFar);
}

// Adds to what `out` already holds. On failure `out` is cut back to its length at entry, so the
// caller's earlier text survives.
bool BraceExpander::AppendExpanded(const Compiled& c, int16_t k, std::string& out, std::string* expandedSoFar)
{
    using Kind = Compiled::Kind;
    const size_t start = out.size();
    // A line that only the expansion of the whole line handles, expanded apart and appended.
    auto whole = [&] {
        // Drops what the segments have written so far. The line goes through a buffer of its own
        // because Expand clears its target.
        out.resize(start);
        if (!Expand(c.line, k, whole_, expandedSoFar))
            return false;
        out += whole_;
        return true;
    };
    if (c.general)
        return whole();
    const int n = chanData_.ChannelCount();
    // A value that is missing, or a text that holds a brace, is left to the expansion of the whole
    // line, which gives the same text or reports it.
    auto text = [&](const std::string& value) {
        // Refuses "}" as well as "{", since a right brace in a value may spoil a later token;
        // Expand then decides.
        if (value.find_first_of("{}") != std::string::npos)
            return false;
        out += value;
        return true;
    };
    auto plan = [&](ChannelQuantity q) {
        const std::string& v = table_.Value(k, q);
        if (v.empty())
            return false;
        out += v;
        return true;
    };
    for (const Compiled::Segment& s : c.segments) {
        bool ok = true;
        switch (s.kind) {
            case Kind::Literal:
                out.append(c.line.data() + s.offset, s.length);
                break;
            case Kind::Band:
                ok = text(chanData_.BandCode);
                break;
            case Kind::Channel:
                // The range is tested before the channel is read, so a k outside 1 to n never
                // indexes the list.
                ok = k >= 1 && k <= n && text(chanData_.Channels[static_cast<size_t>(k)]);
                break;
            case Kind::BCH: {
                const std::string& v = table_.Value(k, ChannelQuantity::BCHNumber);
                ok = !v.empty() && text(v);
                break;
            }
            case Kind::FSA:
                ok = plan(ChannelQuantity::FreqSA);
                break;
            case Kind::FSG:
                ok = plan(ChannelQuantity::FreqSG);
                break;
            case Kind::FTS:
                ok = plan(ChannelQuantity::FreqTS);
                break;
            case Kind::FSGHz:
                ok = plan(ChannelQuantity::FreqSGHz);
                break;
            case Kind::ISA:
                AppendWhole(out, static_cast<long long>(k) + n);
                break;
            case Kind::ISG:
                AppendWhole(out, k);
                break;
            case Kind::NotB:
                out += chanData_.BandCode == "dcs" || chanData_.BandCode == "pcs" ? "pgsm" : "dcs";
                break;
            case Kind::FTSOffset:
                ok = AppendTestSetOffset(s.m, k, out);
                break;
        }
        // One failed segment discards the whole line's output and starts over from the text, so no
        // half-expanded line remains.
        if (!ok)
            return whole();
    }
    return true;
}

std::optional<std::string> ExpandBraceText(const clsChanData& chanData, std::string_view line, int16_t k,
                                           std::string* expandedSoFar)
{
    // A new expander, with its own table, is made for each call; for many lines or channels, a
    // shared BraceExpander avoids that.
    BraceExpander expander(chanData);
    std::string text;
    if (!expander.Expand(line, k, text, expandedSoFar))
        return std::nullopt;
    return text;
}

namespace {

void BadExpression(AppState& state, Platform& platform, const std::string& soFar)
{
    platform.MessageBox("Expression in braces incorrect or right brace not found. Line is: \r\n" + soFar,
                        "Developer Notification", MsgButtons::Ok, MsgIcon::Critical);
    ShutDown(state, platform);
}

void ExpandInto(AppState& state, Platform& platform, BraceExpander& expander, std::string_view line, int16_t k)
{
    // The expander's own buffer is reused from line to line and overwritten by the next expansion.
    std::string& text = expander.Scratch();
    std::string soFar;
    if (!expander.Expand(line, k, text, &soFar))
        BadExpression(state, platform, soFar);
    state.PreparedScript.emplace_back(text);
}

// A compiled line is expanded straight into the prepared script's buffer.
void ExpandInto(AppState& state, Platform& platform, BraceExpander& expander, const BraceExpander::Compiled& line,
                int16_t k)
{
    std::string soFar;
    // The callback writes the line in place, and its result tells whether the expansion succeeded;
    // `soFar` is filled only when it did not.
    if (!state.PreparedScript.push_back_written(
            [&](std::string& text) { return expander.AppendExpanded(line, k, text, &soFar); }))
        BadExpression(state, platform, soFar);
}

}  // namespace

void ExpandBraces(AppState& state, Platform& platform, BraceExpander& expander, std::string_view line, int16_t k)
{
    ExpandInto(state, platform, expander, line, k);
}

void ExpandBraces(AppState& state, Platform& platform, BraceExpander& expander, const BraceExpander::Compiled& line,
                  int16_t k)
{
    ExpandInto(state, platform, expander, line, k);
}

// Meant for a single line: the expander and what it remembers last only for this call.
void ExpandBraces(AppState& state, Platform& platform, std::string_view line, int16_t k)
{
    BraceExpander expander(state.ChanData);
    ExpandBraces(state, platform, expander, line, k);
}

}  // namespace quillon
