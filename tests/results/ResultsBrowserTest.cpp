// Results management: the questions and the date prompt, the file selector's listing by date and
// kind, and the viewer's print, delete and convert with their questions and failures.
#include "results/ResultsBrowser.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "app/Shell.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/FileSaver.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;

// A small report in the saved layout: the column heads, one row, the summary.
const std::string kReport = "Title\r\n\r\n" + std::string(45, ' ') + "Lower               Upper\r\n" +
                            "Measurement Name\r\n=====\r\n" + std::string(44, 'n') +
                            " -1        0         1         dB\r\n" +
                            "\r\nSummary: 1 measurements made, 0 failures.\r\n";

// Gives each test its own copy of a small application folder, a file selector and the viewer it
// last opened. The selector is built from state and platform and so is declared after them; the
// viewer comes last and is destroyed first.
class ResultsBrowserTest : public ::testing::Test
{
protected:
    ResultsBrowserTest() : selector(state, platform)
    {
        // The tests delete and add files, so they work on a copy and leave the source folder as it
        // is.
        fs::copy(QUILLON_TEST_DATA_DIR "/fixtures/print/appdir", dir.Path(), fs::copy_options::recursive);
        state.AppDir = dir.Path();
        state.TodayFolder = "12_22_2026";
        // Takes the place of showing a window: the selector hands over the viewer and the test
        // keeps it. Storing a new one destroys the one before.
        selector.OpenViewer = [this](std::unique_ptr<frmViewer> v) { viewer = std::move(v); };
    }
    // Messages announced with ExpectMessage but never shown make the test fail here, even where
    // the test does not check for them itself.
    ~ResultsBrowserTest() override { platform.VerifyAllUsed(); }

    // The copied folder is called "data" in lower case, unlike the "Data" that is made in an empty
    // application folder.
    std::string Today(const std::string& rel) const { return dir / ("data/12_22_2026/" + rel); }

    // Opens the viewer on the analyzer file `name` of today.
    frmViewer& View(const std::string& name)
    {
        // Goes the way a user does: set the date, load the list, click the row. The returned
        // reference is good only until the next View, which replaces the viewer, so tests finish
        // with one before opening another.
        state.ResultsDateFolder = "12_22_2026";
        selector.Load();
        for (size_t i = 0; i < selector.fil1.size(); ++i)
            if (selector.fil1[i] == name)
                selector.FileClick(static_cast<int>(i));
        EXPECT_NE(viewer, nullptr) << name;
        return *viewer;
    }

    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    frmResults selector;
    std::unique_ptr<frmViewer> viewer;
};

// The date is typed with slashes, which a folder name cannot hold, so they are stored as
// underscores.
TEST_F(ResultsBrowserTest, TheDatePromptShowsTodayAndTakesTheDateTypedAsItsFolder)
{
    frmSetResultsPath prompt(state, platform);
    prompt.Load();
    EXPECT_EQ(prompt.txtGetPath, "12/22/2026");
    prompt.txtGetPath = "12/21/2026";
    prompt.SetPath();
    EXPECT_EQ(state.ResultsDateFolder, "12_21_2026");
    EXPECT_TRUE(prompt.Closed);
}

// The saver files today's results under the system's short date; the prompt asks for MM/DD/YYYY.
// Whatever the system's form, the date the prompt asks for, and the date as the system writes it,
// both find that folder.
TEST_F(ResultsBrowserTest, TheDateThePromptAsksForFindsTheFolderTheSaverWrote)
{
    struct Case
    {
        const char* order;
        char separator;
        const char* folder;  // what the saver writes on 12/22/2026
        const char* shortDate;
    };
    // Only the slash is replaced by an underscore; dots, hyphens and blanks stay in the folder
    // name. 12/22/2026 gives "22_12_2026" for DMY with a slash, but "22.12.2026" with a dot.
    const Case cases[] = {
        {"MDY", '/', "12_22_2026", "12/22/2026"}, {"MDy", '/', "12_22_26", "12/22/26"},
        {"DMY", '.', "22.12.2026", "22.12.2026"}, {"DMY", '/', "22_12_2026", "22/12/2026"},
        {"YMD", '-', "2026-12-22", "2026-12-22"}, {"DMonY", ' ', "22 Dec 2026", "22 Dec 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        testing::TempDir appDir;
        AppState s;
        s.AppDir = appDir.Path();
        FakePlatform p;
        p.dateOrder = c.order;
        p.dateSeparator = c.separator;
        // The folder name depends on the date order and separator, so these are set on the
        // platform first.
        s.TodayFolder = MakeTodayFolder(p);
        s.InstrumentTable[kTestSet].SerialNumber = "SN2";
        ucFileSaver saver(s, p);
        saver.SetProcedure(3);
        // The real saver writes the file, so the test compares the prompt with what is on disk and
        // not with a second idea of the name. It is the first analyzer file of the day, hence
        // 001A.
        ASSERT_EQ(saver.SaveFile(kReport), appDir / (std::string("Data/") + c.folder + "/AnlTest/SN2-001A.txt"));

        // The empty text means that nothing is typed and the date filled in by Load is accepted.
        // The three forms must lead to one folder.
        for (const std::string& typed : {std::string("12/22/2026"), std::string(c.shortDate), std::string("")}) {
            frmSetResultsPath prompt(s, p);
            prompt.Load();
            EXPECT_EQ(prompt.txtGetPath, "12/22/2026");
            if (!typed.empty())
                prompt.txtGetPath = typed;
            // Cleared each time, so that a folder found by the previous form cannot pass for this
            // one.
            s.ResultsDateFolder.clear();
            prompt.SetPath();
            EXPECT_TRUE(prompt.Closed) << typed;
            EXPECT_EQ(s.ResultsDateFolder, c.folder) << typed;
        }
        p.ExpectMessage(MsgAnswer::Yes, "Would you like to specify a location to view results files");
        // The same date also goes through the whole question and prompt, which must find results
        // and so ask nothing more.
        EXPECT_TRUE(ManageResults(s, p, [&] {
            frmSetResultsPath prompt(s, p);
            prompt.Load();
            prompt.SetPath();
        }));
        frmResults files(s, p);
        files.Load();
        EXPECT_EQ(files.lst1, std::vector<std::string>{"SN2-001A.txt"});
        p.VerifyAllUsed();
    }
}

// A refused text gives one message, keeps the prompt open and leaves the earlier date folder in
// place.
TEST_F(ResultsBrowserTest, ATextThatIsNoDateIsRefusedAndThePromptStaysOpen)
{
    // The messages are given in full for the empty text and as a beginning for the others. Control
    // characters are shown as "?". The literal with \x01 is in two pieces because a hex escape
    // would otherwise take the digits 22 as part of itself.
    const std::pair<const char*, const char*> cases[] = {
        {"",
         "\"\" is not a date. Enter the test date as MM/DD/YYYY, for instance 12/22/2026, or as the system "
         "writes dates, for instance 12/22/2026."},
        {"yesterday", "\"yesterday\" is not a date."},
        {"12/32/2026", "\"12/32/2026\" is not a date."},
        {"12_20_2026", "\"12_20_2026\" is not a date."},
        {"12/22/2026/x", "\"12/22/2026/x\" is not a date."},
        {"../..", "\"../..\" is not a date: it holds a \"\\\", a \"..\" or a control character."},
        {"..\\..", "\"..\\..\" is not a date: it holds"},
        {"12\\22\\2026", "\"12\\22\\2026\" is not a date: it holds"},
        {"12/22/2026/..", "\"12/22/2026/..\" is not a date: it holds"},
        {"12/22/2026\n", "\"12/22/2026?\" is not a date: it holds"},
        {"12/\x01"
         "22/2026",
         "\"12/?22/2026\" is not a date: it holds"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        FakePlatform p;
        // Set to another date before each case, so that any change made by a refused text would
        // show.
        state.ResultsDateFolder = "12_21_2026";
        frmSetResultsPath prompt(state, p);
        prompt.Load();
        prompt.txtGetPath = text;
        p.ExpectMessage(MsgAnswer::Ok, message);
        prompt.SetPath();
        EXPECT_FALSE(prompt.Closed);
        EXPECT_EQ(state.ResultsDateFolder, "12_21_2026");
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_EQ(p.messages[0].title, "Notification");
        p.VerifyAllUsed();
    }
}

// A name that is a date folder of Data already, made on a machine with another short date, is taken
// as typed; a name that is no folder there, or a link there, is no date.
TEST_F(ResultsBrowserTest, ThePromptTakesTheNameOfAnExistingDateFolderAsTyped)
{
    testing::TempDir outside;
    // The link points to a real folder outside, so it is refused for being a link and not for
    // being missing.
    fs::create_directory_symlink(outside.Path(), dir / "data/linked_folder");
    struct Case
    {
        const char* typed;
        bool taken;
    };
    const Case cases[] = {
        {"12_21_2026", true},      // made by the saver on 12/21/2026
        {" 12_22_2026 ", true},    // blanks around it are not part of the name
        {"12_20_2026", false},     // no such folder
        {"linked_folder", false},  // a link out of Data
        {"AnlTest", true},         // a folder of Data, whatever its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FakePlatform p;
        state.ResultsDateFolder = "12_22_2026";
        frmSetResultsPath prompt(state, p);
        prompt.Load();
        prompt.txtGetPath = c.typed;
        // The message is announced only for refused names; an accepted name that caused a message
        // would be noticed as well.
        if (!c.taken)
            p.ExpectMessage(MsgAnswer::Ok, "is not a date.");
        prompt.SetPath();
        EXPECT_EQ(prompt.Closed, c.taken);
        // What is stored is the name without the blanks around it, since it becomes part of a
        // path.
        EXPECT_EQ(state.ResultsDateFolder, c.taken ? TrimSpaces(c.typed) : std::string("12_22_2026"));
        p.VerifyAllUsed();
    }
}

// Every entry below a folder, relative, sorted.
std::vector<std::string> Tree(const std::string& root, const std::string& rel = "")
{
    // Files of a folder come first, then each subfolder with a "/" after its name, followed by its
    // own contents. Empty folders appear too, so two results are equal only if no folder was added
    // either.
    std::vector<std::string> out;
    const std::string base = rel.empty() ? root : JoinPath(root, rel);
    for (const auto& f : ListFolder(base))
        out.push_back(rel.empty() ? f : rel + "/" + f);
    for (const auto& d : ListFolder(base, true)) {
        const std::string sub = rel.empty() ? d : rel + "/" + d;
        out.push_back(sub + "/");
        for (const auto& below : Tree(root, sub))
            out.push_back(below);
    }
    return out;
}

TEST_F(ResultsBrowserTest, NothingOutsideDataIsCreatedListedOrDeleted)
{
    // AppDir inside the test's folder, with result files beside it that a path out of Data would reach.
    testing::TempDir top;
    // AppDir lies one level down, so a path that climbs out of it still ends inside the temporary
    // folder, where Tree can see it.
    fs::copy(QUILLON_TEST_DATA_DIR "/fixtures/print/appdir", top / "AppDir", fs::copy_options::recursive);
    ASSERT_TRUE(MakeFolders(top / "AnlTest"));
    ASSERT_TRUE(MakeFolders(top / "AppDir/AnlTest"));
    // These are the files a climbing path would find. From AppDir/Data, ".." followed by AnlTest
    // leads to Inside.txt, and "../.." to Beside.txt. Without them, an empty list would prove
    // nothing.
    ASSERT_TRUE(WriteFileAtomic(top / "AnlTest/Beside.txt", kReport));
    ASSERT_TRUE(WriteFileAtomic(top / "AppDir/AnlTest/Inside.txt", kReport));
    state.AppDir = top / "AppDir";
    const std::vector<std::string> before = Tree(top.Path());

    // The prompt never yields such a folder; a date folder set otherwise is refused all the same.
    for (const char* folder : {"..\\..", "../..", "..", "12_22_2026/../../..", "x\\..\\..\\.."}) {
        SCOPED_TRACE(folder);
        FakePlatform p;
        p.ExpectMessage(MsgAnswer::Yes, "Would you like to specify a location to view results files");
        p.ExpectMessage(MsgAnswer::No, "There are no test results for this date.");
        // The callback sets the folder directly, without the prompt's own check. ManageResults
        // must treat it as a date without results, and the answer No then ends it with false.
        EXPECT_FALSE(ManageResults(state, p, [&] { state.ResultsDateFolder = folder; }));

        frmResults files(state, p);
        std::unique_ptr<frmViewer> opened;
        files.OpenViewer = [&](std::unique_ptr<frmViewer> v) { opened = std::move(v); };
        p.ExpectMessage(MsgAnswer::Ok, "is not a folder inside Data, so no results are shown.");
        // The selector is tested separately, because it reads the same state and would otherwise
        // make missing kind folders in the place it is pointed to.
        files.Load();
        EXPECT_TRUE(files.lst1.empty());
        EXPECT_TRUE(files.fil1.empty());
        p.ExpectMessage(MsgAnswer::Ok, "is not a folder inside Data");
        files.OptionClick(0);
        // There is no row 0 in an empty list, so the click must do nothing.
        files.FileClick(0);
        EXPECT_EQ(opened, nullptr);
        p.VerifyAllUsed();
    }
    // Compared after the whole loop: no file has gone and no folder was made, inside AppDir or
    // beside it.
    EXPECT_EQ(Tree(top.Path()), before);
}

TEST_F(ResultsBrowserTest, ManageResultsAsksForADateUntilOneHasResults)
{
    const std::string first = "Would you like to specify a location to view results files";
    const std::string again = "There are no test results for this date.  Would you like to try another date?";
    struct Case
    {
        const char* name;
        std::vector<MsgAnswer> answers;
        std::vector<std::string> dates;  // what the prompt gives each time it is shown
        bool opens;
        std::string folder;
    };
    // The number of dates is the number of times the prompt should be shown. In the third case
    // 01_01_2020 has no results, the second Yes shows the prompt again, and 12_22_2026 ends the
    // loop with true. In the last case the refused date stays in the state although the result is
    // false.
    const Case cases[] = {
        {"no date: the kind folders under Data", {MsgAnswer::No}, {}, true, ""},
        {"a date with results", {MsgAnswer::Yes}, {"12_21_2026"}, true, "12_21_2026"},
        {"a date without, then another",
         {MsgAnswer::Yes, MsgAnswer::Yes},
         {"01_01_2020", "12_22_2026"},
         true,
         "12_22_2026"},
        {"a date without, and no other", {MsgAnswer::Yes, MsgAnswer::No}, {"01_01_2020"}, false, "01_01_2020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform p;
        // A leftover value shows that answering No clears the folder, and does not just leave it
        // alone.
        state.ResultsDateFolder = "stale";
        for (size_t i = 0; i < c.answers.size(); ++i)
            p.ExpectMessage(c.answers[i], i == 0 ? first : again);
        size_t shown = 0;
        const bool opens = ManageResults(state, p, [&] {
            // Guards the index if the prompt is shown too often. It leaves only the callback, and
            // the count is checked again after ManageResults returns.
            ASSERT_LT(shown, c.dates.size());
            state.ResultsDateFolder = c.dates[shown++];
        });
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(shown, c.dates.size());
        EXPECT_EQ(state.ResultsDateFolder, c.folder);
        for (const auto& m : p.messages) {
            EXPECT_EQ(m.title, "Question");
            EXPECT_EQ(m.buttons, MsgButtons::YesNo);
        }
        p.VerifyAllUsed();
    }
}

TEST_F(ResultsBrowserTest, TheFileSelectorListsEachKindOfTheChosenDate)
{
    state.ResultsDateFolder = "12_22_2026";
    selector.Load();
    EXPECT_EQ(selector.opt, 0);
    // The star marks a report that has a CSV file of the same name. It is for display only: fil1
    // holds the plain name at the same index, and that is the one opened.
    EXPECT_EQ(selector.lst1, (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt*"}));
    EXPECT_EQ(selector.lblDirectory, "Directory:\r\n" + Today("AnlTest"));

    struct Case
    {
        int option;
        std::string folder;
        std::vector<std::string> entries;
    };
    // Ends with option 0 again, to show that going back to a kind lists its files afresh.
    const Case cases[] = {{1, "GenTest", {"SN2-001G.txt"}},
                          {2, "CableCal", {}},
                          {3, "SysTest", {}},
                          {0, "AnlTest", {"SN2-001A.txt", "SN2-002A.txt*"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        selector.OptionClick(c.option);
        EXPECT_EQ(selector.opt, c.option);
        EXPECT_EQ(selector.lst1, c.entries);
        EXPECT_EQ(selector.lst1.size(), selector.fil1.size());
        EXPECT_EQ(selector.lblDirectory, "Directory:\r\n" + Today(c.folder));
        // A missing kind folder is made silently, in the existing "data" folder.
        EXPECT_TRUE(fs::is_directory(Today(c.folder)));
    }
    // The folder already there in lower case was used, and no second one was made beside it.
    EXPECT_FALSE(fs::exists(dir / "Data"));
}

TEST_F(ResultsBrowserTest, FilesListAlphabeticallyWhateverTheirLetterCase)
{
    state.ResultsDateFolder = "12_22_2026";
    const std::string folder = Today("AnlTest");
    // In plain byte order "sn1" would come after the names in capitals. The CSV differs from its
    // report in letter case as well, yet it must still earn SN3-001A.TXT its star and not be
    // listed itself.
    for (const char* name : {"sn1-009A.txt", "SN3-001A.TXT", "sn3-001a.csv"})
        ASSERT_TRUE(WriteFileAtomic(folder + "/" + name, kReport));
    selector.Load();
    EXPECT_EQ(selector.fil1,
              (std::vector<std::string>{"sn1-009A.txt", "SN2-001A.txt", "SN2-002A.txt", "SN3-001A.TXT"}));
    EXPECT_EQ(selector.lst1,
              (std::vector<std::string>{"sn1-009A.txt", "SN2-001A.txt", "SN2-002A.txt*", "SN3-001A.TXT*"}));
}

// An empty date folder means that the kind folders lie directly under Data, with no date between.
TEST_F(ResultsBrowserTest, WithoutADateTheKindFoldersUnderDataAreBrowsed)
{
    state.ResultsDateFolder.clear();
    selector.Load();
    EXPECT_EQ(selector.lst1, std::vector<std::string>{"001A.txt"});
    EXPECT_EQ(selector.lblDirectory, "Directory:\r\n" + dir / "data/AnlTest");
    selector.OptionClick(3);
    EXPECT_TRUE(selector.lst1.empty());
    EXPECT_TRUE(fs::is_directory(dir / "data/SysTest"));

    // Another date of the same run of the program.
    state.ResultsDateFolder = "12_21_2026";
    // The selector is not loaded again: a click on an option reads the date folder from the state
    // each time, even when the same option is clicked twice.
    selector.OptionClick(3);
    EXPECT_EQ(selector.lst1, std::vector<std::string>{"001S.txt"});
}

// With no data folder in either letter case, Load makes the whole path, from "Data" down to the
// folder of the first kind.
TEST_F(ResultsBrowserTest, AFreshAppDirGetsItsFoldersAtLoad)
{
    testing::TempDir empty;
    state.AppDir = empty.Path();
    state.ResultsDateFolder = "12_22_2026";
    selector.Load();
    EXPECT_TRUE(fs::is_directory(empty / "Data/12_22_2026/AnlTest"));
    EXPECT_TRUE(selector.lst1.empty());
}

TEST_F(ResultsBrowserTest, TheViewerShowsTheFileAndOffersConvertOnlyWithoutACsv)
{
    frmViewer& plain = View("SN2-001A.txt");
    EXPECT_EQ(plain.txtResult, "First analyzer report\r\n");
    EXPECT_EQ(plain.lblFile, "File: " + Today("AnlTest/SN2-001A.txt"));
    // Button 3 is Convert. It is offered here because the file has no CSV yet, and refused for
    // SN2-002A, which has one.
    EXPECT_TRUE(plain.cmd[3].Enabled);
    EXPECT_TRUE(plain.ResultFocused);
    EXPECT_FALSE(plain.lblDoneVisible);
    frmViewer& twin = View("SN2-002A.txt");
    EXPECT_FALSE(twin.cmd[3].Enabled);
}

TEST_F(ResultsBrowserTest, PrintHandsTheWholeTextToThePrinterAndStaysOpen)
{
    frmViewer& v = View("SN2-001A.txt");
    v.Print();
    ASSERT_EQ(platform.printer.placed.size(), 1u);
    // The line break at the end of the file does not go to the printer as text, and the single
    // line is placed once.
    EXPECT_EQ(platform.printer.placed[0].text, "First analyzer report");
    EXPECT_FALSE(v.Closed);
    // The printer sign must be off again after printing.
    EXPECT_FALSE(IsLit(v.ucPrinter1.Face()));
}

TEST_F(ResultsBrowserTest, DeleteAsksFirstAndTakesTheCsvAlongWhenThereIsOne)
{
    struct Case
    {
        std::string file;
        std::string question;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"SN2-002A.txt", "Are you sure you want to delete SN2-002A.txt and .csv?", {"SN2-001A.txt"}},
        {"SN2-001A.txt", "Are you sure you want to delete SN2-001A.txt?", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Answering No must leave both the file and the viewer as they are; a second viewer is
        // then opened to answer Yes.
        frmViewer& no = View(c.file);
        platform.ExpectMessage(MsgAnswer::No, c.question);
        no.Delete();
        EXPECT_TRUE(fs::exists(Today("AnlTest/" + c.file)));
        EXPECT_FALSE(no.Closed);

        frmViewer& yes = View(c.file);
        platform.ExpectMessage(MsgAnswer::Yes, c.question);
        yes.Delete();
        // Compares the whole question, so that the one without ".csv" cannot carry extra words
        // unnoticed.
        EXPECT_EQ(platform.messages.back().text, c.question);
        EXPECT_EQ(platform.messages.back().title, "Question");
        EXPECT_FALSE(fs::exists(Today("AnlTest/" + c.file)));
        EXPECT_FALSE(fs::exists(Today("AnlTest/" + CsvTwinName(c.file))));
        EXPECT_TRUE(yes.Closed);
        // The selector's list is brought up to date by the delete itself, without another Load.
        EXPECT_EQ(selector.lst1, c.left);
    }
    // A file in the same folder that belongs to no report is left alone.
    EXPECT_TRUE(fs::exists(Today("AnlTest/notes.doc")));
}

TEST_F(ResultsBrowserTest, RecordAndTranscriptAreNotListedGoWithTheirReportAndTheTranscriptOpens)
{
    // Record and transcript belong to the report by its name up to the ending, so the three must
    // share "SN2-003A".
    dir.Write("data/12_22_2026/AnlTest/SN2-003A.txt", kReport);
    dir.Write("data/12_22_2026/AnlTest/SN2-003A.json", "{}\n");
    dir.Write("data/12_22_2026/AnlTest/SN2-003A.scpi.log", "# Bus transcript of SN2-003A.txt\n        12 ts x\n");
    frmViewer& v = View("SN2-003A.txt");
    EXPECT_EQ(selector.lst1, (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt*", "SN2-003A.txt"}));
    ASSERT_TRUE(v.cmdTranscript.Enabled);
    v.OpenTranscript();
    EXPECT_TRUE(v.TranscriptShown);
    EXPECT_EQ(v.txtTranscript, "# Bus transcript of SN2-003A.txt\n        12 ts x\n");
    EXPECT_EQ(v.TranscriptCaption, "Bus Transcript: SN2-003A.txt");
    v.CloseTranscript();
    EXPECT_FALSE(v.TranscriptShown);

    // The question names the report alone: the record and transcript are deleted with it but not
    // mentioned, unlike a CSV.
    platform.ExpectMessage(MsgAnswer::Yes, "Are you sure you want to delete SN2-003A.txt?");
    v.Delete();
    for (const char* gone : {"SN2-003A.txt", "SN2-003A.json", "SN2-003A.scpi.log"})
        EXPECT_FALSE(fs::exists(Today(std::string("AnlTest/") + gone))) << gone;
    // A report without a transcript offers none.
    EXPECT_FALSE(View("SN2-001A.txt").cmdTranscript.Enabled);
}

TEST_F(ResultsBrowserTest, ADeleteThatFailsNamesTheFileAndKeepsTheViewer)
{
    frmViewer& v = View("SN2-002A.txt");
    // The file was replaced by a folder of its name after it was opened.
    fs::remove(v.FilePath());
    // A folder under the report's name makes the delete fail whatever rights the test runs with.
    fs::create_directory(v.FilePath());
    platform.ExpectMessage(MsgAnswer::Yes);
    platform.ExpectMessage(MsgAnswer::Ok, "The file " + v.FilePath() + " could not be deleted: ");
    // The report has to be tried first and the other files only after it has gone; otherwise the
    // CSV would be lost while its report remained.
    v.Delete();
    EXPECT_FALSE(v.Closed);
    // The CSV stays with its report.
    EXPECT_TRUE(fs::exists(Today("AnlTest/SN2-002A.csv")));
}

TEST_F(ResultsBrowserTest, ConvertWritesTheCsvOnceAndTheListShowsIt)
{
    dir.Write("data/12_22_2026/AnlTest/SN2-003A.txt", kReport);
    frmViewer& v = View("SN2-003A.txt");
    std::vector<bool> doneShownAtEvents;
    // Notes whether the "done" label is visible while events are handled. One entry of true means
    // that it was shown for exactly one such pass, and the later check shows it hidden again.
    platform.onDoEvents = [&] { doneShownAtEvents.push_back(v.lblDoneVisible); };
    v.Convert();
    // The callback refers to this viewer, which is destroyed when another is opened below, so it
    // is removed first.
    platform.onDoEvents = nullptr;
    const std::string csv = dir.Read("data/12_22_2026/AnlTest/SN2-003A.csv");
    // Six empty quoted cells and five commas make 17 characters, and the line end makes 19.
    EXPECT_EQ(csv.substr(0, 19), "\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_EQ(csv.substr(csv.size() - 4), "\r\n\r\n");
    EXPECT_FALSE(v.cmd[3].Enabled);
    EXPECT_FALSE(v.lblDoneVisible);
    EXPECT_EQ(doneShownAtEvents, std::vector<bool>{true});
    EXPECT_EQ(platform.beeps, 1);
    // The pause is only recorded by the fake platform, so the test does not wait for it.
    EXPECT_EQ(platform.sleeps, std::vector<int>{2000});
    EXPECT_FALSE(v.Closed);

    // Once per opening: a second Convert writes nothing.
    fs::remove(Today("AnlTest/SN2-003A.csv"));
    // The CSV was removed by hand, so a second conversion would show as a new file.
    v.Convert();
    EXPECT_FALSE(fs::exists(Today("AnlTest/SN2-003A.csv")));
    // Put back so that the list has a CSV to mark with a star after Back.
    dir.Write("data/12_22_2026/AnlTest/SN2-003A.csv", csv);

    v.Back();
    EXPECT_TRUE(v.Closed);
    // Back refreshes the list too, and the star appears on SN2-003A without a new Load.
    EXPECT_EQ(selector.lst1, (std::vector<std::string>{"SN2-001A.txt", "SN2-002A.txt*", "SN2-003A.txt*"}));

    // Delete after Convert in the same viewer removes the new CSV too.
    dir.Write("data/12_22_2026/AnlTest/SN2-004A.txt", kReport);
    frmViewer& fresh = View("SN2-004A.txt");
    fresh.Convert();
    // The question is made from what exists now: the CSV was not there when this viewer opened,
    // but Convert has written it since.
    platform.ExpectMessage(MsgAnswer::Yes, "Are you sure you want to delete SN2-004A.txt and .csv?");
    fresh.Delete();
    EXPECT_FALSE(fs::exists(Today("AnlTest/SN2-004A.csv")));
}

TEST_F(ResultsBrowserTest, ConvertFailuresNameTheFileAndLeaveNoCsv)
{
    struct Case
    {
        const char* name;
        std::string content;
        // Runs after the viewer has read the file and before Convert, for failures that can only
        // arise in between. It is null where the content itself is the cause.
        std::function<void(const std::string& txt, const std::string& csv)> spoil;
        std::string message;
    };
    const std::string noHeads = "Title\r\nSummary: 0 measurements made, 0 failures.\r\n";
    // Cuts the sample report just before its summary line, keeping the column heads, so only one
    // of the two conditions fails.
    const std::string noSummary = kReport.substr(0, kReport.find("Summary"));
    const Case cases[] = {
        {"no column heads", noHeads, nullptr, "cannot be converted to the .csv format: it has no column heads"},
        {"no summary", noSummary, nullptr, "cannot be converted to the .csv format: it has no summary line"},
        {"gone since it was opened", kReport, [](const std::string& txt, const std::string&) { fs::remove(txt); },
         "could not be read: "},
        {"the CSV name is taken by a folder", kReport,
         [](const std::string&, const std::string& csv) { fs::create_directory(csv); }, "could not be written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("data/12_22_2026/AnlTest/SN2-005A.txt", c.content);
        frmViewer& v = View("SN2-005A.txt");
        if (c.spoil)
            c.spoil(v.FilePath(), v.CsvPath());
        platform.ExpectMessage(MsgAnswer::Ok, c.message);
        v.Convert();
        // The name is checked up to the dot, because the message is about the .txt in some cases
        // and the .csv in another.
        EXPECT_NE(platform.messages.back().text.find("SN2-005A."), std::string::npos);
        // Convert stays available after a failure, so the user can try again once the cause is
        // gone.
        EXPECT_TRUE(v.cmd[3].Enabled);
        EXPECT_EQ(platform.beeps, 0);
        // Asks for a regular file, since in the last case a folder of that name is there on
        // purpose.
        EXPECT_FALSE(fs::is_regular_file(v.CsvPath()));
        // Nothing half-written is left beside it.
        for (const auto& e : fs::directory_iterator(Today("AnlTest")))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        // Clears that folder away; where there is nothing under the name, this does nothing.
        fs::remove_all(v.CsvPath());
    }
}

TEST_F(ResultsBrowserTest, AFileThatCannotBeReadOpensNoViewer)
{
    state.ResultsDateFolder = "12_22_2026";
    selector.Load();
    // Removed after the list was loaded, so row 0 still names a file that is no longer there.
    fs::remove(Today("AnlTest/SN2-001A.txt"));
    platform.ExpectMessage(MsgAnswer::Ok, "The file " + Today("AnlTest/SN2-001A.txt") + " could not be read: ");
    selector.FileClick(0);
    EXPECT_EQ(viewer, nullptr);
}

TEST_F(ResultsBrowserTest, BackClosesTheFileSelector)
{
    selector.Load();
    selector.Back();
    EXPECT_TRUE(selector.Closed);
}

}  // namespace
}  // namespace quillon
