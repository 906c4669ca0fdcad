// A run on the simulated bench with an uncertainty file in AppDir: the report header names the rule,
// the JSON record holds U, k and each verdict, guarded acceptance fails the readings simple
// acceptance passes within U of a limit, and a damaged file stops the test before it runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CommandLineFixture.hpp"
#include "JsonSchema.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using nlohmann::json;
using testing::Outcome;

const std::vector<std::string> kAnalyzerTest = {"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"};

// Test 011 reads its relative levels 0.01 to 0.05 dB inside -30.5 .. -29.5 and its levels about
// 0.02 dB from the middle of -21 .. -19 on the default bench.
const std::string kEntries =
    "! Bench 3, from the calibration of 2026-11-30\r\n"
    "@Uncertainty=Level, GSM 900\r\n"
    "Test=analyzer\r\n"
    "Unit=dBm\r\n"
    "FromMHz=880\r\n"
    "ToMHz=960\r\n"
    "U=0.5\r\n"
    "k=2\r\n"
    "@Uncertainty=Relative level\r\n"
    "Test=analyzer\r\n"
    "Unit=dB\r\n"
    "U=0.6\r\n"
    "k=2\r\n";

class UncertaintyRunTest : public testing::CommandLineFixture
{
protected:
    Outcome Run(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = kAnalyzerTest;
        args.insert(args.end(), more.begin(), more.end());
        return Quillon(args, "default.yaml", {{"QUILLON_RESULTS_DB", "off"}, {"TZ", "UTC"}});
    }

    // AppDir filled from the factory data, then the uncertainty file written into it.
    void WriteUncertainty(const std::string& text)
    {
        if (!std::filesystem::exists(appDir)) {
            ASSERT_EQ(Quillon({"list", "tests"}).code, 0);
        }
        ASSERT_TRUE(WriteFileAtomic(appDir + "/Uncertainty.txt", text));
    }

    // The newest report of the analyzer test and its JSON record.
    std::string Report() const { return Files("AnlTest").empty() ? "" : Read(Newest(".txt")); }
    json Record() const { return json::parse(Read(Newest(".json"))); }
    std::string Newest(const std::string& extension) const
    {
        std::string newest;
        for (const std::string& f : Files("AnlTest"))
            if (EndsWith(f, extension))
                newest = f;
        return newest;
    }

    static const json* Measurement(const json& record, const std::string& name)
    {
        for (const json& m : record["measurements"])
            if (m["name"] == name)
                return &m;
        return nullptr;
    }

    static std::vector<std::string> LinesWith(const std::string& report, const std::string& text)
    {
        std::vector<std::string> found;
        for (const std::string& line : SplitLines(report))
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    // The result lines marked "Fail".
    static std::vector<std::string> FailedLines(const std::string& report)
    {
        std::vector<std::string> found;
        for (const std::string& line : SplitLines(report))
            if (EndsWith(line, "Fail") && !StartsWith(line, "Measurement Name"))
                found.push_back(line);
        return found;
    }
};

TEST_F(UncertaintyRunTest, SimpleAcceptanceStatesTheVerdictsAndPassesAsBefore)
{
    WriteUncertainty(kEntries);
    const Outcome o = Run();
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string report = Report();
    EXPECT_EQ(LinesWith(report, "Decision rule").size(), 1u) << report;
    EXPECT_NE(report.find("\r\n        Decision rule: simple acceptance (uncertainty recorded, not deducted)\r\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(FailedLines(report).empty()) << report;

    const json record = Record();
    EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), record), std::vector<std::string>{});
    EXPECT_EQ(record["decision_rule"], "simple");
    const json* level = Measurement(record, "Level -20 dBm, 902.4 MHz");
    ASSERT_TRUE(level);
    EXPECT_EQ((*level)["uncertainty"], 0.5);
    EXPECT_EQ((*level)["coverage_factor"], 2);
    EXPECT_EQ((*level)["verdict"], "pass");
    const json* relative = Measurement(record, "Relative level -50 dBm, 902.4 MHz");
    ASSERT_TRUE(relative);
    EXPECT_EQ((*relative)["verdict"], "conditional-pass");
    EXPECT_EQ((*relative)["pass"], true);
    // Outside every range and of no stated unit: no verdict.
    for (const char* none : {"Thermal Detector Noise Floor", "Frequency error, 902.4 MHz"}) {
        const json* m = Measurement(record, none);
        ASSERT_TRUE(m) << none;
        EXPECT_FALSE(m->contains("verdict")) << none;
        EXPECT_FALSE(m->contains("uncertainty")) << none;
    }
}

TEST_F(UncertaintyRunTest, GuardedAcceptanceFailsAPassWithinUOfALimit)
{
    WriteUncertainty("DecisionRule=guarded\r\n" + kEntries);
    const std::string junit = dir / "junit.xml";
    const Outcome o = Run({"--junit", junit});
    EXPECT_EQ(o.code, 1) << o.err;
    // The JUnit file does not call a reading inside its limits "outside" them.
    const std::string cases = ReadWholeFile(junit).value_or("");
    EXPECT_NE(cases.find("message=\"reading -29.990002 dB within U = 0.6 of a limit of [-30.5, -29.5]\""),
              std::string::npos)
        << cases;
    EXPECT_EQ(cases.find("outside"), std::string::npos) << cases;
    EXPECT_NE(cases.find("uncertainty=0.6 coverage_factor=2 verdict=conditional-pass"), std::string::npos) << cases;
    const std::string report = Report();
    EXPECT_NE(report.find("\r\n                Decision rule: guarded acceptance, guard band w = U\r\n"),
              std::string::npos)
        << report;
    // The three relative levels fail; the levels, inside by more than U, pass.
    const std::vector<std::string> failed = FailedLines(report);
    ASSERT_EQ(failed.size(), 3u) << report;
    for (const std::string& line : failed)
        EXPECT_TRUE(StartsWith(line, "Relative level -50 dBm")) << line;
    EXPECT_NE(report.find("Summary: 13 measurements made, 3 failures."), std::string::npos) << report;

    const json record = Record();
    EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), record), std::vector<std::string>{});
    EXPECT_EQ(record["decision_rule"], "guarded");
    EXPECT_EQ(record["outcome"]["result"], "fail");
    EXPECT_EQ(record["outcome"]["failures"], 3);
    const json* relative = Measurement(record, "Relative level -50 dBm, 890.2 MHz");
    ASSERT_TRUE(relative);
    EXPECT_EQ((*relative)["verdict"], "conditional-pass");
    EXPECT_EQ((*relative)["pass"], false);
    EXPECT_EQ((*relative)["uncertainty"], 0.6);
    const json* level = Measurement(record, "Level -20 dBm, 890.2 MHz");
    ASSERT_TRUE(level);
    EXPECT_EQ((*level)["verdict"], "pass");
    EXPECT_EQ((*level)["pass"], true);
}

TEST_F(UncertaintyRunTest, ADamagedFileStopsTheTestNamingItsLines)
{
    WriteUncertainty("DecisionRule=guarded\r\n@Uncertainty=Level\r\nUnit=dBm\r\nU=-0.5\r\nk=2\r\n");
    const Outcome o = Run();
    EXPECT_EQ(o.code, 4) << o.err;
    const std::string file = appDir + "/Uncertainty.txt";
    EXPECT_NE(o.err.find("The uncertainty file " + file + " cannot be used."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Line 4: the expanded uncertainty U \"-0.5\" is negative."), std::string::npos) << o.err;
    // No measurement was judged without the bench's uncertainties.
    for (const std::string& f : Files("AnlTest"))
        EXPECT_EQ(Read(f).find("Level -20 dBm"), std::string::npos) << f;
}

}  // namespace
}  // namespace quillon
