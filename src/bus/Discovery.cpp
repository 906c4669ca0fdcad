#include "bus/Discovery.hpp"

namespace quillon {

void CheckVisaLibrary(AppState& state, Platform&)
{
    state.NoBusFlag = true;
}

void FindInstruments(AppState&, Platform&) {}

}  // namespace quillon
