// Identification: the replies of the Test Set, analyzer and generator that decide which test
// application runs and which instruments count, through IdentifyTestSet with the fake VISA library.
// Input: set-up lines ("TS=<model>", "SA=<model>", "SG=<model>", "REV=<text>", "SERVICE=1"),
// a line "%%", the bus script (see FakeVisa.hpp).
#include <cstdint>
#include <string>

#include "FakeVisa.hpp"
#include "FuzzSupport.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Identify.hpp"
#include "common/Text.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

class Selector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return quillon::getRevision(revision); }
    [[noreturn]] void ShutDown() override { throw fuzz::Ended(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzz::Parts(data, size, 2);
    AppState state;
    state.Visa = fuzz::FakeVisa();
    const char* roles[] = {"SA", "SG", "TS"};
    const char* kinds[] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
    for (const auto& line : SplitLines(parts[0])) {
        const std::string key = KeyOf(line);
        for (int r = 0; r < 3; ++r) {
            if (key == roles[r]) {
                InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(r)];
                slot.Present = true;
                slot.Model = ValueOf(line);
                slot.Kind = kinds[r];
                slot.Resource = "GPIB0::" + std::to_string(10 + r) + "::INSTR";
                slot.SerialNumber = "US12345678";
            }
        }
        if (key == "REV")
            state.RevisionText = ValueOf(line);
        if (key == "SERVICE")
            state.ServiceAppMode = 1;
    }
    FakeVisaScript(parts[1].data(), parts[1].size());
    fuzz::FuzzPlatform platform;
    Selector selector;
    try {
        IdentifyTestSet(state, platform, selector);
    } catch (const fuzz::Ended&) {
    }
    if (FakeVisaOpenObjects() != 0)
        fuzz::Broken("identification left a VISA session open");
    return 0;
}
