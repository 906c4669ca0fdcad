// The simulated instruments: SCPI rules, the replies identification relies on, faults and the
// signal model, through the standard VISA functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SimSession.hpp"
#include "common/Numbers.hpp"

namespace quillon::testing {
namespace {

// Bus addresses of the Test Set, the signal generator and the spectrum analyzer. The first must
// agree with the resource string written out in Load.
constexpr int kTs = 14, kSg = 19, kSa = 18;

// Each test loads a simulated bench, opens sessions through one resource manager and exchanges
// SCPI lines with the devices. The bench belongs to the sim functions and not to this object, so a
// test that goes through several benches loads them one after another, and rm and ts refer to the
// latest.
class Bench : public ::testing::Test
{
protected:
    void Load(const std::string& name)
    {
        ASSERT_TRUE(sim::LoadBench(SimSession::BenchFile(name))) << sim::LastError();
        rm = s.OpenRm();
        ts = s.Open(rm, "GPIB0::14::INSTR");
        // In milliseconds. Several tests wait for a query to time out, so this is kept short, yet
        // it stays above the 250 ms delay that the slow fault adds.
        for (ViSession v : {ts})
            s.lib->viSetAttribute(v, VI_ATTR_TMO_VALUE, 300);
    }
    // Leaves ts alone, because a bench given as text need not have a device at address 14. The
    // test opens what it needs.
    void LoadText(const std::string& yaml)
    {
        ASSERT_TRUE(sim::LoadBenchText(yaml)) << sim::LastError();
        rm = s.OpenRm();
    }
    ViSession Open(int address)
    {
        ViSession vi = s.Open(rm, "GPIB0::" + std::to_string(address) + "::INSTR");
        s.lib->viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
        return vi;
    }
    void TearDown() override
    {
        // Closing the resource manager also closes the sessions opened through it. Tests that
        // close it themselves set rm to 0 so that it is not closed twice here.
        if (rm != 0)
            s.lib->viClose(rm);
    }
    // Takes the text after the last comma, so "+0,-21.24" gives -21.24 and a bare "1800000000" is
    // used whole. The integrity indicator is dropped; tests that care about it ask for the raw
    // reply. An unreadable reply records a failure and returns NAN, which then fails the caller's
    // comparison too.
    double Number(ViSession vi, const std::string& q)
    {
        std::string r = s.Ask(vi, q);
        const size_t comma = r.rfind(',');
        auto v = ParseNumber(comma == std::string::npos ? r : r.substr(comma + 1));
        EXPECT_TRUE(v.has_value()) << q << " -> " << r;
        return v.value_or(NAN);
    }
    // Reading takes the entry off the queue, so repeated calls walk through the errors from the
    // oldest on.
    std::string Error(ViSession vi) { return s.Ask(vi, "syst:err?"); }
    SimSession s;
    ViSession rm = 0, ts = 0;
};

TEST_F(Bench, HeadersTakeShortAndLongFormsInAnyCase)
{
    Load("default.yaml");
    ViSession sg = Open(kSg);
    const char* forms[] = {"FREQ 1 GHZ", "frequency:cw 1000 mhz", ":Freq:Cw 1e9", "FREQUENCY 1000000000",
                           "freq:cw 1000000 khz"};
    for (const char* f : forms) {
        // Moves the frequency away first. Without this, a form that was ignored would still read
        // back 1 GHz from the form before it.
        s.Send(sg, "freq 10 mhz");
        s.Send(sg, f);
        EXPECT_EQ(s.Ask(sg, "FREQ?"), "1000000000") << f;
        EXPECT_EQ(Error(sg), "+0,\"No error\"") << f;
    }
    // Two commands on one line both take effect, and the optional nodes may be written out here
    // and left off in the query below.
    s.Send(sg, "pow:lev:ampl -12.5 dbm;outp on");
    EXPECT_EQ(s.Ask(sg, "power?"), "-12.50");
    EXPECT_EQ(s.Ask(sg, "OUTPut:STATe?"), "1");
    // Words that are neither form are unknown.
    for (const char* bad : {"freque 1 ghz", "fre 1 ghz", "outpu on", "freq:cw:x 1"}) {
        // The first word stops between the short and the long form, the second falls short of the
        // short form, and the last adds a node below a valid header.
        s.Send(sg, bad);
        EXPECT_EQ(Error(sg), "-113,\"Undefined header\"") << bad;
    }
}

TEST_F(Bench, ErrorQueueKeepsTenAndReportsOverflow)
{
    Load("default.yaml");
    ViSession sg = Open(kSg);
    EXPECT_EQ(Error(sg), "+0,\"No error\"");
    // Three different errors, a value out of range, a missing value and an unknown header, so that
    // the reads below prove the order as well as the count.
    s.Send(sg, "freq 2180 ghz");
    s.Send(sg, "pow");
    s.Send(sg, "bogus");
    EXPECT_EQ(Error(sg), "-222,\"Data out of range\"");
    EXPECT_EQ(Error(sg), "-109,\"Missing parameter\"");
    EXPECT_EQ(Error(sg), "-113,\"Undefined header\"");
    EXPECT_EQ(Error(sg), "+0,\"No error\"");

    // Twelve errors go into ten places. The first nine stay, the tenth place holds the overflow
    // report, and the rest are lost, so ten reads empty the queue.
    for (int i = 0; i < 12; ++i)
        s.Send(sg, "bogus");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Error(sg), "-113,\"Undefined header\"") << i;
    EXPECT_EQ(Error(sg), "-350,\"Queue overflow\"");
    EXPECT_EQ(Error(sg), "+0,\"No error\"");

    s.Send(sg, "bogus");
    s.Send(sg, "*CLS");
    EXPECT_EQ(Error(sg), "+0,\"No error\"");
}

TEST_F(Bench, CommonCommands)
{
    Load("default.yaml");
    EXPECT_EQ(s.Ask(ts, "*idn?"), "Simulated Bench Inc.,R470,GB44050123,A.07.15");
    EXPECT_EQ(s.Ask(ts, "*opt?"), "SPECTRUM,EGPRS");
    EXPECT_EQ(s.Ask(ts, "*opc?"), "1");
    ViSession sg = Open(kSg);
    EXPECT_EQ(s.Ask(sg, "*opt?"), "0");
    // Both settings are moved off their reset values first, so that the reset can be seen to
    // restore them.
    s.Send(sg, "freq 1800 mhz;outp on");
    s.Send(sg, "*rst");
    // Two queries on one line come back as one reply joined by a semicolon.
    EXPECT_EQ(s.Ask(sg, "freq?;outp?"), "1000000000;0");
}

// One query and the exact reply expected on the named bench. Quotes count: two benches differ only
// in whether the reply to conf:pcsm? is quoted.
struct Exchange
{
    const char* bench;
    const char* query;
    const char* reply;
};

// The replies identification and discovery read, bench by bench.
TEST_F(Bench, IdentificationReplies)
{
    const Exchange cases[] = {
        {"default.yaml", "syst:appl:curr:rev?", "\"A.07.15\""},
        {"default.yaml", "syst:curr:ta:mod?", "\"W2148A\""},
        {"default.yaml", "syst:curr:ta:rev?", "\"A.07.15\""},
        {"default.yaml", "syst:appl:cat:form?", "\"GSM/GPRS\""},
        {"default.yaml", "SYSTem:APPLication:FORM:LIC? 'gsm/gprs'", "LIC"},
        {"default.yaml", "pl13:stat:misc:stat:sel:ta? \"/ide0/MISC/QLN/A_01_02/RELEASE.CFG\"", "+1"},
        {"default.yaml", "pl13:stat:misc:stat:sel:ta? \"/ide0/TAS/W2148/A_07_15/RELEASE.CFG\"", "+0"},
        {"service-app.yaml", "pl13:stat:misc:stat:sel:ta? \"/ide0/MISC/QLN/A_01_02/RELEASE.CFG\"", "+0"},
        {"service-app-running.yaml", "syst:curr:ta:mod?", "\"QLN\""},
        {"r6100a.yaml", "syst:appl?", "TOOL"},
        {"r6107a.yaml", "syst:appl?", "\"V5565A\""},
        {"r324c.yaml", "conf:pcsm?", "\"ON\""},
        {"r324c-unquoted.yaml", "conf:pcsm?", "ON"},
        {"r324e.yaml", "conf:pcsm?", "\"OFF\""},
        {"r320b.yaml", "*opt?", "DCCH"},
        {"r470-w2175.yaml", "system:application:format:name?", "\"GSM\""},
        {"r470-w2177.yaml", "syst:appl:form:name?", "\"WCDMA\""},
        {"r470-w3850.yaml", "system:application:format:name?", "\"GSM/GPRS\""},
        {"w2142-b0210.yaml", "syst:appl:rev?", "\"B.02.10\""},
        {"w2142-b0211.yaml", "syst:appl:rev?", "\"B.02.11\""},
        {"w2142-b0211.yaml", "syst:appl:form?", "\"IS-2000/IS-95/AMPS\""},
        {"w2142-b0211.yaml", "call:syst?", "DIG2000"},
        {"r470-w3302-x0010.yaml", "syst:appl:rev?", "\"X.00.10\""},
        {"no-serial.yaml", "*idn?", "Simulated Bench Inc.,R470,0,A.07.15"},
    };
    for (const auto& c : cases) {
        // Loads the bench afresh for each row, so no row depends on the state or the errors left
        // by another.
        Load(c.bench);
        EXPECT_EQ(s.Ask(ts, c.query), c.reply) << c.bench << ": " << c.query;
        // A correct reply is not enough: the query must also leave no error behind, or the next
        // reader of the queue would be misled.
        EXPECT_EQ(Error(ts), "+0,\"No error\"") << c.bench << ": " << c.query;
        s.lib->viClose(rm);
        rm = 0;
    }
}

TEST_F(Bench, R6100ARevisionStandsAtCharacterForty)
{
    Load("r6100a.yaml");
    // Index 39 is the fortieth character, counted from one.
    EXPECT_EQ(s.Ask(ts, "*idn?").substr(39, 7), "A.01.27");
    s.Send(ts, "syst:appl:name GCAL");
    // The selected application outlives a reset, unlike the generator's frequency and output
    // state.
    s.Send(ts, "*rst");
    EXPECT_EQ(s.Ask(ts, "syst:appl?"), "GCAL");
    s.Send(ts, "syst:appl:name NOPE");
    EXPECT_EQ(Error(ts), "-222,\"Data out of range\"");
}

TEST_F(Bench, FormatProbesAreRefusedForMissingFormats)
{
    Load("cdma2000-sa-cdma-only.yaml");
    ViSession sa = Open(kSa);
    for (const char* mode : {"gsm", "edgegsm", "cdma2k", "nadc", "wcdma"}) {
        // A format is probed by selecting it and then reading the error queue: -222 means it is
        // not installed, and +0 that it is.
        s.Send(sa, std::string("inst ") + mode);
        EXPECT_EQ(Error(sa), "-222,\"Data out of range\"") << mode;
    }
    s.Send(sa, "inst cdma");
    EXPECT_EQ(Error(sa), "+0,\"No error\"");
    EXPECT_EQ(s.Ask(sa, "inst?"), "\"CDMA\"");
    // A refused selection leaves the earlier mode in place, so a failed probe does not disturb the
    // instrument.
    s.Send(sa, "inst:sel CDMA2K");
    EXPECT_EQ(s.Ask(sa, "inst?"), "\"CDMA\"");

    Load("low-range.yaml");
    ViSession sg = Open(kSg);
    s.Send(sg, "freq 2180 mhz");
    EXPECT_EQ(Error(sg), "-222,\"Data out of range\"");
    // Accepted on the same generator, which shows that the refusal above concerns the frequency
    // and not the instrument as a whole.
    s.Send(sg, "rad:wcdm:tgpp:arb off");
    EXPECT_EQ(Error(sg), "+0,\"No error\"");
}

TEST_F(Bench, CdmaFallbackSwitchesTheCallSystem)
{
    Load("cdma2000-sa-cdma-only.yaml");
    EXPECT_EQ(s.Ask(ts, "call:syst?"), "DIG2000");
    // DIG2000 is what the bench starts with. A known system takes over at once, and an unknown one
    // is refused with an error.
    s.Send(ts, "call:syst DIG95");
    EXPECT_EQ(s.Ask(ts, "call:syst?"), "DIG95");
    s.Send(ts, "call:syst IS136");
    EXPECT_EQ(Error(ts), "-222,\"Data out of range\"");
}

// Follows a full round trip, from the test application to the service application and back. In
// this sequence a reboot brings up the application last named by a sel:ta? query that answered +0;
// the W9999 query in between answers +1 and does not change the choice.
TEST_F(Bench, ServiceApplicationSelectionRebootAndReadiness)
{
    Load("service-app.yaml");
    const std::string qln = "pl13:stat:misc:stat:sel:ta? \"/ide0/MISC/QLN/A_01_02/RELEASE.CFG\"";
    const std::string ta = "pl13:stat:misc:stat:sel:ta? \"/ide0/TAS/W2148/A_07_15/RELEASE.CFG\"";
    s.Send(ts, "pl13:states:sapplication:activate");
    EXPECT_EQ(Error(ts), "-113,\"Undefined header\"") << "service states exist only in the service application";
    EXPECT_EQ(s.Ask(ts, qln), "+0");
    EXPECT_EQ(s.Ask(ts, "pl13:stat:misc:stat:sel:ta? \"/ide0/TAS/W9999/A_01_00/RELEASE.CFG\""), "+1");
    s.Send(ts, "pl13:inst:reboot");
    EXPECT_EQ(sim::DeviceState(kTs, "reboots"), "1");
    // Readiness here advances with the number of polls and not with time: three answers of +0,
    // then +1 on the fourth.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.Ask(ts, "syst:sync?"), "+0") << i;
    EXPECT_EQ(s.Ask(ts, "syst:sync?"), "+1");
    EXPECT_EQ(s.Ask(ts, "syst:curr:ta:mod?"), "\"QLN\"");
    // The same command was an undefined header before the reboot; the set of known commands
    // depends on the running application.
    s.Send(ts, "pl13:states:sapplication:activate");
    s.Send(ts, "pl13:states:sapplication:perdure");
    EXPECT_EQ(sim::DeviceState(kTs, "service_states"), "1");
    s.Send(ts, "pl13:states:sapplication:deactivate");
    EXPECT_EQ(Error(ts), "+0,\"No error\"");
    // Names the test application again, so that the next reboot leaves the service application.
    EXPECT_EQ(s.Ask(ts, ta), "+0");
    s.Send(ts, "pl13:inst:reboot");
    EXPECT_EQ(s.Ask(ts, "syst:curr:ta:mod?"), "\"W2148A\"");
    EXPECT_EQ(sim::DeviceState(kTs, "application"), "ta");
}

TEST_F(Bench, CapabilityProbesOfScripts)
{
    Load("default.yaml");
    s.Send(ts, "syst:appl:form 'GSM/GPRS'");
    s.Send(ts, "call:oper:mode ebpt");
    EXPECT_EQ(s.Ask(ts, "call:oper:mode?"), "EBPT");
    EXPECT_EQ(s.Ask(ts, "pl13:latc:instr:eeprom:name?"), "\"Q5400A\"");
    EXPECT_EQ(s.Ask(ts, "pl13:vers:mod:data? 12"), "12,1,0,3,7,9,0,0");
    EXPECT_EQ(s.Ask(ts, "pl13:vers:calf:coun?"), "3");
    EXPECT_EQ(s.Ask(ts, "pl13:vers:calf:name? 0"), "\"rfsrc1_aux_level_sys_loss\"");
    std::string reply;
    // The count is 3, so the valid indexes are 0 to 2. Index 3 gets no reply at all, and the query
    // ends in a timeout.
    EXPECT_EQ(s.Query(ts, "pl13:vers:calf:name? 3", reply), VI_ERROR_TMO);
    EXPECT_EQ(Error(ts), "-222,\"Data out of range\"");
    // The unanswered query leaves a single error; the timeout itself adds none to the queue.
    EXPECT_EQ(Error(ts), "+0,\"No error\"");

    Load("r470-w2141.yaml");
    // An accepted mode alone does not prove GSM is usable: this bench takes the command, yet the
    // licence query below says no.
    s.Send(ts, "call:oper:mode ebpt");
    EXPECT_EQ(Error(ts), "+0,\"No error\"") << "the bench's R470 has the EGPRS option";
    EXPECT_EQ(s.Ask(ts, "SYSTem:APPLication:FORM:LIC? 'gsm/gprs'"), "NLIC") << "an AMPS TA has no GSM licence";
}

TEST_F(Bench, FaultsInjectedAtRunTime)
{
    Load("default.yaml");
    ViSession sg = Open(kSg);
    std::string reply;

    // The last value limits how many matches the fault acts on, and -1 keeps it until the faults
    // are cleared. The command is matched without regard to case, as *IDN? shows.
    sim::AddFault(kSg, {"no_reply", "*idn?", 0, "", 0, 0, 0, 1});
    EXPECT_EQ(s.Query(sg, "*IDN?", reply), VI_ERROR_TMO);
    EXPECT_EQ(s.Query(sg, "*IDN?", reply), VI_SUCCESS) << "the fault was limited to one match";

    // The number and text given here are what the error queue reports. Other commands are
    // untouched, so pow? still answers normally.
    sim::AddFault(kSg, {"error", "freq", 901, "Source unleveled", 0, 0, 0, -1});
    s.Send(sg, "FREQ 900 MHZ");
    EXPECT_EQ(Error(sg), "+901,\"Source unleveled\"");
    EXPECT_EQ(s.Ask(sg, "pow?"), "-136.00");
    sim::ClearFaults(kSg);

    sim::AddFault(kSg, {"slow", "*opc?", 0, "", 250, 0, 0, -1});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Ask(sg, "*opc?"), "1");
    EXPECT_GE(MillisSince(t0), 250);
    // With the timeout now below the 250 ms delay, the same fault turns from a late reply into a
    // timeout.
    s.lib->viSetAttribute(sg, VI_ATTR_TMO_VALUE, 100);
    EXPECT_EQ(s.Query(sg, "*opc?", reply), VI_ERROR_TMO);
    sim::ClearFaults(kSg);

    // An empty command does not narrow the fault to one query. The leading +1 is the integrity
    // indicator that marks the reading as bad; a good one begins with +0.
    sim::AddFault(kTs, {"bad_integrity", "", 0, "", 0, 0, 0, -1});
    EXPECT_EQ(s.Ask(ts, "fetc:pow?").substr(0, 3), "+1,");
    sim::ClearFaults(kTs);
    sim::AddFault(kTs, {"invalid_reading", "fetc:pow", 0, "", 0, 0, 0, -1});
    // The indicator still says +0 here, so a caller has to check the value as well as the
    // indicator.
    EXPECT_EQ(s.Ask(ts, "fetc:pow?"), "+0,9.9e+308");
    EXPECT_EQ(s.Ask(ts, "fetc:freq?"), "+0,0.0");
}

// A fault added at run time is taken exactly when a bench file could name it: a misspelt kind is
// refused by both, and the device it was meant for goes on answering as before.
TEST_F(Bench, AFaultKindIsKnownToTheBenchReaderAndAtRunTimeAlike)
{
    struct Case
    {
        const char* kind;
        bool known;
    };
    // Kinds are matched exactly: a hyphen, a missing underscore, a capital letter or a trailing
    // space is enough to be refused, and so is an empty kind.
    const Case cases[] = {
        {"no_reply", true},
        {"error", true},
        {"slow", true},
        {"bad_integrity", true},
        {"invalid_reading", true},
        {"offset", true},
        {"vanish", true},
        {"stuck_error", true},
        {"no-reply", false},
        {"noreply", false},
        {"No_Reply", false},
        {"no_reply ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("kind \"") + c.kind + "\"");
        const std::string yaml = std::string(
                                     "devices:\n  - {address: 5, type: unknown, idn: \"A,B,C,D\", "
                                     "faults: [{kind: \"") +
                                 c.kind + "\", command: \"*idn?\", after: 100}]}\n";
        EXPECT_EQ(sim::LoadBenchText(yaml), c.known) << sim::LastError();
        // Loads a bench without faults, so that the run-time check starts from the same state
        // whether or not the text above was accepted.
        LoadText("devices:\n  - {address: 5, type: unknown, idn: \"A,B,C,D\"}\n");
        sim::Fault fault;
        fault.kind = c.kind;
        fault.command = "*idn?";
        fault.after = 100;
        EXPECT_EQ(sim::AddFault(5, fault), c.known);
        // A refused fault must not be kept in any form, so the device is asked to prove that it
        // still answers.
        if (!c.known) {
            ViSession vi = Open(5);
            EXPECT_EQ(s.Ask(vi, "*idn?"), "A,B,C,D");
            s.lib->viClose(vi);
        }
        s.lib->viClose(rm);
        rm = 0;
    }
}

TEST_F(Bench, AVanishedDeviceIsGoneFromTheBus)
{
    LoadText(
        "devices:\n  - {address: 5, type: unknown, idn: \"A,B,C,D\", faults: [{kind: vanish, after: 2}]}\n"
        "  - {address: 6, type: unknown}\n");
    // With after: 2 the device takes two messages, *idn? and *cls, and is gone when the third is
    // written. The open session then reports that nobody listens.
    ViSession vi = Open(5);
    EXPECT_EQ(s.Ask(vi, "*idn?"), "A,B,C,D");
    s.Send(vi, "*cls");
    EXPECT_EQ(s.lib->WriteLine(vi, "*idn?"), VI_ERROR_NLISTENERS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN];
    // The search sees the remaining device alone, and opening the vanished address again fails
    // below.
    ASSERT_EQ(s.lib->viFindRsrc(rm, "?*INSTR", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "GPIB0::6::INSTR");
    s.lib->viClose(list);
    ViSession again = 0;
    EXPECT_EQ(s.lib->viOpen(rm, "GPIB0::5::INSTR", 0, 0, &again), VI_ERROR_RSRC_NFOUND);
    // The log of received messages outlives the device, and the write that found no listener is
    // not in it.
    EXPECT_EQ(sim::Received(5), (std::vector<std::string>{"*idn?", "*cls"}));
}

// Zero is a real count and does not mean that the fault is switched off: the device is gone before
// its first message, so even opening it fails.
TEST_F(Bench, AVanishFaultOfZeroMeansGoneFromTheStart)
{
    LoadText("devices:\n  - {address: 5, type: unknown, faults: [{kind: vanish, after: 0}]}\n");
    ViSession vi = 0;
    EXPECT_EQ(s.lib->viOpen(rm, "GPIB0::5::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

TEST_F(Bench, LicencesOfTheTestApplication)
{
    // A missing list and an empty list mean opposite things. The refusals come from three causes:
    // nothing licensed, only another format licensed, and a format the application does not offer.
    const struct
    {
        const char* ta;
        const char* reply;
    } cases[] = {
        {"{model: W2148A, formats: [\"GSM/GPRS\"]}", "LIC"},  // no list: every format licensed
        {"{model: W2148A, formats: [\"GSM/GPRS\"], licensed: []}", "NLIC"},
        {"{model: W2148A, formats: [\"GSM/GPRS\", \"IS-95\"], licensed: [\"IS-95\"]}", "NLIC"},
        {"{model: W2148A, formats: [\"IS-95\"]}", "NLIC"},
    };
    for (const auto& c : cases) {
        LoadText(std::string("devices:\n  - {address: 14, type: test_set, model: R470, ta: ") + c.ta + "}\n");
        ts = Open(kTs);
        EXPECT_EQ(s.Ask(ts, "SYSTem:APPLication:FORM:LIC? 'gsm/gprs'"), c.reply) << c.ta;
        s.lib->viClose(rm);
        rm = 0;
    }
}

// Cable loss at f GHz with the default cable: 0.30 + 0.90 sqrt(f) + 0.10 f.
double DefaultLoss(double ghz)
{
    // At 0.9 GHz this is 0.30 + 0.854 + 0.09 = 1.24 dB, and at 1.9 GHz 0.30 + 1.241 + 0.19 = 1.73
    // dB. A -20 dBm signal therefore arrives at about -21.24 and -21.73 dBm.
    return 0.30 + 0.90 * std::sqrt(ghz) + 0.10 * ghz;
}

TEST_F(Bench, SignalsTravelThroughCablesWithFrequencyDependentLoss)
{
    Load("default.yaml");
    ViSession sg = Open(kSg);
    ViSession sa = Open(kSa);
    s.Send(sg, "freq 900 mhz;pow -20 dbm;outp on");
    s.Send(ts, "rfan:freq 900 mhz");
    const double at900 = Number(ts, "fetc:pow?");
    EXPECT_NEAR(at900, -20 - DefaultLoss(0.9), 0.1);
    // Moves the generator alone. The receiver is still tuned to 900 MHz until the next rfan:freq,
    // so it must not see the signal.
    s.Send(sg, "freq 1900 mhz");
    EXPECT_LT(Number(ts, "fetc:pow?"), -90) << "analyzer not tuned to the signal reads its floor";
    s.Send(ts, "rfan:freq 1900 mhz");
    const double at1900 = Number(ts, "fetc:pow?");
    EXPECT_NEAR(at1900, -20 - DefaultLoss(1.9), 0.1);
    EXPECT_LT(at1900, at900);
    // The receiver is now tuned 10 kHz above the signal. The reading is signal minus tuning, hence
    // -10000 Hz.
    s.Send(ts, "rfan:freq 1900.01 mhz");
    EXPECT_NEAR(Number(ts, "fetc:freq?"), -10000, 5);

    // The calibration path: generator straight to the spectrum analyzer.
    s.Send(sa, "freq:cent 1900 mhz;freq:span 2 mhz;calc:mark:max");
    EXPECT_NEAR(Number(sa, "calc:mark:y?"), -20 - DefaultLoss(1.9), 0.1);
    EXPECT_EQ(s.Ask(sa, "calc:mark:x?"), "1900000000");

    // The Test Set's generator reaches the spectrum analyzer through the other cable.
    s.Send(sg, "outp off");
    s.Send(ts, "rfg:freq 1800 mhz;rfg:pow -30;rfg:stat on");
    // The centre is deliberately 0.2 MHz off. The span covers 1799.7 to 1800.7 MHz, so the marker
    // must find the peak at 1800 MHz and not simply report the centre.
    s.Send(sa, "freq:cent 1800.2 mhz;freq:span 1 mhz;calc:mark1:max");
    EXPECT_EQ(s.Ask(sa, "calc:mark1:x?"), "1800000000");
    EXPECT_NEAR(Number(sa, "calc:mark1:y?"), -30 - DefaultLoss(1.8), 0.1);
    s.Send(ts, "rfg:stat off");
    // The marker is not set again, so this also shows that its level follows the present signal.
    EXPECT_LT(Number(sa, "calc:mark1:y?"), -80);
}

TEST_F(Bench, OffsetsMakeReadingsFailForAReason)
{
    Load("faulted.yaml");
    ViSession sg = Open(kSg);
    s.Send(sg, "freq 900 mhz;pow -20 dbm;outp on");
    s.Send(ts, "rfan:freq 900 mhz");
    // The generator's 3 dB offset shows in the Test Set's reading; the power fault marks it.
    const std::string r = s.Ask(ts, "fetc:pow?");
    EXPECT_EQ(r.substr(0, 3), "+1,");
    // Skips the three characters of "+1,". The expected level is -20 + 3 = -17 dBm less 1.24 dB of
    // cable loss, about -18.24 dBm: the fault marks the reading but leaves its value usable.
    EXPECT_NEAR(*ParseNumber(r.substr(3)), -17 - DefaultLoss(0.9), 0.1);
}

TEST_F(Bench, ReadingsAreReproducible)
{
    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        // Loading the bench again restarts the noise, so both passes must send the same commands
        // in the same order to get the same readings.
        Load("default.yaml");
        ViSession sg = Open(kSg);
        s.Send(sg, "freq 1 ghz;pow -10;outp on");
        s.Send(ts, "rfan:freq 1 ghz");
        for (int i = 0; i < 5; ++i)
            run.push_back(s.Ask(ts, "fetc:pow?"));
        s.lib->viClose(rm);
        rm = 0;
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Without this, constant readings would satisfy the comparison above. A count of 5 would mean
    // that all five equal the first.
    EXPECT_NE(std::count(runs[0].begin(), runs[0].end(), runs[0][0]), 5) << "readings carry noise";
}

std::vector<double> Values(const std::string& reply)
{
    // Splits at the commas and keeps every field: one that is not a number becomes NAN and still
    // counts, so the size checks in the caller see the true number of fields.
    std::vector<double> out;
    size_t start = 0;
    for (;;) {
        const size_t c = reply.find(',', start);
        out.push_back(
            ParseNumber(reply.substr(start, c == std::string::npos ? std::string::npos : c - start)).value_or(NAN));
        if (c == std::string::npos)
            return out;
        start = c + 1;
    }
}

TEST_F(Bench, LoopbackTestPointsGiveTheConfiguredError)
{
    Load("default.yaml");
    for (const char* path : {"2", "0"}) {
        const auto tpt = Values(s.Ask(ts, "pl13:stat:ddc:cal:tpt?"));
        // The sizes are asserted before fixed positions are read, so a short reply ends the test
        // instead of reading past the end.
        ASSERT_EQ(tpt.size(), 12u);
        const auto hw = Values(s.Ask(ts, std::string("pl13:link:hwi:func? 1,") + path + ",9,4000000,4000000,0"));
        ASSERT_EQ(hw.size(), 8u);
        EXPECT_DOUBLE_EQ(hw[2], hw[7]);
        const double a = tpt[1], b = tpt[9];
        // Turns the measured ratio into dB and subtracts the level expected for the path: the
        // difference of the two test points for path 2, the first alone for path 0. What remains
        // is the loopback error, which must lie between 0.01 and 0.09 dB.
        const double d = 10 * std::log10(hw[2]) - (std::string(path) == "2" ? a - b : a);
        EXPECT_NEAR(d, 0.05, 0.04) << "path " << path;
    }
    std::string reply;
    // A path the simulation does not know gets no reply.
    EXPECT_EQ(s.Query(ts, "pl13:link:hwi:func? 1,5,9,4000000,4000000,0", reply), VI_ERROR_TMO);
}

TEST_F(Bench, InternalVoltagesAndSpectrumMonitor)
{
    Load("default.yaml");
    EXPECT_NEAR(Number(ts, "pl13:stat:ivol:volt:auto? rfi_null_err,dc"), 0.0012, 0.001);
    EXPECT_NEAR(Number(ts, "pl13:stat:ivol:volt:auto? mdc_temp_abs,dc"), 3.45, 0.05);
    ViSession sg = Open(kSg);
    s.Send(sg, "freq 1 ghz;pow -40;outp on");
    s.Send(ts, "smon:freq:cent 1 ghz");
    const std::string amp = s.Ask(ts, "calc:smon:marker1:ampl?");
    EXPECT_EQ(amp.find(','), std::string::npos) << "the spectrum monitor has no integrity indicator";
    // The loss at 1 GHz is 0.30 + 0.90 + 0.10 = 1.30 dB, so about -41.30 dBm is expected. The
    // whole reply is parsed, as there is no indicator to skip.
    EXPECT_NEAR(*ParseNumber(amp), -40 - DefaultLoss(1.0), 0.1);

    Load("r5850a.yaml");
    std::string reply;
    EXPECT_EQ(s.Query(ts, "calc:smon:marker1:ampl?", reply), VI_ERROR_TMO) << "needs the SPECTRUM option";
    // Code that reads power must therefore accept replies with and without the leading indicator,
    // as Number does.
    EXPECT_EQ(s.Ask(ts, "fetc:pow?").find(','), std::string::npos) << "only an R470 gives an integrity indicator";
}

}  // namespace
}  // namespace quillon::testing
