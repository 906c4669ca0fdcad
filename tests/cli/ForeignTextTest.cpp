// Text that comes from outside the program: an instrument's reply with control characters, which
// must never act on the operator's terminal, and the command line's UTF-8, which becomes the
// program's Windows-1252 texts on the way in so that the report, its record and the database agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "CommandLineFixture.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

class ForeignTextTest : public testing::CommandLineFixture
{
protected:
    // The files of one kind under the date folder whose names end in `suffix`.
    std::vector<std::string> Saved(const std::string& kind, const std::string& suffix) const
    {
        std::vector<std::string> found;
        for (const std::string& f : Files(kind))
            if (EndsWith(f, suffix))
                found.push_back(DateFolder() + "/" + f);
        return found;
    }
};

// The default bench whose signal generator refuses "pow -50" with an error text that would clear
// the terminal, set its title and overwrite the line, and holds a line break and a NUL.
constexpr const char* kHostileErrorBench = R"(seed: 1
devices:
  - address: 14
    type: test_set
    model: R470
    idn: "Simulated Bench Inc.,R470,GB44050123,A.07.15"
    options: [SPECTRUM, EGPRS]
    ta: {model: W2148A, revision: A.07.15, formats: ["GSM/GPRS"]}
  - address: 19
    type: signal_generator
    idn: "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02"
    max_mhz: 3000
    faults:
      - {kind: error, command: "pow -50", code: -222, message: "Data\e]0;owned\a\e[2J\r\nout\0of range"}
  - address: 18
    type: spectrum_analyzer
    idn: "Simulated Bench Inc.,QSA3000,JP43210789,A.10.05"
    max_mhz: 3000
)";

TEST_F(ForeignTextTest, ControlCharactersOfAReplyAreEscapedOnTheTerminalAndInTheTranscript)
{
    const std::string bench = dir / "hostile-error.yaml";
    ASSERT_TRUE(WriteFileAtomic(bench, kHostileErrorBench));
    // A sequence saves the reports of its stopped tests, with their transcripts.
    const Outcome o =
        Quillon({"run", "--sequence", "000", "--analyzer", "--no-prompt"}, "default.yaml", {{"QUILLON_BENCH", bench}});
    EXPECT_EQ(o.code, 3) << o.err;
    const auto rawControls = [](const std::string& text) {
        return std::count_if(text.begin(), text.end(),
                             [](char c) { return c != '\n' && IsControlByte(static_cast<unsigned char>(c)); });
    };
    EXPECT_EQ(rawControls(o.err), 0) << o.err;
    EXPECT_EQ(rawControls(o.out), 0) << o.out;
    // The error is still told, with its control characters as escapes, the line break too.
    EXPECT_NE(o.err.find("-222,\"Data\\x1b]0;owned\\x07\\x1b[2J\\r\\nout\\0of range\""), std::string::npos) << o.err;

    const std::vector<std::string> transcripts = Saved("AnlTest", ".scpi.log");
    ASSERT_FALSE(transcripts.empty()) << o.err;
    const std::string transcript = ReadWholeFile(transcripts.front()).value_or("");
    EXPECT_NE(transcript.find("sg GPIB0::19::INSTR write \"syst:err?\" read \"-222,\\\"Data\\x1b]0;owned\\x07\\x1b[2J"
                              "\\r\\nout\\0of range\\\"\\n\""),
              std::string::npos)
        << transcript;
    EXPECT_EQ(rawControls(transcript), 0) << transcript;
    // The report keeps the error on its own line, escaped as well.
    const std::string report = ReadWholeFile(Saved("AnlTest", "A.txt").front()).value_or("");
    EXPECT_NE(report.find("-222,\"Data\\x1b]0;owned\\x07\\x1b[2J\\r\\nout\\0of range\""), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

// A measurement reply with control characters is an invalid measurement whose problem, on the
// terminal and in the record, shows them escaped.
TEST_F(ForeignTextTest, AMeasurementReplyWithControlCharactersIsShownEscaped)
{
    std::string bench = kHostileErrorBench;
    bench.replace(bench.find("    faults:\n"), bench.find("  - address: 18") - bench.find("    faults:\n"), "");
    bench.replace(bench.find("    ta: {"), 0, "    replies: {\"read:pow?\": \"+0,\\e[2J\\r\\n-21\"}\n");
    const std::string path = dir / "hostile-reply.yaml";
    ASSERT_TRUE(WriteFileAtomic(path, bench));
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--junit", dir / "junit.xml"},
                              "default.yaml", {{"QUILLON_BENCH", path}});
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(std::count_if(o.err.begin(), o.err.end(),
                            [](char c) { return c != '\n' && IsControlByte(static_cast<unsigned char>(c)); }),
              0)
        << o.err;
    EXPECT_NE(o.err.find("is not a number (\"\\x1b[2J\\r\\n-21\")"), std::string::npos) << o.err;
}

// The comment typed on a UTF-8 terminal is the same text in the report (Windows-1252, as every
// report), in its record and in the database (UTF-8 both).
TEST_F(ForeignTextTest, TheCommentLineRoundTripsIntoReportRecordAndDatabase)
{
    const std::string comment =
        "Pr\xc3\xbc"
        "fung \xc2\xb5 \xe2\x82\xac";  // "Prüfung µ €" in UTF-8
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", comment});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> reports = Saved("AnlTest", "A.txt");
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadWholeFile(reports.front()).value_or("");
    EXPECT_NE(report.find("Comments: Pr\xfc"
                          "fung \xb5 \x80\r\n"),
              std::string::npos)
        << report;
    const std::string record = ReadWholeFile(Saved("AnlTest", "A.json").front()).value_or("null");
    EXPECT_EQ(nlohmann::json::parse(record).at("test").at("comment"), comment);
    std::string error;
    auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
    ASSERT_TRUE(db) << error;
    std::vector<store::Row> rows;
    ASSERT_TRUE(db->Exec("SELECT comment FROM runs", {}, &rows)) << db->Error();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(store::AsText(rows[0][0]), comment);
}

// A serial number of ten characters is ten characters, whatever their bytes in UTF-8.
TEST_F(ForeignTextTest, ASerialNumberOptionCountsCharactersNotBytes)
{
    const std::string serial =
        "\xc3\x84"
        "B44050123";  // "ÄB44050123": ten characters, eleven bytes
    const Outcome o = Quillon({"scan", "--json", "--serial", serial}, "no-serial.yaml");
    ASSERT_EQ(o.code, 0) << o.err;
    const nlohmann::json scan = nlohmann::json::parse(o.out);
    EXPECT_EQ(scan.at("instruments").at("test_set").at("serial"), serial) << o.out;
}

// What Windows-1252 cannot hold is refused as a usage error before anything is run or written.
TEST_F(ForeignTextTest, TextOptionsWithCharactersTheProgramCannotHoldAreRefused)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", "\xe2\x9c\x93 checked"},
         "--comment: holds \"\xe2\x9c\x93\" (U+2713), which the program's texts (Windows-1252) cannot hold"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--comment",
          "Pr\xfc"
          "fung"},
         "--comment: holds the byte 0xFC, which is not UTF-8"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", "osc \xc2\x9d"}, "control characters"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--serial", "GB4405012\xf0\x9f\x98\x80"},
         "--serial: holds \"\xf0\x9f\x98\x80\" (U+1F600)"},
        {{"scan", "--serial",
          "\xe2\x82\xac\xe2\x82\xae"
          "44050123"},
         "--serial: holds \"\xe2\x82\xae\" (U+20AE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome o = Quillon(c.args, "no-serial.yaml");
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(appDir + "/Data")) << "something was written";
    }
}

}  // namespace
}  // namespace quillon
