#pragma once
// The calculations of channel frequencies and cable factors as the program made them before they
// worked from parsed band plans and cached calibration files, kept so that tests can compare the
// two to the last bit.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"

namespace quillon::released {

namespace detail {

// The shortest plain decimal form of `value` with at most 15 significant digits: no exponent, no
// trailing zeros, no point for whole values, "." as the point. Fifteen digits drop the binary
// residue of sums like 100 + 0.2 * 3.
inline std::string PlainDecimal(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    if (ec != std::errc())
        return {};
    const std::string_view sci(buf, static_cast<size_t>(end - buf));
    const bool negative = sci.front() == '-';
    const size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    int exponent = 0;
    std::string_view expText = sci.substr(epos + 1);
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // digits d1 d2 ... with the point after position exponent + 1.
    const int pointAt = exponent + 1;
    std::string out;
    if (pointAt <= 0) {
        out = "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
    } else if (static_cast<size_t>(pointAt) >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
    }
    return negative ? "-" + out : out;
}

// MHz to whole hertz: units of 10 Hz rounded half to even, then one "0".
inline std::string HertzText(double mhz)
{
    const double tens = std::nearbyint(mhz * 100000.0);
    if (!std::isfinite(tens) || std::fabs(tens) > 9.0e17)
        return {};
    return std::to_string(static_cast<long long>(tens)) + "0";
}

inline std::optional<int> ChannelNumber(const std::string& s)
{
    const auto v = ParseInteger(s);
    if (!v || *v < -32768 || *v > 32767)
        return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace detail

using namespace detail;

inline std::string ChannelFrequencies(const clsChanData& chanData, int16_t k, std::string_view quantity)
{
    const bool known = quantity == "BCHNumber" || quantity == "FreqSA" || quantity == "FreqSG" ||
                       quantity == "FreqSG20" || quantity == "FreqTS" || quantity == "FreqSGHz";
    if (!known || k < 1 || k > chanData.ChannelCount())
        return {};
    const int n = chanData.RangeCount();
    if (n < 1 || chanData.MinChan.size() <= static_cast<size_t>(n) ||
        chanData.MaxChan.size() <= static_cast<size_t>(n) || chanData.ChanSpacing.size() <= static_cast<size_t>(n)) {
        return {};
    }
    const auto ch = ChannelNumber(chanData.Channels[static_cast<size_t>(k)]);
    if (!ch)
        return {};

    int r = n;
    for (int i = 1; i <= n; ++i) {
        const auto lo = ChannelNumber(chanData.MinChan[static_cast<size_t>(i)]);
        const auto hi = ChannelNumber(chanData.MaxChan[static_cast<size_t>(i)]);
        if (lo && hi && *lo <= *ch && *ch <= *hi) {
            r = i;
            break;
        }
    }
    const size_t ri = static_cast<size_t>(r);
    const auto minChan = ChannelNumber(chanData.MinChan[ri]);
    const auto maxChan = ChannelNumber(chanData.MaxChan[ri]);
    if (!minChan || !maxChan)
        return {};

    if (quantity == "BCHNumber") {
        if (r == 2)
            return "124";
        return *ch > (*maxChan + *minChan) / 2.0 ? chanData.MinChan[ri] : chanData.MaxChan[ri];
    }

    const auto minFreq = ParseNumber(chanData.MinSGFreq[ri]);
    const auto spacing = ParseNumber(chanData.ChanSpacing[ri]);
    const auto offset = ParseNumber(chanData.OffsetFreq);
    if (!minFreq || !spacing || !offset)
        return {};
    const int d = *ch - *minChan;
    const double g = *minFreq + *spacing * d;
    const double a = *minFreq + *offset + *spacing * d;

    if (quantity == "FreqSG" || quantity == "FreqSG20")
        return PlainDecimal(g);
    if (quantity == "FreqSA")
        return PlainDecimal(a);
    if (quantity == "FreqTS")
        return HertzText(a);
    return HertzText(g);
}

// The general factor at `mhz` from the general file at `path`, read from disk, as clsInterpolateCF
// gave it; nullopt where it reported missing data (0 dB was then used) or the frequency is out of
// band.
inline std::optional<float> GeneralFactor(const std::string& path, float pFreq, int k)
{
    const std::string lowerBlock = std::to_string(k - 1);
    const std::string upperBlock = std::to_string(k);
    const auto lines = ReadLines(path);
    if (!lines)
        return std::nullopt;
    const std::vector<std::string>& l = *lines;
    size_t i = 0;
    while (i < l.size() && l[i] != "@Index=" + lowerBlock)
        ++i;
    std::optional<double> f1;
    std::optional<double> f2;
    if (i < l.size() && i + 3 < l.size() && KeyOf(l[i + 3]) == "CalFactor") {
        f1 = ParseLeadingNumber(ValueOf(l[i + 3]));
        if (i + 8 < l.size() && l[i + 5] == "@Index=" + upperBlock && KeyOf(l[i + 8]) == "CalFactor")
            f2 = ParseLeadingNumber(ValueOf(l[i + 8]));
    }
    if (!f1 || !f2)
        return std::nullopt;
    const int grid = k <= 3 ? 350 + 50 * k : k <= 8 ? 600 + 50 * k : 1250 + 50 * k;
    const float lowFreq = static_cast<float>(grid - 50);
    const float a = static_cast<float>(*f1);
    const float b = static_cast<float>(*f2);
    return a + (b - a) * (pFreq - lowFreq) / 50.0f;
}

// The block of a test file whose "@Index" value is `block`, read from disk: its Index, Offset and
// CalFactor values; nullopt when the file or block or its CalFactor line is missing.
struct Block
{
    std::string Index, Offset, CalFactor;
};
inline std::optional<Block> ReadBlock(const std::string& path, const std::string& block)
{
    const auto lines = ReadLines(path);
    if (!lines)
        return std::nullopt;
    for (size_t i = 0; i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        if (KeyOf(line) != "@Index" || ValueOf(line) != block)
            continue;
        if (i + 3 >= lines->size() || KeyOf((*lines)[i + 3]) != "CalFactor")
            return std::nullopt;
        return Block{ValueOf(line), ValueOf((*lines)[i + 1]), ValueOf((*lines)[i + 3])};
    }
    return std::nullopt;
}

// "+200" or "-100": a sign and at least one digit, nothing else.
inline std::optional<long long> SignedWhole(std::string_view s)
{
    if (s.size() < 2 || (s.front() != '+' && s.front() != '-'))
        return std::nullopt;
    for (char c : s.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return s.front() == '-' ? -v : v;
}

inline std::optional<std::string> FromChannelPlan(const clsChanData& chanData, int16_t k, std::string_view quantity)
{
    std::string v = ChannelFrequencies(chanData, k, quantity);
    if (v.empty())
        return std::nullopt;
    return v;
}

inline std::optional<std::string> TokenValue(const clsChanData& chanData, std::string_view token, int16_t k)
{
    const int n = chanData.ChannelCount();
    if (token == "b")
        return chanData.BandCode;
    if (token == "bch")
        return FromChannelPlan(chanData, k, "BCHNumber");
    if (token == "fsa")
        return FromChannelPlan(chanData, k, "FreqSA");
    if (token == "fsg")
        return FromChannelPlan(chanData, k, "FreqSG");
    if (token == "fsg20")
        return FromChannelPlan(chanData, k, "FreqSG20");
    if (token == "fsghz")
        return FromChannelPlan(chanData, k, "FreqSGHz");
    if (token == "fts")
        return FromChannelPlan(chanData, k, "FreqTS");
    if (token == "isa")
        return std::to_string(static_cast<long long>(k) + n);
    if (token == "isg")
        return std::to_string(k);
    if (token == "n") {
        if (k < 1 || k > n)
            return std::nullopt;
        return chanData.Channels[static_cast<size_t>(k)];
    }
    if (token == "notb")
        return chanData.BandCode == "dcs" || chanData.BandCode == "pcs" ? "pgsm" : "dcs";
    if (token.substr(0, 4) == "fts+" || token.substr(0, 4) == "fts-") {
        const auto m = SignedWhole(token.substr(3));
        const auto hz = FromChannelPlan(chanData, k, "FreqTS");
        if (!m || !hz)
            return std::nullopt;
        long long base = 0;
        std::from_chars(hz->data(), hz->data() + hz->size(), base);
        long long sum = 0;
        if (__builtin_add_overflow(base, *m, &sum))
            return std::nullopt;
        return std::to_string(sum);
    }
    return std::nullopt;
}

inline std::optional<std::string> ExpandBraceText(const clsChanData& chanData, std::string_view line, int16_t k,
                                                  std::string* expandedSoFar)
{
    std::string text(line);
    for (size_t p = text.find('{'); p != std::string::npos; p = text.find('{')) {
        const size_t q = text.find('}');
        const std::optional<std::string> value =
            q != std::string::npos && q > p ? TokenValue(chanData, std::string_view(text).substr(p + 1, q - p - 1), k)
                                            : std::nullopt;
        // The text is scanned again from its start: a value with a brace would expand without end.
        const bool usable = value.has_value() && value->find('{') == std::string::npos;
        if (!usable) {
            if (expandedSoFar)
                *expandedSoFar = text;
            return std::nullopt;
        }
        text.replace(p, q - p + 1, *value);
    }
    return text;
}

}  // namespace quillon::released
