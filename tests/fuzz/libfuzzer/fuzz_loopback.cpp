// The loopback check: the calibration test-point reply and the hardware-interface reply turned into
// one level difference, alone and through the Test Set with the fake VISA library.
// Input: the test application's model, "%%", the test-point reply, "%%", the hardware reply, "%%",
// the bus script for the check through the Test Set (see FakeVisa.hpp).
#include <cmath>
#include <cstdint>
#include <string>

#include "FakeVisa.hpp"
#include "FuzzSupport.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "script/Loopback.hpp"
#include "state/AppState.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzz::Parts(data, size, 4);
    const std::string& model = parts[0];
    std::string why;
    const auto d = LoopbackDifference(model, parts[1], parts[2], &why);
    if (d && !std::isfinite(*d))
        fuzz::Broken("a loopback difference that is not finite");
    if (!d && why.empty())
        fuzz::Broken("no loopback difference, and no reason given");

    AppState state;
    state.Visa = fuzz::FakeVisa();
    InstrumentSlot& ts = state.InstrumentTable[kTestSet];
    ts.Present = size % 5 != 0;
    ts.Model = model;
    ts.Kind = "Test Set";
    ts.Resource = "GPIB0::14::INSTR";
    FakeVisaScript(parts[3].data(), parts[3].size());
    fuzz::FuzzPlatform platform;
    try {
        const std::string reply = CheckLoopbackIntegrity(state, platform, parts[1]);
        if (!reply.empty() && (!StartsWith(reply, "0,") || !ParseNumber(reply.substr(2))))
            fuzz::Broken("the loopback reply \"" + reply + "\" is not \"0,\" and a number");
    } catch (const fuzz::Ended&) {
    }
    if (FakeVisaOpenObjects() != 0)
        fuzz::Broken("the loopback check left a VISA session open");
    return 0;
}
