// quillon scan: the bus search and the Test Set's identification of start-up, printed.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "cli/Commands.hpp"
#include "cli/Session.hpp"
#include "cli/TextOption.hpp"
#include "common/Text.hpp"

namespace quillon::cli {

namespace {

// CLI11 writes the command line into these fields. With neither --yes nor --no given both flags
// stay false, and the platform's yesNo is then left unset.
struct ScanOptions
{
    bool json = false;
    bool yes = false;
    bool no = false;
    std::string serial;
};

// Gives the slot's key in the JSON. The pointer is null for a number outside the three roles, so a
// caller that may hold -1 tests for it first, as Json does.
const char* SlotName(int role)
{
    switch (role) {
        case kSpectrumAnalyzer:
            return "spectrum_analyzer";
        case kSignalGenerator:
            return "signal_generator";
        case kTestSet:
            return "test_set";
        default:
            return nullptr;
    }
}

std::string Field(const std::string& idn, size_t n)
{
    // The fields are maker, model, serial and revision, at n = 0 to 3. For "MAKER,M1, 42 ,1.0" and
    // n = 2 the result is "42"; a reply with too few fields gives an empty string instead of a
    // read past the end.
    const std::vector<std::string> fields = SplitAt(idn, ',');
    return n < fields.size() ? TrimSpaces(fields[n]) : std::string();
}

// Joins the bus list to the instrument table by resource name. The result is the first role whose
// slot matches, or -1 for a device that fills none.
int SlotOf(const AppState& state, const GpibDevice& device)
{
    for (int role = 0; role < 3; ++role) {
        const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
        // A slot with an empty resource is passed over; otherwise it would match a device whose
        // resource is empty too.
        if (!slot.Resource.empty() && slot.Resource == device.Resource)
            return role;
    }
    return -1;
}

// The state's texts are Windows-1252, and dump() throws on a string that is not UTF-8, so they are
// converted before they go in. The library sorts object keys, so the order written here is not the
// printed one.
nlohmann::json Json(const Session& s)
{
    using nlohmann::json;
    const AppState& state = s.state;
    json devices = json::array();
    // The list's size bounds the loop as well as the count, so a count larger than the list cannot
    // index past its end.
    for (size_t i = 0; i < state.GpibDeviceCount && i < state.GpibDeviceList.size(); ++i) {
        const GpibDevice& d = state.GpibDeviceList[i];
        const int role = SlotOf(state, d);
        const std::string& idn = d.Identification;
        // A device in a slot shows the slot's serial number, which can differ from its
        // identification when --serial supplied it; other devices show the third field. The slot
        // is null when the role is -1.
        devices.push_back(
            {{"resource", Cp1252ToUtf8(d.Resource)},
             {"address", d.Address},
             {"interface", d.InterfacePort},
             {"identification", Cp1252ToUtf8(idn)},
             {"maker", Cp1252ToUtf8(Field(idn, 0))},
             {"model", Cp1252ToUtf8(Field(idn, 1))},
             {"serial",
              Cp1252ToUtf8(role >= 0 ? state.InstrumentTable[static_cast<size_t>(role)].SerialNumber : Field(idn, 2))},
             {"revision", Cp1252ToUtf8(Field(idn, 3))},
             {"recognised", d.Used},
             {"slot", role >= 0 ? json(SlotName(role)) : json(nullptr)}});
    }
    json slots = json::object();
    for (int role = 0; role < 3; ++role) {
        const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
        // A slot is listed even when its instrument is missing, so the three keys are there for a
        // script to read.
        slots[SlotName(role)] = {{"present", slot.Present},
                                 {"resource", Cp1252ToUtf8(slot.Resource)},
                                 {"model", Cp1252ToUtf8(slot.Model)},
                                 {"kind", Cp1252ToUtf8(slot.Kind)},
                                 {"serial", Cp1252ToUtf8(slot.SerialNumber)}};
    }
    // A run is offered when identification left it enabled and the bus is usable; NoBusFlag alone
    // turns both to false.
    return {{"visa_library", Cp1252ToUtf8(state.VisaLibraryInfo.Path)},
            {"simulated_bench", OnSimulatedBench(state)},
            {"devices", devices},
            {"instruments", slots},
            {"test_set_name", Cp1252ToUtf8(state.RunContext.TestSetName)},
            {"caption", Cp1252ToUtf8(s.Caption)},
            {"run_single_offered", s.RunSingleOffered && !state.NoBusFlag},
            {"run_sequence_offered", s.RunSequenceOffered && !state.NoBusFlag}};
}

// The text is built in Windows-1252 and converted once at the end, where ForTerminal also escapes
// control characters that came in an identification.
std::string Text(const Session& s)
{
    const AppState& state = s.state;
    std::string out;
    if (OnSimulatedBench(state))
        out += kSimulatedBenchNote + "\n";
    for (size_t i = 0; i < state.GpibDeviceCount && i < state.GpibDeviceList.size(); ++i) {
        const GpibDevice& d = state.GpibDeviceList[i];
        const int role = SlotOf(state, d);
        const std::string& idn = d.Identification;
        out += d.Resource + "  address " + std::to_string(d.Address) + "  ";
        if (idn.empty()) {
            out += "(no identification)";
        } else {
            const std::string serial =
                role >= 0 ? state.InstrumentTable[static_cast<size_t>(role)].SerialNumber : Field(idn, 2);
            out += "model " + Field(idn, 1) + "  serial " + serial + "  revision " + Field(idn, 3);
        }
        out += "  ";
        out += role >= 0 ? std::string("fills ") + state.InstrumentTable[static_cast<size_t>(role)].Kind
                         : std::string(d.Used ? "recognised, not used" : "not recognised");
        if (role >= 0 && !state.InstrumentTable[static_cast<size_t>(role)].Present)
            out += " (not usable)";
        out += "\n";
    }
    if (state.GpibDeviceCount == 0)
        out += "No device answered on the bus.\n";
    out += "Test Set: " + (state.RunContext.TestSetName.empty() ? std::string("none") : state.RunContext.TestSetName) +
           "\n";
    out += s.Caption + "\n";
    return ForTerminal(out);
}

}  // namespace

CommandRun SetUpScan(CLI::App& command, const CommandContext& context)
{
    // CLI11 fills the options after this function has returned, so the returned lambda shares
    // their ownership. The context is held by reference and must outlive the run.
    auto options = std::make_shared<ScanOptions>();
    command.add_flag("--json", options->json, "Print the result as JSON");
    command
        .add_option("--serial", options->serial,
                    "The serial number to use for an instrument whose identification gives none")
        ->transform(TextOption(true));
    auto* yes = command.add_flag("--yes", options->yes, "Answer Yes to every question of the identification");
    auto* no = command.add_flag("--no", options->no, "Answer No to every question of the identification");
    yes->excludes(no);
    return [options, &context]() -> int {
        Session session(context);
        // yesNo is set only when a flag was given. The two exclude each other, so options->yes
        // being false here means --no.
        if (options->yes || options->no)
            session.platform.yesNo = options->yes;
        session.platform.serial = options->serial;
        try {
            // Prepare comes first because OpenStore uses the AppDir it chose and whether it got
            // the lock.
            session.Prepare();
            // What waits in the outbox is sent (and left records finished) as at every start.
            session.OpenStore();
            session.CheckLibrary();
            try {
                session.ScanAndIdentify();
            } catch (const CommandEnded& ended) {
                // The identification ended the program (a question answered No): what was found stays.
                if (ended.code != 0 || !ended.message.empty())
                    throw;
                // ScanAndIdentify was left before its own UpdateCaption, so the caption is built
                // here.
                session.UpdateCaption();
            }
        } catch (const CommandEnded& ended) {
            if (!ended.message.empty())
                session.platform.Say(ended.message);
            return ended.code;
        }
        const std::string printed = options->json ? Json(session).dump(2) + "\n" : Text(session);
        std::fputs(printed.c_str(), context.terminal.out);
        std::fflush(context.terminal.out);
        // This goes to standard error after the result, so JSON on standard output stays
        // parseable.
        session.TellQueued();
        return kExitPassed;
    };
}

}  // namespace quillon::cli
