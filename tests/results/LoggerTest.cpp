/*
 * Checks the pass/fail log in its three forms: the file with one record per line and a separator
 * after each field, the padded table kept as text in the state, and the tail of that table shown
 * in the log box. A finished test goes through the logger, which appends to the file and extends
 * the text and the box; the menu commands load the file, clear it and lay out the boxes. Several
 * tests break a write half way or start from a damaged file, because a record must be added whole
 * or not at all. The last part checks how the tail is cut to the height of a box.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/Logger.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ProbeGuard;
using testing::SmallFileSystem;
using testing::TempDir;

// Four lines: title, blank line, column names and rule. The names start at offsets 0, 32, 44, 55,
// 66 and 78, the same places to which the record lines are padded.
const std::string kHeader = std::string(40, ' ') + "Pass/Fail Log\r\n\r\nTest Set" + std::string(24, ' ') +
                            "Serial      Test       Pass/Fail  Date        Time  \r\n" + std::string(30, '=') +
                            "  ==========  =========  =========  ==========  ========\r\n";

// Procedure 3 makes "Analyzer" the test name in the records unless a test changes it. The logger
// is declared after the state and the log box it refers to, and the commands after the logger; the
// order must stay so.
class LoggerTest : public ::testing::Test
{
protected:
    LoggerTest()
    {
        state.AppDir = dir.Path();
        state.InstrumentTable[kTestSet].Model = "R322M (GSM)";
        state.InstrumentTable[kTestSet].SerialNumber = "1234567";
        state.RunContext.CurrentProcedure = 3;
        // Position and size are in twips: left, top, width, height, then whether the box is
        // visible. The log box starts hidden, as it is while logging is off.
        resultBox = {"", 360, 2040, 10935, 4575, true};
        logBox = {"", 360, 6840, 11175, 1560, false};
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    TextBoxState resultBox;
    TextBoxState logBox;
    ucLogger logger{state, platform, logBox};
    LogCommands commands{state, platform, logger, resultBox, logBox};
};

TEST_F(LoggerTest, HeaderColumnsStandAtTheirPositions)
{
    EXPECT_EQ(LogHeader(), kHeader);
    const auto lines = SplitLines(LogHeader());
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& [title, column] : std::vector<std::pair<std::string, size_t>>{
             {"Serial", 32}, {"Test ", 44}, {"Pass/Fail", 55}, {"Date", 66}, {"Time", 78}})
        EXPECT_EQ(lines[2].find(title, 9), column) << title;
    EXPECT_EQ(lines[3].size(), 86u);
}

TEST_F(LoggerTest, AnalyzerPassIsRecordedToTheCharacter)
{
    logger.SetLogOn(true);
    // The header is put in by hand because this test switches the logger on directly; the menu
    // command would have loaded it with the file.
    state.LogText = LogHeader();
    // One call has three results: a record in the file, a padded line at the end of the state's
    // text, and the new tail in the log box.
    logger.LogSummary(true);
    EXPECT_EQ(dir.Read("Data/datalog.txt"), "R322M (GSM)^1234567^Analyzer^Pass^12/22/2026^09:30:00^\r\n");
    const std::string line = state.LogText.substr(kHeader.size());
    EXPECT_EQ(line,
              "R322M (GSM)" + std::string(21, ' ') + "1234567     Analyzer   Pass       12/22/2026  09:30:00\r\n");
    EXPECT_EQ(line.find("Analyzer"), 44u);
    EXPECT_EQ(line.find("Pass"), 55u);
    EXPECT_EQ(logBox.Text, state.LogText);  // short enough to show whole
}

// Odd procedures fail and even ones pass, so both outcomes occur. Comparing the whole file at the
// end also shows that records are appended in order.
TEST_F(LoggerTest, EachProcedureAndOutcomeHasItsPieces)
{
    logger.SetLogOn(true);
    const std::pair<int, std::string> kinds[] = {
        {1, "Cable Cal^"}, {2, "System^"}, {3, "Analyzer^"}, {4, "Generator^"}, {5, "Self Test^"}};
    std::string expected;
    for (const auto& [procedure, piece] : kinds) {
        state.RunContext.CurrentProcedure = procedure;
        logger.LogSummary(procedure % 2 == 0);
        expected +=
            "R322M (GSM)^1234567^" + piece + (procedure % 2 == 0 ? "Pass^" : "Fail^") + "12/22/2026^09:30:00^\r\n";
    }
    EXPECT_EQ(dir.Read("Data/datalog.txt"), expected);
}

TEST_F(LoggerTest, NothingIsRecordedWhileLoggingIsOff)
{
    logger.SetLogOn(false);
    logger.LogSummary(false);
    EXPECT_FALSE(FileExists(dir / "Data/datalog.txt"));
    EXPECT_EQ(state.LogText, "");
}

TEST_F(LoggerTest, LampFollowsLogOn)
{
    logger.SetLogOn(true);
    EXPECT_EQ(logger.Face().FillColor, kColorLampGreen);
    EXPECT_EQ(logger.Face().BorderColor, kColorLampGreen);
    logger.SetLogOn(false);
    EXPECT_EQ(logger.Face().FillColor, kColorButtonFace);
    EXPECT_EQ(logger.Face().BorderColor, kColorBlack);
}

// Folder and file are both found without regard to case, so the old log goes on growing and no
// second one is started beside it.
TEST_F(LoggerTest, ExistingLowerCaseDataFolderIsUsed)
{
    dir.Write("data/DataLog.txt", "old^\r\n");
    logger.SetLogOn(true);
    logger.LogSummary(true);
    EXPECT_TRUE(StartsWith(dir.Read("data/DataLog.txt"), "old^\r\nR322M (GSM)^"));
    EXPECT_EQ(ListFolder(dir.Path(), true), std::vector<std::string>{"data"});
}

TEST_F(LoggerTest, UnwritableLogIsReported)
{
    dir.Write("Data", "a file, not a folder");
    logger.SetLogOn(true);
    platform.ExpectMessage(MsgAnswer::Ok, "The pass/fail record of this test was not written");
    logger.LogSummary(true);
    EXPECT_EQ(dir.Read("Data"), "a file, not a folder");
}

// The record is larger than the space left, so a plain append would leave its first part in the
// file. The log must come back to its old length.
TEST_F(LoggerTest, ARecordThatDoesNotFitOnAFullDiskLeavesTheLogAsItWas)
{
    ASSERT_TRUE(MakeFolders(dir / "Data"));
    SmallFileSystem disk(dir / "Data", 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why() << "; AWriteCutShortLeavesTheLogAsItWas covers this through the file layer";
    // The log ends 20 bytes before a page boundary: the record's first bytes still find room.
    const std::string record = "R322M (GSM)^1234567^Analyzer^Pass^12/22/2026^09:30:00^\r\n";
    std::string before;
    // A record is 56 bytes and 72 of them make 4032; one more would pass 4076. The filler line
    // adds 42 + 2 bytes, which gives 4076 exactly: 20 bytes of the next record fit into the page
    // and 36 do not.
    while (before.size() + record.size() <= 4096 - 20)
        before += record;
    before += std::string(4096 - 20 - before.size() - 2, 'x') + "\r\n";
    dir.Write("Data/datalog.txt", before);
    const std::string filler = disk.Fill();

    logger.SetLogOn(true);
    platform.ExpectMessage(MsgAnswer::Ok, "The pass/fail record of this test was not written to " + LogFilePath(state) +
                                              ": " + std::strerror(ENOSPC) + ".");
    logger.LogSummary(true);
    platform.VerifyAllUsed();
    EXPECT_EQ(dir.Read("Data/datalog.txt"), before);

    // With room again the next record is whole and on its own line.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    logger.LogSummary(false);
    EXPECT_EQ(dir.Read("Data/datalog.txt"), before + "R322M (GSM)^1234567^Analyzer^Fail^12/22/2026^09:30:00^\r\n");
}

TEST_F(LoggerTest, AWriteCutShortLeavesTheLogAsItWas)
{
    const std::string before = "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n";
    dir.Write("Data/datalog.txt", before);
    logger.SetLogOn(true);
    {
        // The probe makes the write fail with a full-disk error, its count of 25 falling inside
        // the 56-byte record. It needs no mounted file system, so this runs where the test above
        // is skipped.
        ProbeGuard probe({[](const std::string&, size_t) { return FileLayerProbe::WriteFault{25, ENOSPC}; }, {}});
        platform.ExpectMessage(MsgAnswer::Ok, "was not written");
        logger.LogSummary(true);
    }
    EXPECT_EQ(dir.Read("Data/datalog.txt"), before);
    // With the probe gone the same call succeeds, and the record follows the old one directly,
    // with no remains between them.
    logger.LogSummary(true);
    EXPECT_EQ(dir.Read("Data/datalog.txt"), before + "R322M (GSM)^1234567^Analyzer^Pass^12/22/2026^09:30:00^\r\n");
}

TEST_F(LoggerTest, ARecordTornEarlierDoesNotSwallowTheNext)
{
    // A crash before this version left half a record without its line break.
    const std::string torn = "R322M (GSM)^SN1^Analyzer^Pass^12/22/2026";
    dir.Write("Data/datalog.txt", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n" + torn);
    logger.SetLogOn(true);
    logger.LogSummary(true);
    const std::string content = dir.Read("Data/datalog.txt");
    // The logger first ends the open line and then writes its own record. Without that break the
    // two would run together and both would be unreadable.
    EXPECT_EQ(content, "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n" + torn +
                           "\r\nR322M (GSM)^1234567^Analyzer^Pass^12/22/2026^09:30:00^\r\n");

    // The log box shows the torn record as damaged, the records around it whole.
    const auto lines = SplitLines(LogTextFromFile(content));
    // Four header lines and three records: index 4 is the old record, 5 the torn one, 6 the new
    // one.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].find("Generator"), 44u);
    EXPECT_EQ(lines[5], kDamagedRecordMark + torn);
    EXPECT_EQ(lines[6].find("Analyzer"), 44u);
    EXPECT_EQ(lines[6].find("1234567"), 32u);
}

TEST_F(LoggerTest, LinesThatAreNoWholeRecordShowAsDamaged)
{
    struct Case
    {
        const char* what;
        std::string piece;
        bool whole;
    };
    // A whole record has exactly six separators, the last at its very end; the fields themselves
    // may be empty. The joined case has ten, four from the torn part and six from the next record,
    // so a mere minimum would let it through.
    const Case cases[] = {
        {"six fields", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^", true},
        {"empty fields", "^^^^^^", true},
        {"cut in the date", "R470^99-1^Generator^Fail^12/21", false},
        {"cut after a separator", "R470^99-1^Generator^Fail^12/21/2026^", false},
        {"last separator missing", "R470^99-1^Generator^Fail^12/21/2026^10:20:00", false},
        {"a torn record joined by the next",
         "R470^99-1^Generator^Fail^12/21/2026R470^99-1^Generator^Pass^12/21/2026^10:21:00^", false},
        {"no separator", "garbage", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWholeLogRecord(c.piece), c.whole) << c.what;
        const std::string shown = LogTextFromFile(c.piece + "\r\n").substr(kHeader.size());
        EXPECT_EQ(shown, c.whole ? LogRecordLine(c.piece) : kDamagedRecordMark + c.piece + "\r\n") << c.what;
    }
    // Control characters are shown as question marks, so that a damaged file cannot upset the text
    // box.
    EXPECT_EQ(LogTextFromFile(std::string("R470^\x01^\r\n")).substr(kHeader.size()),
              std::string(kDamagedRecordMark) + "R470^?^\r\n");
}

// Fields are padded to widths of 32, 12, 11, 11 and 12, and the time is not padded. "R470" thus
// gets 28 blanks. A field that is too long is never cut: it gets one blank after it and pushes the
// rest of the line to the right.
TEST_F(LoggerTest, RecordLinesPadAndShowWhatDoesNotFit)
{
    struct Case
    {
        const char* what;
        std::string record;
        std::string line;
    };
    const Case cases[] = {
        {"six fields", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^",
         "R470" + std::string(28, ' ') + "99-1        Generator  Fail       12/21/2026  10:20:00\r\n"},
        {"missing fields show empty", "R470^99-1^",
         "R470" + std::string(28, ' ') + "99-1" + std::string(8 + 11 + 11 + 12, ' ') + "\r\n"},
        {"a wider field shows whole", std::string(34, 'M') + "^SERIAL-NUMBER-1^System^Pass^12/21/2026^10:20:00^",
         std::string(34, 'M') + " SERIAL-NUMBER-1 System     Pass       12/21/2026  10:20:00\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogRecordLine(c.record), c.line) << c.what;
}

// Text after the last line break is not shown, so this file gives the four header lines and two
// records. An empty file gives the header alone.
TEST_F(LoggerTest, LogFileWithoutFinalLineBreakShowsAllButTheLastRecord)
{
    const auto content =
        ReadWholeFile(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/results/datalog_unterminated.txt");
    ASSERT_TRUE(content);
    const auto lines = SplitLines(LogTextFromFile(*content));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(StartsWith(lines[4], "R322M "));
    EXPECT_EQ(lines[4].find("Analyzer"), 44u);
    EXPECT_TRUE(StartsWith(lines[5], "R470 "));
    EXPECT_EQ(LogTextFromFile(""), LogHeader());
}

// The caption names what the next click will do, so it reads Off while logging is on. Switching on
// loads the file into the text, replacing what stood there.
TEST_F(LoggerTest, LogOnShowsTheWholeLogAndLaysOutTheBoxes)
{
    dir.Write("Data/datalog.txt", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n");
    commands.OnOff();
    EXPECT_EQ(commands.mnuOnOff.Caption, "&Off");
    EXPECT_TRUE(logger.LogOn());
    EXPECT_TRUE(logBox.Visible);
    EXPECT_EQ(state.LogText, kHeader + LogRecordLine("R470^99-1^Generator^Fail^12/21/2026^10:20:00^"));
    EXPECT_EQ(logBox.Text, state.LogText);
    EXPECT_EQ(resultBox.HeightTwips, 4935);
    EXPECT_EQ(logBox.TopTwips, 2040 + 4935 + 300);
    // The log box takes what the result box leaves: it starts at 2040 + 4935 + 300 = 7275 and is
    // 8670 - 7275 - 825 = 570 twips high. With logging off the result box grows to 6735.
    EXPECT_EQ(logBox.HeightTwips, 8670 - (2040 + 4935 + 300) - 825);

    commands.OnOff();
    EXPECT_EQ(commands.mnuOnOff.Caption, "&On");
    EXPECT_FALSE(logger.LogOn());
    EXPECT_FALSE(logBox.Visible);
    EXPECT_EQ(resultBox.HeightTwips, 6735);
}

// A negative procedure number must not keep logging from being switched on. There is no log file
// yet, so the text is just the header.
TEST_F(LoggerTest, LogOnAfterASetUpStepStillLogs)
{
    state.RunContext.CurrentProcedure = -3;
    commands.OnOff();
    EXPECT_TRUE(logger.LogOn());
    EXPECT_EQ(state.LogText, kHeader);
}

// The answer No has to leave three things alike: the file, the text in the state and the box.
TEST_F(LoggerTest, ClearAsksFirstAndNoKeepsTheLog)
{
    dir.Write("Data/datalog.txt", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n");
    commands.OnOff();
    const std::string shown = state.LogText;
    platform.ExpectMessage(MsgAnswer::No, "Are you sure you want to clear the log?");
    commands.Clear();
    EXPECT_EQ(platform.messages.back().title, "Question");
    EXPECT_EQ(platform.messages.back().buttons, MsgButtons::YesNo);
    EXPECT_TRUE(FileExists(dir / "Data/datalog.txt"));
    EXPECT_EQ(state.LogText, shown);
    EXPECT_EQ(logBox.Text, shown);
}

TEST_F(LoggerTest, ClearYesDeletesTheFileAndTheNextTestStartsItAgain)
{
    dir.Write("Data/datalog.txt", "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\n");
    commands.OnOff();
    platform.ExpectMessage(MsgAnswer::Yes, "Are you sure you want to clear the log?");
    commands.Clear();
    EXPECT_FALSE(FileExists(dir / "Data/datalog.txt"));
    EXPECT_EQ(state.LogText, kHeader);
    EXPECT_EQ(logBox.Text, kHeader);

    // Logging stays on through the clearing, so the next record creates the file anew, without the
    // old contents.
    logger.LogSummary(true);
    EXPECT_EQ(dir.Read("Data/datalog.txt"), "R322M (GSM)^1234567^Analyzer^Pass^12/22/2026^09:30:00^\r\n");
}

// A missing file is no error here. Clearing replaces the stale text and does not create the Data
// folder along the way.
TEST_F(LoggerTest, ClearWithoutALogFileResetsTheBox)
{
    state.LogText = "stale";
    platform.ExpectMessage(MsgAnswer::Yes);
    commands.Clear();
    EXPECT_EQ(logBox.Text, kHeader);
    EXPECT_FALSE(FolderExists(dir / "Data"));
}

// Gives one line more than there are breaks, because the last one has none; it is called "last"
// instead of carrying a number.
std::string NumberedLines(int breaks)
{
    std::string text;
    for (int i = 0; i < breaks; ++i)
        text += "line " + std::to_string(i + 1) + "\r\n";
    return text + "last";
}

TEST(ShowTextTail, ShowsTheLinesThatFit)
{
    struct Case
    {
        const char* what;
        int height;
        int breaks;
        int firstShown;  // number of the first line shown
    };
    const Case cases[] = {
        {"4575 twips show 17 lines: after the 23rd break", 4575, 40, 24},
        {"exactly as many breaks as lines", 4575, 17, 1},
        {"one break more", 4575, 18, 2},
        {"log box", 1560, 10, 5},
        {"a box lower than one line", 200, 3, 4},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        TextBoxState box;
        box.HeightTwips = c.height;
        const std::string text = NumberedLines(c.breaks);
        ShowTextTail(platform, text, box);
        const std::string first = c.firstShown > c.breaks ? "last" : "line " + std::to_string(c.firstShown) + "\r\n";
        EXPECT_TRUE(StartsWith(box.Text, first)) << c.what << ": " << box.Text.substr(0, 20);
        EXPECT_TRUE(EndsWith(text, box.Text)) << c.what;
        // The box is refreshed once per call, whatever the length of the text.
        EXPECT_EQ(platform.doEvents, 1) << c.what;
    }
}

// The box shows the text after its k-th CR LF, k = breaks - lines that fit, found by a scan of the
// whole text: how the tail was found before the text kept its line ends.
std::string TailByScan(const std::string& text, int height)
{
    // Whole division: a line that fits partly does not count, so a height of 200 gives 0 lines.
    const long visible = height / kTextBoxLineTwips;
    long breaks = 0;
    for (size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos + 2))
        ++breaks;
    size_t pos = 0;
    for (long i = 0; i < breaks - visible; ++i)
        pos = text.find("\r\n", pos) + 2;
    return text.substr(pos);
}

TEST(ShowTextTail, TextGrownPieceByPieceShowsWhatAScanOfTheWholeTextShows)
{
    // Pieces as the report receives them, with line breaks split between two appends, lone CR and
    // LF that are no line breaks, and empty lines.
    const std::vector<std::string> pieces = {"header\r\n",
                                             "\r\n",
                                             "a line",
                                             "\r",
                                             "\n",
                                             "lone \r in a line",
                                             "\n lone LF\r\n\r\n",
                                             "r",
                                             "\r\r\n",
                                             "",
                                             "Summary: 1 measurements made, 0 failures."};
    for (int height : {0, 200, 255, 510, 1560, 4575}) {
        FakePlatform platform;
        TextBoxState box;
        box.HeightTwips = height;
        LineText grown;
        std::string whole;
        // 40 rounds go through the 11 pieces more than three times, so the text outgrows the lower
        // boxes and the breaks split between two pieces occur again in later rounds.
        for (size_t round = 0; round < 40; ++round) {
            const std::string& piece = pieces[round % pieces.size()];
            grown += piece;
            whole += piece;
            ShowTextTail(platform, grown, box);
            ASSERT_EQ(box.Text, TailByScan(whole, height)) << "height " << height << ", after piece " << round;
        }
        EXPECT_EQ(grown.str(), whole);
        LineText assigned;
        assigned = whole;
        // Taking in the whole text at once must find the same line breaks as growing it piece by
        // piece, including those whose CR and LF came separately.
        EXPECT_EQ(assigned.LineBreaks(), grown.LineBreaks());
        // Clearing has to drop the remembered line ends with the text. Any left over would point
        // past the end of the shorter text assigned below.
        grown.clear();
        ShowTextTail(platform, grown, box);
        EXPECT_EQ(box.Text, "");
        grown = "again\r\nand again";
        ShowTextTail(platform, grown, box);
        EXPECT_EQ(box.Text, TailByScan("again\r\nand again", height)) << height;
    }
}

// The notice about length belongs to the logger. The display function shows even 60000 characters
// without a message, and as one unbroken line they are shown whole.
TEST(ShowTextTail, LongTextIsShownWithoutANotice)
{
    FakePlatform platform;
    TextBoxState box;
    box.HeightTwips = 4575;
    const std::string text = std::string(60000, 'x');
    ShowTextTail(platform, text, box);
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(box.Text, text);
}

// The log tells once that it grows too long, and again only after it was cleared.
TEST_F(LoggerTest, LongLogIsNoticedOnceUntilCleared)
{
    platform.acceptAllOk = true;
    commands.OnOff();  // logging on, as at the window's opening
    ASSERT_TRUE(logger.LogOn());
    const std::string notice =
        "The pass/fail log is getting too long. If you must keep the logged results, rename "
        "the file " +
        dir.Path() +
        "/Data/datalog.txt; a new log file will be started. Or you can clear "
        "the log (Log, Clear).";
    int records = 0;
    // Stops with the first record that passes the limit; the single message after the loop shows
    // that the notice came at that point and not on each record.
    while (state.LogText.size() <= kLongTextWarningChars) {
        logger.LogSummary(true);
        ++records;
    }
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, notice);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    for (int i = 0; i < 20; ++i)
        logger.LogSummary(false);
    logger.ShowLogTail();
    EXPECT_EQ(platform.messages.size(), 1u);

    // Logging switched off and on again reads the long log anew: still told only once.
    commands.OnOff();
    commands.OnOff();
    logger.ShowLogTail();
    EXPECT_EQ(platform.messages.size(), 1u);

    platform.ExpectMessage(MsgAnswer::Yes, "Are you sure you want to clear the log?");
    commands.Clear();
    EXPECT_EQ(state.LogText, kHeader);
    platform.messages.clear();
    // The text is back to the header alone and these records are as long as the first ones, so the
    // same number passes the limit again and brings exactly one new notice.
    for (int i = 0; i < records; ++i)
        logger.LogSummary(true);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, notice);
}

}  // namespace
}  // namespace quillon
