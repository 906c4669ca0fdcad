#pragma once
// Frequencies of one channel of the loaded test, from the band's channel plan.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

class clsChanData;

// For channel index k (slot k of chanData.Channels) and a quantity: "FreqSG" and "FreqSG20" (the
// generator frequency in MHz), "FreqSA" (the other link direction, MHz), "FreqTS" and "FreqSGHz"
// (those in Hz, multiples of 10), "BCHNumber" (the broadcast channel). Numbers use "." whatever the
// locale. Any other quantity, or a channel or plan that is not a number, gives an empty text.
std::string ChannelFrequencies(const clsChanData& chanData, int16_t k, std::string_view quantity);

}  // namespace quillon
