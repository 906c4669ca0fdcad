// Printing: the page layout in twips (centring, lines per page, first-page offset, wrapping), the
// printer control's job, lamp and errors, and the run window's print commands.
#include "results/Printer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../script/RunnerTestParts.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "run/RunWindow.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::PlacedText;

std::string Numbered(int n, size_t width = 10)
{
    std::string s = "Line " + std::to_string(n);
    s.resize(width, '.');
    return s;
}

// n lines joined by CR LF, the last one closed by CR LF as a saved report is.
std::string Lines(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += Numbered(i) + "\r\n";
    return text;
}

std::vector<std::string> Texts(const std::vector<PlacedText>& placed)
{
    std::vector<std::string> out;
    for (const PlacedText& p : placed)
        out.push_back(p.text);
    return out;
}

int Y(int lineOnPage)
{
    return kPrintTopTwips + lineOnPage * kPrintLineHeightTwips;
}

class PrinterTest : public ::testing::Test
{
protected:
    // Makes a new printer for the call, but the fixture's platform goes on collecting. The result
    // is a copy of everything placed so far, so a test that prints twice and compares texts must
    // clear platform.printer.placed in between.
    std::vector<PlacedText> Print(const std::string& text)
    {
        ucPrinter printer(platform);
        printer.SetText(text);
        printer.PrintIt();
        return platform.printer.placed;
    }
    FakePlatform platform;
};

// The block is 86 columns of 120 twips, 10320 in all, and the left edge is half of what remains:
// (12240 - 10320) / 2 = 960 for Letter. With a width of 11905 the half is 792.5, and 793 is
// expected, so the half twip goes up.
TEST(PrintLayout, TheBlockOf86ColumnsIsCentredOnThePage)
{
    struct Case
    {
        const char* page;
        int width;
        int left;
    };
    const Case cases[] = {{"Letter", 12240, 960},
                          {"A4", 11906, 793},
                          {"A4 truncated", 11905, 793},
                          {"Legal", 12240, 960},
                          {"exactly the block", 10320, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PrintLeftTwips(c.width), c.left) << c.page;
}

// 150 lines split into 62 + 62 + 26. The line break that closes the text adds no 151st entry,
// which the size check would show.
TEST_F(PrinterTest, AReportOf150LinesFillsThreePagesOf62Lines)
{
    const std::vector<PlacedText> placed = Print(Lines(150));
    ASSERT_EQ(placed.size(), 150u);
    // Pages count from 0, so the third page is 2.
    EXPECT_EQ(platform.printer.page, 2);  // two page breaks
    for (size_t i = 0; i < placed.size(); ++i) {
        const int page = static_cast<int>(i) / 62;
        const int onPage = static_cast<int>(i) % 62 + 1;  // after the page's empty line
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].text, Numbered(static_cast<int>(i) + 1));
        EXPECT_EQ(placed[i].page, page);
        EXPECT_EQ(placed[i].x, 960);
        EXPECT_EQ(placed[i].y, Y(onPage));
    }
    // The first line and 61 more on page 1; each page starts one empty line below 720 twips.
    EXPECT_EQ(placed[61].page, 0);
    EXPECT_EQ(placed[62].page, 1);
    EXPECT_EQ(placed[62].y, 720 + kPrintLineHeightTwips);
    EXPECT_EQ(placed[124].page, 2);
}

TEST_F(PrinterTest, PrintsInCourierNew10PointAsOneJob)
{
    Print(Lines(3));
    EXPECT_EQ(platform.printer.documents.size(), 1u);
    EXPECT_FALSE(platform.printer.open);
    EXPECT_EQ(platform.printer.font.name, "Courier New");
    EXPECT_EQ(platform.printer.font.pointSize, 10);
    EXPECT_FALSE(platform.printer.font.bold);
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(PrinterTest, APageOf62LinesAndAClosingLineBreakNeedsNoSecondSheet)
{
    Print(Lines(62));
    EXPECT_EQ(platform.printer.page, 0);
    Print(Lines(63));
    EXPECT_EQ(platform.printer.page, 1);
}

// The break is sought among the first 87 characters, one more than fits, because a space in
// position 87 may end a full piece of 86. The space at the break is dropped, and without any space
// the line is cut after 86.
TEST_F(PrinterTest, LongLinesWrapAtTheirLastSpaceWithin87Characters)
{
    std::string hundred(100, 'x');
    // Position 90 lies outside the 87 characters, so the break falls at position 80: 79 characters
    // are printed, then the remaining 20, which keep their own space.
    hundred[79] = ' ';  // positions 80 and 90
    hundred[89] = ' ';
    const std::string exactly86(86, 'a');
    std::string endsInSpace(86, 'b');
    endsInSpace += ' ';
    // The last of the three spaces, at index 62, is the break. The first piece therefore keeps two
    // trailing spaces, while the rest loses the two at its end.
    std::string spacesAround = std::string(60, 'c') + "   " + std::string(40, 'd') + "  ";
    const std::string noSpace(200, 'n');
    struct Case
    {
        const char* name;
        std::string line;
        std::vector<std::string> printed;
    };
    const std::vector<Case> cases = {
        {"spaces at 80 and 90", hundred, {hundred.substr(0, 79), hundred.substr(80)}},
        {"86 characters", exactly86, {exactly86}},
        {"87 ending in a space", endsInSpace, {std::string(86, 'b')}},
        {"spaces at both ends of the rest are dropped",
         spacesAround,
         {std::string(60, 'c') + "  ", std::string(40, 'd')}},
        {"no space: cut after 86 characters",
         noSpace,
         {std::string(86, 'n'), std::string(86, 'n'), std::string(28, 'n')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform is shared by all cases, so the lines of the case before must go first.
        platform.printer.placed.clear();
        // The line under test stands between two others because the first and last lines of a text
        // are left unwrapped.
        const std::vector<PlacedText> placed = Print("Title\r\n" + c.line + "\r\nAfter\r\n");
        std::vector<std::string> expected = {"Title"};
        expected.insert(expected.end(), c.printed.begin(), c.printed.end());
        expected.push_back("After");
        EXPECT_EQ(Texts(placed), expected);
        // Every piece counts as a line of the page.
        for (size_t i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed[i].y, Y(static_cast<int>(i) + 1));
    }
}

TEST_F(PrinterTest, WrappedPiecesCountTowardThePage)
{
    // 60 short lines, then one that wraps into three pieces: the third starts page 2.
    std::string text = Lines(60);
    text += std::string(86, 'w') + " " + std::string(86, 'v') + " " + "tail\r\nlast";
    const std::vector<PlacedText> placed = Print(text);
    ASSERT_EQ(placed.size(), 64u);
    EXPECT_EQ(placed[60].text, std::string(86, 'w'));
    EXPECT_EQ(placed[61].page, 0);
    EXPECT_EQ(placed[62].text, "tail");
    EXPECT_EQ(placed[62].page, 1);
    EXPECT_EQ(placed[62].y, Y(1));
    EXPECT_EQ(placed[63].text, "last");
}

// Both long lines exceed 86 characters, and the last has a space at index 50 where a middle line
// would be broken. They must come out whole. The last line also has no closing line break and must
// still print.
TEST_F(PrinterTest, FirstAndLastLinesAreNotWrappedAndATextWithoutLineBreaksPrints)
{
    const std::string long1(120, 'f');
    const std::string long2 = std::string(50, 'l') + " " + std::string(50, 'l');
    EXPECT_EQ(Texts(Print(long1 + "\r\nmiddle\r\n" + long2)), (std::vector<std::string>{long1, "middle", long2}));
    platform.printer.placed.clear();
    EXPECT_EQ(Texts(Print("one line only")), (std::vector<std::string>{"one line only"}));
}

// The events handler samples the lamp at the moment it is called, so a single true shows both that
// events ran once and that the lamp was already lit. The two changes are lighting it and putting
// it out.
TEST_F(PrinterTest, TheLampIsLitWhilePrintingAndEventsRunOnce)
{
    ucPrinter printer(platform);
    std::vector<bool> litAtEvents;
    platform.onDoEvents = [&] { litAtEvents.push_back(IsLit(printer.Face())); };
    int changes = 0;
    printer.Changed = [&] { ++changes; };
    EXPECT_FALSE(IsLit(printer.Face()));
    printer.SetText(Lines(2));
    printer.PrintIt();
    EXPECT_EQ(litAtEvents, std::vector<bool>{true});
    EXPECT_FALSE(IsLit(printer.Face()));
    EXPECT_EQ(changes, 2);
}

TEST_F(PrinterTest, AMissingPrinterOrAPrinterErrorIsToldAndTheLampGoesDark)
{
    struct Case
    {
        const char* name;
        bool available;
        std::string failOnEnd;
        std::string message;
    };
    const Case cases[] = {
        {"no printer", false, "", "The following error has been encountered: No printer is installed."},
        {"printer error", true, "Out of paper.", "The following error has been encountered: Out of paper."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A platform of its own for each case keeps messages and printer settings from carrying
        // over, so exactly one message can be expected.
        FakePlatform p;
        p.printer.available = c.available;
        p.printer.failOnEnd = c.failOnEnd;
        p.ExpectMessage(MsgAnswer::Ok);
        ucPrinter printer(p);
        printer.SetText(Lines(5));
        printer.PrintIt();
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_EQ(p.messages[0].text, c.message);
        EXPECT_EQ(p.messages[0].title, "Notification");
        EXPECT_EQ(p.messages[0].buttons, MsgButtons::Ok);
        EXPECT_FALSE(IsLit(printer.Face()));
        p.VerifyAllUsed();
    }
}

// The run window's print commands on the runner's test data, with a bus that answers from tables.
class RunWindowPrintTest : public ::testing::Test
{
protected:
    RunWindowPrintTest() : bus(state, platform), window(state, platform, bus, navigator)
    {
        // The runs work on a copy of the fixture folder, so the reports they save and the file one
        // test deletes do not touch the test data in the source tree.
        std::filesystem::copy(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/runner/appdir", dir.Path(),
                              std::filesystem::copy_options::recursive);
        state.AppDir = dir.Path();
        state.TodayFolder = "12_22_2026";
        state.RunMode = "Run Seq";
        state.RunContext.SeqSetupScript = "900";
        for (auto& slot : state.InstrumentTable) {
            slot.Present = true;
            slot.TimeoutMs = 5000;
        }
        state.GeneratorHighRange = true;  // test 003 needs the wide-range generator
        window.Run.SequenceTests = {"001", "002", "003"};
        // The log test needs text in LogText and the sequence test needs saved reports in FileLog,
        // so logging and saving are both switched on before any run.
        window.Run.ucLogger1.SetLogOn(true);
        window.Run.Saving.mnuSaveAll.Checked = true;
        bus.replies["read:pow?"] = {"-10"};
        bus.replies["read:pow2?"] = {"-10.25"};
        bus.replies["calc:mark1:y?"] = {"-9.5"};
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The bus takes state and platform, and the window takes those two, the bus and the
    // navigator, so each must be declared after what it uses.
    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    testing::TableBus bus;
    NoWindows navigator;
    frmRun window;
};

TEST_F(RunWindowPrintTest, PrintAllPrintsEachTestOfASequenceAsItsOwnJob)
{
    window.EnablePrintAll();
    ASSERT_TRUE(window.Run.mnuPrintAll.Checked);
    int litDuringJob = 0;
    // Events that arrive while the lamp is dark add 0, so a total of 3 over three jobs means one
    // lit call per job on average.
    platform.onDoEvents = [&] { litDuringJob += IsLit(window.shpPrinting) ? 1 : 0; };
    window.Run.RunAnalyzerOnly();
    EXPECT_EQ(platform.printer.documents.size(), 3u);
    EXPECT_EQ(litDuringJob, 3);
    EXPECT_FALSE(IsLit(window.shpPrinting));
    // Each job begins with its report's title line.
    size_t titles = 0;
    // Spaces around the title are ignored, so its placement within the line does not matter.
    for (const PlacedText& p : platform.printer.placed)
        if (TrimSpaces(p.text) == "ANALYZER VERIFICATION TEST RESULTS")
            ++titles;
    EXPECT_EQ(titles, 3u);
}

TEST_F(RunWindowPrintTest, PrintCurrentResultsOffersTheWholeSequence)
{
    window.Run.RunAnalyzerOnly();
    ASSERT_EQ(window.Run.ucFileSaver1.FileLog().size(), 3u);
    ASSERT_TRUE(window.Run.mnuPrintCur.Enabled);
    std::vector<std::string> jobs;
    // Replacing PrintText catches the text of each job here, so contents can be compared without
    // page layout or wrapping.
    window.PrintText = [&](const std::string& text) { jobs.push_back(text); };

    platform.ExpectMessage(MsgAnswer::Yes,
                           "Do you want to print the whole sequence? If not, only the last result "
                           "will be printed.");
    window.PrintCurrentResults();
    ASSERT_EQ(jobs.size(), 3u);
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i], *ReadWholeFile(window.Run.ucFileSaver1.FileLog()[i]));
    EXPECT_EQ(platform.messages.back().title, "Question");

    jobs.clear();
    // Answering No prints the result box's text as one job, rather than reading a report file.
    platform.ExpectMessage(MsgAnswer::No);
    window.PrintCurrentResults();
    EXPECT_EQ(jobs, std::vector<std::string>{window.Run.txtResult.Text});

    // A listed file that has gone is named; the others still print.
    jobs.clear();
    // The middle file is removed, so the jobs expected are one before the gap and one after it: a
    // failed read must not end the loop.
    ASSERT_TRUE(RemoveFile(window.Run.ucFileSaver1.FileLog()[1]).ok);
    platform.ExpectMessage(MsgAnswer::Yes);
    platform.ExpectMessage(MsgAnswer::Ok, window.Run.ucFileSaver1.FileLog()[1] + " could not be read");
    window.PrintCurrentResults();
    EXPECT_EQ(jobs.size(), 2u);
    platform.VerifyAllUsed();
}

TEST_F(RunWindowPrintTest, TheLogMenuPrintsTheLogAsShown)
{
    // Replaces the constructor's sequence mode with a single test. Print-all is not enabled here,
    // so the one document counted below comes from LogPrint.
    state.RunMode = "Run";
    state.RunContext.TestNumber = "001";
    window.Run.RunAnalyzerOnly();
    ASSERT_TRUE(window.mnuPrint.Enabled);
    ASSERT_FALSE(state.LogText.empty());
    window.LogPrint();
    ASSERT_EQ(platform.printer.documents.size(), 1u);
    const std::vector<std::string> logLines = SplitLines(state.LogText);
    // front() on an empty list is undefined, so this has to stop the test first. Only first lines
    // are compared, because a text's first line is printed unwrapped and must match exactly.
    ASSERT_FALSE(platform.printer.placed.empty());
    EXPECT_EQ(platform.printer.placed.front().text, logLines.front());
}

}  // namespace
}  // namespace quillon
