// Tests cut short by an instrument that fails a write: on the simulated bench, through the real VISA
// library and command layer, the status line, the report, the saved files and the pass/fail log
// say that the test was stopped and why; nothing is recorded as a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "RunFixtures.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "Unwrapped.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "run/RunControl.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

constexpr int kGenerator = 19;

class StoppedTestBench : public testing::SimBenchRun
{
protected:
    // The bench's Test Set is identified as the R470.
    void Start(const std::string& bench)
    {
        SimBenchRun::Start(bench);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(state.RunContext.TestSetName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    }
};

// One way for the signal generator to fail a write of analyzer verification 011.
struct WriteFault
{
    std::string name;
    std::string bench;
    // A fault added once the bench is identified, so that start-up sees a sound generator.
    std::function<void(const std::string& appDir)> arrange;
    std::string command;  // the write that fails
    std::string status;   // what the generator said, or the start of the VISA status text
    long measurements;    // made in test 011 before the write
    long failures;        // of test 011, the failed write included (a vanished generator's signal is gone)
};
QUILLON_PRINT_CASE_AS(WriteFault, c.name)

std::vector<WriteFault> WriteFaults()
{
    auto addToGenerator = [](sim::Fault fault) {
        return [fault](const std::string&) {
            sim::Fault f = fault;
            if (f.kind == "vanish")
                f.after += static_cast<int>(sim::Received(kGenerator).size());
            ASSERT_TRUE(sim::AddFault(kGenerator, f));
        };
    };
    sim::Fault early;
    early.kind = "vanish";
    early.after = 1;  // takes the "*rst" of the test, then is gone
    // Whatever error the generator reports after a command, the command was refused.
    auto refusedWith = [&](int code, const char* message) {
        sim::Fault refused;
        refused.kind = "error";
        refused.command = "pow -50";
        refused.code = code;
        refused.message = message;
        return addToGenerator(refused);
    };
    sim::Fault stuck;
    stuck.kind = "stuck_error";
    stuck.code = -113;
    // A band whose channels lie above the generator's 3000 MHz.
    auto outOfRange = [](const std::string& appDir) {
        const std::string path = appDir + "/PlatformData.txt";
        std::string text = ReadWholeFile(path).value_or("");
        const std::string from = "MinSGFreq=890.2\r\n";
        ASSERT_NE(text.find(from), std::string::npos);
        text.replace(text.find(from), from.size(), "MinSGFreq=3890.2\r\n");
        ASSERT_TRUE(WriteFileAtomic(path, text).ok);
    };
    return {
        {"RefusedWithMinus222", "generator-refuses.yaml", nullptr, "pow -50 dbm", "-222,\"Data out of range\"", 3, 1},
        {"RefusedWithMinus224", "default.yaml", refusedWith(-224, "Illegal parameter value"), "pow -50 dbm",
         "-224,\"Illegal parameter value\"", 3, 1},
        {"RefusedWithMinus221", "default.yaml", refusedWith(-221, "Settings conflict"), "pow -50 dbm",
         "-221,\"Settings conflict\"", 3, 1},
        {"RefusedWithDeviceErrorPlus5", "default.yaml", refusedWith(5, "Attenuator overload"), "pow -50 dbm",
         "+5,\"Attenuator overload\"", 3, 1},
        {"VanishesLate", "generator-vanishes.yaml", nullptr, "pow -50 dbm", "VI_ERROR_RSRC_NFOUND", 3, 3},
        {"VanishesEarly", "default.yaml", addToGenerator(early), "outp on", "VI_ERROR_RSRC_NFOUND", 0, 1},
        {"ErrorQueueStuckAtMinus113", "default.yaml", addToGenerator(stuck), "outp on", "-113,\"Undefined header\"", 0,
         1},
        {"PlatformDataOutOfTheGeneratorsRange", "default.yaml", outOfRange, "freq 3890.2 mhz",
         "-222,\"Data out of range\"", 0, 1},
    };
}

class WriteFaultTest : public StoppedTestBench, public ::testing::WithParamInterface<WriteFault>
{
protected:
    void SetUp() override
    {
        Start(GetParam().bench);
        if (GetParam().arrange)
            GetParam().arrange(dir.Path());
    }

    std::string Reason() const
    {
        return "The Signal Generator failed on \"" + GetParam().command + "\": " + GetParam().status;
    }
    std::vector<std::string> LogRecords() const { return testing::DataLogRecords(dir.Path()); }
    std::vector<std::string> Saved() const
    {
        std::vector<std::string> paths;
        const std::string folder = dir.Path() + "/Data/12_22_2026/AnlTest";
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().extension() == ".txt")  // the reports, not their records and transcripts
                    paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// The report's line before its summary (a wrapped reason as one line), and the summary.
std::string Ending(const std::string& wrapped)
{
    const std::string report = testing::Unwrapped(wrapped);
    const size_t summary = report.rfind("\r\n\r\nSummary: ");
    if (summary == std::string::npos || summary < 2)
        return "(no summary)";
    const size_t line = report.rfind("\r\n", summary - 3);
    return report.substr(line == std::string::npos ? 0 : line + 2);
}

TEST_P(WriteFaultTest, ASingleTestIsStoppedAndLoggedFailNamingTheInstrumentAndCommand)
{
    const WriteFault& c = GetParam();
    state.RunContext.TestNumber = "011";
    platform.onDoEvents = [&] {
        if (rc.Paused())
            rc.PauseClicked();
    };
    rc.RunAnalyzerOnly();

    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    // The status line, in red, names the generator, the command and what the generator said.
    EXPECT_EQ(rc.ucStatusLabel1.status(), 1);
    EXPECT_EQ(rc.ucStatusLabel1.Text().rfind(Reason(), 0), 0u) << rc.ucStatusLabel1.Text();
    EXPECT_TRUE(EndsWith(rc.ucStatusLabel1.Text(), " The test was stopped.")) << rc.ucStatusLabel1.Text();
    const std::string ending = Ending(state.ResultText);
    EXPECT_EQ(ending.rfind(rc.ucStatusLabel1.Text() + "\r\n\r\n\r\nSummary: " + std::to_string(c.measurements) +
                               " measurements made, " + std::to_string(c.failures) + " failures.",
                           0),
              0u)
        << ending;
    // The stopped report is the evidence of the fault: saved, with its reason line, as a test that
    // ran to its end would be.
    const auto saved = Saved();
    ASSERT_EQ(saved.size(), 1u) << "a single test stopped by a failed write is saved";
    EXPECT_EQ(ReadWholeFile(saved[0]).value_or("").rfind(state.ResultText, 0), 0u);
    // The reason, longer than a line, is wrapped within the report's columns.
    EXPECT_GT(rc.ucStatusLabel1.Text().size(), kReportWidth);
    EXPECT_EQ(testing::LinesPastTheWidth(state.ResultText), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(saved[0].substr(0, saved[0].size() - 4) + ".json"));
    const auto records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("^Analyzer^Fail^"), std::string::npos) << records[0];

    const TestEnd& end = rc.Runner().LastEnd();
    EXPECT_EQ(end.Kind, TestEndKind::InstrumentFailed);
    EXPECT_EQ(end.Instrument, "Signal Generator");
    EXPECT_EQ(end.Command, c.command);
    EXPECT_EQ(end.Status.rfind(c.status, 0), 0u) << end.Status;
    EXPECT_EQ(end.Reason, rc.ucStatusLabel1.Text());
}

// In a sequence the stopped test is saved with its reason and logged Fail; Stop On Failure (lit)
// pauses the run with the reason on the status line, and Resume goes on with the next test.
TEST_P(WriteFaultTest, ASequenceSavesAndLogsEveryStoppedTestAsFailAndPausesOnEach)
{
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "001";
    rc.SequenceTests = {"011", "012", "013", "014", "015"};
    std::vector<std::string> pausedOn;
    platform.onDoEvents = [&] {
        if (rc.Paused()) {
            // Failed measurements pause with status 3; a stopped test keeps its reason shown.
            if (rc.ucStatusLabel1.status() == 1)
                pausedOn.push_back(rc.ucStatusLabel1.Text());
            rc.PauseClicked();
        }
    };
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with sequence.");

    const auto saved = Saved();
    const auto records = LogRecords();
    ASSERT_EQ(saved.size(), 5u);
    ASSERT_EQ(records.size(), 5u);
    size_t stopped = 0;
    for (size_t t = 0; t < saved.size(); ++t) {
        const std::string report = ReadWholeFile(saved[t]).value_or("");
        const std::string ending = Ending(report);
        const bool wasStopped = ending.find(" The test was stopped.\r\n") != std::string::npos;
        if (wasStopped) {
            EXPECT_EQ(ending.rfind("The Signal Generator failed on \"", 0), 0u) << ending;
            ASSERT_LT(stopped, pausedOn.size());
            EXPECT_EQ(ending.rfind(pausedOn[stopped], 0), 0u) << ending;
            ++stopped;
        }
        const size_t rule = report.find("====\r\n");
        const bool failed = wasStopped || report.find("Fail\r\n", rule) != std::string::npos;
        EXPECT_NE(records[t].find(failed ? "^Analyzer^Fail^" : "^Analyzer^Pass^"), std::string::npos)
            << records[t] << "\n"
            << ending;
    }
    EXPECT_EQ(stopped, pausedOn.size());
    // The first test is stopped where the single test is.
    ASSERT_FALSE(pausedOn.empty());
    EXPECT_EQ(pausedOn[0].rfind(Reason(), 0), 0u) << pausedOn[0];
    EXPECT_NE(ReadWholeFile(saved[0]).value_or("").find("Summary: " + std::to_string(GetParam().measurements) +
                                                        " measurements made, " + std::to_string(GetParam().failures) +
                                                        " failures."),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(StoppedTestBench, WriteFaultTest, ::testing::ValuesIn(WriteFaults()),
                         testing::CaseName<WriteFault>);

// With Stop On Failure dark the sequence goes on after a stopped test without pausing.
TEST_F(StoppedTestBench, ASequenceWithStopOnFailureDarkGoesOnAfterAStoppedTest)
{
    Start("generator-vanishes.yaml");
    rc.StopOnFailureClicked();
    state.RunMode = "Run Seq";
    state.RunContext.SeqSetupScript = "001";
    rc.SequenceTests = {"011", "012"};
    platform.onDoEvents = [&] { EXPECT_FALSE(rc.Paused()); };
    rc.RunAnalyzerOnly();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with sequence.");
    const std::string log = ReadWholeFile(dir.Path() + "/Data/datalog.txt").value_or("");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_EQ(log.find("^Pass^"), std::string::npos) << log;
}

// A Test Set whose power readings lose integrity stops the test with the integrity message.
TEST_F(StoppedTestBench, IntegrityLostOnPowerReadingsIsShownAndTheTestFails)
{
    Start("integrity-lost.yaml");
    state.RunContext.TestNumber = "011";
    platform.ExpectMessage(MsgAnswer::Ok,
                           "The Test Set's integrity is not valid. Check the setup. The test will stop.");
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    EXPECT_EQ(rc.Runner().LastEnd().Kind, TestEndKind::InvalidMeasurement);
    EXPECT_NE(ReadWholeFile(dir.Path() + "/Data/datalog.txt").value_or("").find("^Analyzer^Fail^"), std::string::npos);
}

}  // namespace
}  // namespace quillon
