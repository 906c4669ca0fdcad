// Replies and limits that must never give a pass, through the real executable on the simulated
// bench: a Test Set reply holding only its integrity indicator, one with ";" for ",", one with fewer
// or more values than its measurement block takes, a NUL at each place of a reply, and limits
// written as not-a-number or infinity. Each makes the measurement invalid, as a single test and as
// the first test of Sequence000, with exit code 1 and the reason in the record; never exit 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CaseName.hpp"
#include "CommandLineFixture.hpp"
#include "Unwrapped.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

// A text as a double-quoted YAML scalar: every byte outside printable ASCII as \xNN.
std::string YamlQuoted(const std::string& bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 32 || u >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The default bench, with a fixed reply of the Test Set and of the spectrum analyzer where given.
std::string Bench(const std::string& testSetReplies, const std::string& analyzerReplies = "{}")
{
    return "seed: 1\n"
           "devices:\n"
           "  - address: 14\n"
           "    type: test_set\n"
           "    model: R470\n"
           "    idn: \"Simulated Bench Inc.,R470,GB44050123,A.07.15\"\n"
           "    options: [SPECTRUM, EGPRS]\n"
           "    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"]}\n"
           "    replies: " +
           testSetReplies +
           "\n"
           "  - address: 19\n"
           "    type: signal_generator\n"
           "    idn: \"Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\"\n"
           "    max_mhz: 3000\n"
           "  - address: 18\n"
           "    type: spectrum_analyzer\n"
           "    idn: \"Simulated Bench Inc.,QSA3000,JP43210789,A.10.05\"\n"
           "    max_mhz: 3000\n"
           "    replies: " +
           analyzerReplies + "\n";
}

// The frequency-error block of the factory analyzer verification (Script001, procedure 3), one
// value block that the R470's "read:freq?" answers with its indicator and one value.
const std::string kFrequencyBlock = "ts=read:freq?\r\nformat=0.0\r\nlower=-100\r\nupper=100\r\nunit=Hz\r\n";

struct ReplyCase
{
    std::string name;
    std::string reply;    // the Test Set's fixed reply to "read:freq?"; empty: the bench's own
    std::string block;    // in place of kFrequencyBlock in the script; empty: unchanged
    std::string problem;  // what the invalid measurement says
};
QUILLON_PRINT_CASE_AS(ReplyCase, c.name)

std::vector<ReplyCase> Cases()
{
    std::vector<ReplyCase> cases = {
        {"indicator_only", "+0", "", "gave 0 values after the Test Set's integrity indicator where 1 was expected"},
        {"semicolon", "+0;12.5", "", "gave 0 values after the Test Set's integrity indicator where 1 was expected"},
        {"too_many_values", "+0,12.5,13.5", "",
         "gave 2 values after the Test Set's integrity indicator where 1 was expected"},
        {"too_few_values", "",
         kFrequencyBlock + "name=Frequency error, {fsg} MHz\r\nformat=0.0\r\nlower=-100\r\nupper=100\r\nunit=Hz\r\n",
         "gave 1 value after the Test Set's integrity indicator where 2 were expected"},
    };
    const std::string good = "+0,12.5";
    for (size_t at = 0; at <= good.size(); ++at)
        cases.push_back({"nul_at_" + std::to_string(at), good.substr(0, at) + '\0' + good.substr(at), "",
                         "holds a NUL character (byte " + std::to_string(at + 1) + " of 8), so it is not a number"});
    const std::pair<const char*, const char*> limits[] = {
        {"nan", "100"},  {"-100", "nan"}, {"NaN", "100"},       {"-100", "+nan"},  {"-inf", "100"},
        {"-100", "inf"}, {"-INF", "100"}, {"-100", "Infinity"}, {"-100", "1e999"}, {"-1e39", "100"},
    };
    for (const auto& [lower, upper] : limits) {
        const bool lowerBad = std::string(lower) != "-100";
        cases.push_back(
            {std::string("limits_") + (lowerBad ? "lower_" : "upper_") + (lowerBad ? lower : upper), "",
             std::string("ts=read:freq?\r\nformat=0.0\r\nlower=") + lower + "\r\nupper=" + upper + "\r\nunit=Hz\r\n",
             std::string("The ") + (lowerBad ? "lower" : "upper") + " limit \"" + (lowerBad ? lower : upper) +
                 "\" of \"Frequency error, "});
    }
    return cases;
}

class ReplyTruthTest : public testing::CommandLineFixture, public ::testing::WithParamInterface<ReplyCase>
{
protected:
    // A first command fills the AppDir; then the script gets the case's block and the bench its reply.
    void Prepare(const ReplyCase& c)
    {
        ASSERT_EQ(Quillon({"scan"}).code, 0);
        if (!c.block.empty()) {
            const std::string script = appDir + "/Scripts/Script001.txt";
            const std::string text = ReadWholeFile(script).value_or("");
            const size_t procedure = text.find("@Procedure=3");
            const size_t at = text.find(kFrequencyBlock, procedure);
            ASSERT_NE(at, std::string::npos);
            ASSERT_TRUE(
                WriteFileAtomic(script, text.substr(0, at) + c.block + text.substr(at + kFrequencyBlock.size())));
        }
        const std::string replies = c.reply.empty() ? "{}" : "{\"read:freq?\": " + YamlQuoted(c.reply) + "}";
        ASSERT_TRUE(WriteFileAtomic(dir / "bench.yaml", Bench(replies)));
        env = {{"QUILLON_BENCH", dir / "bench.yaml"}};
    }
    std::map<std::string, std::string> env;
};

TEST_P(ReplyTruthTest, TheMeasurementIsInvalidAsASingleTestAndInASequence)
{
    const ReplyCase& c = GetParam();
    Prepare(c);
    if (HasFatalFailure())
        return;

    const Outcome single = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml", env);
    EXPECT_EQ(single.code, 1) << single.err;
    EXPECT_NE(single.err.find("Test 011 analyzer: stopped, "), std::string::npos) << single.err;
    EXPECT_NE(single.err.find(c.problem), std::string::npos) << single.err;
    EXPECT_EQ(single.err.find(": pass,"), std::string::npos) << single.err;

    const Outcome sequence = Quillon({"run", "--sequence", "000", "--analyzer", "--no-prompt"}, "default.yaml", env);
    EXPECT_EQ(sequence.code, 1) << sequence.err;
    EXPECT_EQ(sequence.err.find(": pass,"), std::string::npos) << sequence.err;
    // A sequence keeps the stopped test's report and record, with the reason.
    const std::string report = Read("AnlTest/GB44050123-001A.txt");
    EXPECT_NE(testing::Unwrapped(report).find(c.problem), std::string::npos) << report;
    EXPECT_NE(report.find("Measurement invalid."), std::string::npos) << report;
    const json record = json::parse(Read("AnlTest/GB44050123-001A.json"));
    EXPECT_EQ(record["outcome"]["result"], "stopped");
    ASSERT_FALSE(record["measurements"].empty());
    const json& last = record["measurements"].back();
    EXPECT_FALSE(last["pass"].get<bool>());
    EXPECT_NE(last.value("problem", "").find(c.problem), std::string::npos) << last.dump();
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTruthTest, ::testing::ValuesIn(Cases()), testing::CaseName<ReplyCase>);

// A general cable calibration whose spectrum analyzer reply holds a NUL stores no factor from it:
// the calibration files are as they were, and the run fails.
class CableCalibrationReplyTest : public testing::CommandLineFixture
{
};

TEST_F(CableCalibrationReplyTest, StoresNoFactorFromAReplyHoldingANul)
{
    ASSERT_EQ(Quillon({"scan"}).code, 0);
    std::map<std::string, std::string> before;
    for (const auto& f : fs::directory_iterator(appDir + "/Tests"))
        before[f.path().filename().string()] = ReadWholeFile(f.path().string()).value_or("");
    ASSERT_TRUE(WriteFileAtomic(dir / "bench.yaml",
                                Bench("{}", "{\"calc:mark1:y?\": " + YamlQuoted(std::string("-1.30\0xyz", 9)) + "}")));
    const Outcome o = Quillon({"run", "--test", "011", "--cal", "general", "--no-prompt"}, "default.yaml",
                              {{"QUILLON_BENCH", dir / "bench.yaml"}});
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE(o.err.find("The reply to \"calc:mark1:y?\" holds a NUL character (byte 6 of 9)"), std::string::npos)
        << o.err;
    std::map<std::string, std::string> after;
    for (const auto& f : fs::directory_iterator(appDir + "/Tests"))
        after[f.path().filename().string()] = ReadWholeFile(f.path().string()).value_or("");
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace quillon
