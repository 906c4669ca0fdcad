#include "script/ChannelFrequencies.hpp"

#include "data/ChanData.hpp"

namespace quillon {

std::string ChannelFrequencies(const clsChanData&, int16_t, std::string_view)
{
    return {};
}

}  // namespace quillon
