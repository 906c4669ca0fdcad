/*
 * Turns text into numbers and numbers into text without regard to the C locale, since from_chars
 * and to_chars ignore it. The parsers give nullopt for text they don't accept. ParseNumber hands a
 * number outside double's range to ParseLeadingNumber, which lets OutOfRange choose infinity or
 * zero. On the way out, FormatForUser works on the plain digits from FormatFixed, which falls back
 * to FormatNumber for values it can't print in fixed form. Nothing here keeps state between calls.
 */
#include "common/Numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quillon {

namespace {
// Line breaks are taken off the end only, so a number after a leading CR or LF is still refused by
// the callers.
std::string_view TrimAll(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}
// A number that from_chars found too large or too small for a double: too large ones keep their
// sign as infinity, whether written with an exponent ("1e400") or with all their digits (a "1"
// followed by 400 zeros), so that no caller takes them for 0; too small ones become zero.
double OutOfRange(std::string_view number)
{
    // Expects only text that from_chars reported as out of range: the sign of the magnitude then
    // suffices to tell too large from too small.
    const bool negative = !number.empty() && number.front() == '-';
    if (!number.empty() && (number.front() == '-' || number.front() == '+'))
        number.remove_prefix(1);
    const size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    // The decimal exponent of the mantissa's first significant digit.
    long long magnitude = 0;
    bool significant = false;
    bool afterPoint = false;
    // Leading zeros count only after the point: "0.001e400" reaches -3 at its 1, and the exponent
    // makes that 397, so the result is infinity.
    for (char ch : mantissa) {
        if (ch == '.') {
            afterPoint = true;
        } else if (!significant && ch == '0') {
            if (afterPoint)
                --magnitude;
        } else if (!significant) {
            significant = true;
            if (afterPoint)
                --magnitude;
        } else if (!afterPoint) {
            ++magnitude;
        }
    }
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool down = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        long long exponent = 0;
        for (char ch : digits) {
            if (ch < '0' || ch > '9')
                break;
            // Any exponent beyond this is out of range either way; stop before it overflows.
            exponent = std::min<long long>(exponent * 10 + (ch - '0'), 1'000'000'000);
        }
        magnitude += down ? -exponent : exponent;
    }
    if (!significant || magnitude < 0)
        return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

}  // namespace

// Reads the number at the start and ignores what follows, so "12abc" gives 12.
std::optional<double> ParseLeadingNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed here; "+-5" must be refused
    // before from_chars would read it as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double v = 0;
    const auto* begin = text.data();
    auto [ptr, ec] = std::from_chars(begin, begin + text.size(), v, std::chars_format::general);
    if (ptr == begin)
        return std::nullopt;
    // from_chars leaves v untouched in this case, so returning it would give 0 even for "1e400".
    if (ec == std::errc::result_out_of_range)
        return OutOfRange(text.substr(0, static_cast<size_t>(ptr - begin)));
    return v;
}

std::optional<double> ParseNumber(std::string_view text)
{
    text = TrimAll(text);
    if (text.empty())
        return std::nullopt;
    std::string_view body = text;
    const bool plus = body.front() == '+';
    if (plus)
        body.remove_prefix(1);
    if (body.empty() || body.front() == '+' || (plus && body.front() == '-'))
        return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // On an out-of-range number ptr still marks where its text ends, so "1e400x" is refused here
    // before the range is looked at.
    if (ptr != body.data() + body.size())
        return std::nullopt;
    if (ec == std::errc::invalid_argument)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return ParseLeadingNumber(text);
    return v;
}

// Unlike the floating-point parsers, gives nullopt for a value that doesn't fit; "12.5" fails too,
// as reading stops at the point.
std::optional<long long> ParseInteger(std::string_view text)
{
    text = TrimAll(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double.
std::string FormatNumber(double value)
{
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return "0";
    return std::string(buf, ptr);
}

std::string FormatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (!std::isfinite(value))
        return FormatNumber(value);
    // Round half away from zero on the decimal value, as users expect of a printed reading.
    const double scale = std::pow(10.0, decimals);
    double scaled = value * scale;
    // Absorb binary representation error (2.675 is stored as 2.67499999...).
    const double nudged = std::nextafter(std::fabs(scaled), HUGE_VAL);
    // For 1.005 with 2 decimals, scaled is just under 100.5; the nudge lifts it to 100.5, and the
    // floor gives 101, printed as 1.01.
    double rounded = std::floor(nudged + 0.5);
    // For large values the nudge or the added 0.5 can move the result a whole unit or more, so
    // plain rounding takes over.
    if (std::fabs(rounded - std::fabs(scaled)) > 0.5 + 1e-9)
        rounded = std::round(std::fabs(scaled));
    rounded = std::copysign(rounded, scaled);
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, rounded / scale, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return FormatNumber(value);
    std::string out(buf, ptr);
    // A small negative value can round to zero: -0.004 with 2 decimals gives "-0.00", shown as
    // "0.00".
    if (out.front() == '-') {
        bool allZero = true;
        for (char c : out)
            if (c >= '1' && c <= '9')
                allZero = false;
        if (allZero)
            out.erase(0, 1);
    }
    return out;
}

// The zeros go between sign and digits: -7 gives "-007", while 1234 stays as it is.
std::string Num3(long long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    while (digits.size() < 3)
        digits.insert(0, 1, '0');
    return n < 0 ? "-" + digits : digits;
}

std::string FormatForUser(double value, int decimals, const NumberLocale& locale, bool grouped)
{
    std::string fixed = FormatFixed(value, decimals);
    if (!std::isfinite(value))
        return fixed;
    // The sign comes off first, so that the grouping below counts digits only.
    bool negative = !fixed.empty() && fixed.front() == '-';
    if (negative)
        fixed.erase(0, 1);
    const auto dot = fixed.find('.');
    std::string intPart = fixed.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : fixed.substr(dot + 1);
    if (grouped && locale.groupSeparator != 0 && intPart.size() > 3) {
        std::string g;
        for (size_t i = 0; i < intPart.size(); ++i) {
            // A separator goes in wherever a multiple of three digits remains: 1234567 gets one
            // before the 2 and one before the 5.
            if (i != 0 && (intPart.size() - i) % 3 == 0)
                g += locale.groupSeparator;
            g += intPart[i];
        }
        intPart = g;
    }
    std::string out = intPart;
    if (!frac.empty()) {
        out += locale.decimalSeparator;
        out += frac;
    }
    if (negative)
        out = locale.minusBefore ? "-" + out : out + "-";
    return out;
}

}  // namespace quillon
