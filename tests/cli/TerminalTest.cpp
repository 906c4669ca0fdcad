// The program's terminal face as a person at a terminal sees it: the real executable on a
// pseudo-terminal of its own, on the simulated bench. The tests read what it shows until a prompt
// appears, type the answer and check what came of it; every wait has a time-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "CommandLineFixture.hpp"
#include "DiskFaults.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;
using testing::PtyChild;
using testing::WithoutCarriageReturns;

constexpr const char* kCablingPrompt = "Press Enter when the cabling is ready, or type b and Enter to go back: ";
constexpr const char* kEnter = "\r";

// One step of a conversation: wait for `shown`, then type `typed` (nothing when empty).
struct Step
{
    std::string shown;
    std::string typed;
};

class TerminalTest : public testing::CommandLineFixture
{
protected:
    // Runs the conversation on a terminal and gives the exit code (-1: the program did not end).
    int Converse(PtyChild& child, const std::vector<Step>& steps)
    {
        EXPECT_EQ(child.StartError(), "");
        for (const Step& step : steps) {
            const ::testing::AssertionResult shown = child.WaitFor(step.shown);
            EXPECT_TRUE(shown) << "waiting for: " << step.shown;
            if (!shown)
                return -1;
            if (!step.typed.empty())
                child.Type(step.typed);
        }
        const auto code = child.Wait();
        EXPECT_TRUE(code.has_value()) << "the program did not end; the terminal showed:\n" << child.Shown();
        return code.value_or(-1);
    }

    // What the terminal showed, with LF line ends.
    static std::string Plain(const PtyChild& child) { return WithoutCarriageReturns(child.Shown()); }
};

// --- Start-up questions ------------------------------------------------------------------------

const std::string kSerialPrompt = "Enter the serial number.\r\n> ";
const std::string kConfirm = "Confirm that the serial number is correct:  ";
const std::string kActiveTa = "Would you like to run tests on your active TA instead?\r\n[y/n] ";
const std::string kKeepWaiting = "Keep waiting? Choose No to go on without the Test Set.\r\n[y/n] ";
const std::string kContinue = "Do you want to continue?\r\n[y/n] ";
const std::string kCdma = "Press YES to run the R470 in (CDMA) or Press NO for (CDMA2000)tests.\r\n[y/n] ";

struct QuestionCase
{
    const char* what;
    const char* bench;
    std::vector<Step> steps;
    int code;
    std::vector<std::string> says;     // lines of the scan's result (or messages) that must be shown
    std::vector<std::string> notSays;  // texts that must not be shown
};

TEST_F(TerminalTest, StartUpQuestionsAreAskedOnTheTerminalAndTheAnswersTaken)
{
    const QuestionCase cases[] = {
        {"a typed serial number, confirmed",
         "no-serial.yaml",
         {{kSerialPrompt, "gb12345678\r"}, {kConfirm + "GB12345678\r\n[y/n] ", "y\r"}},
         0,
         {"model R470  serial GB12345678  revision A.07.15  fills Test Set", "Task Selector for R470 TA/LA"},
         {}},
        {"a serial number too short is asked for again",
         "no-serial.yaml",
         {{kSerialPrompt, "123\r"},
          {kSerialPrompt, "GB87654321\r"},
          {kConfirm + "GB87654321", ""},
          {"[y/n] ", "yes\r"}},
         0,
         {"serial GB87654321"},
         {"Confirmation: Confirm that the serial number is correct:  123"}},
        {"a serial number that is not confirmed is asked for again",
         "no-serial.yaml",
         {{kSerialPrompt, "GB11111111\r"},
          {"[y/n] ", "N\r"},
          {kSerialPrompt, "GB22222222\r"},
          {kConfirm + "GB22222222", ""},
          {"[y/n] ", "y\r"}},
         0,
         {"serial GB22222222"},
         {"serial GB11111111"}},
        {"a serial number that cannot be part of a file name is refused",
         "no-serial.yaml",
         {{kSerialPrompt, "GB1234/678\r"},
          {"Notification: The serial number \"GB1234/678\" cannot be used", ""},
          {kSerialPrompt, "GB12345678\r"},
          {"[y/n] ", "y\r"}},
         0,
         {"serial GB12345678"},
         {"serial GB1234/678"}},
        {"a typed serial number with a character the program cannot hold is asked for again",
         "no-serial.yaml",
         {{kSerialPrompt, "GB4405012\xe2\x9c\x93\r"},
          {"The answer holds \"\xe2\x9c\x93\" (U+2713), which the program's texts (Windows-1252) cannot hold; type "
           "it again.\r\n> ",
           "\xc3\x84"
           "B12345678\r"},
          {"[y/n] ", "y\r"}},
         0,
         {"serial \xc3\x84"
          "B12345678"},
         {"cannot be used"}},
        {"an answer that is neither yes nor no is asked again",
         "no-serial.yaml",
         {{kSerialPrompt, "GB12345678\r"}, {"[y/n] ", "maybe\r"}, {"[y/n] ", "y\r"}},
         0,
         {"serial GB12345678"},
         {}},
        {"run on the active TA: yes",
         "service-app.yaml",
         {{kActiveTa, "y\r"}},
         0,
         {"Test Set: R470 TA/LA (GSM/GPRS/EGPRS)"},
         {"Keep waiting?"}},
        {"run on the service application, and keep waiting while it loads",
         "service-app.yaml",
         {{kActiveTa, "n\r"}, {"Loading R470 Service Application.", ""}, {kKeepWaiting, "y\r"}},
         0,
         {"Test Set: R470 Service Application"},
         {}},
        {"stop waiting for the service application: the Test Set is left out",
         "service-app.yaml",
         {{kActiveTa, "n\r"}, {kKeepWaiting, "n\r"}, {kContinue, "y\r"}},
         0,
         {"fills Test Set (not usable)", "Unable to find the Test Set that matches the test selected."},
         {}},
        {"instruments missing: go on",
         "summary-p3.yaml",
         {{"Unable to find the Test Set that matches the test selected.", ""}, {kContinue, "y\r"}},
         0,
         {"fills Signal Generator", "Test Set: none", "\nTask Selector\n"},
         {}},
        {"a CDMA 2000 Test Set run in CDMA",
         "cdma2000-sa-cdma-only.yaml",
         {{kCdma, "y\r"}},
         0,
         {"Test Set: R470 TA/LA (CDMA)\n"},
         {}},
        {"a CDMA 2000 Test Set kept in CDMA 2000",
         "cdma2000-sa-cdma-only.yaml",
         {{kCdma, "n\r"}, {"Unable to find the Spectrum Analyzer.", ""}, {kContinue, "y\r"}},
         0,
         {"Test Set: R470 TA/LA (CDMA 2000)\n"},
         {}},
        // Ctrl-D: the terminal has ended, nobody can answer.
        {"the terminal's end at a question",
         "summary-p3.yaml",
         {{kContinue, "\x04"}},
         2,
         {"[y/n] \nThis question needs an answer: give --yes or --no.\n"},
         {"Test Set:"}},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(appDir);
        const auto child = OnTerminal({"scan"}, c.bench);
        EXPECT_EQ(Converse(*child, c.steps), c.code);
        const std::string shown = Plain(*child);
        for (const std::string& text : c.says)
            EXPECT_NE(shown.find(text), std::string::npos) << text << "\nin:\n" << shown;
        for (const std::string& text : c.notSays)
            EXPECT_EQ(shown.find(text), std::string::npos) << text << "\nin:\n" << shown;
    }
}

// Without a terminal the options answer, and a question with none ends the command naming them.
TEST_F(TerminalTest, WithoutATerminalTheOptionsAnswerTheQuestions)
{
    struct Case
    {
        const char* bench;
        std::vector<std::string> args;
        int code;
        std::string says;  // on standard output, or on standard error when the command fails
    };
    const Case cases[] = {
        {"no-serial.yaml",
         {"scan", "--serial", "gb12345678"},
         0,
         "serial GB12345678  revision A.07.15  fills Test Set"},
        {"no-serial.yaml", {"scan"}, 2, "give --serial with the serial number"},
        {"no-serial.yaml",
         {"scan", "--serial", "123"},
         2,
         "The serial number given with --serial (123) was not accepted."},
        {"no-serial.yaml", {"scan", "--serial", "GB1234/678"}, 2, "(GB1234/678) was not accepted."},
        {"service-app.yaml", {"scan", "--yes"}, 0, "Test Set: R470 TA/LA (GSM/GPRS/EGPRS)"},
        {"service-app.yaml", {"scan", "--no"}, 0, "Test Set: R470 Service Application"},
        {"service-app.yaml", {"scan"}, 2, "give --yes or --no"},
        {"cdma2000-sa-cdma-only.yaml", {"scan", "--no"}, 0, "Test Set: R470 TA/LA (CDMA 2000)"},
        {"cdma2000-sa-cdma-only.yaml", {"scan", "--yes"}, 0, "Test Set: R470 TA/LA (CDMA)\n"},
        {"summary-p3.yaml", {"scan", "--yes"}, 0, "Test Set: none"},
        // A run is not started on an answer nobody gave.
        {"no-serial.yaml", {"run", "--test", "011", "--analyzer", "--no-prompt"}, 2, "give --serial"},
        {"service-app.yaml", {"run", "--test", "011", "--analyzer", "--no-prompt"}, 2, "give --yes or --no"},
    };
    for (const Case& c : cases) {
        std::string trace = c.bench;
        for (const std::string& a : c.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        fs::remove_all(appDir);
        const Outcome o = Quillon(c.args, c.bench);
        EXPECT_EQ(o.code, c.code) << o.err;
        const std::string& where = c.code == 0 ? o.out : o.err;
        EXPECT_NE(where.find(c.says), std::string::npos) << where;
        EXPECT_TRUE(Files("AnlTest").empty());
    }
}

// An answer given by an option is taken on a terminal too: nothing is asked.
TEST_F(TerminalTest, OptionsAnswerTheQuestionsOnATerminalToo)
{
    struct Case
    {
        const char* bench;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"service-app.yaml", {"scan", "--yes"}, "Test Set: R470 TA/LA (GSM/GPRS/EGPRS)\n"},
        {"service-app.yaml", {"scan", "--no"}, "Test Set: R470 Service Application\n"},
        {"no-serial.yaml", {"scan", "--serial", "GB12345678"}, "serial GB12345678  revision A.07.15  fills Test Set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bench + (" " + c.args.back()));
        fs::remove_all(appDir);
        const auto child = OnTerminal(c.args, c.bench);
        EXPECT_EQ(Converse(*child, {}), 0);
        const std::string shown = Plain(*child);
        EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        EXPECT_EQ(shown.find("[y/n]"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\n> "), std::string::npos) << shown;
    }
}

// A question answered on the terminal carries the run: the typed serial number names the report.
TEST_F(TerminalTest, ARunTakesTheSerialNumberTypedOnTheTerminal)
{
    const auto child = OnTerminal({"run", "--test", "011", "--analyzer", "--quiet"}, "no-serial.yaml");
    EXPECT_EQ(Converse(*child, {{kSerialPrompt, "gb12345678\r"}, {"[y/n] ", "y\r"}, {kCablingPrompt, kEnter}}), 0);
    EXPECT_EQ(Files("AnlTest"),
              (std::vector<std::string>{"AnlTest/GB12345678-001A.json", "AnlTest/GB12345678-001A.scpi.log",
                                        "AnlTest/GB12345678-001A.txt"}));
    EXPECT_NE(Read("AnlTest/GB12345678-001A.txt").find("Test Set Serial Number GB12345678"), std::string::npos);

    // No serial number (the dialog's Cancel, or the terminal's end): nothing is run.
    for (const char* typed : {"\r", "\x04"}) {
        SCOPED_TRACE(typed[0] == '\r' ? "Enter" : "Ctrl-D");
        fs::remove_all(appDir);
        const auto cancelled = OnTerminal({"run", "--test", "011", "--analyzer"}, "no-serial.yaml");
        EXPECT_EQ(Converse(*cancelled, {{kSerialPrompt, typed}}), 3);
        EXPECT_NE(Plain(*cancelled).find("> \nThe bench is not complete and the run was not started.\n"),
                  std::string::npos)
            << Plain(*cancelled);
        EXPECT_EQ(Plain(*cancelled).find("Cabling instructions"), std::string::npos);
        EXPECT_TRUE(Files("AnlTest").empty());
    }
}

// --- Cabling instructions ----------------------------------------------------------------------

TEST_F(TerminalTest, TheCablingInstructionsWaitForEnterOnTheTerminal)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> extraArgs;
        std::string typed;  // at the cabling prompt; empty: no prompt is expected
        int code;
        bool saved;
        bool confirmedByOption;
    };
    const Case cases[] = {
        {"Enter goes on", {}, kEnter, 0, true, false},
        {"spaces and Enter go on", {}, "  \r", 0, true, false},
        {"b goes back", {}, "b\r", 1, false, false},
        {"B goes back", {}, " B \r", 1, false, false},
        {"the terminal's end goes back", {}, "\x04", 1, false, false},
        {"--no-prompt goes on without asking", {"--no-prompt"}, "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(appDir);
        std::vector<std::string> args = {"run", "--test", "011", "--analyzer"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const auto child = OnTerminal(args);
        // The instructions with the path of their picture, before anything is measured.
        ASSERT_TRUE(child->WaitFor("Cabling instructions (picture: " + appDir +
                                   "/Setups/AnlTest.bmp):\r\n"
                                   "Connect the signal generator RF OUT to the Test Set RF IN/OUT"));
        if (c.typed.empty()) {
            ASSERT_TRUE(child->WaitFor("Going on: confirmed by --no-prompt.\r\n"));
        } else {
            ASSERT_TRUE(child->WaitFor(kCablingPrompt));
            // The run waits for the answer: nothing is measured or saved meanwhile.
            EXPECT_FALSE(child->WaitFor("Test 011", std::chrono::milliseconds(700)));
            EXPECT_TRUE(Files("AnlTest").empty());
            child->Type(c.typed);
        }
        const auto code = child->Wait();
        ASSERT_TRUE(code.has_value()) << child->Shown();
        EXPECT_EQ(*code, c.code) << child->Shown();
        const std::string shown = Plain(*child);
        EXPECT_EQ(shown.find(kCablingPrompt) != std::string::npos, !c.typed.empty()) << shown;
        if (c.saved) {
            EXPECT_NE(shown.find("Test 011 analyzer: pass, 13 measurements, 0 failures, saved as"), std::string::npos)
                << shown;
            const json record = json::parse(Read("AnlTest/GB44050123-001A.json"));
            EXPECT_EQ(record["setup_confirmed_by_option"].get<bool>(), c.confirmedByOption);
            EXPECT_EQ(record["outcome"]["result"], "pass");
        } else {
            EXPECT_NE(shown.find("Test 011 analyzer: stopped, 0 measurements, 0 failures (The test was stopped before "
                                 "its end with Back on the cabling instructions.), not saved"),
                      std::string::npos)
                << shown;
            EXPECT_TRUE(Files("AnlTest").empty());
        }
    }
}

// Run Both asks for each cabling in turn; the second instructions start below the finished
// progress line of the first test, and Back there stops only the second test.
TEST_F(TerminalTest, BothVerificationsAskForEachCablingInTurn)
{
    const auto child = OnTerminal({"run", "--test", "011", "--both"});
    ASSERT_TRUE(child->WaitFor("(picture: " + appDir + "/Setups/AnlTest.bmp)"));
    ASSERT_TRUE(child->WaitFor(kCablingPrompt));
    child->Type(kEnter);
    ASSERT_TRUE(child->WaitFor(", 0 failures, "));
    ASSERT_TRUE(child->WaitFor(" s\r\nTest 011 analyzer: pass, 13 measurements, 0 failures, saved as "));
    ASSERT_TRUE(child->WaitFor(".txt, on the simulated bench\r\nCabling instructions (picture: " + appDir +
                               "/Setups/GenTest.bmp):\r\n"));
    ASSERT_TRUE(child->WaitFor(kCablingPrompt));
    EXPECT_EQ(Files("GenTest"), std::vector<std::string>{});
    child->Type("b\r");
    const auto code = child->Wait();
    ASSERT_TRUE(code.has_value()) << child->Shown();
    EXPECT_EQ(*code, 1) << child->Shown();
    const std::string shown = Plain(*child);
    EXPECT_NE(shown.find("Test 011 analyzer: pass, 13 measurements, 0 failures, saved as"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Test 011 generator: stopped, 0 measurements"), std::string::npos) << shown;
    EXPECT_EQ(Files("AnlTest").size(), 3u);
    EXPECT_EQ(Files("GenTest"), std::vector<std::string>{});
}

// An Enter typed while the first test runs answers nothing: the second cabling instructions wait
// for an answer typed after they are shown.
TEST_F(TerminalTest, AnEnterTypedDuringATestDoesNotConfirmTheNextCabling)
{
    const auto child = OnTerminal({"run", "--test", "011", "--both"});
    ASSERT_TRUE(child->WaitFor(kCablingPrompt));
    child->Type(kEnter);
    child->Type(kEnter);  // typed ahead, while the analyzer verification runs
    ASSERT_TRUE(child->WaitFor("/Setups/GenTest.bmp):\r\n"));
    ASSERT_TRUE(child->WaitFor(kCablingPrompt));
    EXPECT_FALSE(child->WaitFor("Test 011", std::chrono::milliseconds(700))) << "the generator test ran unasked";
    child->Type("b\r");
    const auto code = child->Wait();
    ASSERT_TRUE(code.has_value()) << child->Shown();
    EXPECT_EQ(*code, 1) << child->Shown();
    const std::string shown = Plain(*child);
    EXPECT_NE(shown.find("Test 011 generator: stopped, 0 measurements"), std::string::npos) << shown;
    EXPECT_EQ(Files("GenTest"), std::vector<std::string>{});
}

// --- Progress ----------------------------------------------------------------------------------

// The states of the updating progress line, in the order shown: each one rewrites the line.
std::vector<std::string> ProgressStates(const std::string& shown)
{
    std::vector<std::string> states;
    const std::string rewrite = "\r\x1b[2K";
    for (size_t at = shown.find(rewrite); at != std::string::npos;) {
        const size_t from = at + rewrite.size();
        const size_t next = shown.find(rewrite, from);
        states.push_back(shown.substr(from, next == std::string::npos ? std::string::npos : next - from));
        at = next;
    }
    return states;
}

TEST_F(TerminalTest, OnATerminalProgressIsOneUpdatingLine)
{
    struct Case
    {
        const char* bench;
        std::vector<std::string> extraArgs;
        int exitCode;
        int passes;
        int failures;  // of each pass
    };
    const Case cases[] = {
        {"default.yaml", {}, 0, 1, 0},
        {"faulted.yaml", {}, 1, 1, 6},
        // Each pass is a test of its own: its counts start again.
        {"default.yaml", {"--loops", "2"}, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bench) + " passes " + std::to_string(c.passes));
        fs::remove_all(appDir);
        std::vector<std::string> args = {"run", "--test", "011", "--analyzer"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const auto child = OnTerminal(args, c.bench);
        EXPECT_EQ(Converse(*child, {{kCablingPrompt, kEnter}}), c.exitCode);
        const std::string shown = child->ShownSinceMatch();
        // No line per measurement on a terminal.
        EXPECT_EQ(shown.find("test 011 #"), std::string::npos) << shown;
        const auto states = ProgressStates(shown);
        ASSERT_EQ(states.size(), 13u * static_cast<size_t>(c.passes)) << shown;
        // "Test 011, loop 2: measurement 5 of 13 (38 %), channel 62 (2 of 3), 1 failure, 0.4 s, about 1 s left"
        const std::regex state(
            R"(Test 011(, loop [12])?: measurement (\d+) of 13 \((\d+) %\)(, channel (1|62|124) \(([123]) of 3\))?, )"
            R"((\d+) failures?, \d+\.\d s(, about \d+ s left)?)");
        int lastFailures = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            // Only the last state ends the line, and the summary follows on a line of its own.
            const std::string expectedEnd = i + 1 < states.size() ? "" : "\r\nTest 011 analyzer";
            const std::string text = states[i].substr(0, states[i].find('\r'));
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, state)) << states[i];
            EXPECT_EQ(states[i].substr(text.size(), expectedEnd.size()), expectedEnd) << states[i];
            const unsigned made = static_cast<unsigned>(i % 13 + 1);
            EXPECT_EQ(std::stoul(m[2].str()), made) << text;
            EXPECT_EQ(std::stoul(m[3].str()), made * 100 / 13) << text;
            // The time left is told from the second measurement on (at the pace since the first),
            // until the last.
            EXPECT_EQ(m[8].matched, made > 1 && made < 13) << text;
            EXPECT_EQ(m[1].matched, c.passes > 1) << text;
            if (c.passes > 1) {
                EXPECT_EQ(m[1].str(), i < 13 ? ", loop 1" : ", loop 2") << text;
            }
            const int failures = std::stoi(m[7].str());
            EXPECT_EQ(text.find(failures == 1 ? " 1 failures" : " failure,"), std::string::npos) << text;
            if (i % 13 != 0) {
                EXPECT_GE(failures, lastFailures) << text;
            }
            lastFailures = failures;
            if (i % 13 == 12) {
                EXPECT_EQ(failures, c.failures) << text;
            }
        }
        EXPECT_NE(states.front().find("channel 1 (1 of 3)"), std::string::npos);
        EXPECT_NE(states[4].find("channel 62 (2 of 3)"), std::string::npos);
    }
}

// On a terminal narrower than the progress line, the line is cut to the width so that it never
// wraps: a wrapped line would leave its first row behind at every rewrite.
TEST_F(TerminalTest, OnANarrowTerminalTheProgressLineIsCutToItsWidth)
{
    for (const unsigned short columns : {30, 45}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        fs::remove_all(appDir);
        PtyChild::Options narrow;
        narrow.columns = columns;
        const auto child = OnTerminal({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml", narrow);
        const auto code = child->Wait();
        ASSERT_TRUE(code.has_value()) << child->Shown();
        EXPECT_EQ(*code, 0) << child->Shown();
        const auto states = ProgressStates(child->Shown());
        ASSERT_EQ(states.size(), 13u) << child->Shown();
        for (const std::string& s : states) {
            const std::string text = s.substr(0, s.find('\r'));
            EXPECT_LT(text.size(), columns) << text;
            EXPECT_EQ(text.rfind("Test 011", 0), 0u) << text;
        }
    }
}

// Into a file, progress is a line per test as it ends and a line per failing measurement, never
// a line rewritten; --quiet leaves out the progress only, the line of each test stays.
TEST_F(TerminalTest, ProgressToAFileIsALinePerTestAndQuietKeepsOnlyTheTestLines)
{
    struct Case
    {
        const char* bench;
        std::vector<std::string> extraArgs;
        int code;
        size_t failingLines;
        const char* testLine;
    };
    const Case cases[] = {
        {"default.yaml", {}, 0, 0, "Test 011 analyzer: pass, 13 measurements, 0 failures, saved as "},
        {"faulted.yaml", {}, 1, 6, "Test 011 analyzer: fail, 13 measurements, 6 failures, saved as "},
        {"faulted.yaml", {"--quiet"}, 1, 0, "Test 011 analyzer: fail, 13 measurements, 6 failures, saved as "},
    };
    const std::string errFile = dir.Path() + "/err.txt";
    PtyChild::Options toFile;
    toFile.errToFile = errFile;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bench) + (c.extraArgs.empty() ? "" : " --quiet"));
        fs::remove_all(appDir);
        std::vector<std::string> args = {"run", "--test", "011", "--analyzer", "--no-prompt"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const auto child = OnTerminal(args, c.bench, toFile);
        EXPECT_EQ(Converse(*child, {}), c.code);
        const std::string err = ReadWholeFile(errFile).value_or("");
        EXPECT_EQ(err.find('\r'), std::string::npos) << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
        size_t failing = 0, testLines = 0;
        for (const std::string& line : SplitLines(err)) {
            if (StartsWith(line, "test 011 #")) {
                ++failing;
                EXPECT_TRUE(EndsWith(line, "] FAIL")) << line;
            }
            if (StartsWith(line, "Test 011 "))
                ++testLines;
        }
        EXPECT_EQ(failing, c.failingLines) << err;
        EXPECT_EQ(testLines, 1u) << err;
        EXPECT_NE(err.find(c.testLine), std::string::npos) << err;
        if (c.failingLines > 0) {
            EXPECT_NE(err.find("test 011 #5 ch 62  Level -20 dBm, 902.4 MHz: -17.03856 dBm [-21, -19] FAIL\n"),
                      std::string::npos)
                << err;
        }
    }

    // Quiet on a terminal: the cabling prompt and the test's line, but no progress line.
    fs::remove_all(appDir);
    const auto quiet = OnTerminal({"run", "--test", "011", "--analyzer", "--quiet"});
    EXPECT_EQ(Converse(*quiet, {{kCablingPrompt, kEnter}}), 0);
    const std::string shown = quiet->ShownSinceMatch();
    EXPECT_EQ(shown.find("\x1b[2K"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("measurement 1 of"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Test 011 analyzer: pass, 13 measurements, 0 failures, saved as"), std::string::npos) << shown;
    EXPECT_EQ(Files("AnlTest").size(), 3u);
}

// Standard error into a file while standard input is the terminal (`2>log`): the messages and the
// progress go to the file, and the questions and prompts are shown on the terminal as well, so
// nobody waits for a question never seen.
TEST_F(TerminalTest, WithStandardErrorInAFileTheQuestionsStillReachTheTerminal)
{
    const std::string errFile = dir.Path() + "/err.txt";
    PtyChild::Options toFile;
    toFile.errToFile = errFile;

    const auto scan = OnTerminal({"scan"}, "no-serial.yaml", toFile);
    EXPECT_EQ(Converse(*scan, {{"Serial Number Entry: Either the serial number cannot be found", ""},
                               {kSerialPrompt, "GB12345678\r"},
                               {kConfirm + "GB12345678\r\n[y/n] ", "y\r"},
                               {"serial GB12345678  revision A.07.15  fills Test Set", ""}}),
              0);
    const std::string scanErr = ReadWholeFile(errFile).value_or("");
    EXPECT_NE(scanErr.find("Serial Number Entry: Either"), std::string::npos) << scanErr;
    EXPECT_NE(scanErr.find("Confirmation: " + kConfirm + "GB12345678\n[y/n] "), std::string::npos) << scanErr;

    fs::remove_all(appDir);
    const auto run = OnTerminal({"run", "--test", "011", "--analyzer"}, "default.yaml", toFile);
    EXPECT_EQ(Converse(*run, {{"Cabling instructions (picture: " + appDir + "/Setups/AnlTest.bmp):\r\nConnect", ""},
                              {kCablingPrompt, kEnter}}),
              0);
    // The terminal shows no progress: it is in the file, a line per measurement.
    EXPECT_EQ(run->Shown().find("Test 011"), std::string::npos) << run->Shown();
    const std::string runErr = ReadWholeFile(errFile).value_or("");
    EXPECT_NE(runErr.find(std::string("Cabling instructions (picture: ") + appDir), std::string::npos) << runErr;
    EXPECT_NE(runErr.find("Test 011 analyzer: pass, 13 measurements, 0 failures"), std::string::npos) << runErr;
    EXPECT_EQ(Files("AnlTest").size(), 3u);
}

// A message in the middle of a run (here: the Data folder cannot be written) starts a line of its
// own instead of running on from the progress line.
TEST_F(TerminalTest, AMessageDuringTheRunIsNotWrittenIntoTheProgressLine)
{
    ASSERT_EQ(Quillon({"scan"}).code, 0);
    ASSERT_TRUE(MakeFolders(appDir + "/Data"));
    testing::ReadOnlyFolder readOnly(appDir + "/Data");
    if (!readOnly.Ok())
        GTEST_SKIP() << readOnly.Why();
    const auto child = OnTerminal({"run", "--test", "011", "--analyzer", "--no-prompt"});
    EXPECT_EQ(Converse(*child, {}), 5);
    const std::string shown = child->Shown();
    const auto states = ProgressStates(shown);
    ASSERT_FALSE(states.empty()) << shown;
    EXPECT_NE(states.back().find(" s\r\nNotification: The pass/fail record of this test was not written"),
              std::string::npos)
        << states.back();
    for (const std::string& state : states)
        EXPECT_EQ(state.substr(0, state.find('\r')).find("Notification"), std::string::npos) << state;
    // The report that could not be saved, on standard output (the same terminal), whole.
    const std::string plain = Plain(*child);
    EXPECT_NE(plain.find("\n                         ANALYZER VERIFICATION TEST RESULTS"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Summary: 13 measurements made, 0 failures."), std::string::npos) << plain;
}

}  // namespace
}  // namespace quillon
