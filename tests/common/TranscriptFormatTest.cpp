#include "common/TranscriptFormat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.hpp"

namespace quillon {
namespace {

TranscriptExchange Exchange(bool startUp, int64_t at, std::string written, bool query, std::string reply,
                            int32_t status = 0,
                            std::string statusText = "VI_SUCCESS: Operation completed successfully.")
{
    TranscriptExchange e;
    e.StartUp = startUp;
    e.AtUs = at;
    e.Slot = startUp ? "--" : "ts";
    e.Address = "GPIB0::14::INSTR";
    e.Written = std::move(written);
    e.Query = query;
    e.Reply = std::move(reply);
    e.Status = status;
    e.StatusText = std::move(statusText);
    e.DurationUs = 17;
    return e;
}

// A small transcript as the program writes it: two start-up exchanges, two of the test.
TranscriptFile SmallFile()
{
    TranscriptFile f;
    f.What = "GB44050123-001A.txt";
    f.StartedUtc = "2027-01-03T05:55:26.530Z";
    f.Exchanges = {Exchange(true, 10, "*cls", false, ""),
                   Exchange(true, 12, "*idn?", true, "Simulated Bench Inc.,R470,GB44050123,A.07.15\n"),
                   Exchange(false, 0, "rfan:freq 890.2 mhz", false, ""),
                   Exchange(false, 40, "fetc:pow?", true, "+0,-20.02\n")};
    return f;
}

std::vector<TranscriptExchange> WithoutLines(std::vector<TranscriptExchange> v)
{
    for (auto& e : v)
        e.Line = 0;
    return v;
}

struct ReplyCase
{
    std::string name;
    std::string reply;
};
QUILLON_PRINT_CASE_AS(ReplyCase, c.name)

class TranscriptReplyTest : public ::testing::TestWithParam<ReplyCase>
{
};

// Whatever bytes an instrument answered, and whatever a status text says, the file holds them on one
// line and reads back to the very bytes.
TEST_P(TranscriptReplyTest, ReadsBackToTheVeryBytes)
{
    TranscriptFile f = SmallFile();
    f.Exchanges[3].Reply = GetParam().reply;
    f.Exchanges[3].Written = "fetc:pow? " + GetParam().reply;
    f.Exchanges[3].StatusText = GetParam().reply;
    const std::string text = TranscriptText(f);
    // One line a piece: the format line, heading, columns, two section lines, four exchanges, end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    TranscriptProblem problem;
    const auto read = ReadTranscript(text, problem);
    ASSERT_TRUE(read) << problem.Text() << "\n" << text;
    EXPECT_EQ(read->Format, 2);
    EXPECT_EQ(read->What, f.What);
    EXPECT_EQ(read->StartedUtc, f.StartedUtc);
    EXPECT_EQ(WithoutLines(read->Exchanges), f.Exchanges);
    EXPECT_EQ(read->Exchanges[3].Line, 9u);
}

std::string AllBytes()
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Replies, TranscriptReplyTest,
                         ::testing::Values(ReplyCase{"crlf", "+0,-20.02\r\n"}, ReplyCase{"lf_inside", "a\nb\n"},
                                           ReplyCase{"nul", std::string("+0,\0-20\n", 8)},
                                           ReplyCase{"nul_before_digit", std::string("\0"
                                                                                     "1",
                                                                                     2)},
                                           ReplyCase{"quotes", "\"A.07.15\",\"x\"\"y\"\n"},
                                           ReplyCase{"backslashes", "\\x41\\0\\\\\\\""},
                                           ReplyCase{"eight_bit", "\xb0\xe9\xff\x80\x81\x8d\x8f\x90\x9d\xa0"},
                                           ReplyCase{"every_byte", AllBytes()}, ReplyCase{"empty", ""},
                                           ReplyCase{"escape_sequence", "\x1b[2J\t\x7f"}),
                         testing::CaseName<ReplyCase>);

// The address and the open's failure are fields of their own: an empty or odd address keeps the
// fields apart, and a failed open reads back with its status and text.
TEST(TranscriptFormat, OddAddressesAndFailedOpensReadBack)
{
    TranscriptFile f = SmallFile();
    f.Exchanges[2].Address = "";
    f.Exchanges[3].Address = "GPIB0::19 ::INSTR \"x\"";
    f.Exchanges[3].OpenFailed = true;
    f.Exchanges[3].OpenStatus = -1073807343;
    f.Exchanges[3].OpenText = "VI_ERROR_RSRC_NFOUND: not present.";
    f.Exchanges[3].Status = -1073807346;
    TranscriptProblem problem;
    const auto read = ReadTranscript(TranscriptText(f), problem);
    ASSERT_TRUE(read) << problem.Text();
    EXPECT_EQ(WithoutLines(read->Exchanges), f.Exchanges);
}

struct DamageCase
{
    std::string name;
    std::string from, to;  // the first `from` in the sound file is replaced by `to`
    size_t line;           // the line named
    std::string says;      // part of the reason
};
QUILLON_PRINT_CASE_AS(DamageCase, c.name)

class TranscriptDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

// A transcript damaged in any of these ways is refused, naming the line.
TEST_P(TranscriptDamageTest, IsRefusedWithTheLineNamed)
{
    std::string text = TranscriptText(SmallFile());
    const DamageCase& c = GetParam();
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    TranscriptProblem problem;
    EXPECT_FALSE(ReadTranscript(text, problem)) << text;
    EXPECT_EQ(problem.Line, c.line) << problem.Text();
    EXPECT_NE(problem.What.find(c.says), std::string::npos) << problem.Text();
    EXPECT_EQ(problem.Text().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, TranscriptDamageTest,
    ::testing::Values(
        // A line cut in its reply, and the file cut there (no line end, no closing line).
        DamageCase{"cut_line_at_the_end",
                   "+0,-20.02\\n\" status 0 \"VI_SUCCESS: Operation completed successfully.\" 17us\nend 4\n", "+0,-2",
                   9, "cut short"},
        DamageCase{"cut_line_inside", "\"VI_SUCCESS: Operation completed successfully.\" 17us\n        40",
                   "\n        40", 8, "cut short"},
        DamageCase{"line_without_duration", "successfully.\" 17us\nend", "successfully.\"\nend", 9, "cut short"},
        DamageCase{"bad_quote_unclosed", "-20.02\\n\" status", "-20.02\\n status", 9, "double quote"},
        DamageCase{"bad_quote_unescaped", "\"+0,-20.02\\n\"", "\"+0,\"-20.02\\n\"", 9, "double quote"},
        DamageCase{"bad_quote_at_the_line_end", "successfully.\" 17us\nend", "successfully. 17us\nend", 9,
                   "double quote"},
        DamageCase{"unknown_escape", "-20.02\\n", "-20.02\\q", 9, "unknown escape"},
        DamageCase{"short_hex_escape", "-20.02\\n", "-20.02\\x4", 9, "hexadecimal"},
        DamageCase{"raw_control_character", "-20.02\\n", "-20.02\x01", 9, "control character"},
        // The test's second exchange moved before its first: its time runs backwards.
        DamageCase{"reordered_exchange", "         0 ts", "        99 ts", 9, "out of order"},
        DamageCase{"missing_format_line", "# Quillon bus transcript, format 2\n", "", 1, "format line"},
        DamageCase{"missing_heading", "# Bus transcript of GB44050123-001A.txt, started 2027-01-03T05:55:26.530Z\n", "",
                   2, "heading"},
        DamageCase{"unknown_format", "format 2", "format 9", 1, "format 9"},
        DamageCase{"missing_columns", "# time_us slot", "#time_us slot", 4, "column line"},
        DamageCase{"missing_start_up_section", "section start-up\n", "", 4, "start-up"},
        DamageCase{"line_lost",
                   "        40 ts GPIB0::14::INSTR write \"fetc:pow?\" read \"+0,-20.02\\n\" status 0 \"VI_SUCCESS: "
                   "Operation completed successfully.\" 17us\n",
                   "", 9, "lines are missing"},
        DamageCase{"exchange_count_wrong", "end 4", "end 5", 10, "counts 5"},
        DamageCase{"missing_end_line", "end 4\n", "", 10, "closing line"},
        DamageCase{"unknown_slot", " ts GPIB0::14::INSTR write \"fetc", " xx GPIB0::14::INSTR write \"fetc", 9,
                   "none of sa"},
        DamageCase{"status_not_a_number", "status 0 \"VI_SUCCESS: Operation completed successfully.\" 17us\nend",
                   "status zero \"VI_SUCCESS: Operation completed successfully.\" 17us\nend", 9, "whole number"},
        DamageCase{"line_after_end", "end 4\n", "end 4\nmore\n", 11, "follows the closing line"}),
    testing::CaseName<DamageCase>);

// A transcript of the program before the format line (format 1) reads as it is: every exchange in
// the test section, the status text the words up to the duration, the address as written.
TEST(TranscriptFormat, TheOlderFormatReadsAsItIs)
{
    const std::string old =
        "# Bus transcript of GB44050123-001A.txt, started 2026-12-22T10:00:00.000Z\n"
        "# time_us slot address write \"text\" [read \"reply\"] status code text duration_us\n"
        "         0 sg GPIB0::19::INSTR write \"*rst\" status 0 VI_SUCCESS: Operation completed successfully. 12us\n"
        "      1500 ts GPIB0::14::INSTR write \"fetc:pow?\" read \"+0,-20.02\\n\" status -1073807339 VI_ERROR_TMO: "
        "Timeout expired before operation completed. 2000000us\n";
    TranscriptProblem problem;
    const auto read = ReadTranscript(old, problem);
    ASSERT_TRUE(read) << problem.Text();
    EXPECT_EQ(read->Format, 1);
    EXPECT_EQ(read->What, "GB44050123-001A.txt");
    ASSERT_EQ(read->Exchanges.size(), 2u);
    const TranscriptExchange& e = read->Exchanges[1];
    EXPECT_FALSE(e.StartUp);
    EXPECT_EQ(e.Line, 4u);
    EXPECT_EQ(e.Address, "GPIB0::14::INSTR");
    EXPECT_EQ(e.Reply, "+0,-20.02\n");
    EXPECT_EQ(e.Status, -1073807339);
    EXPECT_EQ(e.StatusText, "VI_ERROR_TMO: Timeout expired before operation completed.");
    EXPECT_EQ(e.DurationUs, 2000000);

    // Its lines cut short are refused as well.
    EXPECT_FALSE(ReadTranscript(old.substr(0, old.size() - 40) + "\n", problem));
    EXPECT_EQ(problem.Line, 4u) << problem.Text();
}

// The heading is free text: a line break in the report's name cannot split the file.
TEST(TranscriptFormat, ControlCharactersInTheHeadingStayOnItsLine)
{
    TranscriptFile f = SmallFile();
    f.What = "odd\nname.txt";
    TranscriptProblem problem;
    const auto read = ReadTranscript(TranscriptText(f), problem);
    ASSERT_TRUE(read) << problem.Text();
    EXPECT_EQ(read->What, "odd\\nname.txt");
    EXPECT_EQ(read->Exchanges.size(), 4u);
}

}  // namespace
}  // namespace quillon
