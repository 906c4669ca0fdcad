/*
 * Converts between GPIB resource names and board/primary pairs, and tests names against search
 * patterns. Matching has two stages: Parser turns the pattern into a tree of alternatives,
 * sequences and items, then the Match functions walk that tree over the name. They backtrack by
 * continuation: each receives a next callback standing for the rest of the pattern, and reports
 * success only if that succeeds too. A malformed pattern is therefore rejected before any matching
 * starts.
 */
#include "Resource.hpp"

#include <functional>
#include <vector>

#include "common/Text.hpp"

namespace quillon::sim {

namespace {

// The limit of four digits keeps the value at 9999 or less, so the sum cannot overflow. Signs and
// spaces are refused as non-digits.
std::optional<int> Digits(std::string_view s)
{
    if (s.empty() || s.size() > 4)
        return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<GpibAddress> ParseResourceName(std::string_view name)
{
    const std::string n = ToUpperAscii(TrimSpaces(name));
    if (!StartsWith(n, "GPIB"))
        return std::nullopt;
    // rest and the views cut from it point into n, so n must outlive them.
    std::string_view rest = std::string_view(n).substr(4);
    const size_t sep = rest.find("::");
    if (sep == std::string_view::npos)
        return std::nullopt;
    GpibAddress a;
    // Without a number before the first "::" the board stays 0, so "gpib::14" means board 0,
    // primary 14.
    if (sep > 0) {
        auto b = Digits(rest.substr(0, sep));
        if (!b)
            return std::nullopt;
        a.board = *b;
    }
    rest.remove_prefix(sep + 2);
    const size_t sep2 = rest.find("::");
    const std::string_view addr = rest.substr(0, sep2);
    auto p = Digits(addr);
    // GPIB primary addresses run from 0 to 30.
    if (!p || *p > 30)
        return std::nullopt;
    a.primary = *p;
    if (sep2 != std::string_view::npos) {
        std::string_view tail = rest.substr(sep2 + 2);
        // A secondary address of 0 is the device itself (bindings such as pyvisa write names so);
        // the bench's devices have no other secondary addresses.
        if (StartsWith(tail, "0::"))
            tail.remove_prefix(3);
        else if (tail == "0")
            tail = "INSTR";
        // The tail must match exactly, so a name ending in a bare "::" is refused, while one that
        // stops after the primary address never gets here.
        if (tail != "INSTR")
            return std::nullopt;
    }
    return a;
}

// Gives one canonical spelling whatever form was parsed: "gpib::14" comes back as
// "GPIB0::14::INSTR".
std::string ResourceName(const GpibAddress& a)
{
    return "GPIB" + std::to_string(a.board) + "::" + std::to_string(a.primary) + "::INSTR";
}

namespace {

// The pattern as a tree: alternatives of sequences of items, each an atom with an optional "*" or "+".
struct Item;
using Sequence = std::vector<Item>;

// kind decides which fields count: c for a literal, ranges and negate for a set, alternatives for
// a group. The type contains itself through vectors, which is why Sequence is declared from the
// forward declaration.
struct Item
{
    enum class Kind { Literal, Any, Set, Group } kind = Kind::Literal;
    char c = 0;
    std::vector<std::pair<char, char>> ranges;  // for a set
    bool negate = false;
    std::vector<Sequence> alternatives;  // for a group
    char quantifier = 0;                 // 0, '*' or '+'
};

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Recursive descent with one shared position i_: Alternatives calls Atom for each item, and Atom
// calls Alternatives for a group. An instance serves one pattern, as i_ is not reset.
class Parser
{
public:
    explicit Parser(std::string_view p) : p_(p) {}
    bool Parse(std::vector<Sequence>& out)
    {
        if (!Alternatives(out))
            return false;
        // Alternatives also stops at a ')', so leftover text here means an unmatched one.
        return i_ == p_.size();
    }

private:
    bool Alternatives(std::vector<Sequence>& out)
    {
        out.emplace_back();
        while (i_ < p_.size()) {
            const char c = p_[i_];
            // Left unconsumed for Atom, which steps over it when closing the group.
            if (c == ')')
                return true;
            if (c == '|') {
                ++i_;
                out.emplace_back();
                continue;
            }
            if (c == '*' || c == '+') {
                // A quantifier needs an item before it in the same alternative, and an item takes
                // just one, so "*A", "A|*" and "A**" are invalid.
                if (out.back().empty() || out.back().back().quantifier != 0)
                    return false;
                out.back().back().quantifier = c;
                ++i_;
                continue;
            }
            Item item;
            if (!Atom(item))
                return false;
            out.back().push_back(std::move(item));
        }
        return true;
    }
    bool Atom(Item& item)
    {
        const char c = p_[i_++];
        switch (c) {
            case '?':
                item.kind = Item::Kind::Any;
                return true;
            case '{':
            case '}':
            case ']':
                return false;
            case '\\':
                if (i_ >= p_.size())
                    return false;
                item.c = p_[i_++];
                return true;
            case '(':
                item.kind = Item::Kind::Group;
                // Reaching the end of the pattern here means the group was never closed.
                if (!Alternatives(item.alternatives) || i_ >= p_.size())
                    return false;
                ++i_;
                return true;
            case '[': {
                item.kind = Item::Kind::Set;
                if (i_ < p_.size() && p_[i_] == '^') {
                    item.negate = true;
                    ++i_;
                }
                bool first = true;
                // A ']' in first place, also after '^', is a member of the set, so "[]a]" holds
                // ']' and 'a'.
                while (i_ < p_.size() && (p_[i_] != ']' || first)) {
                    first = false;
                    char a = p_[i_++];
                    if (a == '\\') {
                        if (i_ >= p_.size())
                            return false;
                        a = p_[i_++];
                    }
                    char b = a;
                    // A '-' right before the closing ']' is an ordinary member. In "[1-3]" a is
                    // '1' and b becomes '3'; a single character is stored as a range from itself
                    // to itself.
                    if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
                        b = p_[i_ + 1];
                        i_ += 2;
                    }
                    item.ranges.emplace_back(a, b);
                }
                if (i_ >= p_.size())
                    return false;
                ++i_;
                return true;
            }
            default:
                item.c = c;
                return true;
        }
    }
    std::string_view p_;
    size_t i_ = 0;
};

using Next = std::function<bool(size_t)>;

bool MatchSequence(const Sequence& seq, size_t k, std::string_view s, size_t pos, const Next& next);

bool InSet(const Item& item, char c)
{
    bool in = false;
    // Testing both cases of c lets "[a-z]" accept 'G', and makes "[^a]" refuse 'A' as well as 'a'.
    for (const auto& [a, b] : item.ranges)
        for (char x : {c, Lower(c), Upper(c)})
            if (x >= a && x <= b)
                in = true;
    return in != item.negate;
}

// Matches one occurrence, ignoring the quantifier, and passes the position after it to next. A
// group tries its alternatives in order and moves on when the rest of the pattern fails after one
// of them.
bool MatchOnce(const Item& item, std::string_view s, size_t pos, const Next& next)
{
    switch (item.kind) {
        case Item::Kind::Literal:
            return pos < s.size() && Lower(s[pos]) == Lower(item.c) && next(pos + 1);
        case Item::Kind::Any:
            return pos < s.size() && next(pos + 1);
        case Item::Kind::Set:
            return pos < s.size() && InSet(item, s[pos]) && next(pos + 1);
        case Item::Kind::Group:
            for (const auto& alt : item.alternatives)
                if (MatchSequence(alt, 0, s, pos, next))
                    return true;
            return false;
    }
    return false;
}

bool MatchItem(const Item& item, std::string_view s, size_t pos, const Next& next)
{
    if (item.quantifier == 0)
        return MatchOnce(item, s, pos, next);
    // Greedy repetition; a repetition that consumes nothing is not tried again.
    Next repeat = [&](size_t p) -> bool {
        // The q > p test ends the recursion for items that can match nothing, such as the group in
        // "(A*)*". With "?*INSTR" on "GPIB0::14::INSTR", the repetition first runs to position 16,
        // then gives characters back until INSTR fits at 11.
        if (MatchOnce(item, s, p, [&](size_t q) { return q > p && repeat(q); }))
            return true;
        return next(p);
    };
    // The first occurrence is compulsory; repeat then handles the optional ones.
    if (item.quantifier == '+')
        return MatchOnce(item, s, pos, repeat);
    return repeat(pos);
}

bool MatchSequence(const Sequence& seq, size_t k, std::string_view s, size_t pos, const Next& next)
{
    if (k == seq.size())
        return next(pos);
    // The lambdas capture next by reference, which holds because they run only while this call is
    // still active.
    return MatchItem(seq[k], s, pos, [&](size_t p) { return MatchSequence(seq, k + 1, s, p, next); });
}

}  // namespace

PatternResult MatchResourcePattern(std::string_view pattern, std::string_view name)
{
    std::vector<Sequence> alternatives;
    if (!Parser(pattern).Parse(alternatives))
        return PatternResult::Invalid;
    // Accepting only the end of the name forces a full match: "GPIB0" alone does not match
    // "GPIB0::14::INSTR".
    const Next atEnd = [&](size_t p) { return p == name.size(); };
    for (const auto& alt : alternatives)
        if (MatchSequence(alt, 0, name, 0, atEnd))
            return PatternResult::Match;
    return PatternResult::NoMatch;
}

}  // namespace quillon::sim
