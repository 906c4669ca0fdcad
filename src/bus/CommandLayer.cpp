#include "bus/CommandLayer.hpp"

#include <optional>
#include <string_view>

#include "bus/BusSession.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon {

namespace {

constexpr size_t kErrorBuffer = 128;
constexpr size_t kReplyBuffer = 512;
const std::string kCrLf = "\r\n";

// The error queue's reply as shown to the user or written to a report: without its closing line
// feed, so a report never gets a bare line break in the middle of a line.
// An instrument's error reply as it is shown in messages and the report: without its line feed, and
// with any control character it holds escaped, so that it can neither break a line of the report
// nor act on the operator's terminal.
std::string ErrorText(const std::string& reply)
{
    return EscapeControls((!reply.empty() && reply.back() == '\n') ? reply.substr(0, reply.size() - 1) : reply);
}

// The number an error-queue reply begins with ("-224,\"Illegal parameter value\"" gives -224,
// "+0,\"No error\"" 0); nullopt for a reply that is empty or does not begin with a whole number.
std::optional<long long> ErrorCode(const std::string& reply)
{
    const std::string text = ErrorText(reply);
    return ParseInteger(std::string_view(text).substr(0, text.find(',')));
}

// A VISA status text as a sentence of a message: most libraries end their texts with a full stop
// already, some (and the fall-back texts) do not.
std::string AsSentence(const std::string& text)
{
    return EndsWith(text, ".") ? text : text + ".";
}

}  // namespace

bool SendCommand(AppState& state, Platform& platform, const std::string& command, std::string* fault)
{
    if (fault)
        fault->clear();
    const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(state.CurrentInstrument)];
    bus::Exchange ex(state.Visa.get(), slot, state.Transcript, state.CurrentInstrument);
    const visa::ViStatus written = ex.Write(command);

    if (ToLowerAscii(command) == "*rst" && ex.Loaded()) {
        ex.Close();
        platform.Sleep(1000);
        return true;
    }
    if (written != visa::VI_SUCCESS) {
        const std::string description = ex.FailAndClose(written);
        if (fault)
            *fault = description;
        if (state.AllErrorMessages)
            platform.MessageBox("Encountered an error while setting the " + slot.Kind + ". The error is " +
                                    AsSentence(description) +
                                    " The test will be stopped. If the Test Set does not operate correctly "
                                    "after stopping, " +
                                    "cycle the power.",
                                "Notification", MsgButtons::Ok);
        return false;
    }

    std::string reply;
    ex.Query("syst:err?", reply, kErrorBuffer);
    ex.Write("*cls");
    ex.Close();

    bool result = true;
    if (reply.empty() || StartsWith(reply, "+0")) {
        result = true;
    } else if (StartsWith(reply, "+9")) {
        result = false;
    } else {
        if (state.AllErrorMessages)
            platform.MessageBox("Encountered a system error when making a reading with the instrument." + kCrLf +
                                    "The error is: " + ErrorText(reply),
                                "Notification", MsgButtons::Ok);
        result = true;
    }
    const std::string code = reply.substr(0, 4);
    if (code == "-113" || code == "-222")
        result = false;
    // Whatever error the instrument reports after a command, it did not take the command as sent:
    // any code but 0 (negative SCPI errors and positive device errors alike) refuses it. The
    // message switch above governs only the dialogs.
    if (const auto number = ErrorCode(reply); number && *number != 0)
        result = false;
    if (!result && fault)
        *fault = ErrorText(reply);
    return result;
}

std::string QueryInstrument(AppState& state, Platform& platform, const std::string& query,
                            const std::string& preCommand, int16_t checkErrors)
{
    state.LastQueryFault.clear();
    const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(state.CurrentInstrument)];
    bus::Exchange ex(state.Visa.get(), slot, state.Transcript, state.CurrentInstrument);
    if (!preCommand.empty())
        ex.Write(preCommand);

    // Sent twice on purpose: the first reply of some instruments after a setting is stale.
    std::string reply;
    ex.Query(query, reply, kReplyBuffer);
    reply.clear();
    visa::ViStatus status = ex.Query(query, reply, kReplyBuffer);

    if (status == visa::VI_SUCCESS) {
        // A reply cut short by the buffer has no closing line feed and keeps all it has.
        std::string result = (!reply.empty() && reply.back() == '\n') ? reply.substr(0, reply.size() - 1) : reply;
        bool failed = false;
        if (checkErrors == 1) {
            std::string errors;
            status = ex.Query("syst:err?", errors, kReplyBuffer);
            if (status != visa::VI_SUCCESS) {
                failed = true;
            } else {
                const auto comma = errors.find(',');
                if ((comma == std::string::npos || errors.substr(0, comma) != "+0") && state.AllErrorMessages)
                    state.ResultText +=
                        kCrLf +
                        WrapReportText("Encountered an error when making a reading with the " + slot.Kind +
                                       ". The error is: " + ErrorText(errors) + ". Test continuing.") +
                        kCrLf;
            }
        }
        if (!failed) {
            ex.Write("*cls");
            ex.Close();
            return result;
        }
    }

    const std::string description = ex.FailAndClose(status);
    // A time-out says itself in the report already (no reply); any other failure is named there.
    if (status != visa::VI_ERROR_TMO)
        state.LastQueryFault = EscapeControls(description);
    platform.MessageBox("Encountered an error while making a reading with the " + slot.Kind + ". The error is " +
                            AsSentence(description) +
                            " The test will be stopped. If the Test Set does not operate correctly after "
                            "stopping, " +
                            "cycle the power. See the Problems topic under Help.",
                        "Notification", MsgButtons::Ok);
    return {};
}

bool SelectTestApplication(AppState& state, Platform& platform, const std::string& path)
{
    (void)platform;
    const std::string query = "pl13:stat:misc:stat:sel:ta? \"" + path + "\"";
    const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(state.CurrentInstrument)];
    bus::Exchange ex(state.Visa.get(), slot, state.Transcript, state.CurrentInstrument);
    std::string reply;
    const visa::ViStatus status = ex.Query(query, reply, kReplyBuffer);
    const std::string text = (!reply.empty() && reply.back() == '\n') ? reply.substr(0, reply.size() - 1) : reply;
    if (status == visa::VI_SUCCESS && !text.empty()) {
        // An answer that is no 16-bit number is not an acceptance.
        const auto number = ParseInteger(text);
        ex.Write("*cls");
        ex.Close();
        return number.has_value() && *number == 0;
    }
    ex.FailAndClose(status);
    return false;
}

}  // namespace quillon
