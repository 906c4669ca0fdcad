// Discovery: the list of known instruments (InstrInfo.txt) and the *IDN? replies of whatever answers
// on the bus, through FindInstruments with the fake VISA library.
// Input: InstrInfo.txt, a line "%%", the bus script (see FakeVisa.hpp), "%%", input box answers.
#include <cstdint>
#include <string>
#include <string_view>

#include "FakeVisa.hpp"
#include "FuzzSupport.hpp"
#include "bus/Discovery.hpp"
#include "common/Text.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

// A serial number becomes part of the names of saved reports and is a field of the pass/fail log:
// it holds no control character and none of / \\ : * ? " < > | ^, and neither begins nor ends with
// a dot or a blank.
bool SafeInFileName(const std::string& serial)
{
    if (serial.empty() || serial.front() == '.' || serial.front() == ' ' || serial.back() == '.' ||
        serial.back() == ' ')
        return false;
    for (const char c : serial) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || std::string_view("/\\:*?\"<>|^").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const auto parts = fuzz::Parts(data, size, 3);
    appDir.Write("InstrInfo.txt", parts[0]);
    FakeVisaScript(parts[1].data(), parts[1].size());

    AppState state;
    state.AppDir = appDir.Path();
    state.Visa = fuzz::FakeVisa();
    fuzz::FuzzPlatform platform;
    for (const auto& line : SplitLines(parts[2]))
        platform.inputs.push_back(line);
    bool ended = false;
    try {
        CheckVisaLibrary(state, platform);
        FindInstruments(state, platform);
    } catch (const fuzz::Ended&) {
        ended = true;
    }
    if (FakeVisaOpenObjects() != 0)
        fuzz::Broken("discovery left a VISA session or find list open");
    for (const auto& slot : state.InstrumentTable) {
        if (!ended && slot.Present && slot.SerialNumber.size() != 10)
            fuzz::Broken("an instrument was taken with the serial number \"" + slot.SerialNumber + "\"");
        if (!ended && slot.Present && !SafeInFileName(slot.SerialNumber))
            fuzz::Broken("an instrument was taken with a serial number unfit for a file name: \"" + slot.SerialNumber +
                         "\"");
    }
    // The file-name rule itself, as the run window and the command line ask it.
    for (const auto& typed : platform.inputs) {
        const std::string serial = typed.substr(0, 10);
        if (SerialNumberUsableInFileName(serial) != SafeInFileName(serial))
            fuzz::Broken("the serial-number rule misjudges \"" + serial + "\"");
    }
    if (state.GpibDeviceCount > state.GpibDeviceList.size())
        fuzz::Broken("more devices counted than listed");
    return 0;
}
