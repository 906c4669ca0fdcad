/*
 * Each function walks its input from front to back and builds a new string, so no state is shared.
 * Escape and UrlEncode work byte by byte, while ValidUtf8 decodes whole characters and copies the
 * good ones unchanged. A value that goes into a link passes UrlEncode first and Escape after it.
 */
#include "serve/Html.hpp"

namespace quillon::serve {

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UrlEncode(std::string_view text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and c >> 4 would index
        // before the start of `hex`.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        size_t n = 0;
        unsigned min = 0;
        // Lead bytes outside these ranges leave n at 0 and count as invalid. `min` is the smallest
        // code point that needs n bytes.
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4, min = 0x10000;
        bool ok = n > 0 && i + n <= text.size();
        // The mask keeps the lead byte's payload: E2 82 AC starts at 2, then becomes 0x82, then
        // 0x20AC.
        unsigned cp = n == 1 ? c : (c & (0x7F >> n));
        for (size_t k = 1; ok && k < n; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past
        // U+10FFFF.
        if (ok && n > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so C3 41 gives U+FFFD and then the A.
            ++i;
        }
    }
    return out;
}

}  // namespace quillon::serve
