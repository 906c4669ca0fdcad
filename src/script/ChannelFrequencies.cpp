/*
 * Turns a channel number and a band plan into the texts scripts use: a frequency in MHz or hertz,
 * or a broadcast channel. ReadPlan parses the plan into ranges, Compute finds the range for the
 * channel and works out one quantity, and PlainDecimal or HertzText writes the frequencies.
 * ChannelTable keeps the parsed plan and fills in a channel's values on first request, while
 * ChannelFrequencies runs the same two steps for a single value, so both routes agree. Text that
 * does not parse travels as nullopt and ends as an empty result.
 */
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
    // Fourteen decimals in scientific form make 15 significant digits: 100.6 arrives as
    // 1.00600000000000e+02, and the digits and the exponent are then taken apart.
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
    // from_chars does not accept a leading plus sign, so "+02" has to become "02" first.
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // digits d1 d2 ... with the point after position exponent + 1.
    const int pointAt = exponent + 1;
    std::string out;
    // Digits 1006 with exponent 2 give 100.6, digit 5 with exponent -2 gives 0.05, and digit 2
    // with exponent 3 is padded to 2000.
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
    // For example, 869.2 MHz becomes 86920000 units, and the appended zero makes 869200000 Hz.
    const double tens = std::nearbyint(mhz * 100000.0);
    // The bound keeps the cast to long long defined, and the value with its extra zero still fits
    // 64 bits.
    if (!std::isfinite(tens) || std::fabs(tens) > 9.0e17)
        return {};
    return std::to_string(static_cast<long long>(tens)) + "0";
}

// Holding channel numbers to the signed 16-bit range means that the sums and differences in
// Compute cannot overflow an int.
std::optional<int> ChannelNumber(std::string_view s)
{
    const auto v = ParseInteger(s);
    if (!v || *v < -32768 || *v > 32767)
        return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace

std::optional<ChannelQuantity> ChannelQuantityNamed(std::string_view name)
{
    if (name == "BCHNumber")
        return ChannelQuantity::BCHNumber;
    if (name == "FreqSA")
        return ChannelQuantity::FreqSA;
    if (name == "FreqSG" || name == "FreqSG20")
        return ChannelQuantity::FreqSG;
    if (name == "FreqTS")
        return ChannelQuantity::FreqTS;
    if (name == "FreqSGHz")
        return ChannelQuantity::FreqSGHz;
    return std::nullopt;
}

ChannelTable::Plan ChannelTable::ReadPlan(const clsChanData& chanData)
{
    Plan plan;
    const int n = chanData.RangeCount();
    // The lists are counted from 1, so a list needs more than n elements to have a slot n.
    plan.usable = n >= 1 && chanData.MinChan.size() > static_cast<size_t>(n) &&
                  chanData.MaxChan.size() > static_cast<size_t>(n) &&
                  chanData.ChanSpacing.size() > static_cast<size_t>(n);
    if (!plan.usable)
        return plan;
    plan.ranges.resize(static_cast<size_t>(n) + 1);
    for (size_t r = 1; r <= static_cast<size_t>(n); ++r) {
        Range& range = plan.ranges[r];
        range.minText = chanData.MinChan[r];
        range.maxText = chanData.MaxChan[r];
        range.minChan = ChannelNumber(range.minText);
        range.maxChan = ChannelNumber(range.maxText);
        range.minFreq = ParseNumber(chanData.MinSGFreq[r]);
        range.spacing = ParseNumber(chanData.ChanSpacing[r]);
    }
    plan.offset = ParseNumber(chanData.OffsetFreq);
    return plan;
}

ChannelTable::ChannelTable(const clsChanData& chanData) : plan_(ReadPlan(chanData))
{
    channels_.resize(chanData.Channels.size());
    for (size_t k = 1; k < chanData.Channels.size(); ++k)
        channels_[k].text = chanData.Channels[k];
}

const std::string& ChannelTable::Value(int16_t k, ChannelQuantity quantity)
{
    static const std::string kNone;
    if (k < 1 || k > ChannelCount())
        return kNone;
    Channel& channel = channels_[static_cast<size_t>(k)];
    // The flag tells a text not yet parsed from one that was parsed and is no number, so a bad
    // text is not parsed again.
    if (!channel.read) {
        channel.number = ChannelNumber(channel.text);
        channel.read = true;
    }
    std::optional<std::string>& value = channel.values[static_cast<size_t>(quantity)];
    // An empty result is stored as well, so a quantity that cannot be computed is also tried just
    // once.
    if (!value)
        value = Compute(plan_, channel.number, quantity);
    return *value;
}

std::string ChannelTable::Compute(const Plan& plan, std::optional<int> ch, ChannelQuantity quantity)
{
    if (!plan.usable || !ch)
        return {};
    const size_t n = plan.ranges.size() - 1;
    // A channel outside all ranges is worked out from the last range. Where ranges overlap, the
    // first match wins.
    size_t r = n;
    for (size_t i = 1; i <= n; ++i) {
        const Range& range = plan.ranges[i];
        if (range.minChan && range.maxChan && *range.minChan <= *ch && *ch <= *range.maxChan) {
            r = i;
            break;
        }
    }
    const Range& range = plan.ranges[r];
    if (!range.minChan || !range.maxChan)
        return {};

    if (quantity == ChannelQuantity::BCHNumber) {
        if (r == 2)
            return "124";
        // The channel gets the limit at the far end of its range. With limits 1 and 100 the
        // midpoint is 50.5, so channel 60 gives "1" and channel 50 gives "100". Dividing by 2.0
        // keeps the half.
        return *ch > (*range.maxChan + *range.minChan) / 2.0 ? range.minText : range.maxText;
    }

    if (!range.minFreq || !range.spacing || !plan.offset)
        return {};
    const int d = *ch - *range.minChan;
    // With a lowest frequency of 870, a spacing of 0.2 and an offset of -45, the channel three
    // above the minimum gets g = 870.6 and a = 825.6.
    const double g = *range.minFreq + *range.spacing * d;
    const double a = *range.minFreq + *plan.offset + *range.spacing * d;
    switch (quantity) {
        case ChannelQuantity::FreqSG:
            return PlainDecimal(g);
        case ChannelQuantity::FreqSA:
            return PlainDecimal(a);
        case ChannelQuantity::FreqTS:
            return HertzText(a);
        // Only FreqSGHz reaches this case, because BCHNumber has returned above.
        default:
            return HertzText(g);
    }
}

std::string ChannelFrequencies(const clsChanData& chanData, int16_t k, std::string_view quantity)
{
    const auto q = ChannelQuantityNamed(quantity);
    if (!q || k < 1 || k > chanData.ChannelCount())
        return {};
    return ChannelTable::Compute(ChannelTable::ReadPlan(chanData),
                                 ChannelNumber(chanData.Channels[static_cast<size_t>(k)]), *q);
}

}  // namespace quillon
