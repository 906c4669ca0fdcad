/*
 * Renders a caller's variadic arguments into text by a printf-like format, and picks values out of
 * a reply by a scanf-like one. Both directions walk the format from left to right and hand a '%'
 * item to ParseConversion, whose Conversion then steers the rest. Writing turns the value into
 * text with Signed, Unsigned or Floating where it is a number, and Pad appends it at the wanted
 * width. Reading keeps a second position in the input and stores through pointers taken from the
 * arguments. The va_list travels by pointer so that helpers and callers advance one shared list,
 * which must be consumed strictly in format order.
 */
#include "Format.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace quillon::sim {

using namespace quillon::visa;

namespace {

// A width or precision of -1 means "not given", which differs from an explicit 0: "%.0f" prints no
// decimals while "%f" prints six.
struct Conversion
{
    bool left = false, plus = false, space = false, zero = false, alt = false, suppress = false;
    int width = -1;
    int precision = -1;
    int lengthH = 0;  // count of 'h'
    int lengthL = 0;  // count of 'l'
    bool longDouble = false;
    char conv = 0;
};

// Reads flags, width, precision and length of one conversion starting after '%'.
bool ParseConversion(std::string_view f, size_t& i, va_list* args, bool forRead, Conversion& s)
{
    // Flags may come in any order. A '0' met here is a flag, so "%05d" sets zero and leaves 5 as
    // the width, while the 0 in "%10d" is reached later as a width digit. When reading, '*'
    // suppresses storing instead of fetching a width.
    for (; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '-')
            s.left = true;
        else if (c == '+')
            s.plus = true;
        else if (c == ' ')
            s.space = true;
        else if (c == '0')
            s.zero = true;
        else if (c == '#')
            s.alt = true;
        else if (c == '*' && forRead)
            s.suppress = true;
        else
            break;
    }
    // A '*' width is fetched ahead of the value it applies to. A negative one asks for left
    // alignment: -8 acts like the '-' flag with width 8.
    if (i < f.size() && f[i] == '*' && !forRead) {
        s.width = va_arg(*args, int);
        if (s.width < 0) {
            s.left = true;
            s.width = -s.width;
        }
        ++i;
    } else {
        // The first digit replaces the -1 marker: for "12" the width goes -1, 1, 12.
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            s.width = (s.width < 0 ? 0 : s.width * 10) + (f[i++] - '0');
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        // A '.' without digits counts as precision 0. A negative precision from '*' stays
        // negative, which the users of this field treat as not given.
        s.precision = 0;
        if (i < f.size() && f[i] == '*' && !forRead) {
            s.precision = va_arg(*args, int);
            ++i;
        } else {
            while (i < f.size() && f[i] >= '0' && f[i] <= '9')
                s.precision = s.precision * 10 + (f[i++] - '0');
        }
    }
    for (; i < f.size(); ++i) {
        if (f[i] == 'h')
            ++s.lengthH;
        else if (f[i] == 'l')
            ++s.lengthL;
        else if (f[i] == 'L')
            s.longDouble = true;
        else
            break;
    }
    // A format that ends before its conversion letter, such as "%-5", fails here. Whether the
    // letter is supported is left to the caller's switch.
    if (i >= f.size())
        return false;
    s.conv = f[i++];
    return true;
}

void Pad(std::string& out, std::string body, const Conversion& s, bool numeric)
{
    const size_t w = s.width < 0 ? 0 : static_cast<size_t>(s.width);
    // Width is a minimum, so a longer body is appended uncut.
    if (body.size() >= w) {
        out += body;
        return;
    }
    const size_t fill = w - body.size();
    if (s.left) {
        out += body;
        out.append(fill, ' ');
    } else if (s.zero && numeric) {
        // Zeros go between sign and digits: "-42" at width 6 becomes "-00042". Left alignment is
        // tested first, so '-' overrides '0', and text conversions pass numeric as false to be
        // filled with spaces.
        size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(fill, '0');
        out += body.substr(signLen);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

std::string Signed(long long v, const Conversion& s)
{
    char buf[32];
    // A 64-bit value needs at most 20 characters with its sign, so the conversion cannot run out
    // of buffer and its error code is not tested.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string t(buf, r.ptr);
    // std::to_chars writes only a minus sign, so the other two signs are added by hand, with '+'
    // winning over space.
    if (v >= 0 && s.plus)
        t.insert(t.begin(), '+');
    else if (v >= 0 && s.space)
        t.insert(t.begin(), ' ');
    // Precision is a minimum count of digits, sign excluded. For 7 with '+' and precision 3, t is
    // "+7" and digits is 1, so two zeros go in at index 1 and give "+007".
    if (s.precision >= 0) {
        const size_t digits = t.size() - ((t[0] == '-' || t[0] == '+' || t[0] == ' ') ? 1 : 0);
        if (static_cast<size_t>(s.precision) > digits)
            t.insert(t.size() - digits, static_cast<size_t>(s.precision) - digits, '0');
    }
    return t;
}

std::string Unsigned(unsigned long long v, int base, bool upper, const Conversion& s)
{
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string t(buf, r.ptr);
    if (upper)
        for (auto& c : t)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Zeros must go in before the prefix, which does not count as digits: 255 in base 16 with '#'
    // and precision 4 goes "ff", "00ff", "0x00ff".
    if (s.precision >= 0 && static_cast<size_t>(s.precision) > t.size())
        t.insert(0, static_cast<size_t>(s.precision) - t.size(), '0');
    if (s.alt && base == 16 && v != 0)
        t.insert(0, upper ? "0X" : "0x");
    return t;
}

std::string Floating(double v, const Conversion& s)
{
    char buf[400];
    const int prec = s.precision < 0 ? 6 : s.precision;
    std::chars_format fmt = std::chars_format::fixed;
    const char c = s.conv;
    if (c == 'e' || c == 'E')
        fmt = std::chars_format::scientific;
    else if (c == 'g' || c == 'G')
        fmt = std::chars_format::general;
    // For %g the precision counts significant digits, and 0 is taken as 1, as in C. std::to_chars
    // ignores the locale, which keeps "." as the decimal point.
    auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, (c == 'g' || c == 'G') && prec == 0 ? 1 : prec);
    if (r.ec != std::errc())
        return "0";
    std::string t(buf, r.ptr);
    // std::to_chars writes the exponent letter in lower case, so %E and %G change it afterwards.
    if (c == 'E' || c == 'G')
        for (auto& ch : t)
            ch = static_cast<char>(ch == 'e' ? 'E' : ch);
    // A NaN fails both comparisons and gets no added sign.
    if (v >= 0 && s.plus)
        t.insert(t.begin(), '+');
    else if (v >= 0 && s.space)
        t.insert(t.begin(), ' ');
    return t;
}

}  // namespace

// After an error, out still holds the text rendered up to that point, so the status must be
// checked before out is used.
ViStatus FormatWrite(std::string_view f, va_list* args, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        // A backslash that ends the format has no partner and is copied as an ordinary character
        // further down.
        if (c == '\\' && i + 1 < f.size()) {
            // Escapes written literally in a format (a binding of another language may pass them so).
            const char e = f[i + 1];
            if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else if (e == 't')
                out += '\t';
            else if (e == '\\')
                out += '\\';
            else if (e == '"')
                out += '"';
            else {
                out += c;
                out += e;
            }
            i += 2;
            continue;
        }
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        // Tested before parsing because "%%" takes no argument.
        if (i < f.size() && f[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Conversion s;
        if (!ParseConversion(f, i, args, false, s))
            return VI_ERROR_INV_FMT;
        switch (s.conv) {
            case 'd':
            case 'i': {
                // Variadic calls promote short to int, so %hd fetches an int and then cuts it to
                // 16 bits: 70000 prints as 4464. Only a doubled 'l' fetches 64 bits. The type
                // fetched must match what was passed, or the arguments after it are misread.
                long long v = s.lengthL >= 2 ? va_arg(*args, long long) : static_cast<long long>(va_arg(*args, int));
                if (s.lengthH == 1)
                    v = static_cast<short>(v);
                Pad(out, Signed(v, s), s, true);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                // Fetching 32 bits as unsigned before widening avoids sign extension, so an int of
                // -1 prints as ffffffff with %x.
                unsigned long long v = s.lengthL >= 2 ? va_arg(*args, unsigned long long)
                                                      : static_cast<unsigned long long>(va_arg(*args, unsigned int));
                if (s.lengthH == 1)
                    v = static_cast<unsigned short>(v);
                const int base = s.conv == 'o' ? 8 : (s.conv == 'u' ? 10 : 16);
                Pad(out, Unsigned(v, base, s.conv == 'X', s), s, true);
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                // A float argument arrives promoted to double, so only 'L' needs a different
                // fetch.
                const double v = s.longDouble ? static_cast<double>(va_arg(*args, long double)) : va_arg(*args, double);
                Pad(out, Floating(v, s), s, true);
                break;
            }
            case 'c':
                Pad(out, std::string(1, static_cast<char>(va_arg(*args, int))), s, false);
                break;
            case 's': {
                // A null pointer prints as an empty string, still padded to the width. Other
                // strings must be NUL-terminated even with a precision, since they are copied
                // whole and cut afterwards: "%.3s" turns "volts" into "vol".
                const char* p = va_arg(*args, const char*);
                std::string t = p == nullptr ? std::string() : std::string(p);
                if (s.precision >= 0 && t.size() > static_cast<size_t>(s.precision))
                    t.resize(static_cast<size_t>(s.precision));
                Pad(out, t, s, false);
                break;
            }
            // Also reached by a modifier ParseConversion does not know: in "%,3f" the comma itself
            // ends up as conv.
            default:
                return VI_ERROR_NSUP_FMT;
        }
    }
    return VI_SUCCESS;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Stores `text` into a caller's character buffer for %s, %t, %T and %c, honouring the "#" count.
void StoreText(std::string_view text, const Conversion& s, va_list* args, bool terminate)
{
    // A suppressed conversion has no pointer among the arguments, so this must return before any
    // va_arg to keep later ones in step.
    if (s.suppress)
        return;
    // With '#', the count pointer comes before the buffer pointer. Its value on entry caps the
    // copy and is then replaced by the number copied: 10 characters with a count of 4 store 4.
    ViUInt32* count = nullptr;
    if (s.alt)
        count = va_arg(*args, ViUInt32*);
    char* buf = va_arg(*args, char*);
    size_t n = text.size();
    if (count != nullptr && n > *count)
        n = *count;
    if (buf != nullptr) {
        std::memcpy(buf, text.data(), n);
        if (terminate)
            buf[n] = '\0';
    }
    if (count != nullptr)
        *count = static_cast<ViUInt32>(n);
}

}  // namespace

// p stays within in.size(), which the substr calls rely on. Text that does not match, or a number
// that cannot be read, ends the scan with VI_SUCCESS and leaves the remaining targets untouched,
// so the status does not tell how many values were stored.
ViStatus FormatRead(std::string_view in, std::string_view f, va_list* args)
{
    size_t p = 0;
    for (size_t i = 0; i < f.size();) {
        const char c = f[i];
        // One whitespace character in the format matches any run of it in the input, even an empty
        // one.
        if (IsSpace(c)) {
            while (p < in.size() && IsSpace(in[p]))
                ++p;
            ++i;
            continue;
        }
        if (c != '%') {
            if (p >= in.size() || in[p] != c)
                return VI_SUCCESS;
            ++p;
            ++i;
            continue;
        }
        ++i;
        if (i < f.size() && f[i] == '%') {
            if (p >= in.size() || in[p] != '%')
                return VI_SUCCESS;
            ++p;
            ++i;
            continue;
        }
        Conversion s;
        if (!ParseConversion(f, i, args, true, s))
            return VI_ERROR_INV_FMT;
        const size_t maxw = s.width < 0 ? std::string_view::npos : static_cast<size_t>(s.width);
        switch (s.conv) {
            case 't':
            case 'T': {
                // %t takes the rest of the reply, while %T stops just after the next line feed:
                // "12\n34" yields "12\n" and leaves "34". Without a line feed both take the same
                // text.
                size_t end = in.size();
                if (s.conv == 'T') {
                    const size_t lf = in.find('\n', p);
                    if (lf != std::string_view::npos)
                        end = lf + 1;
                }
                std::string_view t = in.substr(p, end - p);
                if (t.size() > maxw)
                    t = t.substr(0, maxw);
                StoreText(t, s, args, true);
                // Advances over the whole field even when a '#' count stored less of it, so the
                // next conversion does not see the cut-off part.
                p += t.size();
                break;
            }
            case 's': {
                while (p < in.size() && IsSpace(in[p]))
                    ++p;
                // An exhausted reply still stores an empty string here, whereas the numeric
                // conversions end the scan.
                size_t q = p;
                while (q < in.size() && !IsSpace(in[q]) && q - p < maxw)
                    ++q;
                StoreText(in.substr(p, q - p), s, args, true);
                p = q;
                break;
            }
            case 'c': {
                // Unlike %s, this skips no whitespace and adds no terminator. If fewer than n
                // characters remain, nothing is stored.
                const size_t n = s.width < 0 ? 1 : static_cast<size_t>(s.width);
                if (p + n > in.size())
                    return VI_SUCCESS;
                StoreText(in.substr(p, n), s, args, false);
                p += n;
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                while (p < in.size() && IsSpace(in[p]))
                    ++p;
                std::string_view t = in.substr(p, maxw == std::string_view::npos ? in.size() - p : maxw);
                size_t k = 0;
                bool neg = false;
                // std::from_chars accepts no sign for an unsigned type, so it is taken off here
                // and applied to the magnitude below.
                if (k < t.size() && (t[k] == '+' || t[k] == '-'))
                    neg = t[k++] == '-';
                const int base = (s.conv == 'x' || s.conv == 'X') ? 16 : 10;
                unsigned long long mag = 0;
                auto r = std::from_chars(t.data() + k, t.data() + t.size(), mag, base);
                if (r.ec != std::errc())
                    return VI_SUCCESS;
                // r.ptr marks the first unread character, and measuring from t.data() counts the
                // sign too: "-12V" advances by 3 and leaves "V".
                p += static_cast<size_t>(r.ptr - t.data());
                const long long v = neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
                if (s.suppress)
                    break;
                if (s.lengthH == 1)
                    *va_arg(*args, ViInt16*) = static_cast<ViInt16>(v);
                else if (s.lengthL >= 2)
                    *va_arg(*args, long long*) = v;
                else
                    *va_arg(*args, ViInt32*) = static_cast<ViInt32>(v);  // %d and %ld are 32-bit in VISA
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                while (p < in.size() && IsSpace(in[p]))
                    ++p;
                std::string_view t = in.substr(p, maxw == std::string_view::npos ? in.size() - p : maxw);
                // std::from_chars accepts a leading '-' but not '+', so a reply like "+1.5" needs
                // its sign skipped.
                size_t k = (!t.empty() && t[0] == '+') ? 1 : 0;
                double v = 0;
                auto r = std::from_chars(t.data() + k, t.data() + t.size(), v, std::chars_format::general);
                // An out-of-range number is let through because r.ptr still points past it, so the
                // scan can go on.
                if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
                    return VI_SUCCESS;
                p += static_cast<size_t>(r.ptr - t.data());
                if (s.suppress)
                    break;
                // Pointers are not promoted as values are, so the length must name the exact
                // target: float by default, double for %lf, long double for %Lf.
                if (s.lengthL >= 1)
                    *va_arg(*args, double*) = v;
                else if (s.longDouble)
                    *va_arg(*args, long double*) = v;
                else
                    *va_arg(*args, float*) = static_cast<float>(v);
                break;
            }
            default:
                return VI_ERROR_NSUP_FMT;
        }
    }
    return VI_SUCCESS;
}

}  // namespace quillon::sim
