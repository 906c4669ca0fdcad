#pragma once
// Frequencies of one channel of the loaded test, from the band's channel plan.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class clsChanData;

// The quantities of a channel that scripts ask for.
enum class ChannelQuantity : uint8_t { BCHNumber, FreqSA, FreqSG, FreqTS, FreqSGHz };

// "BCHNumber", "FreqSA", "FreqSG", "FreqSG20" (the same as "FreqSG"), "FreqTS", "FreqSGHz".
std::optional<ChannelQuantity> ChannelQuantityNamed(std::string_view name);

// The band plan and channels of a test read into numbers once, and each channel's quantities
// computed once, when first asked for. Reads the channel texts of the clsChanData it was made
// from, which must stay unchanged while the table is used.
class ChannelTable
{
public:
    explicit ChannelTable(const clsChanData& chanData);

    // The quantity of channel index k (slot k of Channels) as ChannelFrequencies gives it; an
    // empty text for a channel or plan that is not a number.
    const std::string& Value(int16_t k, ChannelQuantity quantity);
    int ChannelCount() const { return static_cast<int>(channels_.size()) - 1; }

    // The band plan in numbers.
    struct Range
    {
        std::optional<int> minChan, maxChan;
        std::string minText, maxText;
        std::optional<double> minFreq, spacing;
    };
    struct Plan
    {
        bool usable = false;
        std::vector<Range> ranges;  // slots 1..N; slot 0 unused
        std::optional<double> offset;
    };
    static Plan ReadPlan(const clsChanData& chanData);
    // The quantity of a channel numbered `channel` (nullopt: the channel is not a number).
    static std::string Compute(const Plan& plan, std::optional<int> channel, ChannelQuantity quantity);

private:
    struct Channel
    {
        std::string_view text;
        bool read = false;
        std::optional<int> number;
        std::array<std::optional<std::string>, 5> values;  // by ChannelQuantity
    };

    Plan plan_;
    std::vector<Channel> channels_;  // slots 1..n; slot 0 unused
};

// For channel index k (slot k of chanData.Channels) and a quantity: "FreqSG" and "FreqSG20" (the
// generator frequency in MHz), "FreqSA" (the other link direction, MHz), "FreqTS" and "FreqSGHz"
// (those in Hz, multiples of 10), "BCHNumber" (the broadcast channel). Numbers use "." whatever the
// locale. Any other quantity, or a channel or plan that is not a number, gives an empty text.
// Reads the plan for this one value; a caller asking for many values keeps a ChannelTable.
std::string ChannelFrequencies(const clsChanData& chanData, int16_t k, std::string_view quantity);

}  // namespace quillon
