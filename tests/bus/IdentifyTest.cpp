// Test Set identification: the names by model and TA, the format probes, the CDMA fallback, the
// service application and its loading wait, and the summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "BusFixture.hpp"
#include "CaseName.hpp"
#include "FakeSelector.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Identify.hpp"

namespace quillon::testing {
namespace {

// The start of the summary when only the Test Set is there.
const std::string kSummary4Start = "Unable to find the Spectrum Analyzer with the correct measurement capability.";
// The first line alone would also fit the summary with just the analyzer missing, so the second
// one is included to tell the two apart.
const std::string kSummary0Start = "Unable to find the Spectrum Analyzer.\r\n\r\nUnable to find the Signal Generator.";
// Asking the Test Set to select this path is how the program finds out whether the service
// application is installed.
const std::string kServiceRelease = "/ide0/MISC/QLN/A_01_02/RELEASE.CFG";
// Followed by a release path in double quotes. The same query serves for the service application
// and for the TA that was active.
const std::string kSelect = "pl13:stat:misc:stat:sel:ta? ";
// Shown when an R470's TA gives no supported name. After a refused revision it comes as the second
// message, behind the one that states the reason.
const std::string kUnrecognisedList =
    "An R470 Test Set with an unrecognized TA has been found. \r\n"
    "Quillon currently recognizes the following Applications: \r\n\r\n"
    "        W2140A\r\n        W2141A\r\n        W2142A\r\n        W2142B\r\n"
    "        W2143A\r\n        W2148A\r\n        W2175A (GSM and AMPS/136 formats only)\r\n"
    "        W2175B (GSM/GPRS and AMPS/136 formats only)\r\n"
    "        W2175C\r\n        W2177A\r\n        W3875B (GSM/GPRS format only)\r\n"
    "        R470 Service Application\r\n\r\n"
    "It may be that your Test Set is newer than this program.";

// Puts the Test Set at address 14, where Bench looks for it. The extra text must be indented by
// four spaces and end with a line feed.
std::string TestSetYaml(const std::string& model, const std::string& extra)
{
    return "  - address: 14\n    type: test_set\n    model: " + model + "\n    idn: \"Simulated Bench Inc.," + model +
           ",GB44050123,A.07.15\"\n" + extra;
}
// An R470 running one TA. The active format is also the only one in its list, so the format query
// has a single possible answer unless a case overrides the reply.
std::string R470(const std::string& ta, const std::string& revision, const std::string& format,
                 const std::string& extra = "")
{
    return TestSetYaml("R470", "    ta: {model: " + ta + ", revision: " + revision + ", formats: [\"" + format +
                                   "\"], format: \"" + format + "\"}\n" + extra);
}
// Has no list of formats, and the tests find it present for GSM as well as CDMA 2000 names. With
// 3000 MHz it also passes the 2180 MHz probe.
const std::string kGenerator =
    "  - address: 19\n    type: signal_generator\n    idn: \"Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\"\n"
    "    max_mhz: 3000\n";
// Offers all six probed formats by default, so a test narrows the list to make the analyzer unfit
// for a certain name.
std::string Analyzer(const std::string& formats = "[GSM, EDGEGSM, CDMA, CDMA2K, NADC, WCDMA]", int maxMhz = 3000)
{
    return "  - address: 18\n    type: spectrum_analyzer\n    idn: \"Simulated Bench "
           "Inc.,QSA3000,JP43210789,A.10.05\"\n"
           "    max_mhz: " +
           std::to_string(maxMhz) + "\n    formats: " + formats + "\n";
}

// Runs IdentifyTestSet on an instrument table that is filled by hand, without a scan. Bench sets
// up devices and table, the test scripts the expected messages, and the outcome is read from the
// state, the messages and the selector's run flags.
class IdentifyTest : public BusTest
{
protected:
    // Fills the table as a scan of this bench would have: a device at 14 is the Test Set with the
    // given list model, 18 the analyzer, 19 the generator.
    void Bench(const std::string& devices, const std::string& listModel = "R470")
    {
        UseBenchText("devices:\n" + devices);
        for (const auto& [role, address, kind] :
             {std::tuple{kTestSet, 14, "Test Set"}, std::tuple{kSpectrumAnalyzer, 18, "Spectrum Analyzer"},
              std::tuple{kSignalGenerator, 19, "Signal Generator"}}) {
            // A role is filled only if the bench text has its address, so leaving a device out of
            // the text is enough to make that instrument missing.
            if (devices.find("address: " + std::to_string(address)) == std::string::npos)
                continue;
            Place(role, address, kind, 0);
        }
        // Set apart from the device's own model because naming starts from the list's text: a case
        // can give R999 to a device that calls itself R322M.
        state.InstrumentTable[kTestSet].Model = listModel;
    }
    // Platform answers must be queued before this, since the questions are asked while it runs.
    void Identify() { IdentifyTestSet(state, platform, selector); }
    // Compares whole messages, so a query with a parameter must be given complete, quotes
    // included.
    bool Sent(int address, const std::string& message) const
    {
        const auto r = Received(address);
        return std::find(r.begin(), r.end(), message) != r.end();
    }
    const InstrumentSlot& Slot(Role r) const { return state.InstrumentTable[static_cast<size_t>(r)]; }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const auto& m : platform.messages)
            t.push_back(m.text);
        return t;
    }
    // Takes the run settings: runSingle and runSequence tell whether tests may be started.
    FakeSelector selector;
};

// One Test Set alone on the bus and the name it must get. Analyzer and generator are missing in
// each case, so a summary always follows.
struct NameCase
{
    const char* name;
    std::string devices;  // the Test Set's device at 14
    // The model from the instrument list, which decides how the Test Set is examined.
    const char* listModel;
    // What the scan would have left in the state. It makes a difference for the R6100A, where "
    // Revision A.01.27 " puts "6100 " in front of the name.
    const char* revisionText;
    const char* expected;  // TestSetName
    // False where the Test Set is turned down. It then keeps its list model as name but counts as
    // missing in the summary.
    bool present;
    std::vector<std::string> messages;  // OK messages before the summary (starts of their texts)
    const char* mustSend;               // a message the Test Set must have received ("" for none)
};
QUILLON_PRINT_CASE_AS(NameCase, c.name)

class TestSetNames : public IdentifyTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(TestSetNames, FollowTheModelAndTheApplication)
{
    const NameCase& c = GetParam();
    Bench(c.devices, c.listModel);
    state.RevisionText = c.revisionText;
    // Queued before the summary because they come first: a refused revision gives its own notice,
    // then the list of known applications.
    for (const auto& m : c.messages)
        platform.ExpectMessage(MsgAnswer::Ok, m);
    // With both other instruments missing, the summary depends on the Test Set alone: number 4 if
    // it was accepted, number 0 if not.
    platform.ExpectMessage(MsgAnswer::Yes, c.present ? kSummary4Start : kSummary0Start);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, c.expected);
    // The table's model is overwritten with the full name, so after identification the list's text
    // is no longer there.
    EXPECT_EQ(Slot(kTestSet).Model, c.expected);
    EXPECT_EQ(Slot(kTestSet).Present, c.present);
    // Set for refused Test Sets too, as they had to be queried before they could be turned down.
    EXPECT_EQ(Slot(kTestSet).TimeoutMs, 2000);
    if (*c.mustSend != '\0') {
        EXPECT_TRUE(Sent(14, c.mustSend)) << c.mustSend;
    }
    // None of these benches has the service application installed, so the mode must stay off.
    EXPECT_EQ(state.ServiceAppMode, 0);
}

const std::string kNotSupported = "The Test Set isn't supported by this program.";
// For a W2142 that reports a format other than the expected ones. The longer list of applications
// follows it.
const std::string kNewer =
    "An R470 Test Set with an unrecognized TA has been found. It may be that your Test Set is "
    "newer than this program.";
// The lowest revision accepted is B.02.11 itself: the table refuses B.02.10 and takes B.02.11.
const std::string kW2142Low =
    "An R470 W2142B Test Set with a revision lower than B.02.11 has been found. This "
    "revision is not supported.";
const std::string kW3302Low =
    "An R470 W3302X Test Set with a revision lower than X.00.10 has been found. This "
    "revision is not supported.";
const std::string kFormatQuery = "system:application:format:name?";

// Makes the simulated device give a fixed reply to one query. The reply stands in single quotes,
// so it can hold double quotes of its own, as most text replies of the Test Set do.
std::string Reply(const std::string& query, const std::string& reply)
{
    return "    replies: {\"" + query + "\": '" + reply + "'}\n";
}

// For the R470 the TA's model without its last letter and the active format decide: W2175 with
// WCDMA gives "FS (WCDMA/FDD)", W2143 gives "TA/LA (WCDMA/FDD)". An unknown format is not handled
// alike: W2175 then counts as absent with a notice, while W2177 and W3850 stay present under the
// plain "R470". An R6100A running TOOL is switched to GCAL and then named. A revision reply too
// short to hold a full revision, such as "11", is refused like one that is too low.
const NameCase kNameCases[] = {
    {"R6100A_Gcal_A0127",
     TestSetYaml("R6100A", "    application: GCAL\n"),
     "R6100A",
     " Revision A.01.27 ",
     "6100 R6100A (GSM)",
     true,
     {},
     ""},
    {"R6100A_Gcal",
     TestSetYaml("R6100A", "    application: GCAL\n"),
     "R6100A",
     " Revision A.01.26 ",
     "R6100A (GSM)",
     true,
     {},
     ""},
    {"R6100A_Tool",
     TestSetYaml("R6100A", "    application: TOOL\n"),
     "R6100A",
     "",
     "R6100A (GSM)",
     true,
     {},
     "syst:appl:name GCAL"},
    {"R6100A_GenNotInstalledStaysUnnamed",
     TestSetYaml("R6100A", "    application: GEN\n    applications: [GEN]\n"),
     "R6100A",
     "",
     "R6100A",
     true,
     {},
     "*rst"},
    {"R6107A_V5565A",
     TestSetYaml("R6107A", "    application: V5565A\n"),
     "R6107A",
     "",
     "R6107A IQAnalyzer",
     true,
     {},
     "inst:sel BASIC"},
    {"R6107A_V5560A",
     TestSetYaml("R6107A", "    application: V5560A\n"),
     "R6107A",
     "",
     "R6107A IQAnalyzer",
     true,
     {},
     ""},
    {"R6107A_Other", TestSetYaml("R6107A", "    application: V9999A\n"), "R6107A", "", "R6107A", true, {}, ""},
    {"R5850A", TestSetYaml("R5850A", ""), "R5850A", "", "R5850A (CDMA)", true, {}, ""},
    {"R324C_R7701",
     TestSetYaml("R324C", "    options: [R7701]\n"),
     "R324C",
     "",
     "R324C/R7701 (CDMA)",
     true,
     {},
     "disp conf"},
    {"R324C", TestSetYaml("R324C", ""), "R324C", "", "R324C (CDMA)", true, {}, ""},
    {"R324C_UnquotedOn", TestSetYaml("R324C", Reply("conf:pcsm?", "ON")), "R324C", "", "R324C (CDMA)", true, {}, ""},
    {"R324E_R7701", TestSetYaml("R324E", "    options: [R7701]\n"), "R324E", "", "R324E/R7701 (CDMA)", true, {}, ""},
    {"R324E", TestSetYaml("R324E", ""), "R324E", "", "R324E (CDMA)", true, {}, ""},
    {"R320B_Dcch",
     TestSetYaml("R320B", "    options: [DCCH]\n"),
     "R320B",
     "",
     "R320B Opt 800 (AMPS/136)",
     true,
     {},
     ""},
    {"R320B", TestSetYaml("R320B", ""), "R320B", "", "R320B", true, {}, ""},
    {"R322M", TestSetYaml("R322M", ""), "R322M", "", "R322M (GSM)", true, {}, ""},
    {"R322P", TestSetYaml("R322P", ""), "R322P", "", "R322P (GSM)", true, {}, ""},
    {"UnsupportedKeepsItsListName", TestSetYaml("R322M", ""), "R999", "", "R999", false, {kNotSupported}, ""},
    {"W2140", R470("W2140A", "A.01.00", "GSM"), "R470", "", "R470 W2140 TA (GSM)", true, {}, ""},
    {"W2141", R470("W2141A", "A.01.00", "AMPS/136"), "R470", "", "R470 TA/LA (AMPS/136)", true, {}, ""},
    {"W2143", R470("W2143A", "A.01.00", "WCDMA"), "R470", "", "R470 TA/LA (WCDMA/FDD)", true, {}, ""},
    {"W3303", R470("W3303A", "A.01.00", "WCDMA"), "R470", "", "R470 TA/LA (WCDMA/FDD)", true, {}, ""},
    {"W2146", R470("W2146A", "A.01.00", "IS-856"), "R470", "", "R470 TA/LA (1xEVDO)", true, {}, ""},
    {"W3306", R470("W3306A", "A.01.00", "IS-856"), "R470", "", "R470 TA/LA (1xEVDO)", true, {}, ""},
    {"W2148", R470("W2148A", "A.07.15", "GSM/GPRS"), "R470", "", "R470 TA/LA (GSM/GPRS/EGPRS)", true, {}, ""},
    {"W3301", R470("W3301A", "A.07.15", "GSM/GPRS"), "R470", "", "R470 TA/LA (GSM/GPRS/EGPRS)", true, {}, ""},
    {"W2175_Gsm",
     R470("W2175A", "A.01.00", "GSM", Reply(kFormatQuery, "\"GSM\"")),
     "R470",
     "",
     "R470 FS (GSM/GPRS/EGPRS)",
     true,
     {},
     ""},
    {"W2175_GsmGprs", R470("W2175B", "A.01.00", "GSM/GPRS"), "R470", "", "R470 FS (GSM/GPRS/EGPRS)", true, {}, ""},
    {"W2175_Amps", R470("W2175C", "A.01.00", "AMPS/136"), "R470", "", "R470 FS (AMPS/136)", true, {}, ""},
    {"W2175_Wcdma", R470("W2175C", "A.01.00", "WCDMA"), "R470", "", "R470 FS (WCDMA/FDD)", true, {}, ""},
    {"W2175_Cdma2000_Dig95",
     R470("W2175C", "A.01.00", "IS-2000/IS-95/AMPS", "    call_system: DIG95\n"),
     "R470",
     "",
     "R470 FS (CDMA 2000)",
     true,
     {},
     "call:syst DIG2000"},
    {"W2175_Cdma2000_Amps",
     R470("W2175C", "A.01.00", "IS-2000/IS-95/AMPS", "    call_system: AMPS\n"),
     "R470",
     "",
     "R470 FS (CDMA 2000)",
     true,
     {},
     "call:syst DIG2000"},
    {"W2175_Cdma2000_OtherCallSystemKeepsTheName",
     R470("W2175C", "A.01.00", "IS-2000/IS-95/AMPS", Reply("call:syst?", "ANALOG")),
     "R470",
     "",
     "R470",
     true,
     {},
     ""},
    {"W2175_Evdo", R470("W2175C", "A.01.00", "IS-856"), "R470", "", "R470 FS (1xEVDO)", true, {}, ""},
    {"W2175_UnknownFormatIsAbsent",
     R470("W2175C", "A.01.00", "TDSCDMA"),
     "R470",
     "",
     "R470",
     false,
     {kUnrecognisedList},
     ""},
    {"W2177_Amps", R470("W2177A", "A.01.00", "AMPS/136"), "R470", "", "R470 FS (AMPS/136)", true, {}, ""},
    {"W2177_UnknownFormatKeepsTheName", R470("W2177A", "A.01.00", "TDSCDMA"), "R470", "", "R470", true, {}, ""},
    {"W3875_GsmGprs", R470("W3875B", "A.01.00", "GSM/GPRS"), "R470", "", "R470 FS (GSM/GPRS/EGPRS)", true, {}, ""},
    {"W3850_GsmGprs", R470("W3850A", "A.01.00", "GSM/GPRS"), "R470", "", "Corvel (GSM/GPRS/EGPRS)", true, {}, ""},
    {"W3850_Wcdma", R470("W3850A", "A.01.00", "WCDMA"), "R470", "", "Corvel (WCDMA/FDD)", true, {}, ""},
    {"W3850_Other", R470("W3850A", "A.01.00", "AMPS/136"), "R470", "", "R470", true, {}, ""},
    {"W3302_X0010IsRefused",
     R470("W3302A", "X.00.10", "IS-2000"),
     "R470",
     "",
     "R470",
     false,
     {kW3302Low, kUnrecognisedList},
     ""},
    {"W3302_X0011", R470("W3302A", "X.00.11", "IS-2000"), "R470", "", "R470 TA/LA (CDMA 2000)", true, {}, ""},
    {"W2142_B0210IsRefused",
     R470("W2142B", "B.02.10", "IS-2000/IS-95/AMPS"),
     "R470",
     "",
     "R470",
     false,
     {kW2142Low, kUnrecognisedList},
     ""},
    {"W2142_B0211",
     R470("W2142B", "B.02.11", "IS-2000/IS-95/AMPS"),
     "R470",
     "",
     "R470 TA/LA (CDMA 2000)",
     true,
     {},
     ""},
    {"W2142_OtherForm", R470("W2142B", "B.02.11", "IS-95"), "R470", "", "R470", false, {kNewer, kUnrecognisedList}, ""},
    {"W2142_ShortRevisionReplyIsRefused",
     R470("W2142B", "B.02.11", "IS-2000", Reply("syst:appl:rev?", "\"11\"")),
     "R470",
     "",
     "R470",
     false,
     {kW2142Low, kUnrecognisedList},
     ""},
    {"UnknownTa", R470("W9999A", "A.01.00", "GSM/GPRS"), "R470", "", "R470", false, {kUnrecognisedList}, ""},
};

// Case names become test names and may hold only letters, digits and underscores, hence forms like
// A0127 for A.01.27.
INSTANTIATE_TEST_SUITE_P(Cases, TestSetNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(IdentifyTest, ActiveTaPathIsBuiltFromTheModelAndRevision)
{
    Bench(R470("W2148A", "A.07.15", "GSM/GPRS"));
    platform.ExpectMessage(MsgAnswer::Yes, kSummary4Start);
    Identify();
    // The model loses its last letter and the revision's dots become underscores: W2148A with
    // A.07.15 gives W2148/A_07_15.
    EXPECT_EQ(state.ActiveTaPath, "/ide0/TAS/W2148/A_07_15/RELEASE.CFG");
    // The service application is asked for but is not installed.
    EXPECT_TRUE(Sent(14, kSelect + "\"" + kServiceRelease + "\""));
    EXPECT_EQ(state.ServiceAppMode, 0);
}

// A reply that becomes part of a path ends at its first NUL: no NUL reaches the path.
TEST_F(IdentifyTest, ATaRevisionHoldingANulEndsThere)
{
    // The quotes around the reply are taken off by position, one character at each end. Cut at the
    // NUL, the reply is a quote and "A.07" with no closing quote, so the 7 goes in its place and
    // A_0 remains.
    Bench(R470("W2148A", "A.07.15", "GSM/GPRS", "    replies: {\"syst:curr:ta:rev?\": \"\\\"A.07\\x00.15\\\"\"}\n"));
    platform.ExpectMessage(MsgAnswer::Yes, kSummary4Start);
    Identify();
    EXPECT_EQ(state.ActiveTaPath, "/ide0/TAS/W2148/A_0/RELEASE.CFG");
}

TEST_F(IdentifyTest, NoInstrumentAtAll)
{
    // Bench is not called, so the table stays empty. This is the one case here where the user
    // declines to go on with nothing connected.
    UseBenchText("devices: []\n");
    platform.ExpectMessage(MsgAnswer::No, kSummary0Start);
    // Ending the program shows as an exception, so the run settings checked below must still be
    // untouched.
    EXPECT_THROW(Identify(), ShutDownCalled);
    EXPECT_FALSE(selector.runSingle);
    EXPECT_FALSE(selector.runSequence);
    EXPECT_EQ(state.RunContext.TestSetName, "");
}

// The analyzer and generator probes.
TEST_F(IdentifyTest, NameWithoutAFormatDoesNotNarrowTheInstruments)
{
    // The name becomes "TA/LA (GSM/GPRS/EGPRS)", which asks for none of the probed formats. An
    // analyzer with CDMA only and a generator with NADC only are therefore kept, and no summary
    // appears.
    Bench(R470("W2148A", "A.07.15", "GSM/GPRS") + Analyzer("[CDMA]") +
          "  - address: 19\n    type: signal_generator\n    idn: \"x,QSG2000,MY1,1\"\n    max_mhz: 2000\n"
          "    formats: [NADC]\n");
    Identify();
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
    EXPECT_TRUE(state.AnalyzerHighRange);
    // The generator is told to go to 2180 MHz and this one ends at 2000, so the probe fails; the
    // analyzer has 3000.
    EXPECT_FALSE(state.GeneratorHighRange);
    EXPECT_EQ(Slot(kSpectrumAnalyzer).TimeoutMs, 5000);
    EXPECT_EQ(Slot(kSignalGenerator).TimeoutMs, 2000);
    // Each format is tried by selecting it, reading the error queue and clearing it, so an error
    // from one format cannot be taken for the next one's. All six are tried even after one has
    // succeeded.
    EXPECT_EQ(Received(18), (Lines{"inst gsm", "syst:err?", "*cls", "inst edgegsm", "syst:err?", "*cls", "inst cdma",
                                   "syst:err?", "*cls", "inst cdma2k", "syst:err?", "*cls", "inst nadc", "syst:err?",
                                   "*cls", "inst wcdma", "syst:err?", "*cls"}));
    const auto sg = Received(19);
    // The error queries and clears are left out, which leaves one command for each thing probed:
    // five formats and the frequency.
    Lines sgCommands;
    for (const auto& m : sg)
        if (m != "syst:err?" && m != "*cls")
            sgCommands.push_back(m);
    EXPECT_EQ(sgCommands, (Lines{"rad:gsm off", "rad:cdma:arb off", "rad:cdma2000 off", "rad:nadc off",
                                 "rad:wcdm:tgpp:arb off", "freq 2180 mhz"}));
}

TEST_F(IdentifyTest, NameWithAFormatKeepsOnlyInstrumentsThatHaveIt)
{
    // The name ends in (GSM), and the analyzer has neither GSM nor EDGEGSM. It is on the bus but
    // is treated as missing.
    Bench(R470("W2140A", "A.01.00", "GSM") + Analyzer("[CDMA, WCDMA]") + kGenerator);
    platform.ExpectMessage(MsgAnswer::Yes, "Unable to find the Spectrum Analyzer.\r\n\r\nIt may be missing");
    Identify();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 W2140 TA (GSM)");
    EXPECT_FALSE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
    EXPECT_TRUE(state.GeneratorHighRange);
    // A Test Set and a generator are enough to run some of the tests, so the run buttons stay
    // enabled.
    EXPECT_TRUE(selector.runSingle);
}

// Either GSM or EDGEGSM satisfies a name with (GSM). With all three instruments accepted there is
// no summary.
TEST_F(IdentifyTest, EdgeGsmAloneGivesTheGsmFormat)
{
    Bench(TestSetYaml("R322M", "") + Analyzer("[EDGEGSM]") + kGenerator, "R322M");
    Identify();
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_TRUE(platform.messages.empty());
}

// The CDMA fallback.
TEST_F(IdentifyTest, CdmaFallbackYesSwitchesTheTestSetToCdma)
{
    UseBenchFile(std::string(QUILLON_BENCH_DIR) + "/cdma2000-sa-cdma-only.yaml");
    Bench(R470("W2142B", "B.02.11", "IS-2000/IS-95/AMPS") + Analyzer("[CDMA]") + kGenerator);
    const std::string question =
        "An R470 Test Set running (CDMA 2000) has been sensed. At least one of\r\n"
        "the other instruments is missing or may not have the required CDMA 2000 capability\r\n"
        "but both have CDMA capability.\r\n\r\n"
        "Press YES to run the R470 in (CDMA) or Press NO for (CDMA2000)tests.";
    // Expected without a text, as the whole question is compared below.
    platform.ExpectMessage(MsgAnswer::Yes);
    Identify();
    platform.VerifyAllUsed();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, question);
    EXPECT_EQ(platform.messages[0].title, "Question");
    // Yes changes the name in the run data and in the table, because later steps go by the name's
    // format.
    EXPECT_EQ(state.RunContext.TestSetName, "R470 TA/LA (CDMA)");
    EXPECT_EQ(Slot(kTestSet).Model, "R470 TA/LA (CDMA)");
    EXPECT_TRUE(Sent(14, "call:syst DIG95"));
    // Read from the simulated device itself, to show that the command took effect and was not
    // merely sent.
    EXPECT_EQ(sim::DeviceState(14, "call_system"), "DIG95");
    // The CDMA 2000 check had ruled the analyzer out; taking CDMA instead brings it back.
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
}

// After No the analyzer still lacks CDMA 2000, so it stays out and the summary follows as a second
// message. The Test Set's call system is left alone.
TEST_F(IdentifyTest, CdmaFallbackNoKeepsCdma2000)
{
    Bench(R470("W2142B", "B.02.11", "IS-2000/IS-95/AMPS") + Analyzer("[CDMA]") + kGenerator);
    platform.ExpectMessage(MsgAnswer::No, "Press YES to run the R470 in (CDMA)");
    platform.ExpectMessage(MsgAnswer::Yes, "Unable to find the Spectrum Analyzer.\r\n\r\nIt may be missing");
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 TA/LA (CDMA 2000)");
    EXPECT_FALSE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_FALSE(Sent(14, "call:syst DIG95"));
}

// The Test Set is in DIG95 from the start here. Yes then leaves the name at CDMA 2000 and only
// marks the analyzer as present again.
TEST_F(IdentifyTest, CdmaFallbackWithAnotherCallSystemOnlyTakesTheInstrumentsBack)
{
    Bench(R470("W3302A", "X.00.11", "IS-2000", "    call_system: DIG95\n") + Analyzer("[CDMA]") + kGenerator);
    platform.ExpectMessage(MsgAnswer::Yes, "Press YES");
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 TA/LA (CDMA 2000)");
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
}

// The question is pointless unless both other instruments have CDMA. With GSM alone both are
// dropped, and the summary comes straight away.
TEST_F(IdentifyTest, NoCdmaQuestionWhenNeitherHasCdma)
{
    Bench(R470("W3302A", "X.00.11", "IS-2000") + Analyzer("[GSM]") +
          "  - address: 19\n    type: signal_generator\n    idn: \"x,QSG3000,MY1,1\"\n    formats: [GSM]\n");
    platform.ExpectMessage(MsgAnswer::Yes, kSummary4Start);
    Identify();
    platform.VerifyAllUsed();
}

// The service application.
class ServiceAppTest : public IdentifyTest
{
protected:
    // An R470 with the service application installed and the other two instruments complete.
    // bootPolls is how many times the Test Set answers that it is not ready after a restart; 0
    // means ready at the first query.
    void ServiceBench(int bootPolls, const std::string& ta = "W2148A", const std::string& more = "")
    {
        Bench(R470(ta, "A.07.15", "GSM/GPRS",
                   "    service_app: true\n    boot_polls: " + std::to_string(bootPolls) + "\n" + more) +
              Analyzer() + kGenerator);
    }
    // Yes means staying with the active TA, No means going over to the service application.
    const std::string kQuestion =
        "The R470 Service Application has been detected.\r\nIt is recommended that you run Quillon using\r\n"
        "the Service Application.\r\n\r\nWould you like to run tests on your active TA instead?";
    const std::string kLoading =
        "Loading R470 Service Application.  Please click OK when your instrument completes loading";
    // Selecting the TA that was active makes the Test Set come up in it at its next restart.
    const std::string kActiveSelect = kSelect + "\"/ide0/TAS/W2148/A_07_15/RELEASE.CFG\"";
    const std::string kKeepWaiting = "Keep waiting?";
};

// The full way into the service application: the question, the restart, the loading message and
// the readiness query. The mode is switched on at the end.
TEST_F(ServiceAppTest, AllPresentRestartsIntoTheServiceApplication)
{
    ServiceBench(0);
    platform.ExpectMessage(MsgAnswer::No, kQuestion);
    platform.ExpectMessage(MsgAnswer::Ok, kLoading);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(platform.messages[0].title, "Question");
    EXPECT_EQ(platform.messages[1].text, kLoading);
    EXPECT_EQ(platform.messages[1].title, "Quillon");
    EXPECT_EQ(state.RunContext.TestSetName, "R470 Service Application");
    EXPECT_NE(state.ServiceAppMode, 0);
    EXPECT_EQ(sim::DeviceState(14, "reboots"), "1");
    // After the restart the active TA is selected again, for the restart after this one.
    const auto r = Received(14);
    const auto reboot = std::find(r.begin(), r.end(), "pl13:inst:reboot");
    ASSERT_NE(reboot, r.end());
    // Searched from the restart on, since only a query sent after it says anything about the
    // loading.
    EXPECT_NE(std::find(reboot, r.end(), "syst:sync?"), r.end());
    // The exchange may close with a "*cls"; in that case the message before it is the one that
    // counts.
    EXPECT_EQ(r.back() == "*cls" ? *(r.end() - 2) : r.back(), kActiveSelect);
    EXPECT_TRUE(selector.runSingle);
}

// Asking whether the service application is there has selected it, so the active TA must be
// selected again or the next restart would leave it.
TEST_F(ServiceAppTest, PreferringTheActiveTaSelectsItAgain)
{
    ServiceBench(0);
    platform.ExpectMessage(MsgAnswer::Yes, kQuestion);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(state.ServiceAppMode, 0);
    EXPECT_TRUE(Sent(14, kActiveSelect));
    EXPECT_FALSE(Sent(14, "pl13:inst:reboot"));
}

TEST_F(ServiceAppTest, LaterLoadNamesTheServiceApplicationAtOnce)
{
    ServiceBench(0, "W2148A", "    running: service\n");
    // Set as an earlier identification in the same run would have left them. With the mode on, the
    // user is not asked again.
    state.ServiceAppMode = 1;
    state.ActiveTaPath = "/ide0/TAS/W2148/A_07_15/RELEASE.CFG";
    Identify();
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(state.RunContext.TestSetName, "R470 Service Application");
    EXPECT_FALSE(Sent(14, "pl13:inst:reboot"));  // it runs the service application already
    EXPECT_NE(state.ServiceAppMode, 0);
}

// Answering No needs no restart here, as the service application is running already. The loading
// message is therefore not expected either.
TEST_F(ServiceAppTest, ServiceApplicationItselfActive)
{
    ServiceBench(0, "W2148A", "    running: service\n");
    platform.ExpectMessage(MsgAnswer::No, kQuestion);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 Service Application");
    EXPECT_NE(state.ServiceAppMode, 0);
    EXPECT_FALSE(Sent(14, "pl13:inst:reboot"));
}

// The active application is the service application itself, so even Yes leaves the name and the
// mode as they are.
TEST_F(ServiceAppTest, ServiceApplicationActivePreferringTheTaKeepsServiceMode)
{
    ServiceBench(0, "W2148A", "    running: service\n");
    platform.ExpectMessage(MsgAnswer::Yes, kQuestion);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.RunContext.TestSetName, "R470 Service Application");
    EXPECT_NE(state.ServiceAppMode, 0);
}

// Without a supported TA there is nothing to choose between, so the user is told rather than
// asked. The list of known applications is not shown and the Test Set counts as present.
TEST_F(ServiceAppTest, UnrecognisedTaFallsBackToTheServiceApplication)
{
    ServiceBench(0, "W9999A");
    platform.ExpectMessage(MsgAnswer::Ok,
                           "The R470 Service Application has been detected and will be used for testing.");
    platform.ExpectMessage(MsgAnswer::Ok, kLoading);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_TRUE(Slot(kTestSet).Present);
    EXPECT_EQ(state.RunContext.TestSetName, "R470 Service Application");
}

// The choice for the service application is given up when an instrument is missing: the mode goes
// back to 0, the active TA is selected again and no restart takes place.
TEST_F(ServiceAppTest, MissingInstrumentSelectsTheActiveTaAgain)
{
    Bench(R470("W2148A", "A.07.15", "GSM/GPRS", "    service_app: true\n") + Analyzer());
    platform.ExpectMessage(MsgAnswer::No, kQuestion);
    platform.ExpectMessage(MsgAnswer::Yes, "Unable to find the Signal Generator.\r\n");
    Identify();
    platform.VerifyAllUsed();
    EXPECT_EQ(state.ServiceAppMode, 0);
    EXPECT_TRUE(Sent(14, kActiveSelect));
    EXPECT_FALSE(Sent(14, "pl13:inst:reboot"));
    EXPECT_TRUE(selector.runSingle);
}

TEST_F(ServiceAppTest, LoadingWaitPollsUntilTheTestSetIsReady)
{
    // Each poll is a double query, so four not-ready answers make two polls that fail.
    ServiceBench(4);
    platform.ExpectMessage(MsgAnswer::No, kQuestion);
    // Each failed poll costs two messages, the loading notice and the question whether to keep
    // waiting.
    for (int i = 0; i < 2; ++i) {
        platform.ExpectMessage(MsgAnswer::Ok, kLoading);
        platform.ExpectMessage(MsgAnswer::Yes, kKeepWaiting);
    }
    // The third poll succeeds and needs no further question.
    platform.ExpectMessage(MsgAnswer::Ok, kLoading);
    Identify();
    platform.VerifyAllUsed();
    const auto r = Received(14);
    // Three polls of two queries each: four that meet a Test Set not ready, and two that are
    // answered.
    EXPECT_EQ(std::count(r.begin(), r.end(), "syst:sync?"), 6);
    EXPECT_TRUE(Slot(kTestSet).Present);
    EXPECT_TRUE(Sent(14, kActiveSelect));
}

TEST_F(ServiceAppTest, LoadingWaitCanBeLeftWithTheTestSetAbsent)
{
    // More not-ready answers than the test will use up, so the wait can end only by the user's No.
    ServiceBench(1000);
    platform.ExpectMessage(MsgAnswer::No, kQuestion);
    platform.ExpectMessage(MsgAnswer::Ok, kLoading);
    platform.ExpectMessage(MsgAnswer::No, kKeepWaiting);
    // Giving up the wait marks the Test Set as missing. Both other instruments are there, which
    // makes this summary number 3 and leaves the run buttons off.
    platform.ExpectMessage(MsgAnswer::Yes, "Unable to find the Test Set that matches the test selected.");
    Identify();
    platform.VerifyAllUsed();
    EXPECT_FALSE(Slot(kTestSet).Present);
    EXPECT_FALSE(selector.runSingle);
    EXPECT_FALSE(selector.runSequence);
    // The Test Set is told to come back in its own TA at its next restart.
    EXPECT_TRUE(Sent(14, kActiveSelect));
    EXPECT_EQ(state.ServiceAppMode, 0);
    // The third message, after the question and the loading notice.
    const auto& keep = platform.messages[2];
    EXPECT_EQ(keep.title, "Question");
    EXPECT_EQ(keep.buttons, MsgButtons::YesNo);
}

// The summary.
struct SummaryCase
{
    // One bit for each instrument present: 1 for the analyzer, 2 for the generator, 4 for the Test
    // Set. So 5 = 4 + 1 means that the generator is missing.
    int p;
    const char* text;
    // True for 5, 6 and 7, that is, for the Test Set with at least one of the others.
    bool runEnabled;
};
QUILLON_PRINT_CASE_AS(SummaryCase, "P" + std::to_string(c.p))

const SummaryCase kSummaryCases[] = {
    {0,
     "Unable to find the Spectrum Analyzer.\r\n\r\nUnable to find the Signal Generator.\r\n\r\n"
     "Unable to find the Test Set that matches the test selected.\r\n\r\n"
     "In order to start and run tests you will need to assemble all three of the\r\n"
     "above pieces of equipment and interconnect them to the computer with GPIB\r\n"
     "cables; otherwise, you will only be able to edit tests and sequences.\r\n\r\nDo you want to continue?",
     false},
    {1,
     "Unable to find the Signal Generator with the correct measurement capability.\r\n\r\n"
     "Unable to find the Test Set that matches the test selected.\r\n\r\n"
     "You won't be able to run any tests but you can edit tests and sequences.\r\nDo you want to continue?",
     false},
    {2,
     "Unable to find the Spectrum Analyzer with the correct measurement capability.\r\n\r\n"
     "Unable to find the Test Set that matches the test selected.\r\n\r\n"
     "You won't be able to run any tests but you can edit tests and sequences\r\n.Do you want to continue?",
     false},
    {3,
     "Unable to find the Test Set that matches the test selected.\r\n\r\n"
     "You won't be able to run any tests but you can edit tests and sequences.\r\nDo you want to continue?",
     false},
    {4,
     "Unable to find the Spectrum Analyzer with the correct measurement capability.\r\n\r\n"
     "Unable to find the Signal Generator with the correct measurement capability.\r\n\r\n"
     "You won't be able to run any tests but you can edit tests and sequences.\r\nDo you want to continue?",
     false},
    {5,
     "Unable to find the Signal Generator.\r\n\r\n"
     "It may be missing or not have the correct measurement capability.\r\n\r\n"
     "You won't be able to run the Cable Cal, System Test, or Analyzer test.\r\nDo you want to continue?",
     true},
    {6,
     "Unable to find the Spectrum Analyzer.\r\n\r\n"
     "It may be missing or not have the correct measurement capability.\r\n\r\n"
     "You won't be able to run the Cable Cal, System Test, or Generator test.\r\nDo you want to continue?",
     true},
    {7, "", true},
};

class SummaryTable : public IdentifyTest, public ::testing::WithParamInterface<SummaryCase>
{
};

TEST_P(SummaryTable, TellsWhatIsMissing)
{
    const SummaryCase& c = GetParam();
    std::string devices;
    // The bits of p choose the devices put on the bench, so the summary number must come back out
    // of the identification as it went in.
    if (c.p & 1)
        devices += Analyzer();
    if (c.p & 2)
        devices += kGenerator;
    // This TA's name asks for no probed format, so an instrument that is on the bench is not ruled
    // out and the bits stay as set.
    if (c.p & 4)
        devices += R470("W2148A", "A.07.15", "GSM/GPRS");
    // With no devices the list needs an explicit empty sequence, because a bare "devices:" would
    // be a YAML null.
    Bench(devices.empty() ? "  []\n" : devices);
    // Nothing is missing at 7, so no message is scripted and none may appear.
    if (c.p != 7)
        platform.ExpectMessage(MsgAnswer::Yes);
    Identify();
    platform.VerifyAllUsed();
    if (c.p != 7) {
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0].text, c.text);
        EXPECT_EQ(platform.messages[0].title, "Question");
        EXPECT_EQ(platform.messages[0].buttons, MsgButtons::YesNo);
        // The text is checked at its source too, apart from the dialog that shows it.
        EXPECT_EQ(SummaryMessage(c.p), c.text);
    } else {
        EXPECT_TRUE(platform.messages.empty());
    }
    EXPECT_EQ(selector.runSingle, c.runEnabled);
    EXPECT_EQ(selector.runSequence, c.runEnabled);
}

INSTANTIATE_TEST_SUITE_P(Cases, SummaryTable, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& p) { return "P" + std::to_string(p.param.p); });

// Only the generator is missing, so some tests could be run, yet No still ends the program.
TEST_F(IdentifyTest, NoToTheSummaryEndsTheProgram)
{
    Bench(Analyzer() + R470("W2148A", "A.07.15", "GSM/GPRS"));
    platform.ExpectMessage(MsgAnswer::No);
    EXPECT_THROW(Identify(), ShutDownCalled);
}

// The unanswered query is the one for the TA's model. The failure is shown first; the empty reply
// then matches no known TA, so the list of applications follows, the Test Set is marked absent and
// the summary is number 0.
TEST_F(IdentifyTest, FailedQueryIsShownAndTakenAsAnEmptyReply)
{
    Bench(R470("W2148A", "A.07.15", "GSM/GPRS", "    faults: [{kind: no_reply, command: \"syst:curr:ta:mod?\"}]\n"));
    platform.ExpectMessage(MsgAnswer::Ok, "Encountered an error while making a reading with the Test Set.");
    platform.ExpectMessage(MsgAnswer::Ok, kUnrecognisedList);
    platform.ExpectMessage(MsgAnswer::Yes, kSummary0Start);
    Identify();
    platform.VerifyAllUsed();
    EXPECT_FALSE(Slot(kTestSet).Present);
}

}  // namespace
}  // namespace quillon::testing
