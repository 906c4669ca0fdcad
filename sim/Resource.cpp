#include "Resource.hpp"

#include <regex>

#include "common/Text.hpp"

namespace quillon::sim {

namespace {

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

// Appends a character that must match itself (letters and digits must not be escaped: "\\d" is a class).
void Quote(std::string& re, char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':')
        re += c;
    else {
        re += '\\';
        re += c;
    }
}

}  // namespace

std::optional<GpibAddress> ParseResourceName(std::string_view name)
{
    const std::string n = ToUpperAscii(TrimSpaces(name));
    if (!StartsWith(n, "GPIB"))
        return std::nullopt;
    std::string_view rest = std::string_view(n).substr(4);
    const size_t sep = rest.find("::");
    if (sep == std::string_view::npos)
        return std::nullopt;
    GpibAddress a;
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
        if (tail != "INSTR")
            return std::nullopt;
    }
    return a;
}

std::string ResourceName(const GpibAddress& a)
{
    return "GPIB" + std::to_string(a.board) + "::" + std::to_string(a.primary) + "::INSTR";
}

PatternResult MatchResourcePattern(std::string_view pattern, std::string_view name)
{
    // Translated to an ECMAScript expression: every character that is not special in VISA's
    // language is quoted, so "." or "^" outside a set match themselves.
    std::string re;
    bool inSet = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (inSet) {
            if (c == ']')
                inSet = false;
            if (c == '\\' && i + 1 < pattern.size()) {
                Quote(re, pattern[++i]);
                continue;
            }
            if (c == '[')
                re += '\\';
            re += c;
            continue;
        }
        switch (c) {
            case '?':
                re += '.';
                break;
            case '*':
            case '+':
                if (re.empty() || re.back() == '(' || re.back() == '|')
                    return PatternResult::Invalid;
                re += c;
                break;
            case '[':
                inSet = true;
                re += '[';
                if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                    re += '^';
                    ++i;
                }
                break;
            case '|':
            case '(':
            case ')':
                re += c;
                break;
            case '\\':
                if (i + 1 >= pattern.size())
                    return PatternResult::Invalid;
                Quote(re, pattern[++i]);
                break;
            case '{':
            case '}':
                return PatternResult::Invalid;
            default:
                Quote(re, c);
        }
    }
    if (inSet)
        return PatternResult::Invalid;
    try {
        const std::regex rx(re, std::regex::ECMAScript | std::regex::icase);
        return std::regex_match(name.begin(), name.end(), rx) ? PatternResult::Match : PatternResult::NoMatch;
    } catch (const std::regex_error&) {
        return PatternResult::Invalid;
    }
}

}  // namespace quillon::sim
