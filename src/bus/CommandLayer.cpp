#include "bus/CommandLayer.hpp"

namespace quillon {

bool SendCommand(AppState&, Platform&, const std::string&)
{
    return false;
}

std::string QueryInstrument(AppState&, Platform&, const std::string&, const std::string&, int16_t)
{
    return "";
}

bool SelectTestApplication(AppState&, Platform&, const std::string&)
{
    return false;
}

}  // namespace quillon
