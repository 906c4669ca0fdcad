#include "script/BraceExpansion.hpp"

#include <charconv>

#include "bus/ShutDown.hpp"
#include "data/ChanData.hpp"
#include "script/ChannelFrequencies.hpp"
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
    auto [ptr, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return s.front() == '-' ? -v : v;
}

std::optional<std::string> FromChannelPlan(const clsChanData& chanData, int16_t k, std::string_view quantity)
{
    std::string v = ChannelFrequencies(chanData, k, quantity);
    if (v.empty())
        return std::nullopt;
    return v;
}

std::optional<std::string> TokenValue(const clsChanData& chanData, std::string_view token, int16_t k)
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

}  // namespace

std::optional<std::string> ExpandBraceText(const clsChanData& chanData, std::string_view line, int16_t k,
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

void ExpandBraces(AppState& state, Platform& platform, std::string_view line, int16_t k)
{
    std::string soFar;
    auto text = ExpandBraceText(state.ChanData, line, k, &soFar);
    if (!text) {
        platform.MessageBox("Expression in braces incorrect or right brace not found. Line is: \r\n" + soFar,
                            "Developer Notification", MsgButtons::Ok, MsgIcon::Critical);
        ShutDown(state, platform);
    }
    state.PreparedScript.push_back(std::move(*text));
}

}  // namespace quillon
