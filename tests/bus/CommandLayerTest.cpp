// The command layer: what goes out on the bus, how failures and the error queue are judged, and
// which of them the user sees.
#include <gtest/gtest.h>

#include "BusFixture.hpp"
#include "CaseName.hpp"
#include "bus/CommandLayer.hpp"

namespace quillon::testing {
namespace {

// A generator at 19 whose error-queue reply the case chooses; the unknown device at 7 is just
// there to receive what the bench knows nothing about.
std::string GeneratorBench(const std::string& errorReply, const std::string& faults = "[]")
{
    std::string yaml =
        "devices:\n"
        "  - address: 19\n"
        "    type: signal_generator\n"
        "    idn: \"Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\"\n"
        "    max_mhz: 3000\n"
        "    faults: " +
        faults + "\n";
    // An empty reply leaves the key out, so the simulated generator answers "syst:err?" from its
    // own queue. The reply goes between single quotes because instrument replies such as
    // -113,"Undefined header" contain double quotes; a single quote inside the reply would end the
    // YAML string early.
    if (!errorReply.empty())
        yaml += "    replies: {\"syst:err?\": '" + errorReply + "'}\n";
    return yaml;
}

// Tests compare this only as the start of a message, since the status text that follows depends on
// how the exchange failed.
const std::string kSetError = "Encountered an error while setting the Signal Generator. The error is ";
const std::string kSystemError =
    "Encountered a system error when making a reading with the instrument.\r\nThe error is: ";

struct SendCase
{
    // Becomes part of the generated test name, so it must be unique in the table and use only
    // characters that GoogleTest accepts there.
    const char* name;
    const char* errorReply;  // fixed reply to "syst:err?" ("" for the device's own queue)
    const char* faults;
    const char* command;
    // Expected return value, the same with AllErrorMessages on or off: the switch must not change
    // whether a command counts as accepted.
    bool result;
    const char* messageWhenAll;  // start of the message shown with AllErrorMessages set, "" for none
    int address = 19;            // 29 has no device: opening fails and so does the write
};
QUILLON_PRINT_CASE_AS(SendCase, c.name)

class SendCommandTable : public BusTest, public ::testing::WithParamInterface<std::tuple<SendCase, bool>>
{
};

// Runs one exchange and checks the return value and the dialog separately, because a command can
// be refused silently or accepted with a message.
TEST_P(SendCommandTable, JudgesTheExchange)
{
    const auto& [c, all] = GetParam();
    UseBenchText(GeneratorBench(c.errorReply, c.faults));
    // Place also makes this slot the current instrument, which is how SendCommand finds its
    // target; it takes no role argument.
    Place(kSignalGenerator, c.address, "Signal Generator");
    state.AllErrorMessages = all;
    // A message is due only when the switch is on and the case names one. With the switch off,
    // even a refused command must leave the message list empty.
    const bool expectMessage = all && *c.messageWhenAll != '\0';
    if (expectMessage)
        platform.ExpectMessage(MsgAnswer::Ok, c.messageWhenAll);

    EXPECT_EQ(SendCommand(state, platform, c.command), c.result);
    platform.VerifyAllUsed();
    if (expectMessage) {
        // ASSERT rather than EXPECT, so that messages[0] is not read from an empty list.
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0].title, "Notification");
    } else {
        EXPECT_TRUE(platform.messages.empty());
    }
}

// Return value and dialog follow different rules. "+5" is refused with a message, while "+05" and
// "+9" are refused without one; "0" without its plus sign and a reply with no code at all are
// accepted but still shown. A missing reply to the error query counts as accepted and is not
// shown.
const SendCase kSendCases[] = {
    {"Accepted", "", "[]", "freq 1000 mhz", true, ""},
    {"NoErrorReply", "+0,\"No error\"", "[]", "freq 1000 mhz", true, ""},
    {"UndefinedHeader", "", "[]", "bogus:header 1", false, "Encountered a system error"},
    {"DataOutOfRange", "", "[]", "freq 9000 mhz", false, "Encountered a system error"},
    {"FixedMinus113", "-113,\"Undefined header\"", "[]", "freq 1 mhz", false, "Encountered a system error"},
    {"PlusNineIsSilent", "+9,\"Device specific\"", "[]", "freq 1 mhz", false, ""},
    // Every error code but 0 refuses the command; the message switch governs only the dialog.
    {"IllegalParameterValue", "-224,\"Illegal parameter value\"", "[]", "freq 1 mhz", false,
     "Encountered a system error"},
    {"SettingsConflict", "-221,\"Settings conflict\"", "[]", "freq 1 mhz", false, "Encountered a system error"},
    {"CommandError", "-100,\"Command error\"", "[]", "freq 1 mhz", false, "Encountered a system error"},
    {"PositiveDeviceError", "+5,\"Device specific\"", "[]", "freq 1 mhz", false, "Encountered a system error"},
    {"PlusZeroWithDigitsAfterIsNoZero", "+05,\"Device specific\"", "[]", "freq 1 mhz", false, ""},
    {"ZeroWithoutPlusIsShownButTaken", "0,\"No error\"", "[]", "freq 1 mhz", true, "Encountered a system error"},
    {"ReplyWithoutACodeIsShownButTaken", "garbled", "[]", "freq 1 mhz", true, "Encountered a system error"},
    {"NoReplyToErrorQuery", "", "[{kind: no_reply, command: \"syst:err?\"}]", "freq 1 mhz", true, ""},
    {"WriteFails", "", "[]", "freq 1 mhz", false, "Encountered an error while setting the", 29},
};

// Combine crosses the table with both states of AllErrorMessages, so 15 cases give 30 tests.
INSTANTIATE_TEST_SUITE_P(Cases, SendCommandTable,
                         ::testing::Combine(::testing::ValuesIn(kSendCases), ::testing::Bool()), [](const auto& p) {
                             // The suffix keeps the two runs of a case apart; without it both
                             // would carry the same name, which GoogleTest rejects.
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_AllMessages" : "_Quiet");
                         });

using CommandLayerTest = BusTest;

TEST_F(CommandLayerTest, SendCommandChecksAndEmptiesTheErrorQueue)
{
    UseBenchText(GeneratorBench(""));
    Place(kSignalGenerator, 19, "Signal Generator");
    EXPECT_TRUE(SendCommand(state, platform, "freq 1000 mhz"));
    // Order matters: the error queue has to be read before "*cls", which empties it.
    EXPECT_EQ(Received(19), (Lines{"freq 1000 mhz", "syst:err?", "*cls"}));
    // Only a reset pauses; an ordinary command must not slow the test down.
    EXPECT_TRUE(platform.sleeps.empty());
}

TEST_F(CommandLayerTest, SystemErrorMessageShowsTheQueueReply)
{
    UseBenchText(GeneratorBench("-100,\"Command error\""));
    Place(kSignalGenerator, 19, "Signal Generator");
    state.AllErrorMessages = true;
    // No text is given here because the whole message is compared below, not just its start.
    platform.ExpectMessage(MsgAnswer::Ok);
    std::string fault;
    EXPECT_FALSE(SendCommand(state, platform, "freq 1 mhz", &fault));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, kSystemError + "-100,\"Command error\"");
    // The optional last argument receives the bare queue reply, without the sentence that the
    // dialog puts in front of it.
    EXPECT_EQ(fault, "-100,\"Command error\"");
}

TEST_F(CommandLayerTest, FailedWriteMessageNamesTheKindAndTheStatus)
{
    UseBenchText(GeneratorBench(""));
    Place(kSignalGenerator, 29, "Signal Generator");
    state.AllErrorMessages = true;
    platform.ExpectMessage(MsgAnswer::Ok);
    EXPECT_FALSE(SendCommand(state, platform, "freq 1 mhz"));
    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string& text = platform.messages[0].text;
    // rfind with position 0 can match only at the beginning, so this is a "starts with" check.
    ASSERT_EQ(text.rfind(kSetError, 0), 0u) << text;
    const std::string tail =
        ". The test will be stopped. If the Test Set does not operate correctly after stopping, cycle the power.";
    // Strictly greater means that some status text stands between the fixed start and the fixed
    // tail. It also keeps the subtraction on the next line from wrapping below zero, hence ASSERT.
    ASSERT_GT(text.size(), kSetError.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(CommandLayerTest, TheStatusTextEndsItsSentenceWithOneFullStop)
{
    // Most status texts end with a full stop already; the fall-back texts do not.
    struct Case
    {
        const char* name;
        const char* faults;
        int address;
        bool library;
        bool query;
        // Searched for anywhere in the message. Where it ends in a full stop, that stop comes from
        // the status text itself and must not be doubled by the sentence around it.
        const char* status;  // what the message says of the failure
    };
    // In the first case the pre-command "freq 1000 mhz" is the one message the device takes before
    // it vanishes, so the query after it is what fails.
    const Case cases[] = {
        {"query of a device that vanished after the pre-command", "[{kind: vanish, after: 1}]", 19, true, true,
         "(both NRFD and NDAC are deasserted)."},
        {"write to no device", "[]", 29, true, false, "VI_ERROR_"},
        {"query that times out", "[{kind: no_reply, command: \"pow?\"}]", 19, true, true, "VI_ERROR_TMO"},
        {"write without a library", "[]", 19, false, false, "the VISA library is not loaded."},
        {"query without a library", "[]", 19, false, true, "the VISA library is not loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own state and platform instead of the fixture's. A library loaded for
        // one case would otherwise still be there for the cases that need none.
        AppState s;
        FakePlatform p;
        if (c.library) {
            ASSERT_TRUE(sim::LoadBenchText(GeneratorBench("", c.faults))) << sim::LastError();
            s.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
            ASSERT_TRUE(s.Visa);
        }
        auto& slot = s.InstrumentTable[kSignalGenerator];
        slot.Resource = "GPIB0::" + std::to_string(c.address) + "::INSTR";
        slot.Kind = "Signal Generator";
        slot.Present = true;
        // Short, because the case without a reply has to wait the time-out through.
        slot.TimeoutMs = 80;
        s.CurrentInstrument = kSignalGenerator;
        s.AllErrorMessages = true;
        p.ExpectMessage(MsgAnswer::Ok);
        if (c.query)
            EXPECT_EQ(QueryInstrument(s, p, "pow?", "freq 1000 mhz", 0), "");
        else
            EXPECT_FALSE(SendCommand(s, p, "pow -50"));
        ASSERT_EQ(p.messages.size(), 1u);
        const std::string& text = p.messages[0].text;
        EXPECT_NE(text.find(c.status), std::string::npos) << text;
        // The two checks work as a pair: this one catches a doubled full stop, the next one a
        // missing full stop or a missing blank before the following sentence.
        EXPECT_EQ(text.find(".."), std::string::npos) << text;
        EXPECT_NE(text.find(". The test will be stopped."), std::string::npos) << text;
    }
}

TEST_F(CommandLayerTest, ResetInEitherCasePausesAndSkipsTheErrorQueue)
{
    for (const std::string command : {"*rst", "*RST", "*Rst"}) {
        // The queue holds an error on purpose. If the reset read it, SendCommand would return
        // false as in the FixedMinus113 case, so the true result below shows the queue is left
        // alone.
        UseBenchText(GeneratorBench("-113,\"Undefined header\""));
        Place(kSignalGenerator, 19, "Signal Generator");
        // The platform outlives the loop pass, so earlier pauses must be dropped here; the
        // instrument logs are already cleared by UseBenchText.
        platform.sleeps.clear();
        EXPECT_TRUE(SendCommand(state, platform, command)) << command;
        // The command reaches the bus in the case it was given, with neither "syst:err?" nor
        // "*cls" after it.
        EXPECT_EQ(Received(19), Lines{command});
        EXPECT_EQ(platform.sleeps, std::vector<int>{1000});
    }
}

TEST_F(CommandLayerTest, ResetWithATrailingBlankIsAnOrdinaryCommand)
{
    UseBenchText(GeneratorBench(""));
    Place(kSignalGenerator, 19, "Signal Generator");
    // The reset rule needs the exact text, so one blank after it is enough to bring back the error
    // query and "*cls" and to drop the pause.
    EXPECT_TRUE(SendCommand(state, platform, "*rst "));
    const auto received = Received(19);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], "syst:err?");
    EXPECT_EQ(received[2], "*cls");
    EXPECT_TRUE(platform.sleeps.empty());
}

TEST_F(CommandLayerTest, CommandTextGoesOutAsDataNotAsAFormat)
{
    UseBenchText(GeneratorBench(""));
    Place(kSignalGenerator, 19, "Signal Generator");
    // The return value is not checked; only the text on the bus matters. Used as a printf format,
    // "%s" and "%d" would read arguments that don't exist.
    SendCommand(state, platform, "disp:text '100%s %d'");
    EXPECT_EQ(Received(19).at(0), "disp:text '100%s %d'");
}

TEST_F(CommandLayerTest, WithoutALibraryAnExchangeFailsLikeAFailedWrite)
{
    // No bench is loaded, so state.Visa stays unset and every call below fails before reaching an
    // instrument.
    Place(kSignalGenerator, 19, "Signal Generator");
    state.AllErrorMessages = true;
    platform.ExpectMessage(MsgAnswer::Ok, kSetError);
    // A reset skips the error queue but not the check of the write itself, so it fails here like
    // other commands.
    EXPECT_FALSE(SendCommand(state, platform, "*rst"));
    platform.ExpectMessage(MsgAnswer::Ok, "Encountered an error while making a reading with the Signal Generator");
    EXPECT_EQ(QueryInstrument(state, platform, "freq?", "", 1), "");
    // Returns false without a dialog of its own: no further message is expected before the final
    // check.
    EXPECT_FALSE(SelectTestApplication(state, platform, "/x"));
    platform.VerifyAllUsed();
}

TEST_F(CommandLayerTest, QuerySendsThePreCommandAndTheQueryTwice)
{
    UseBenchText(GeneratorBench(""));
    Place(kSignalGenerator, 19, "Signal Generator");
    // The pre-command sets 1200 MHz and the query reads it back in hertz, 1200 x 1,000,000 =
    // 1200000000, which shows that the setting went out before the reading.
    EXPECT_EQ(QueryInstrument(state, platform, "freq?", "freq 1200 mhz", 1), "1200000000");
    EXPECT_EQ(Received(19), (Lines{"freq 1200 mhz", "freq?", "freq?", "syst:err?", "*cls"}));
}

TEST_F(CommandLayerTest, QueryReadsTheErrorQueueOnlyForCheckOne)
{
    // Only the value 1 asks for the error query; it is not a true/false flag, so 2 and -1 behave
    // like 0. "*cls" is sent regardless.
    for (const int16_t check : {0, 2, -1}) {
        UseBenchText(GeneratorBench(""));
        Place(kSignalGenerator, 19, "Signal Generator");
        EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", check), "-136.00");
        EXPECT_EQ(Received(19), (Lines{"pow?", "pow?", "*cls"})) << check;
    }
}

TEST_F(CommandLayerTest, QueryErrorGoesToTheReportOnlyWithAllMessages)
{
    // Wrapped within the report's 86 columns, the next line indented.
    const std::string line =
        "\r\nEncountered an error when making a reading with the Signal Generator. The error is:\r\n"
        "  -222,\"Data out of range\". Test continuing.\r\n\r\n";
    for (const bool all : {false, true}) {
        UseBenchText(GeneratorBench("-222,\"Data out of range\""));
        Place(kSignalGenerator, 19, "Signal Generator");
        state.AllErrorMessages = all;
        // Existing text shows that the error is appended to the report and does not replace it.
        state.ResultText = "header";
        // An entry in the error queue does not spoil a reading: the value is still returned,
        // unlike SendCommand, which refuses on the same kind of reply.
        EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 1), "-136.00");
        EXPECT_EQ(state.ResultText, all ? "header" + line : "header");
        EXPECT_TRUE(platform.messages.empty());
    }
}

TEST_F(CommandLayerTest, QueryErrorQueueJudgement)
{
    // The text before the first comma must be "+0"; anything else is an error.
    const std::pair<const char*, bool> cases[] = {
        {"+0,\"No error\"", false}, {"0,\"No error\"", true}, {"+0", true}, {"+00,\"x\"", true}, {"-113,\"x\"", true}};
    // Stricter than SendCommand on two counts: "+00" is no zero here, and a plain "+0" is reported
    // because it has no comma to end the code.
    for (const auto& [reply, reported] : cases) {
        UseBenchText(GeneratorBench(reply));
        Place(kSignalGenerator, 19, "Signal Generator");
        state.AllErrorMessages = true;
        // Cleared on every pass, since a line left by the previous reply would make this one look
        // reported.
        state.ResultText.clear();
        EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 1), "-136.00") << reply;
        EXPECT_EQ(!state.ResultText.empty(), reported) << reply;
    }
}

TEST_F(CommandLayerTest, FailedQueryAlwaysShowsTheMessageAndGivesEmptyText)
{
    // In the second case the reading itself is answered and only the error query times out. That
    // still fails the whole query, whereas SendCommand accepts a command whose error query gets no
    // reply.
    const char* faults[] = {"[{kind: no_reply, command: \"pow?\"}]", "[{kind: no_reply, command: \"syst:err?\"}]"};
    for (const char* f : faults) {
        UseBenchText(GeneratorBench("", f));
        Place(kSignalGenerator, 19, "Signal Generator", 80);
        // The switch is off and the dialog must appear all the same: a failed query has no value
        // to give, so it is not hidden like a refused command.
        state.AllErrorMessages = false;
        // The list would otherwise keep the message of the first fault and break the count of one
        // below.
        platform.messages.clear();
        platform.ExpectMessage(MsgAnswer::Ok);
        EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 1), "") << f;
        ASSERT_EQ(platform.messages.size(), 1u);
        const std::string& text = platform.messages[0].text;
        EXPECT_EQ(text.rfind("Encountered an error while making a reading with the Signal Generator. The error is ", 0),
                  0u);
        const std::string tail =
            ". The test will be stopped. If the Test Set does not operate correctly after "
            "stopping, cycle the power. See the Problems topic under Help.";
        // A query's message ends with a pointer to the Help topic, which the message of a failed
        // write does not have.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(platform.messages[0].title, "Notification");
        // No "*cls" after a failed exchange.
        const auto received = Received(19);
        EXPECT_TRUE(std::find(received.begin(), received.end(), "*cls") == received.end()) << f;
    }
}

TEST_F(CommandLayerTest, FailedExchangeClearsTheDeviceSoTheNextOneWorks)
{
    // The 300 ms delay is far beyond the slot's 100 ms, so the reply turns up only after the query
    // has been given up.
    UseBenchText(GeneratorBench("", "[{kind: slow, command: \"pow?\", delay_ms: 300, times: 2}]"));
    Place(kSignalGenerator, 19, "Signal Generator", 100);
    platform.ExpectMessage(MsgAnswer::Ok);
    EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 0), "");
    // The late reply of the failed exchange must not be taken for the next one's.
    EXPECT_EQ(QueryInstrument(state, platform, "freq?", "", 0), "1000000000");
}

TEST_F(CommandLayerTest, TimeOutOfTheSlotAppliesToEveryCall)
{
    // The 200 ms delay lies between the two time-outs used: 1000 ms lets the reply through, 50 ms
    // does not.
    UseBenchText(GeneratorBench("", "[{kind: slow, command: \"pow?\", delay_ms: 200}]"));
    Place(kSignalGenerator, 19, "Signal Generator", 1000);
    EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 0), "-136.00");
    // Only the slot is changed, with no new Place or bench, so the time-out has to be read from
    // the slot at each call and not kept from the first one.
    state.InstrumentTable[kSignalGenerator].TimeoutMs = 50;
    platform.ExpectMessage(MsgAnswer::Ok);
    EXPECT_EQ(QueryInstrument(state, platform, "pow?", "", 0), "");
}

std::string TestSetBench(bool serviceApp, const std::string& replies = "{}")
{
    // The replies argument is a YAML flow mapping, "{}" for none. The text ends with a line break
    // at device level, so a caller can append further keys such as faults.
    return std::string(
               "devices:\n"
               "  - address: 14\n"
               "    type: test_set\n"
               "    model: R470\n"
               "    idn: \"Simulated Bench Inc.,R470,GB44050123,A.07.15\"\n"
               "    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"]}\n"
               "    replies: ") +
           replies + "\n    service_app: " + (serviceApp ? "true" : "false") + "\n";
}

TEST_F(CommandLayerTest, SelectTestApplicationQuotesThePath)
{
    UseBenchText(TestSetBench(true));
    Place(kTestSet, 14, "Test Set");
    EXPECT_TRUE(SelectTestApplication(state, platform, "/ide0/MISC/QLN/A_01_02/RELEASE.CFG"));
    // No "syst:err?" goes out: the answer to the query itself decides the result, and "*cls"
    // follows it.
    EXPECT_EQ(Received(14), (Lines{"pl13:stat:misc:stat:sel:ta? \"/ide0/MISC/QLN/A_01_02/RELEASE.CFG\"", "*cls"}));
    EXPECT_EQ(sim::DeviceState(14, "selected"), "/ide0/MISC/QLN/A_01_02/RELEASE.CFG");
}

TEST_F(CommandLayerTest, SelectTestApplicationFalseCases)
{
    const std::string query = "pl13:stat:misc:stat:sel:ta? \"/ide0/misc/qln/a_01_02/release.cfg\"";
    // Each pair holds the reply mapping for the bench and the reason printed if the check fails.
    // The first leaves the answer to the simulated device; the other two fix an answer that is not
    // a number and an empty one.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "refused: not installed"},
        {"{'" + query + "': 'OK'}", "not a number"},
        {"{'" + query + "': ''}", "nothing before the line feed"},
    };
    for (const auto& [replies, why] : cases) {
        UseBenchText(TestSetBench(false, replies));
        Place(kTestSet, 14, "Test Set");
        EXPECT_FALSE(SelectTestApplication(state, platform, "/ide0/MISC/QLN/A_01_02/RELEASE.CFG")) << why;
    }
    // No reply at all: false, and nothing shown.
    UseBenchText(TestSetBench(false) + "    faults: [{kind: no_reply, command: \"pl13:\"}]\n");
    // A 60 ms time-out keeps the wait for the missing reply short.
    Place(kTestSet, 14, "Test Set", 60);
    EXPECT_FALSE(SelectTestApplication(state, platform, "/ide0/MISC/QLN/A_01_02/RELEASE.CFG"));
    // Nothing clears the list during this test, so this covers the three refused selections above
    // as well as the missing reply.
    EXPECT_TRUE(platform.messages.empty());
}

}  // namespace
}  // namespace quillon::testing
