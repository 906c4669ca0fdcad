/*
 * Takes apart, rebuilds and converts single-byte texts: key=value lines, line splitting and
 * joining, ASCII case, escapes for control bytes, Windows-1252 to and from UTF-8, wrapped report
 * text and a UTC time stamp. The functions keep no state between calls; SplitLineViews returns
 * views that live only as long as the caller's text, while SplitLines copies them. The three code
 * page functions share the table kHigh, whose zero entries are the same five high bytes that
 * IsControlByte names, so the two must change together. WrapReportText cuts a text at its line
 * breaks and hands each piece to WrapOneLine.
 */
#include "common/Text.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace quillon {

std::string TrimSpaces(std::string_view s)
{
    // The kept part is the half-open range [b, e): "  a " ends with b = 2 and e = 3. A text of
    // blanks only drives b up to e, the second loop then does not run, and the result is empty.
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string ValueOf(std::string_view line)
{
    // Only the first "=" divides the line, so a value may hold more of them: "a=b=c" gives "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return TrimSpaces(line);
    return TrimSpaces(line.substr(eq + 1));
}

std::string KeyOf(std::string_view line)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::string(line);
    return TrimSpaces(line.substr(0, eq));
}

std::vector<std::string> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        // The piece is stored before the end is tested, which is why the text after the last
        // separator is kept even when it is empty.
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

std::vector<std::string_view> SplitLineViews(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A text that ends in LF leaves start at its size, so the loop stops without adding an empty
    // last line.
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = lf;
        // The test against start keeps end - 1 from wrapping below zero when the text begins with
        // LF. One CR at most is dropped, so "a\r\r\n" keeps its first CR.
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    const std::vector<std::string_view> views = SplitLineViews(text);
    return std::vector<std::string>(views.begin(), views.end());
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines)
{
    std::string out;
    size_t total = 0;
    for (const auto& l : lines)
        total += l.size() + 2;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string ToLowerAscii(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ToUpperAscii(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    // substr clips at the end of s, so a text shorter than the prefix compares unequal instead of
    // failing.
    return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix)
{
    // The size test must come first: without it the subtraction would wrap around and substr would
    // throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty text is found at each position without moving pos, so the loop below would never
    // end.
    if (from.empty())
        return std::string(s);
    std::string out;
    size_t pos = 0;
    while (true) {
        const auto hit = s.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // The search goes on behind the replaced part and never looks into `to`, so replacing "aa"
        // by "a" in "aaa" gives "aa" and a `to` that contains `from` does no harm.
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

std::string EscapeControls(std::string_view text, bool keepLines)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // A carriage return is escaped even with keepLines; only line feed and tab are let
        // through.
        if (!IsControlByte(u) || (keepLines && (c == '\n' || c == '\t'))) {
            out += c;
            continue;
        }
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\x";
                // High half first, then low half: the byte 0x1B becomes \x1b.
                out += kHex[u >> 4];
                out += kHex[u & 0xF];
            }
        }
    }
    return out;
}

namespace {
// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes, which map to
// the C1 control of the same value as most decoders do.
constexpr std::array<uint16_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Appends one code point in one, two or three bytes, enough for values up to 0xFFFF; the callers'
// values come from single bytes or kHigh and stay below that. The euro sign 0x20AC gives 0xE2,
// 0x82, 0xAC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string Cp1252ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // The loop variable is unsigned so that bytes from 0x80 up do not turn negative and miss the
    // range test and the table index.
    for (unsigned char c : s) {
        uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0)
            cp = kHigh[c - 0x80];
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            cp = 0x110000;  // outside the Basic Multilingual Plane: no Windows-1252 form
            len = 4;
        } else {
            cp = 0x110000;
        }
        i += len;
        // These code points equal their byte. Between 0x80 and 0x9F that holds only where the
        // table has 0: U+0081 becomes the byte 0x81, but U+0080 becomes "?", since the byte 0x80
        // is the euro sign.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || (cp >= 0x80 && cp < 0xA0 && kHigh[cp - 0x80] == 0)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // Searches the table backwards from code point to byte: U+2122 stands at index 25 and
        // gives 0x99. The marker 0x110000 matches no entry and leaves the "?".
        for (size_t k = 0; k < kHigh.size(); ++k)
            if (kHigh[k] != 0 && kHigh[k] == cp)
                mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

bool Utf8ToCp1252Exact(std::string_view utf8, std::string& out, std::string& refused)
{
    // Hand-written beside Cp1252ToUtf8 so that both directions use the one table: iconv's CP1252
    // leaves out the five undefined bytes, which Cp1252ToUtf8 gives as C1 controls.
    out.clear();
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        // The lead byte fixes the length and gives the top bits. Bytes 0x80 to 0xC1 and those
        // above 0xF4 match no branch, leave len at 0 and are refused; leaving out 0xC0 and 0xC1
        // rules out overlong two-byte forms, so the later check starts at three bytes.
        const auto c = static_cast<unsigned char>(utf8[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        }
        // The length is tested before a continuation byte is read, and the loop stops at the first
        // bad one. For 0xE2 0x9C 0x93, cp goes from 0x2 to 0x9C to 0x2713.
        bool valid = len > 0 && i + len <= utf8.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            valid = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
        if (valid && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            char hex[8];
            // Names the lead byte, even when a later byte of the sequence is the bad one. `out`
            // keeps what was converted before it.
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            refused = std::string("the byte ") + hex + ", which is not UTF-8";
            return false;
        }
        int byte = -1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || (cp >= 0x80 && cp < 0xA0 && kHigh[cp - 0x80] == 0))
            byte = static_cast<int>(cp);
        for (size_t k = 0; byte < 0 && k < kHigh.size(); ++k)
            if (kHigh[k] != 0 && kHigh[k] == cp)
                byte = static_cast<int>(0x80 + k);
        if (byte < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            refused = "\"" + std::string(utf8.substr(i, len)) + "\" (" + code + ")";
            return false;
        }
        out += static_cast<char>(byte);
        i += len;
    }
    return true;
}

namespace {

// Greedy wrapping: each pass cuts one line off the front of the text and removes at least one
// character, so it ends. 200 letters without a blank give lines of 86, 84 and 30 letters, the last
// two behind the indent.
void WrapOneLine(std::string_view text, std::string& out)
{
    size_t width = kReportWidth;
    bool first = true;
    while (text.size() > width) {
        // The search may hit index `width` itself, which leaves a line of exactly that width. A
        // blank with nothing but blanks before it does not count, since breaking there would give
        // an empty line.
        size_t cut = text.rfind(' ', width);
        const bool atBlank = cut != std::string_view::npos && cut != 0 && text.find_first_not_of(' ') < cut;
        if (!atBlank)
            cut = width;  // no blank to break at: the word is cut
        size_t next = cut;
        size_t end = cut;
        while (atBlank && end > 0 && text[end - 1] == ' ')
            --end;
        out.append(text.substr(0, end)).append("\r\n");
        while (next < text.size() && text[next] == ' ')
            ++next;
        text.remove_prefix(next);
        if (first) {
            // The indent counts towards the width, so later lines hold 84 characters of text.
            width = kReportWidth - kReportContinuation.size();
            first = false;
        }
        out.append(kReportContinuation);
    }
    out.append(text).append("\r\n");
}

}  // namespace

std::string WrapReportText(std::string_view text)
{
    std::string out;
    for (;;) {
        const size_t lf = text.find('\n');
        if (lf == std::string_view::npos)
            break;
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        WrapOneLine(line, out);
        text.remove_prefix(lf + 1);
    }
    // What follows the last LF is written even when it is empty: an empty text gives one empty
    // line, and "a\n" gives "a" and an empty line.
    WrapOneLine(text, out);
    return out;
}

std::string UtcText(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    // Rounds down for times before 1970 too, so that the milliseconds stay within 0 to 999: -1 ms
    // gives second -1 and 999 ms, shown as 1969-12-31T23:59:59.999Z.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const long millis = static_cast<long>(ms - static_cast<long long>(seconds) * 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

}  // namespace quillon
