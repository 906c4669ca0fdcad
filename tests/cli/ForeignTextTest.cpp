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
    EXPECT_NE(o.err.find("-222,\"Data\\x1b]0;owned\\x07\\x1b[2J\\r\\nout"), std::string::npos) << o.err;

    const std::vector<std::string> transcripts = Saved("AnlTest", ".scpi.log");
    ASSERT_FALSE(transcripts.empty()) << o.err;
    const std::string transcript = ReadWholeFile(transcripts.front()).value_or("");
    EXPECT_NE(transcript.find("sg GPIB0::19::INSTR write \"syst:err?\" read \"-222,\\\"Data\\x1b]0;owned\\x07\\x1b[2J"
                              "\\r\\nout"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(rawControls(transcript), 0) << transcript;
    // The report keeps the error on its own line, escaped as well.
    const std::string report = ReadWholeFile(Saved("AnlTest", "A.txt").front()).value_or("");
    EXPECT_NE(report.find("-222,\"Data\\x1b]0;owned\\x07\\x1b[2J\\r\\nout"), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quillon
