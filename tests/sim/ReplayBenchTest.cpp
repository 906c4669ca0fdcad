// A saved bus transcript as the bench: what it offers, what it answers, and how it tells a run that
// left it, through the VISA functions a client calls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "SimApi.hpp"
#include "SimSession.hpp"
#include "TempDir.hpp"
#include "common/TranscriptFormat.hpp"

namespace quillon {
namespace {

using testing::SimSession;
using testing::TempDir;
using namespace quillon::visa;

constexpr ViStatus kDivergence = Status(0xBFFF003A);
const char* const kOk = "VI_SUCCESS: Operation completed successfully.";

TranscriptExchange X(bool startUp, const std::string& address, const std::string& written, bool query = false,
                     const std::string& reply = {}, ViStatus status = VI_SUCCESS, const std::string& text = kOk)
{
    TranscriptExchange e;
    e.StartUp = startUp;
    e.Slot = startUp ? "--" : "ts";
    e.Address = address;
    e.Written = written;
    e.Query = query;
    e.Reply = reply;
    e.Status = status;
    e.StatusText = text;
    e.DurationUs = 300000;
    return e;
}

const std::string kTs = "GPIB0::14::INSTR", kSg = "GPIB0::19::INSTR";

// The scan met the generator before the Test Set; the test talks to both, with a time-out and a
// reply holding a NUL and a line feed inside.
std::vector<TranscriptExchange> Exchanges()
{
    return {X(true, kSg, "*cls"),
            X(true, kSg, "*idn?", true, "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\n"),
            X(true, kTs, "*cls"),
            X(true, kTs, "*idn?", true, "Simulated Bench Inc.,R470,GB44050123,A.07.15\n"),
            X(false, kTs, "rfan:freq 890.2 mhz"),
            X(false, kSg, "pow -20 dbm"),
            X(false, kTs, "fetc:pow?", true, std::string("+0,\0-20.02\r\nx\n", 15)),
            X(false, kTs, "syst:err?", true, "", VI_ERROR_TMO, "VI_ERROR_TMO: as the bench in room 4 words it."),
            X(false, kSg, "outp off", false, {}, VI_ERROR_NLISTENERS, "VI_ERROR_NLISTENERS: nobody listens.")};
}

class ReplayBenchTest : public ::testing::Test
{
protected:
    void Load(std::vector<TranscriptExchange> exchanges)
    {
        TranscriptFile f;
        f.What = "GB44050123-001A.txt";
        f.StartedUtc = "2027-01-03T05:00:00.000Z";
        f.Exchanges = std::move(exchanges);
        dir.Write("GB44050123-001A.scpi.log", TranscriptText(f));
        ASSERT_TRUE(sim::LoadBench(dir / "GB44050123-001A.scpi.log")) << sim::LastError();
        rm = s.OpenRm();
    }
    void TearDown() override
    {
        if (rm != 0)
            s.lib->viClose(rm);
        ::unsetenv("QUILLON_REPLAY_TIMING");
        sim::FollowEnvironment();
    }
    std::vector<std::string> Found(const char* pattern)
    {
        std::vector<std::string> out;
        char desc[VI_FIND_BUFLEN] = {};
        ViFindList list = 0;
        ViUInt32 count = 0;
        if (s.lib->viFindRsrc(rm, pattern, &list, &count, desc) < VI_SUCCESS)
            return out;
        for (ViUInt32 i = 0; i < count; ++i) {
            out.push_back(desc);
            if (i + 1 < count)
                s.lib->viFindNext(list, desc);
        }
        s.lib->viClose(list);
        return out;
    }
    std::string Describe(ViSession vi, ViStatus status) { return s.lib->StatusText(vi, status); }

    SimSession s;
    TempDir dir;
    ViSession rm = 0;
};

// The bus search lists the transcript's devices in the order the recorded scan met them, and each
// answers what it recorded, its order kept per device while the devices take turns as they like.
TEST_F(ReplayBenchTest, OffersTheRecordedDevicesAndAnswersAsRecorded)
{
    Load(Exchanges());
    EXPECT_EQ(Found("?*INSTR"), (std::vector<std::string>{kSg, kTs}));
    EXPECT_EQ(Found("GPIB0::14::INSTR"), (std::vector<std::string>{kTs}));
    ViSession missing = 0;
    EXPECT_EQ(s.lib->viOpen(rm, "GPIB0::5::INSTR", 0, 0, &missing), VI_ERROR_RSRC_NFOUND);

    const ViSession sg = s.Open(rm, kSg), ts = s.Open(rm, kTs);
    s.Send(ts, "*cls");
    s.Send(sg, "*cls");
    EXPECT_EQ(s.Ask(sg, "*idn?"), "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02");
    EXPECT_EQ(s.Ask(ts, "*idn?"), "Simulated Bench Inc.,R470,GB44050123,A.07.15");
    s.Send(sg, "pow -20 dbm");
    s.Send(ts, "rfan:freq 890.2 mhz");
    std::string reply;
    EXPECT_EQ(s.lib->QueryLine(ts, "fetc:pow?", reply, 512), VI_SUCCESS);
    EXPECT_EQ(reply, std::string("+0,\0-20.02\r\nx\n", 15));

    // A time-out and a failed write come back as recorded, with the recorded texts, at once.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Query(ts, "syst:err?", reply), VI_ERROR_TMO);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(s.lib->WriteLine(sg, "outp off"), VI_ERROR_NLISTENERS);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(Describe(ts, VI_ERROR_TMO), "VI_ERROR_TMO: as the bench in room 4 words it.");
    EXPECT_EQ(Describe(sg, VI_ERROR_NLISTENERS), "VI_ERROR_NLISTENERS: nobody listens.");
    EXPECT_EQ(sim::ReplayRemaining(), 0);
    EXPECT_EQ(sim::ReplayDivergence(), "");
    s.lib->viClose(sg);
    s.lib->viClose(ts);
}

// With QUILLON_REPLAY_TIMING=1 each exchange takes the time it was recorded with.
TEST_F(ReplayBenchTest, RecordedDurationsAreWaitedForWhenAskedFor)
{
    ::setenv("QUILLON_REPLAY_TIMING", "1", 1);
    Load({X(true, kTs, "*cls"), X(true, kTs, "*idn?", true, "R470\n")});
    const ViSession ts = s.Open(rm, kTs);
    const auto before = std::chrono::steady_clock::now();
    s.Send(ts, "*cls");
    EXPECT_EQ(s.Ask(ts, "*idn?"), "R470");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(600));
    s.lib->viClose(ts);
}

// A write that is not the device's next recorded exchange fails, and so does everything after it on
// any device; the description names the transcript's line, the text it expects and the text sent.
TEST_F(ReplayBenchTest, AWriteOffTheTranscriptFailsNamingTheLineAndBothTexts)
{
    Load(Exchanges());
    const ViSession sg = s.Open(rm, kSg), ts = s.Open(rm, kTs);
    s.Send(sg, "*cls");
    // Line 6 is the generator's *idn? (format line, heading, columns, section, two exchanges).
    EXPECT_EQ(s.lib->WriteLine(sg, "*idn"), kDivergence);
    const std::string expected =
        "The run left its bus transcript: line 6 of GB44050123-001A.scpi.log expects \"*idn?\" to GPIB0::19::INSTR, "
        "and the program sent \"*idn\".";
    EXPECT_EQ(sim::ReplayDivergence(), expected);
    EXPECT_EQ(s.lib->ReplayDivergence(), expected);
    EXPECT_EQ(Describe(sg, kDivergence), "VI_ERROR_INV_SETUP: " + expected);
    // The Test Set's exchange is the right one, but the run has left the transcript.
    EXPECT_EQ(s.lib->WriteLine(ts, "*cls"), kDivergence);
    std::string reply;
    EXPECT_EQ(s.Query(ts, "*idn?", reply), kDivergence);
    EXPECT_EQ(sim::ReplayDivergence(), expected);
    s.lib->viClose(sg);
    s.lib->viClose(ts);
}

// More exchanges than the transcript holds for a device diverge too; a long text is cut in the
// status description and given whole by the divergence itself.
TEST_F(ReplayBenchTest, AWriteBeyondTheDevicesLastExchangeDiverges)
{
    Load({X(true, kTs, "*cls")});
    const ViSession ts = s.Open(rm, kTs);
    s.Send(ts, "*cls");
    const std::string longText(300, 'a');
    EXPECT_EQ(s.lib->WriteLine(ts, longText), kDivergence);
    EXPECT_EQ(sim::ReplayDivergence(),
              "The run left its bus transcript: GB44050123-001A.scpi.log holds no further "
              "exchange with GPIB0::14::INSTR, and the program sent \"" +
                  longText + "\".");
    const std::string desc = Describe(ts, kDivergence);
    EXPECT_NE(desc.find("holds no further exchange with GPIB0::14::INSTR"), std::string::npos) << desc;
    EXPECT_NE(desc.find("aaa...\""), std::string::npos) << desc;
    s.lib->viClose(ts);
}

// A session the recorded run could not open fails to open again with the recorded status; what was
// tried on it then (which reached no device) is passed over, and the next session goes on.
TEST_F(ReplayBenchTest, ARecordedFailedOpenFailsAgainAndTheRunGoesOn)
{
    TranscriptExchange failed = X(false, kSg, "pow -50 dbm", false, {}, VI_ERROR_INV_OBJECT, "no session");
    failed.OpenFailed = true;
    failed.OpenStatus = VI_ERROR_RSRC_NFOUND;
    failed.OpenText = "VI_ERROR_RSRC_NFOUND: gone, as recorded.";
    Load({X(true, kSg, "*cls"), failed, X(false, kSg, "syst:err?", true, "", VI_ERROR_INV_OBJECT, "no session"),
          X(false, kSg, "outp off")});
    const ViSession first = s.Open(rm, kSg);
    s.Send(first, "*cls");
    s.lib->viClose(first);
    ViSession vi = 0;
    EXPECT_EQ(s.lib->viOpen(rm, kSg.c_str(), 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(vi, 0u);
    EXPECT_EQ(Describe(rm, VI_ERROR_RSRC_NFOUND), "VI_ERROR_RSRC_NFOUND: gone, as recorded.");
    const ViSession again = s.Open(rm, kSg);
    s.Send(again, "outp off");
    EXPECT_EQ(sim::ReplayRemaining(), 0);
    s.lib->viClose(again);
}

// A transcript that cannot be replayed is refused when loaded, saying why: damaged (the line
// named), or of the older format, which holds no start-up.
TEST_F(ReplayBenchTest, ATranscriptThatCannotBeReplayedIsRefusedSayingWhy)
{
    TranscriptFile f;
    f.What = "x.txt";
    f.StartedUtc = "now";
    f.Exchanges = Exchanges();
    std::string damaged = TranscriptText(f);
    damaged.replace(damaged.find("\"*idn?\""), 7, "\"*idn?");
    dir.Write("damaged.scpi.log", damaged);
    EXPECT_FALSE(sim::LoadBench(dir / "damaged.scpi.log"));
    EXPECT_NE(sim::LastError().find("damaged.scpi.log cannot be replayed: line 6: "), std::string::npos)
        << sim::LastError();

    dir.Write(
        "old.scpi.log",
        "# Bus transcript of x.txt, started now\n"
        "         0 ts GPIB0::14::INSTR write \"*rst\" status 0 VI_SUCCESS: Operation completed successfully. 1us\n");
    EXPECT_FALSE(sim::LoadBench(dir / "old.scpi.log"));
    EXPECT_NE(sim::LastError().find("written by an older Quillon"), std::string::npos) << sim::LastError();

    // Chosen through QUILLON_BENCH, the refusal is the resource manager's failure and its text.
    sim::FollowEnvironment();
    ::setenv("QUILLON_BENCH", (dir / "damaged.scpi.log").c_str(), 1);
    ViSession refused = 0;
    EXPECT_EQ(s.lib->viOpenDefaultRM(&refused), VI_ERROR_SYSTEM_ERROR);
    EXPECT_NE(Describe(0, VI_ERROR_SYSTEM_ERROR).find("line 6"), std::string::npos);
    ::unsetenv("QUILLON_BENCH");
}

}  // namespace
}  // namespace quillon
