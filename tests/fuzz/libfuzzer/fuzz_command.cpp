// The command layer: settings, readings and the selection of a test application, with the replies
// and VISA statuses the instrument gives, through the fake VISA library.
// Input: one operation a line ("S <command>", "Q <query>", "P <pre-command>|<query>",
// "E <query>" (reading without the error check), "A <path>", "ALL" (every error message on)),
// a line "%%", the bus script (see FakeVisa.hpp).
#include <cstdint>
#include <string>

#include "FakeVisa.hpp"
#include "FuzzSupport.hpp"
#include "bus/CommandLayer.hpp"
#include "common/Text.hpp"
#include "state/AppState.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzz::Parts(data, size, 2);
    AppState state;
    state.Visa = fuzz::FakeVisa();
    state.CurrentInstrument = kTestSet;
    InstrumentSlot& slot = state.InstrumentTable[kTestSet];
    slot.Present = true;
    slot.Model = "R470";
    slot.Kind = "Test Set";
    slot.Resource = "GPIB0::14::INSTR";
    slot.TimeoutMs = 2000;
    FakeVisaScript(parts[1].data(), parts[1].size());
    fuzz::FuzzPlatform platform;
    try {
        for (const auto& line : SplitLines(parts[0])) {
            const std::string op = line.substr(0, 2);
            const std::string arg = line.size() > 2 ? line.substr(2) : std::string();
            if (line == "ALL") {
                state.AllErrorMessages = true;
            } else if (op == "S ") {
                SendCommand(state, platform, arg);
            } else if (op == "Q " || op == "E ") {
                const std::string reply = QueryInstrument(state, platform, arg, "", op == "Q " ? 1 : 0);
                if (reply.size() > 512)
                    fuzz::Broken("a reply longer than the read buffer");
            } else if (op == "P ") {
                const auto bar = arg.find('|');
                QueryInstrument(state, platform, arg.substr(bar == std::string::npos ? arg.size() : bar + 1),
                                arg.substr(0, bar), 1);
            } else if (op == "A ") {
                SelectTestApplication(state, platform, arg);
            }
            if (FakeVisaOpenObjects() != 0)
                fuzz::Broken("the command layer left a VISA session open after \"" + line + "\"");
        }
    } catch (const fuzz::Ended&) {
    }
    return 0;
}
