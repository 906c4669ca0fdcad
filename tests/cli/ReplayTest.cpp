// quillon replay, and a saved transcript as the bench of a run: the factory tests' runs replay to
// the same reports, a faulted bench's run to the same stop, an edited script diverges where its
// edit is, and what cannot be replayed is refused saying why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "CaseName.hpp"
#include "CommandLineFixture.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::CommandLineFixture;
using testing::Outcome;

// A report with its wrapped lines joined again (the continuation lines are indented).
std::string Unwrapped(const std::string& report)
{
    return std::regex_replace(report, std::regex("\r\n +"), std::string(" "));
}

class ReplayTest : public CommandLineFixture
{
protected:
    // The saved files of a kind under Data, sorted.
    std::vector<std::string> Saved(const std::string& suffix) const
    {
        std::vector<std::string> out;
        if (fs::exists(appDir + "/Data"))
            for (const auto& e : fs::recursive_directory_iterator(appDir + "/Data"))
                if (EndsWith(e.path().filename().string(), suffix))
                    out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Runs a test and gives the transcript it left (one).
    std::string RunAndKeepTranscript(std::vector<std::string> args, const std::string& bench = "default.yaml",
                                     int code = 0)
    {
        args.insert(args.begin(), "run");
        args.insert(args.end(), {"--no-prompt", "--quiet"});
        const Outcome run = Quillon(args, bench);
        EXPECT_EQ(run.code, code) << run.err;
        const auto transcripts = Saved(".scpi.log");
        EXPECT_EQ(transcripts.size(), 1u) << run.err;
        return transcripts.empty() ? std::string() : transcripts.front();
    }
    // The transcript's line number (from 1) of the first line holding `text`.
    static size_t LineOf(const std::string& path, const std::string& text)
    {
        const auto lines = ReadLines(path);
        if (lines)
            for (size_t i = 0; i < lines->size(); ++i)
                if ((*lines)[i].find(text) != std::string::npos)
                    return i + 1;
        return 0;
    }
    void EditScript(const std::string& script, const std::string& from, const std::string& to)
    {
        const std::string path = appDir + "/Scripts/" + script;
        std::string text = ReadWholeFile(path).value_or("");
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        ASSERT_TRUE(WriteFileAtomic(path, text));
    }
};

struct FactoryCase
{
    std::string name;
    std::vector<std::string> args;
};
QUILLON_PRINT_CASE_AS(FactoryCase, c.name)

class FactoryReplayTest : public ReplayTest, public ::testing::WithParamInterface<FactoryCase>
{
};

// Every factory test of the default bench's Test Set, run once there: its transcript replayed gives
// the same report, and the replay leaves nothing in the AppDir's Data.
TEST_P(FactoryReplayTest, TheTranscriptReplaysToTheSameReport)
{
    const std::string transcript = RunAndKeepTranscript(GetParam().args);
    ASSERT_FALSE(transcript.empty());
    const auto before = Saved("");
    const Outcome replay = Quillon({"replay", transcript}, "default.yaml");
    EXPECT_EQ(replay.code, 0) << replay.out << replay.err;
    EXPECT_NE(replay.out.find("The replayed report is the same as "), std::string::npos) << replay.out;
    EXPECT_EQ(Saved(""), before);
}

std::vector<FactoryCase> FactoryCases()
{
    std::vector<FactoryCase> cases;
    for (const char* test : {"011", "012", "013", "014", "015"})
        for (const char* kind : {"analyzer", "generator", "system"})
            cases.push_back({std::string(test) + "_" + kind, {"--test", test, std::string("--") + kind}});
    cases.push_back({"011_custom_calibration", {"--test", "011", "--cal", "custom"}});
    cases.push_back({"general_calibration", {"--test", "011", "--cal", "general"}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Factory, FactoryReplayTest, ::testing::ValuesIn(FactoryCases()),
                         testing::CaseName<FactoryCase>);

// Every test of a sequence leaves its transcript, and each replays to its report.
TEST_F(ReplayTest, EachTestOfASequenceReplaysToItsReport)
{
    const Outcome run = Quillon({"run", "--sequence", "000", "--analyzer", "--no-prompt", "--quiet"});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(Saved(".scpi.log").size(), 5u);
    const Outcome all = Quillon({"replay", "--all", appDir + "/Data"});
    EXPECT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_NE(all.out.find("5 reports: 5 same, 0 differ, 0 diverged, 0 refused."), std::string::npos) << all.out;
}

struct FaultedCase
{
    std::string name;
    std::string bench;
    int code;            // of the run, and of the run on its transcript
    std::string ending;  // in the saved report
};
QUILLON_PRINT_CASE_AS(FaultedCase, c.name)

class FaultedReplayTest : public ReplayTest, public ::testing::WithParamInterface<FaultedCase>
{
};

// The run of a faulted bench replays to the same end: the same failures, the same stop line with
// the instrument's own words, also where an instrument could no longer be opened at all.
TEST_P(FaultedReplayTest, ReplaysToTheSameEnd)
{
    const FaultedCase& c = GetParam();
    const std::string transcript = RunAndKeepTranscript({"--test", "011", "--analyzer"}, c.bench, c.code);
    ASSERT_FALSE(transcript.empty());
    const std::string report =
        Unwrapped(ReadWholeFile(transcript.substr(0, transcript.size() - 9) + ".txt").value_or(""));
    EXPECT_NE(report.find(c.ending), std::string::npos) << report;

    const Outcome replay = Quillon({"replay", transcript});
    EXPECT_EQ(replay.code, 0) << replay.out << replay.err;

    // The transcript as the bench of an ordinary run: the same end, the same exit code.
    const Outcome rerun = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--no-save"}, "",
                                  {{"QUILLON_BENCH", transcript}});
    EXPECT_EQ(rerun.code, c.code) << rerun.err;
}

INSTANTIATE_TEST_SUITE_P(
    Benches, FaultedReplayTest,
    ::testing::Values(FaultedCase{"faulted", "faulted.yaml", 1, "Summary: 13 measurements made, 6 failures."},
                      FaultedCase{"generator_refuses", "generator-refuses.yaml", 3,
                                  "The Signal Generator failed on \"pow -50 dbm\": -222,\"Data out of range\". The "
                                  "test was stopped."},
                      FaultedCase{"generator_vanishes", "generator-vanishes.yaml", 3,
                                  "The Signal Generator failed on \"pow -50 dbm\": VI_ERROR_RSRC_NFOUND"}),
    testing::CaseName<FaultedCase>);

// A script edited by one setting diverges at that setting's line of the transcript: the replay says
// so and ends with 3; a run on the transcript stops there, its report, record and terminal naming
// the line, the text expected and the text sent.
TEST_F(ReplayTest, AScriptEditedByOneSettingDivergesAtItsLine)
{
    const std::string transcript = RunAndKeepTranscript({"--test", "011", "--analyzer"});
    ASSERT_FALSE(transcript.empty());
    const size_t line = LineOf(transcript, "sg GPIB0::19::INSTR write \"pow -50 dbm\"");
    ASSERT_GT(line, 0u);
    EditScript("Script001.txt", "sg=pow -50 dbm", "sg=pow -40 dbm");
    const std::string name = fs::path(transcript).filename().string();
    const std::string divergence =
        "The run left its bus transcript: line " + std::to_string(line) + " of " + name +
        " expects \"pow -50 dbm\" to GPIB0::19::INSTR, and the program sent \"pow -40 dbm\".";

    const Outcome replay = Quillon({"replay", transcript});
    EXPECT_EQ(replay.code, 3);
    EXPECT_NE(replay.err.find(divergence), std::string::npos) << replay.err;

    const Outcome run = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--json"}, "",
                                {{"QUILLON_BENCH", transcript}});
    EXPECT_EQ(run.code, 3) << run.err;
    const std::string stop =
        "The Signal Generator failed on \"pow -40 dbm\": VI_ERROR_INV_SETUP: The run left its bus transcript: line " +
        std::to_string(line) + " of " + name;
    EXPECT_NE(run.err.find(stop), std::string::npos) << run.err;
    const auto summary = nlohmann::json::parse(run.out);
    ASSERT_EQ(summary["tests"].size(), 1u);
    EXPECT_NE(summary["tests"][0]["reason"].get<std::string>().find("\"pow -50 dbm\""), std::string::npos);
    ASSERT_TRUE(summary["tests"][0]["report"].is_string());
    const std::string saved = appDir + "/" + summary["tests"][0]["report"].get<std::string>();
    const std::string report = Unwrapped(ReadWholeFile(saved).value_or(""));
    EXPECT_NE(report.find(stop), std::string::npos) << report;
    const auto record =
        nlohmann::json::parse(ReadWholeFile(saved.substr(0, saved.size() - 4) + ".json").value_or("{}"));
    EXPECT_NE(record["outcome"]["reason"].get<std::string>().find(stop), std::string::npos) << record.dump(2);
}

// A query that is not the one recorded leaves no measurement: the report says why.
TEST_F(ReplayTest, AScriptEditedByOneQueryDivergesAtItsLine)
{
    const std::string transcript = RunAndKeepTranscript({"--test", "011", "--analyzer"});
    ASSERT_FALSE(transcript.empty());
    const size_t line = LineOf(transcript, "write \"fetc:pow?\"");
    ASSERT_GT(line, 0u);
    EditScript("Script001.txt", "fetc:pow?", "read:pow?");
    const Outcome run =
        Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"}, "", {{"QUILLON_BENCH", transcript}});
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_NE(run.err.find("No valid reply to \"read:pow?\": VI_ERROR_INV_SETUP: The run left its bus transcript: "
                           "line " +
                           std::to_string(line) + " of "),
              std::string::npos)
        << run.err;

    const Outcome replay = Quillon({"replay", transcript});
    EXPECT_EQ(replay.code, 3);
    EXPECT_NE(replay.err.find("expects \"fetc:pow?\" to GPIB0::14::INSTR, and the program sent \"read:pow?\""),
              std::string::npos)
        << replay.err;
}

// A report that is not what the run gives now is shown as a unified diff, the date line left out.
TEST_F(ReplayTest, AReportThatDiffersIsShownAsAUnifiedDiff)
{
    const std::string transcript = RunAndKeepTranscript({"--test", "011", "--analyzer"});
    ASSERT_FALSE(transcript.empty());
    const std::string report = transcript.substr(0, transcript.size() - 9) + ".txt";
    std::string text = ReadWholeFile(report).value_or("");
    const size_t at = text.find("Channel 62");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "Channel 63");
    // Another time of day is no difference.
    const size_t time = text.find(" at ");
    ASSERT_NE(time, std::string::npos);
    text.replace(time + 4, 2, text.substr(time + 4, 2) == "23" ? "22" : "23");
    ASSERT_TRUE(WriteFileAtomic(report, text));

    const Outcome replay = Quillon({"replay", transcript, "--report", report});
    EXPECT_EQ(replay.code, 1) << replay.err;
    EXPECT_EQ(replay.out.rfind("--- " + report + "\n+++ replayed report\n@@ -", 0), 0u) << replay.out;
    EXPECT_NE(replay.out.find("\n-Channel 63\n+Channel 62\n"), std::string::npos) << replay.out;
    EXPECT_EQ(replay.out.find(" at "), std::string::npos) << replay.out;
}

// --all replays every transcript under a folder and tells each report's fate in a table.
TEST_F(ReplayTest, AllReplaysEveryTranscriptOfAFolderIntoATable)
{
    RunAndKeepTranscript({"--test", "011", "--analyzer"});
    Quillon({"run", "--test", "012", "--analyzer", "--no-prompt", "--quiet"});
    Quillon({"run", "--test", "013", "--analyzer", "--no-prompt", "--quiet"});
    const auto transcripts = Saved(".scpi.log");
    ASSERT_EQ(transcripts.size(), 3u);
    // The second report edited, the third transcript's first generator level edited.
    const std::string second = transcripts[1].substr(0, transcripts[1].size() - 9) + ".txt";
    std::string text = ReadWholeFile(second).value_or("");
    text.replace(text.find("Channel"), 7, "Kanal");
    ASSERT_TRUE(WriteFileAtomic(second, text));
    std::string third = ReadWholeFile(transcripts[2]).value_or("");
    third.replace(third.find("write \"pow -20 dbm\""), 19, "write \"pow -21 dbm\"");
    ASSERT_TRUE(WriteFileAtomic(transcripts[2], third));

    const Outcome all = Quillon({"replay", "--all", appDir + "/Data"});
    EXPECT_EQ(all.code, 3) << all.err;
    const auto lines = SplitLines(all.out);
    ASSERT_GE(lines.size(), 5u) << all.out;
    EXPECT_EQ(lines[0].rfind("Report", 0), 0u);
    EXPECT_NE(lines[1].find("GB44050123-001A.txt  same"), std::string::npos) << all.out;
    EXPECT_NE(lines[2].find("GB44050123-002A.txt  differs"), std::string::npos) << all.out;
    EXPECT_NE(lines[3].find("GB44050123-003A.txt  diverged  The run left its bus transcript: line "), std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("3 reports: 1 same, 1 differ, 1 diverged, 0 refused."), std::string::npos) << all.out;
}

struct RefusalCase
{
    std::string name;
    std::function<void(const std::string& transcript)> damage;
    std::string says;
};
QUILLON_PRINT_CASE_AS(RefusalCase, c.name)

class ReplayRefusalTest : public ReplayTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A transcript that cannot be replayed is refused (exit 4) saying why, the line named when it is
// damaged; nothing is run.
TEST_P(ReplayRefusalTest, IsRefusedSayingWhy)
{
    const std::string transcript = RunAndKeepTranscript({"--test", "011", "--analyzer"});
    ASSERT_FALSE(transcript.empty());
    GetParam().damage(transcript);
    const Outcome replay = Quillon({"replay", transcript});
    EXPECT_EQ(replay.code, 4);
    EXPECT_NE(replay.err.find(GetParam().says), std::string::npos) << replay.err;
}

void Replace(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadWholeFile(path).value_or("");
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(WriteFileAtomic(path, text));
}

INSTANTIATE_TEST_SUITE_P(
    Transcripts, ReplayRefusalTest,
    ::testing::Values(
        RefusalCase{"cut_short",
                    [](const std::string& path) {
                        std::string text = ReadWholeFile(path).value_or("");
                        text.resize(text.size() / 2);
                        ASSERT_TRUE(WriteFileAtomic(path, text));
                    },
                    "is damaged, line "},
        RefusalCase{"bad_quote", [](const std::string& path) { Replace(path, "write \"*rst\"", "write \"*rst"); },
                    "a double quote in it is not escaped, or one is missing"},
        RefusalCase{"missing_heading",
                    [](const std::string& path) { Replace(path, "# Bus transcript of ", "# Bus transcript from "); },
                    "is damaged, line 2: the heading"},
        RefusalCase{"older_format",
                    [](const std::string& path) {
                        const std::string old =
                            "# Bus transcript of x.txt, started now\n"
                            "         0 sg GPIB0::19::INSTR write \"*rst\" status 0 "
                            "VI_SUCCESS: Operation completed successfully. 1us\n";
                        ASSERT_TRUE(WriteFileAtomic(path, old));
                    },
                    "written by an older Quillon"},
        RefusalCase{"record_missing",
                    [](const std::string& path) { fs::remove(path.substr(0, path.size() - 9) + ".json"); },
                    ".json, which names the test to replay, cannot be used"}),
    testing::CaseName<RefusalCase>);

}  // namespace
}  // namespace quillon
