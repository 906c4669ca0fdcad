// The simulated bench as a VISA library: find patterns, sessions, time-outs, attributes, statuses
// and formatted I/O, all through dlopen and the standard functions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "SimSession.hpp"
#include "TempDir.hpp"

namespace quillon::testing {
namespace {

// Drives the simulated bench through the function table that SimSession loads, while the sim::
// calls look at the same bench from inside: sessions still open, lines a device received, the last
// load error. The fixture loads this five-device text before it opens a resource manager, and a
// test opens device sessions through that manager. Expected replies, names and addresses in the
// fixture's tests come from this text, so a change here changes them too. The SimBenchFiles tests
// stand apart from the fixture because they load benches of their own or let the environment
// choose one.
const char* const kFiveDevices = R"(
devices:
  - {address: 3, type: unknown, idn: "Simulated Bench Inc.,QDM100,MY00000001,1.0"}
  - {address: 14, type: test_set, model: R470, idn: "Simulated Bench Inc.,R470,GB44050123,A.07.15"}
  - {address: 19, type: signal_generator, idn: "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02"}
  - {address: 22, type: silent}
  - {address: 7, board: 1, type: spectrum_analyzer, idn: "Simulated Bench Inc.,QSA3000,JP43210789,A.10.05"}
)";

class VisaTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim::LoadBenchText(kFiveDevices)) << sim::LastError();
        ASSERT_TRUE(s.lib);
        rm = s.OpenRm();
    }
    // Closing rm also closes what was opened through it, so a forgotten device session under rm
    // does not show here. What the count catches is a session rm does not own, such as a second
    // resource manager left open.
    void TearDown() override
    {
        s.lib->viClose(rm);
        EXPECT_EQ(sim::OpenSessions(), 0) << "a session was left open";
    }
    // Collects the matches in the order the library gives them. viFindRsrc itself delivers the
    // first name, so the loop fetches count - 1 more; with five matches it calls viFindNext four
    // times. On a failed search it returns an empty vector, and the status tells no match from a
    // bad pattern.
    std::vector<std::string> FindAll(const char* pattern, ViStatus* status = nullptr)
    {
        std::vector<std::string> out;
        ViFindList list = 0;
        ViUInt32 count = 0;
        char desc[VI_FIND_BUFLEN] = {};
        const ViStatus st = s.lib->viFindRsrc(rm, pattern, &list, &count, desc);
        if (status != nullptr)
            *status = st;
        if (st != VI_SUCCESS)
            return out;
        out.emplace_back(desc);
        for (ViUInt32 i = 1; i < count; ++i) {
            EXPECT_EQ(s.lib->viFindNext(list, desc), VI_SUCCESS);
            out.emplace_back(desc);
        }
        // One call past the last match must fail, which proves that count was not too small. The
        // list is a handle of its own and is closed after that.
        EXPECT_EQ(s.lib->viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
        s.lib->viClose(list);
        return out;
    }
    SimSession s;
    ViSession rm = 0;
};

struct PatternCase
{
    const char* pattern;
    // An empty list therefore also picks the status the test expects, so a case needs no field for
    // it.
    std::vector<std::string> found;  // empty: VI_ERROR_RSRC_NFOUND
};

TEST_F(VisaTransportTest, FindPatternsFollowTheVisaRules)
{
    // The vectors are compared in order, so the order of the search results is part of the test:
    // address 7 on board 1 comes after address 22 on board 0.
    const std::vector<std::string> all = {"GPIB0::3::INSTR", "GPIB0::14::INSTR", "GPIB0::19::INSTR", "GPIB0::22::INSTR",
                                          "GPIB1::7::INSTR"};
    // In these patterns "?" stands for one character and "*" and "+" repeat what precedes them, so
    // "?*" matches any text. "1?" takes 14 and 19 but would not take 3; "[0-9]" takes one digit,
    // hence 3 alone, while "[0-9]+" takes the two-digit addresses as well; "2+" takes 22 because
    // both digits are a 2.
    const PatternCase cases[] = {
        {"GPIB[0-9]*::?*INSTR", all},
        {"?*INSTR", all},
        {"?*", all},
        {"gpib?*instr", all},
        {"GPIB0::?*INSTR", {"GPIB0::3::INSTR", "GPIB0::14::INSTR", "GPIB0::19::INSTR", "GPIB0::22::INSTR"}},
        {"GPIB[^0]::?*INSTR", {"GPIB1::7::INSTR"}},
        {"GPIB0::1?::INSTR", {"GPIB0::14::INSTR", "GPIB0::19::INSTR"}},
        {"GPIB0::[0-9]::INSTR", {"GPIB0::3::INSTR"}},
        {"GPIB0::[0-9]+::INSTR", {"GPIB0::3::INSTR", "GPIB0::14::INSTR", "GPIB0::19::INSTR", "GPIB0::22::INSTR"}},
        {"GPIB0::2+::INSTR", {"GPIB0::22::INSTR"}},
        {"GPIB0::(3|19)::INSTR", {"GPIB0::3::INSTR", "GPIB0::19::INSTR"}},
        {"GPIB0::14::INSTR", {"GPIB0::14::INSTR"}},
        {"GPIB0::14", {}},  // the whole name must match
        {"TCPIP?*INSTR", {}},
        {"GPIB.::?*INSTR", {}},  // "." is an ordinary character
    };
    for (const auto& c : cases) {
        ViStatus st = 0;
        const auto found = FindAll(c.pattern, &st);
        EXPECT_EQ(found, c.found) << c.pattern;
        EXPECT_EQ(st, c.found.empty() ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS) << c.pattern;
    }
}

TEST_F(VisaTransportTest, MalformedPatternsAreInvalidExpressions)
{
    // In turn: a bracket that is not closed, a "*" and a "+" with nothing before them to repeat, a
    // group that is not closed, and an attribute condition in braces, which this bench answers
    // with the same status.
    for (const char* p : {"GPIB[0-9::INSTR", "*INSTR", "+", "GPIB(::INSTR", "?*{VI_ATTR_GPIB_PRIMARY_ADDR>5}"}) {
        ViStatus st = 0;
        FindAll(p, &st);
        EXPECT_EQ(st, VI_ERROR_INV_EXPR) << p;
    }
}

// Separates a name that cannot be parsed (VI_ERROR_INV_RSRC_NAME) from a well-formed one with no
// device behind it (VI_ERROR_RSRC_NFOUND). A missing board number means board 0, case does not
// matter, and secondary address 0 reaches the device at 14 where secondary address 1 does not.
TEST_F(VisaTransportTest, OpeningResources)
{
    struct Case
    {
        const char* name;
        ViStatus status;
    } cases[] = {
        {"GPIB0::14::INSTR", VI_SUCCESS},
        {"gpib0::14::instr", VI_SUCCESS},
        {"GPIB::14::INSTR", VI_SUCCESS},
        {"GPIB0::14::0::INSTR", VI_SUCCESS},
        {"GPIB0::14::1::INSTR", VI_ERROR_RSRC_NFOUND},
        {"GPIB1::7::INSTR", VI_SUCCESS},
        {"GPIB0::7::INSTR", VI_ERROR_RSRC_NFOUND},
        {"GPIB0::31::INSTR", VI_ERROR_RSRC_NFOUND},
        {"ASRL1::INSTR", VI_ERROR_RSRC_NFOUND},
        {"nonsense", VI_ERROR_INV_RSRC_NAME},
    };
    for (const auto& c : cases) {
        ViSession vi = 0;
        EXPECT_EQ(s.lib->viOpen(rm, c.name, 0, 0, &vi), c.status) << c.name;
        // The handle must agree with the status: non-zero after a success, and still 0 after a
        // failure, so that a caller may test either one.
        EXPECT_EQ(vi != 0, c.status == VI_SUCCESS) << c.name;
        if (vi != 0)
            s.lib->viClose(vi);
    }
}

TEST_F(VisaTransportTest, ClosedSessionsAreInvalid)
{
    ViSession vi = s.Open(rm, "GPIB0::14::INSTR");
    EXPECT_EQ(s.lib->viClose(vi), VI_SUCCESS);
    EXPECT_EQ(s.lib->WriteLine(vi, "*idn?"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(s.lib->viClose(vi), VI_ERROR_INV_OBJECT);
    // Closing the null handle gives a warning, unlike closing a stale handle, which is an error.
    EXPECT_EQ(s.lib->viClose(0), VI_WARN_NULL_OBJECT);

    // Closing the resource manager closes what was opened through it.
    ViSession rm2 = s.OpenRm();
    ViSession vi2 = s.Open(rm2, "GPIB0::14::INSTR");
    // Resource managers count as sessions too, so closing rm2 lowers the count by 2: one for rm2
    // and one for vi2.
    const int before = sim::OpenSessions();
    EXPECT_EQ(s.lib->viClose(rm2), VI_SUCCESS);
    EXPECT_EQ(sim::OpenSessions(), before - 2);
    EXPECT_EQ(s.lib->WriteLine(vi2, "*idn?"), VI_ERROR_INV_OBJECT);
}

TEST_F(VisaTransportTest, TimeOutIsHonoured)
{
    ViSession vi = s.Open(rm, "GPIB0::22::INSTR");
    ViUInt32 tmo = 0;
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_TMO_VALUE, &tmo), VI_SUCCESS);
    EXPECT_EQ(tmo, 2000u);
    // With 300 ms the query must last at least 300 and less than 1300 ms; the extra second is
    // slack for a busy machine. With 0 it must give up without waiting for the default 2000 ms.
    for (ViUInt32 ms : {300u, 0u}) {
        ASSERT_EQ(s.lib->viSetAttribute(vi, VI_ATTR_TMO_VALUE, ms), VI_SUCCESS);
        // The old text makes the later check mean something: a query that times out has to empty
        // the reply, not leave the previous one in place.
        std::string reply = "stale";
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(s.Query(vi, "*idn?", reply), VI_ERROR_TMO);
        const auto took = MillisSince(t0);
        EXPECT_GE(took, ms);
        EXPECT_LT(took, ms + 1000);
        EXPECT_EQ(reply, "");
    }
    // The silent device did take the writes.
    EXPECT_EQ(sim::Received(22), (std::vector<std::string>{"*idn?", "*idn?"}));
    s.lib->viClose(vi);
}

TEST_F(VisaTransportTest, UnansweredQueryTimesOutAndLeavesAnError)
{
    ViSession vi = s.Open(rm, "GPIB0::14::INSTR");
    // Shortens the wait from the default of 2000 ms, since this query is meant to run into its
    // time-out.
    s.lib->viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200);
    std::string reply;
    EXPECT_EQ(s.Query(vi, "no:such:thing?", reply), VI_ERROR_TMO);
    // The session stays usable after the time-out, and the error queued by the unknown header is
    // the next thing the instrument reports.
    EXPECT_EQ(s.Ask(vi, "syst:err?"), "-113,\"Undefined header\"");
    s.lib->viClose(vi);
}

TEST_F(VisaTransportTest, AttributesHaveTheirStandardValues)
{
    ViSession vi = s.Open(rm, "gpib1::7::instr");
    // viGetAttribute writes through an untyped pointer, so the variable must have the attribute's
    // own width: 16 bits for the interface and address values, 32 for the versions, one byte for
    // the termination character. A narrower variable would be overrun.
    ViUInt16 u16 = 0;
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_INTF_TYPE, &u16), VI_SUCCESS);
    EXPECT_EQ(u16, VI_INTF_GPIB);
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_INTF_NUM, &u16), VI_SUCCESS);
    EXPECT_EQ(u16, 1);
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_GPIB_PRIMARY_ADDR, &u16), VI_SUCCESS);
    EXPECT_EQ(u16, 7);
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_GPIB_SECONDARY_ADDR, &u16), VI_SUCCESS);
    EXPECT_EQ(u16, VI_NO_SEC_ADDR);
    char text[256] = {};
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    // The session was opened as "gpib1::7::instr"; the attribute gives the name in its upper-case
    // form.
    EXPECT_STREQ(text, "GPIB1::7::INSTR");
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INSTR");
    unsigned char term = 0;
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_TERMCHAR, &term), VI_SUCCESS);
    EXPECT_EQ(term, '\n');
    // Starts at 2, which is neither true nor false, so a call that reports success without writing
    // the value fails the check.
    ViBoolean flag = 2;
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_SEND_END_EN, &flag), VI_SUCCESS);
    EXPECT_EQ(flag, 1);
    ViSession owner = 0;
    ASSERT_EQ(s.lib->viGetAttribute(vi, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm);

    ASSERT_EQ(s.lib->viGetAttribute(rm, VI_ATTR_RSRC_MANF_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Quillon Simulated Bench");
    ViUInt32 version = 0;
    ASSERT_EQ(s.lib->viGetAttribute(rm, VI_ATTR_RSRC_SPEC_VERSION, &version), VI_SUCCESS);
    // VISA packs a version as 12 bits major, 12 bits minor and 8 bits sub-minor, so 0x00700000
    // reads as 7.0.0 and 0x00100000 below as 1.0.0.
    EXPECT_EQ(version, 0x00700000u);
    ASSERT_EQ(s.lib->viGetAttribute(rm, VI_ATTR_RSRC_IMPL_VERSION, &version), VI_SUCCESS);
    EXPECT_EQ(version, 0x00100000u);

    // Four refusals with four different statuses: writing a read-only attribute, giving a boolean
    // attribute the value 2, asking for an attribute the bench does not know, and using a handle
    // that was not opened.
    EXPECT_EQ(s.lib->viSetAttribute(vi, VI_ATTR_GPIB_PRIMARY_ADDR, 3), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(s.lib->viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(s.lib->viGetAttribute(vi, 0x3FFF0999u, &version), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(s.lib->viGetAttribute(0x7777, VI_ATTR_TMO_VALUE, &version), VI_ERROR_INV_OBJECT);
    s.lib->viClose(vi);
}

TEST_F(VisaTransportTest, EveryStatusReturnedHasADescription)
{
    const ViStatus statuses[] = {VI_SUCCESS,
                                 VI_SUCCESS_TERM_CHAR,
                                 VI_SUCCESS_EVENT_DIS,
                                 VI_SUCCESS_QUEUE_EMPTY,
                                 VI_SUCCESS_MAX_CNT,
                                 VI_WARN_NULL_OBJECT,
                                 VI_ERROR_SYSTEM_ERROR,
                                 VI_ERROR_INV_OBJECT,
                                 VI_ERROR_INV_EXPR,
                                 VI_ERROR_RSRC_NFOUND,
                                 VI_ERROR_INV_RSRC_NAME,
                                 VI_ERROR_INV_ACC_MODE,
                                 VI_ERROR_TMO,
                                 VI_ERROR_NSUP_ATTR,
                                 VI_ERROR_NSUP_ATTR_STATE,
                                 VI_ERROR_ATTR_READONLY,
                                 VI_ERROR_INV_FMT,
                                 VI_ERROR_NSUP_FMT,
                                 VI_ERROR_NLISTENERS,
                                 VI_ERROR_USER_BUF,
                                 VI_ERROR_INV_PARAMETER};
    for (ViStatus st : statuses) {
        // Cleared anew for each status, so text left by the one before cannot pass the length
        // check.
        char desc[256] = {};
        EXPECT_EQ(s.lib->viStatusDesc(rm, st, desc), VI_SUCCESS) << std::hex << st;
        EXPECT_GT(std::strlen(desc), 10u) << std::hex << st;
    }
    // rfind with start position 0 can match only at the beginning, so this demands that the text
    // starts with the status's symbolic name.
    EXPECT_EQ(s.lib->StatusText(rm, VI_ERROR_TMO).rfind("VI_ERROR_TMO", 0), 0u);
    char desc[256] = {};
    // An unknown code gives a warning, not an error, and the buffer still receives some text to
    // show.
    EXPECT_EQ(s.lib->viStatusDesc(rm, static_cast<ViStatus>(0xBFFF0FFFu), desc), VI_WARN_UNKNOWN_STATUS);
    EXPECT_GT(std::strlen(desc), 0u);
}

TEST_F(VisaTransportTest, FormattedIoIsLocaleFreeAndHonoursCounts)
{
    ViSession vi = s.Open(rm, "GPIB0::19::INSTR");
    ASSERT_EQ(s.viPrintf(vi, "FREQ %.3f MHZ;POW %d\n", 1800.25, -30), VI_SUCCESS);
    EXPECT_EQ(sim::Received(19).back(), "FREQ 1800.250 MHZ;POW -30");
    double hz = 0;
    // One argument list serves both formats: those for the write format come first, then the
    // addresses for the read format. The 1800.25 MHz set above comes back in hertz as 1800250000.
    ASSERT_EQ(s.viQueryf(vi, "%s\n", "%lf", "freq?", &hz), VI_SUCCESS);
    EXPECT_DOUBLE_EQ(hz, 1800250000.0);
    ViInt32 level = 0;
    ASSERT_EQ(s.viQueryf(vi, "pow?\n", "%d", &level), VI_SUCCESS);
    EXPECT_EQ(level, -30);

    // "%#t": the count holds the buffer size on entry and what was read on return.
    char buf[64];
    // Filling the buffer with 'x' leaves no zero byte in it, so the std::string made from it below
    // has the right length only if the read put a terminator after the 10 characters.
    std::memset(buf, 'x', sizeof buf);
    ViUInt32 count = 10;
    ASSERT_EQ(s.viQueryf(vi, "%s\n", "%#t", "*idn?", &count, buf), VI_SUCCESS);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(std::string(buf), "Simulated ");
    // What one read does not take is not left for the next one.
    count = sizeof buf - 1;
    // The count leaves one byte of the buffer for the terminator. The reply must be "0\n" and not
    // " Bench Inc.," or a later piece of the identification that the previous read cut off.
    ASSERT_EQ(s.viQueryf(vi, "%s\n", "%#t", "outp?", &count, buf), VI_SUCCESS);
    EXPECT_EQ(std::string(buf, count), "0\n");

    char word[16] = {};
    ASSERT_EQ(s.viQueryf(vi, "*idn?\n", "%9s", word), VI_SUCCESS);
    EXPECT_STREQ(word, "Simulated");
    ASSERT_EQ(s.viPrintf(vi, "syst:err?\n"), VI_SUCCESS);
    char line[64] = {};
    // "%T" reads the whole line, spaces included, and keeps its newline, whereas "%9s" above stops
    // after nine characters.
    ASSERT_EQ(s.viScanf(vi, "%T", line), VI_SUCCESS);
    EXPECT_STREQ(line, "+0,\"No error\"\n");
    EXPECT_EQ(s.viPrintf(vi, "%q\n", 1), VI_ERROR_NSUP_FMT);
    s.lib->viClose(vi);
}

TEST_F(VisaTransportTest, RawReadsStopAtTheCountOrTheTerminationCharacter)
{
    ViSession vi = s.Open(rm, "GPIB0::14::INSTR");
    // Two queries in one message give one reply, the answers joined by ";". The text is 12 bytes
    // long with its newline, and that is the count viWrite must report.
    const char* q = "*IDN?;*OPC?\n";
    ViUInt32 n = 0;
    ASSERT_EQ(s.viWrite(vi, reinterpret_cast<const ViByte*>(q), static_cast<ViUInt32>(std::strlen(q)), &n), VI_SUCCESS);
    EXPECT_EQ(n, std::strlen(q));
    ViByte buf[128];
    // Reading 9 bytes ends with VI_SUCCESS_MAX_CNT and keeps the rest for the next viRead. This
    // differs from the formatted queries, where the unread rest is dropped.
    ASSERT_EQ(s.viRead(vi, buf, 9, &n), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "Simulated");
    ASSERT_EQ(s.viRead(vi, buf, sizeof buf, &n), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), " Bench Inc.,R470,GB44050123,A.07.15;1\n");

    ASSERT_EQ(s.lib->viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    // The character set above takes effect once this switch is on. The first read then stops after
    // "+0,", and the second holds no comma, so it runs to the end of the message and returns plain
    // VI_SUCCESS.
    ASSERT_EQ(s.lib->viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 1), VI_SUCCESS);
    s.Send(vi, "syst:err?");
    ASSERT_EQ(s.viRead(vi, buf, sizeof buf, &n), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "+0,");
    ASSERT_EQ(s.viRead(vi, buf, sizeof buf, &n), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\"No error\"\n");
    s.lib->viClose(vi);
}

TEST_F(VisaTransportTest, ParseResource)
{
    ViUInt16 type = 0, num = 0;
    EXPECT_EQ(s.viParseRsrc(rm, "gpib1::7::instr", &type, &num), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_GPIB);
    EXPECT_EQ(num, 1);
    // Parsing also looks for the device: the name is well formed, but nothing sits at address 8,
    // so the result is "not found" and not "invalid name".
    EXPECT_EQ(s.viParseRsrc(rm, "GPIB0::8::INSTR", &type, &num), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(s.viParseRsrc(rm, "junk", &type, &num), VI_ERROR_INV_RSRC_NAME);
}

// The sim:: functions are linked into the test while the VISA functions come through dlopen. With
// two copies of the bench in the process, the session count and the received lines seen here would
// not follow what s.lib does.
TEST_F(VisaTransportTest, DlopenAndLinkReachTheSameInstance)
{
    const int before = sim::OpenSessions();
    ViSession vi = s.Open(rm, "GPIB0::3::INSTR");
    EXPECT_EQ(sim::OpenSessions(), before + 1);
    sim::ClearLogs();
    EXPECT_EQ(s.Ask(vi, "*IDN?"), "Simulated Bench Inc.,QDM100,MY00000001,1.0");
    EXPECT_EQ(sim::Received(3), std::vector<std::string>{"*IDN?"});
    sim::ClearLogs();
    EXPECT_TRUE(sim::Received(3).empty());
    s.lib->viClose(vi);
}

TEST(SimBenchFiles, ABenchThatCannotBeReadFailsTheResourceManagerWithItsReason)
{
    SimSession s;
    TempDir dir;
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"devices:\n  - {address: 3, type: toaster}\n", "unknown device type \"toaster\""},
        {"devices:\n  - {address: 31, type: unknown}\n", "outside 0 to 30"},
        {"devices:\n  - {address: 3, type: unknown, colour: red}\n", "unknown device key \"colour\""},
        {"devices:\n  - {address: 3, type: unknown}\n  - {address: 3, type: silent}\n",
         "two devices at GPIB0::3::INSTR"},
        {"devices: [\n", ""},
        {"devices:\n  - {address: 3, type: test_set}\n", "needs a model"},
        {"devices:\n  - {address: 3, type: unknown, faults: [{kind: gremlins}]}\n", "unknown fault kind"},
    };
    for (const auto& c : cases) {
        dir.Write("bad.yaml", c.text);
        EXPECT_FALSE(sim::LoadBench(dir / "bad.yaml")) << c.text;
        // The load error is kept and comes out again at the next viOpenDefaultRM, which must leave
        // the handle at 0.
        ViSession rm = 0;
        EXPECT_EQ(s.lib->viOpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR) << c.text;
        EXPECT_EQ(rm, 0u);
        // No resource manager could be opened, so the description is asked for with session 0; it
        // has to name the file as well as the reason.
        const std::string desc = s.lib->StatusText(0, VI_ERROR_SYSTEM_ERROR);
        EXPECT_NE(desc.find(dir / "bad.yaml"), std::string::npos) << desc;
        EXPECT_NE(desc.find(c.reason), std::string::npos) << desc;
    }
    EXPECT_FALSE(sim::LoadBench(dir / "missing.yaml"));
    EXPECT_NE(sim::LastError().find("cannot be read"), std::string::npos);
}

TEST(SimBenchFiles, WithoutQuillonBenchTheDefaultBenchBesideTheLibraryIsUsed)
{
    SimSession s;
    const char* saved = std::getenv("QUILLON_BENCH");
    // Copied because changing the environment may invalidate the pointer getenv returned; after
    // this, saved is only compared with null.
    const std::string keep = saved != nullptr ? saved : "";
    ::unsetenv("QUILLON_BENCH");
    // Gives up any bench loaded by an earlier test, so the next resource manager takes its bench
    // from the environment.
    sim::FollowEnvironment();
    ViSession rm = s.OpenRm();
    const std::string lib = QUILLON_SIMVISA_PATH;
    EXPECT_EQ(sim::BenchPath(), lib.substr(0, lib.rfind('/')) + "/benches/default.yaml");
    ViSession vi = s.Open(rm, "GPIB0::14::INSTR");
    EXPECT_NE(s.Ask(vi, "*idn?").find(",R470,"), std::string::npos);
    s.lib->viClose(rm);

    ::setenv("QUILLON_BENCH", SimSession::BenchFile("r5850a.yaml").c_str(), 1);
    // No FollowEnvironment call stands between the change of QUILLON_BENCH and this open: the
    // variable is looked at again when a resource manager is opened.
    rm = s.OpenRm();
    EXPECT_EQ(sim::BenchPath(), SimSession::BenchFile("r5850a.yaml"));
    s.lib->viClose(rm);
    if (saved != nullptr)
        ::setenv("QUILLON_BENCH", keep.c_str(), 1);
    else
        ::unsetenv("QUILLON_BENCH");
    // Comes after the variable is restored, so later tests start from the caller's own setting.
    sim::FollowEnvironment();
}

TEST(SimBenchFiles, ATranscriptRecordsEveryExchange)
{
    SimSession s;
    TempDir dir;
    // The transcript's path is relative and is taken from the bench file's folder, which is why
    // the log is read from dir below.
    dir.Write("t.yaml", "transcript: t.log\ndevices:\n  - {address: 3, type: unknown, idn: \"A,B,C,D\"}\n");
    ASSERT_TRUE(sim::LoadBench(dir / "t.yaml")) << sim::LastError();
    ViSession rm = s.OpenRm();
    ViSession vi = s.Open(rm, "GPIB0::3::INSTR");
    EXPECT_EQ(s.Ask(vi, "*idn?"), "A,B,C,D");
    s.Send(vi, "*cls");
    s.lib->viClose(rm);
    // "<-" marks what the device received and "->" what it answered, both without line ends.
    // "*cls" has no answer and so leaves a single line.
    EXPECT_EQ(dir.Read("t.log"), "GPIB0::3::INSTR <- *idn?\nGPIB0::3::INSTR -> A,B,C,D\nGPIB0::3::INSTR <- *cls\n");
}

}  // namespace
}  // namespace quillon::testing
