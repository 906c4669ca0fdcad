// How a run ends when the user stops it: the pass/fail log, single-step mode and a looping sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../script/RunnerTestParts.hpp"
#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "RunFixtures.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "data/TestFile.hpp"
#include "run/RunControl.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TableBus;

class RunEndTest : public ::testing::Test
{
public:
    RunEndTest() : bus(state, platform), rc(state, platform, bus)
    {
        testing::SetUpTableRun(dir, state, rc, {"M0", "M1", "M2"});
        bus.replies["read:pow?"] = {"-10"};
        bus.replies["read:pow2?"] = {"-10.25"};
    }

    std::vector<std::string> LogRecords() const { return testing::DataLogRecords(dir.Path()); }
    size_t SavedCount() const
    {
        const std::string folder = dir.Path() + "/Data/12_22_2026/AnlTest";
        if (!std::filesystem::exists(folder))
            return 0;
        // The reports, not their records and transcripts.
        return static_cast<size_t>(std::count_if(std::filesystem::directory_iterator(folder), {},
                                                 [](const auto& e) { return e.path().extension() == ".txt"; }));
    }

    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    TableBus bus;
    RunControl rc;
};

// A test the user stopped before its end, with no failed measurement, is logged Fail and its
// report says why on the line before its summary.
// Pauses when the generator's output goes on, then aborts in the pause (answering the power message).
void AbortInAPause(RunEndTest& f)
{
    f.bus.onSend = [&f](const std::string& command) {
        if (command == "outp on")
            f.rc.PauseClicked();
    };
    f.platform.onDoEvents = [&f] {
        if (f.rc.Paused() && f.rc.cmdAbort.Enabled) {
            f.platform.ExpectMessage(MsgAnswer::Ok, "cycle the power.");
            f.rc.AbortClicked();
        }
    };
}

struct UserStop
{
    std::string name;
    std::function<void(RunEndTest&)> arrange;
    std::string reportLine;
};
QUILLON_PRINT_CASE_AS(UserStop, c.name)

class UserStopTest : public RunEndTest, public ::testing::WithParamInterface<UserStop>
{
};

TEST_P(UserStopTest, IsLoggedFailAndTheReportSaysWhy)
{
    GetParam().arrange(*this);
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    const auto records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("^Analyzer^Fail^"), std::string::npos) << records[0];
    EXPECT_NE(state.ResultText.find(GetParam().reportLine + "\r\n\r\n\r\nSummary: "), std::string::npos)
        << state.ResultText;
    EXPECT_EQ(rc.Runner().LastEnd().Kind, TestEndKind::StoppedByUser);
    EXPECT_EQ(rc.Runner().LastEnd().Reason, GetParam().reportLine);
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, UserStopTest,
    ::testing::Values(UserStop{"AbortInAPauseWithoutAFailure", AbortInAPause, "The test was aborted before its end."},
                      UserStop{"BackOnTheCablingInstructions",
                               [](RunEndTest& f) { f.rc.ShowSetup = [&f](frmSetup& w) { w.Back(f.state); }; },
                               "The test was stopped before its end with Back on the cabling instructions."}),
    testing::CaseName<UserStop>);

// A single test cut short by a failed write is printed (Print All lit) and saved with its reason
// line, and logged Fail; one the user aborted or left with Back, and one ended by an invalid
// measurement, is neither printed nor saved.
struct CutShort
{
    std::string name;
    std::function<void(RunEndTest&)> arrange;
    bool kept;
};
QUILLON_PRINT_CASE_AS(CutShort, c.name)

class CutShortTest : public RunEndTest, public ::testing::WithParamInterface<CutShort>
{
};

TEST_P(CutShortTest, OnlyAFailedWriteKeepsTheStoppedReport)
{
    rc.mnuPrintAll.Checked = true;
    std::vector<std::string> printed;
    rc.PrintIt = [&](const std::string& text) { printed.push_back(text); };
    GetParam().arrange(*this);
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_EQ(SavedCount(), GetParam().kept ? 1u : 0u);
    ASSERT_EQ(printed.size(), GetParam().kept ? 1u : 0u);
    const auto records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("^Analyzer^Fail^"), std::string::npos) << records[0];
    if (GetParam().kept) {
        EXPECT_EQ(printed[0], state.ResultText);
        EXPECT_NE(printed[0].find("failed on \"freq 100 mhz\""), std::string::npos) << printed[0];
        EXPECT_EQ(rc.ucStatusLabel1.status(), 1);
        EXPECT_EQ(rc.ucStatusLabel1.Text(), rc.Runner().LastEnd().Reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, CutShortTest,
    ::testing::Values(CutShort{"FailedWrite", [](RunEndTest& f) { f.bus.refused.insert("freq 100 mhz"); }, true},
                      CutShort{"Abort", AbortInAPause, false},
                      CutShort{"Back", [](RunEndTest& f) { f.rc.ShowSetup = [&f](frmSetup& w) { w.Back(f.state); }; },
                               false},
                      CutShort{"InvalidMeasurement",
                               [](RunEndTest& f) {
                                   f.bus.replies["read:pow?"] = {"9.9e+308"};
                                   f.platform.ExpectMessage(MsgAnswer::Ok, "invalid reading");
                               },
                               false}),
    testing::CaseName<CutShort>);

// However a test ends, single-step mode ends with it: the next run does not pause before its
// first command.
struct EarlyEnd
{
    std::string name;
    std::function<void(RunEndTest&)> arrange;
};
QUILLON_PRINT_CASE_AS(EarlyEnd, c.name)

class SingleStepEndTest : public RunEndTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(SingleStepEndTest, EndsWithTheTest)
{
    GetParam().arrange(*this);
    state.SingleStep = true;
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_FALSE(state.SingleStep);

    // The next run: nothing of the first one's arrangement stays, and no "Next Command" pause comes.
    bus.refused.clear();
    bus.replies["read:pow?"] = {"-10"};
    bus.onSend = nullptr;
    rc.ShowSetup = nullptr;
    std::vector<std::string> pauses;
    platform.onDoEvents = [&] {
        if (rc.Paused()) {
            pauses.push_back(rc.ucStatusLabel1.Text());
            rc.PauseClicked();
        }
    };
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(pauses.empty()) << pauses.front();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
}

// Resumes every single-step pause.
void StepThrough(RunEndTest& t)
{
    t.platform.onDoEvents = [&t] {
        if (t.rc.Paused())
            t.rc.PauseClicked();
    };
}

INSTANTIATE_TEST_SUITE_P(
    RunEnd, SingleStepEndTest,
    ::testing::Values(EarlyEnd{"Abort",
                               [](RunEndTest& f) {
                                   f.platform.onDoEvents = [&f] {
                                       if (f.rc.Paused() && f.rc.cmdAbort.Enabled) {
                                           f.platform.ExpectMessage(MsgAnswer::Ok, "cycle the power.");
                                           f.rc.AbortClicked();
                                       }
                                   };
                               }},
                      EarlyEnd{"Back", [](RunEndTest& f) { f.rc.ShowSetup = [&f](frmSetup& w) { w.Back(f.state); }; }},
                      EarlyEnd{"FailedWrite",
                               [](RunEndTest& f) {
                                   StepThrough(f);
                                   f.bus.refused.insert("freq 100 mhz");
                               }},
                      EarlyEnd{"InvalidMeasurement",
                               [](RunEndTest& f) {
                                   StepThrough(f);
                                   f.bus.replies["read:pow?"] = {"9.9e+308"};
                                   f.platform.ExpectMessage(MsgAnswer::Ok, "invalid reading");
                               }}),
    testing::CaseName<EarlyEnd>);

// A sequence shows its cabling instructions in its set-up step, before any record is open: every
// record of the sequence says whether the option confirmed them, and a later run starts afresh.
TEST_F(RunEndTest, EveryRecordOfASequenceSaysHowItsCablingWasConfirmed)
{
    struct Sink : RunRecordSink
    {
        void TestFinished(const RunRecord& r) override { confirmed.push_back(r.SetupConfirmedByOption); }
        std::vector<bool> confirmed;
    } sink;
    rc.RecordSinks.push_back(&sink);
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "900";
    rc.SequenceTests = {"001", "002"};
    // "msg" is shown by the set-up step only, not by the tests of the sequence.
    bus.preparedLines = {"msg=Connect.", "ts=read:pow?", "format=0.00", "lower=-11",
                         "upper=-9",     "unit=dBm",     "name=Level",  "end="};
    for (const bool byOption : {true, false}) {
        SCOPED_TRACE(byOption ? "confirmed by the option" : "confirmed by a person");
        sink.confirmed.clear();
        rc.SetupConfirmedByOption = byOption;
        int shown = 0;
        rc.ShowSetup = [&](frmSetup& w) {
            ++shown;
            w.Cont();
        };
        rc.RunAnalyzerOnly();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(sink.confirmed, (std::vector<bool>{byOption, byOption}));
    }
}

// Back during a test of a looping sequence ends the run after that test: no further test of the
// list and no further loop pass.
TEST_F(RunEndTest, BackInALoopingSequenceEndsTheRunAfterThatTest)
{
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "900";
    rc.SequenceTests = {"001", "002"};
    rc.LoopClicked();
    bus.preparedLines = {"msga=Connect.", "ts=read:pow?", "format=0.00", "lower=-11",
                         "upper=-9",      "unit=dBm",     "name=Level",  "end="};
    int shown = 0;
    rc.ShowSetup = [&](frmSetup& w) {
        // The set-up step's window, then the first test's.
        if (++shown == 2)
            w.Back(state);
        else
            w.Cont();
    };
    rc.RunAnalyzerOnly();
    EXPECT_EQ(bus.prepared, (std::vector<std::string>{"900/-3", "900/3"}));
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with sequence.");
    EXPECT_EQ(SavedCount(), 1u);
    const auto records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("^Analyzer^Fail^"), std::string::npos);
}

// A well-formed test of more channels than a run can number is not run, and the program goes on.
TEST_F(RunEndTest, ATestOfMoreChannelsThanARunCanNumberIsNotRunAndTheProgramGoesOn)
{
    auto test = ReadTestFile(dir.Path(), "001", platform);
    ASSERT_TRUE(test);
    ASSERT_TRUE(WriteTestFile(dir.Path(),
                              MakeTestFile("001", test->Script, test->TestSet, test->Band, test->Descr,
                                           std::vector<std::string>(50000, test->Channels().front())),
                              platform));
    platform.ExpectMessage(MsgAnswer::Ok, "It lists 50000 channels; a test can have at most 32767.");
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_TRUE(bus.prepared.empty());
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    EXPECT_EQ(rc.Runner().LastEnd().Kind, TestEndKind::NotRun);
    const auto records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("^Analyzer^Fail^"), std::string::npos);
}

}  // namespace
}  // namespace quillon
