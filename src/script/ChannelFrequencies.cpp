#include "script/ChannelFrequencies.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/Numbers.hpp"
#include "data/ChanData.hpp"

namespace quillon {

namespace {

// The shortest plain decimal form of `value` with at most 15 significant digits: no exponent, no
// trailing zeros, no point for whole values, "." as the point. Fifteen digits drop the binary
// residue of sums like 100 + 0.2 * 3.
std::string PlainDecimal(double value)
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
std::string HertzText(double mhz)
{
    const double tens = std::nearbyint(mhz * 100000.0);
    if (!std::isfinite(tens) || std::fabs(tens) > 9.0e17)
        return {};
    return std::to_string(static_cast<long long>(tens)) + "0";
}

std::optional<int> ChannelNumber(const std::string& s)
{
    const auto v = ParseInteger(s);
    if (!v || *v < -32768 || *v > 32767)
        return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace

std::string ChannelFrequencies(const clsChanData& chanData, int16_t k, std::string_view quantity)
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

}  // namespace quillon
