#include "bus/ShutDown.hpp"

#include <cstdlib>

#include "bus/CommandLayer.hpp"

namespace quillon {

void ShutDown(AppState& state, Platform& platform)
{
    InstrumentSlot& testSet = state.InstrumentTable[kTestSet];
    if (testSet.Present) {
        state.CurrentInstrument = kTestSet;
        testSet.TimeoutMs = 2000;
        // Identification chose the Test Set's own application for its next start; restarting now
        // brings it back there. The result does not matter any more.
        if (testSet.Model.find("R470") != std::string::npos && state.ServiceAppMode != 0 &&
            state.ActiveTaPath.find("QLN") == std::string::npos) {
            SendCommand(state, platform, "pl13:inst:reboot");
        }
    }
    state.ChanData = clsChanData{};
    platform.EndProcess(0);
    // EndProcess does not return; the compiler cannot see that through the virtual call.
    std::abort();
}

}  // namespace quillon
