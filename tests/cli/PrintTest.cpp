// `quillon run --print` without a window: each finished report goes to the system's print command
// (`lp`), here to a CUPS server the test starts, or as text to the file QUILLON_PRINT_TO names.
#include <gtest/gtest.h>

#include "CommandLineFixture.hpp"
#include "CupsServer.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using testing::Outcome;

class PrintTest : public testing::CommandLineFixture
{
protected:
    // The lines of a text as a printout shows them, without the page's margin and the blanks at the
    // ends, empty lines and page breaks left out.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& line : SplitLines(ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\f", "\n")))
            if (const std::string trimmed = TrimSpaces(line); !trimmed.empty())
                lines.push_back(trimmed);
        return lines;
    }
    // Every line of the report is in the printout, in its order.
    static ::testing::AssertionResult PrintsReport(const std::string& printed, const std::string& report)
    {
        const auto wanted = Lines(Cp1252ToUtf8(report)), got = Lines(printed);
        if (wanted.empty())
            return ::testing::AssertionFailure() << "the report is empty";
        size_t at = 0;
        for (const std::string& line : wanted) {
            while (at < got.size() && got[at] != line)
                ++at;
            if (at == got.size())
                return ::testing::AssertionFailure() << "the printout lacks \"" << line << "\":\n" << printed;
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PrintTest, EachFinishedReportIsOneJobOnTheCupsServer)
{
    testing::CupsServer cups;
    if (!cups.Running())
        GTEST_SKIP() << "no CUPS server of the test's own: " << cups.Why();
    const Outcome o = Quillon({"run", "--test", "011", "--both", "--no-prompt", "--quiet", "--print"}, "default.yaml",
                              {{"CUPS_SERVER", cups.Socket()}, {"PRINTER", cups.Queue()}});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err.find("Notification"), std::string::npos) << o.err;
    const auto documents = cups.Documents(2);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_TRUE(PrintsReport(documents[0], Read("AnlTest/GB44050123-001A.txt")));
    EXPECT_TRUE(PrintsReport(documents[1], Read("GenTest/GB44050123-001G.txt")));
    EXPECT_NE(documents[0].find("Summary: 13 measurements made, 0 failures."), std::string::npos) << documents[0];
    EXPECT_EQ(documents[0].find('\r'), std::string::npos);
}

TEST_F(PrintTest, APrintoutToAFileHoldsTheReport)
{
    const std::string printout = dir.Path() + "/printout.txt";
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--print"},
                              "default.yaml", {{"QUILLON_PRINT_TO", printout}});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(PrintsReport(ReadWholeFile(printout).value_or(""), Read("AnlTest/GB44050123-001A.txt")));
}

// A printout that was asked for and not made ends the run with 5, as a report not written does;
// the reports are saved all the same.
TEST_F(PrintTest, APrintoutThatCannotBeMadeIsNoSuccess)
{
    ASSERT_TRUE(WriteFileAtomic(dir.Path() + "/plain-file", "not a folder\n"));
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> env;
        std::string says;
    };
    const Case cases[] = {
        {"no print server",
         {{"CUPS_SERVER", dir.Path() + "/no-server.sock"}, {"PRINTER", "quillon-test"}},
         "the print command lp failed"},
        {"a print file that cannot be written", {{"QUILLON_PRINT_TO", dir.Path() + "/plain-file/printout.txt"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(appDir);
        const Outcome o =
            Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--print"}, "default.yaml", c.env);
        EXPECT_EQ(o.code, 5) << o.err;
        EXPECT_NE(o.err.find("Notification: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(Files("AnlTest").size(), 3u);
    }
}

}  // namespace
}  // namespace quillon
