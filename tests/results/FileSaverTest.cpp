/*
 * Saves reports into temporary folders and checks the names, contents and messages that result,
 * first for the saver alone and then for the menu logic built on it. The saver picks a folder from
 * the procedure and today's date, takes the lowest free number, and lists the written path when
 * told to. That list is what the second half turns on: it decides whether a question is asked, and
 * which files are deleted when a loop starts again or the window is left. Disk trouble is staged
 * with plain files in the place of folders and with read-only folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "results/FileSaver.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ReadOnlyFolder;
using testing::TempDir;

// Ends without a line break, so that the one added by the saver can be seen in the file.
const char* const kReport =
    "  ANALYZER VERIFICATION TEST RESULTS\r\nline\r\n\r\nSummary: 1 measurements made, 0 failures.";

// Gives each test an empty application folder, a fixed day and a test set serial number. The saver
// reads this state at each save, so a test may change AppDir or the serial number between saves.
class FileSaverTest : public ::testing::Test
{
protected:
    FileSaverTest()
    {
        state.AppDir = dir.Path();
        state.TodayFolder = "12_22_2026";
        state.InstrumentTable[kTestSet].SerialNumber = "1234567";
    }

    // Every entry below AppDir, relative, sorted (temporary files would show here).
    std::vector<std::string> Tree(const std::string& rel = "") const
    {
        // Collects the files of a folder first and then calls itself for each subfolder. Empty
        // folders leave no entry, so a comparison of trees speaks about files alone.
        std::vector<std::string> out;
        const std::string base = rel.empty() ? dir.Path() : dir / rel;
        for (const auto& f : ListFolder(base))
            out.push_back(rel.empty() ? f : rel + "/" + f);
        for (const auto& d : ListFolder(base, true))
            for (const auto& sub : Tree(rel.empty() ? d : rel + "/" + d))
                out.push_back(sub);
        return out;
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
};

// Numbers start at 001 and go up within the folder; the report is written with a final CR LF
// added.
TEST_F(FileSaverTest, FirstAnalyzerResultOfTheDayAndTheNext)
{
    ucFileSaver saver(state, platform);
    saver.SetProcedure(3);
    EXPECT_EQ(saver.SaveFile(kReport), dir / "Data/12_22_2026/AnlTest/1234567-001A.txt");
    EXPECT_EQ(dir.Read("Data/12_22_2026/AnlTest/1234567-001A.txt"), std::string(kReport) + "\r\n");
    EXPECT_EQ(saver.SaveFile("second"), dir / "Data/12_22_2026/AnlTest/1234567-002A.txt");
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Data/12_22_2026/AnlTest/1234567-001A.txt",
                                                "Data/12_22_2026/AnlTest/1234567-002A.txt"}));
    EXPECT_TRUE(platform.messages.empty());
}

// Procedures 3, 4 and 5 put the test set's serial number before the file number, 1 and 2 do not.
// Procedure 5 has no folder of its own and writes straight into the day's folder.
TEST_F(FileSaverTest, EachProcedureHasItsFolderLetterAndPrefix)
{
    const std::pair<int16_t, std::string> cases[] = {
        {1, "Data/12_22_2026/CableCal/001C.txt"},        {2, "Data/12_22_2026/SysTest/001S.txt"},
        {3, "Data/12_22_2026/AnlTest/1234567-001A.txt"}, {4, "Data/12_22_2026/GenTest/1234567-001G.txt"},
        {5, "Data/12_22_2026/1234567-001ST.txt"},
    };
    for (const auto& [procedure, expected] : cases) {
        ucFileSaver saver(state, platform);
        saver.SetProcedure(procedure);
        EXPECT_EQ(saver.SaveFile("r"), dir / expected) << procedure;
        EXPECT_TRUE(FileExists(dir / expected)) << procedure;
    }
}

// The lowest free number, not the highest taken plus one: with 001 and 003 present the next save
// writes 002, and the one after it 004.
TEST_F(FileSaverTest, LowestFreeNumberFillsGaps)
{
    dir.Write("Data/12_22_2026/SysTest/001S.txt", "old 1");
    dir.Write("Data/12_22_2026/SysTest/003S.txt", "old 3");
    ucFileSaver saver(state, platform);
    saver.SetProcedure(2);
    EXPECT_EQ(saver.SaveFile("new"), dir / "Data/12_22_2026/SysTest/002S.txt");
    EXPECT_EQ(saver.SaveFile("newer"), dir / "Data/12_22_2026/SysTest/004S.txt");
    EXPECT_EQ(dir.Read("Data/12_22_2026/SysTest/001S.txt"), "old 1");
    EXPECT_EQ(dir.Read("Data/12_22_2026/SysTest/002S.txt"), "new\r\n");
    EXPECT_EQ(dir.Read("Data/12_22_2026/SysTest/003S.txt"), "old 3");
}

// A name taken in another case spelling counts as taken, as does a folder of that name.
TEST_F(FileSaverTest, NamesTakenInAnyCaseOrByAFolderAreSkipped)
{
    dir.Write("Data/12_22_2026/SysTest/001S.txt", "old 1");
    dir.Write("Data/12_22_2026/SysTest/002s.TXT", "old 2");
    // A folder can hold a name just as a file does; writing 003S.txt over it would fail, so the
    // number has to be passed over.
    ASSERT_EQ(::mkdir((dir / "Data/12_22_2026/SysTest/003S.txt").c_str(), 0777), 0);
    ucFileSaver saver(state, platform);
    saver.SetProcedure(2);
    EXPECT_EQ(saver.SaveFile("new"), dir / "Data/12_22_2026/SysTest/004S.txt");
    EXPECT_EQ(dir.Read("Data/12_22_2026/SysTest/002s.TXT"), "old 2");
}

// Numbers are counted for each name prefix: 1234567-001A.txt does not use up 001 for the test set
// 7654321, though both lie in one folder.
TEST_F(FileSaverTest, TwoTestSetsCountSeparately)
{
    dir.Write("Data/12_22_2026/AnlTest/1234567-001A.txt", "a");
    state.InstrumentTable[kTestSet].SerialNumber = "7654321";
    ucFileSaver saver(state, platform);
    saver.SetProcedure(3);
    EXPECT_EQ(saver.SaveFile("b"), dir / "Data/12_22_2026/AnlTest/7654321-001A.txt");
}

// The folder is looked up without regard to case. On a file system that tells case apart, a fixed
// "Data" would otherwise appear beside the existing "data" and split the results between the two.
TEST_F(FileSaverTest, ExistingDataFolderOfAnyCaseIsUsed)
{
    dir.Write("data/datalog.txt", "x^\r\n");
    ucFileSaver saver(state, platform);
    saver.SetProcedure(1);
    EXPECT_EQ(saver.SaveFile("r"), dir / "data/12_22_2026/CableCal/001C.txt");
    EXPECT_EQ(ListFolder(dir.Path(), true), std::vector<std::string>{"data"});
}

TEST_F(FileSaverTest, AllNumbersTakenTellsTheUserAndWritesNothing)
{
    // Three digits end at 999, so this takes the whole range for this serial number and letter.
    for (int n = 1; n <= 999; ++n)
        dir.Write("Data/12_22_2026/GenTest/1234567-" + Num3(n) + "G.txt", "old");
    const auto before = Tree();
    ucFileSaver saver(state, platform);
    // Listing is switched on so that the empty list at the end means something: a failed save must
    // not leave a path that ClearFiles would later delete.
    saver.SetSaveInFileLog(true);
    saver.SetProcedure(4);
    platform.ExpectMessage(MsgAnswer::Ok, "Every file name from 1234567-001G.txt to 1234567-999G.txt is taken");
    EXPECT_EQ(saver.SaveFile("new"), "");
    EXPECT_EQ(platform.messages.back().title, "Notification");
    EXPECT_NE(platform.messages.back().text.find("The report stays on the screen."), std::string::npos);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(dir.Read("Data/12_22_2026/GenTest/1234567-999G.txt"), "old");
    EXPECT_TRUE(saver.FileLog().empty());
    EXPECT_FALSE(IsLit(saver.Face()));
}

TEST_F(FileSaverTest, FolderThatCannotBeCreatedIsNamed)
{
    // "Data" is a plain file, so no folder can be made under it (whoever runs the test).
    dir.Write("Data", "not a folder");
    ucFileSaver saver(state, platform);
    saver.SetProcedure(3);
    // The reason is the system's own text for a path whose parent is a plain file.
    platform.ExpectMessage(MsgAnswer::Ok, "could not be created: Not a directory");
    EXPECT_EQ(saver.SaveFile("r"), "");
    EXPECT_NE(platform.messages.back().text.find("12_22_2026/AnlTest"), std::string::npos);
    EXPECT_EQ(dir.Read("Data"), "not a folder");
    EXPECT_FALSE(IsLit(saver.Face()));
}

TEST_F(FileSaverTest, ReadOnlyFolderNamesTheFileAndLeavesNothingBehind)
{
    dir.Write("Data/12_22_2026/AnlTest/1234567-001A.txt", "old");
    ucFileSaver saver(state, platform);
    saver.SetSaveInFileLog(true);
    saver.SetProcedure(3);
    {
        // The guard lives in its own block, so that it is gone before the tree is read and the
        // temporary folder is removed.
        ReadOnlyFolder readOnly(dir / "Data/12_22_2026/AnlTest");
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Why();
        platform.ExpectMessage(MsgAnswer::Ok, "1234567-002A.txt could not be written: " + readOnly.WriteError());
        EXPECT_EQ(saver.SaveFile("r"), "");
    }
    // Neither 002A nor a temporary file may remain from the failed attempt.
    EXPECT_EQ(Tree(), std::vector<std::string>{"Data/12_22_2026/AnlTest/1234567-001A.txt"});
    EXPECT_EQ(dir.Read("Data/12_22_2026/AnlTest/1234567-001A.txt"), "old");
    EXPECT_TRUE(saver.FileLog().empty());
}

TEST_F(FileSaverTest, LampIsLitWhileWritingAndShownFirst)
{
    ucFileSaver saver(state, platform);
    saver.SetProcedure(1);
    // Both flags start with the value the test does not want. If the saver never let events run,
    // the hook would not be called and the test would fail instead of passing unnoticed.
    bool litWhileEventsRan = false;
    bool fileThenPresent = true;
    platform.onDoEvents = [&] {
        // At this moment the lamp must be lit and the file must not exist yet: events run between
        // lighting the lamp and writing, so that the user sees it.
        litWhileEventsRan = IsLit(saver.Face());
        fileThenPresent = FileExists(dir / "Data/12_22_2026/CableCal/001C.txt");
    };
    saver.SaveFile("r");
    EXPECT_TRUE(litWhileEventsRan);
    EXPECT_FALSE(fileThenPresent);
    EXPECT_FALSE(IsLit(saver.Face()));
    EXPECT_EQ(saver.Face().BorderColor, kColorBlack);
}

TEST_F(FileSaverTest, ListFollowsSaveInFileLogAndClearFilesDeletesOnlyListed)
{
    ucFileSaver saver(state, platform);
    saver.SetProcedure(3);
    saver.SetSaveInFileLog(true);
    const std::string first = saver.SaveFile("1");
    // The switch counts at the moment of each save, so the second file is written but never
    // listed, and ClearFiles cannot touch it.
    saver.SetSaveInFileLog(false);
    const std::string unlisted = saver.SaveFile("2");
    saver.SetSaveInFileLog(true);
    const std::string third = saver.SaveFile("3");
    EXPECT_EQ(saver.FileLog(), (std::vector<std::string>{first, third}));

    // A listed file that has vanished meanwhile is passed over quietly.
    ASSERT_TRUE(RemoveFile(third));
    saver.ClearFiles();
    EXPECT_TRUE(saver.FileLog().empty());
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(unlisted));
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(FileSaverTest, ClearFileLogOnlyKeepsTheFiles)
{
    ucFileSaver saver(state, platform);
    saver.SetProcedure(2);
    saver.SetSaveInFileLog(true);
    const std::string path = saver.SaveFile("1");
    // Forgets the paths without deleting anything. The ClearFiles after it finds an empty list,
    // which is what keeps the file.
    saver.ClearFileLogOnly();
    EXPECT_TRUE(saver.FileLog().empty());
    saver.ClearFiles();
    EXPECT_TRUE(FileExists(path));
}

// The saver is declared before the object that uses it, because members are built in this order
// and destroyed in the reverse one.
class ResultSavingTest : public FileSaverTest
{
protected:
    ucFileSaver saver{state, platform};
    ResultSaving saving{saver, platform};
};

// Each call to ToggleSaveAll flips the setting; its argument tells whether the result box is
// empty. Save Current Results comes back when Save All goes off, but just with something in the
// box to save.
TEST_F(ResultSavingTest, SaveAllSwitchesTheLampAndSaveCurrentResults)
{
    saving.ToggleSaveAll(true);
    EXPECT_TRUE(saving.mnuSaveAll.Checked);
    EXPECT_TRUE(IsLit(saving.shpSaveAll));
    EXPECT_FALSE(saving.mnuSaveCur.Enabled);

    saver.SetSaveInFileLog(true);
    saver.SetProcedure(3);
    const std::string kept = saver.SaveFile("1");
    saving.ToggleSaveAll(false);
    EXPECT_FALSE(saving.mnuSaveAll.Checked);
    EXPECT_FALSE(IsLit(saving.shpSaveAll));
    EXPECT_EQ(saving.shpSaveAll.FillColor, kColorButtonFace);
    EXPECT_TRUE(saving.mnuSaveCur.Enabled);
    // Switching Save All off empties the list and keeps the files.
    EXPECT_TRUE(saver.FileLog().empty());
    EXPECT_TRUE(FileExists(kept));

    // The first call switches on again, the second off with an empty box, so the menu item stays
    // disabled although Save All is off.
    saving.ToggleSaveAll(false);
    saving.ToggleSaveAll(true);
    EXPECT_FALSE(saving.mnuSaveCur.Enabled);  // empty result box
}

// Nothing is listed, so there is no sequence to ask about. The call sets the procedure itself: 4
// leads to GenTest without a SetProcedure before it.
TEST_F(ResultSavingTest, SaveCurrentResultsWithAnEmptyListSavesWithoutAsking)
{
    saving.SaveCurrentResults(4, "report");
    EXPECT_EQ(dir.Read("Data/12_22_2026/GenTest/1234567-001G.txt"), "report\r\n");
    EXPECT_FALSE(saving.KeepWholeSequence);
}

// With a listed file the answer decides. Yes keeps the sequence's files and writes nothing new; No
// writes the last report and leaves the sequence unkept.
TEST_F(ResultSavingTest, SaveCurrentResultsAsksAboutTheWholeSequence)
{
    const char* const question = "Do you want to save the whole sequence? If not only the last result will be saved?";
    struct Case
    {
        MsgAnswer answer;
        bool keep;
        bool written;
    };
    for (const Case c : {Case{MsgAnswer::Yes, true, false}, Case{MsgAnswer::No, false, true}}) {
        TempDir fresh;
        state.AppDir = fresh.Path();
        // The list still holds a path from the previous round's folder; it is emptied so that each
        // round starts with exactly one listed file.
        saver.ClearFileLogOnly();
        saver.SetSaveInFileLog(true);
        saver.SetProcedure(3);
        saver.SaveFile("sequence test");
        // Starts from the opposite value, so the check below proves that the answer has set it.
        saving.KeepWholeSequence = !c.keep;
        platform.ExpectMessage(c.answer, question);
        saving.SaveCurrentResults(1, "last report");
        EXPECT_EQ(platform.messages.back().title, "Question");
        EXPECT_EQ(platform.messages.back().buttons, MsgButtons::YesNo);
        EXPECT_EQ(saving.KeepWholeSequence, c.keep);
        EXPECT_EQ(FileExists(fresh / "Data/12_22_2026/CableCal/001C.txt"), c.written);
    }
}

TEST_F(ResultSavingTest, AReportWhoseSaveFailedCanBeSavedAgain)
{
    // As the run window has it: Save All on, so Save Current Results is normally not offered.
    saving.ToggleSaveAll(true);
    ASSERT_FALSE(saving.SaveCurrentOffered());
    ASSERT_TRUE(MakeFolders(dir / "Data/12_22_2026/AnlTest"));
    // Takes number 001 and puts a path on the list. Without the failed save that follows, Save
    // Current Results would ask its question because of this entry.
    saving.SaveAfterTest(true, false, false, 3, "listed earlier");
    {
        ReadOnlyFolder readOnly(dir / "Data/12_22_2026/AnlTest");
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Why();
        platform.ExpectMessage(MsgAnswer::Ok, "The report stays on the screen.");
        EXPECT_EQ(saving.SaveAfterTest(true, false, false, 3, "the report"), "");
    }
    EXPECT_TRUE(saving.UnsavedReport());
    EXPECT_TRUE(saving.SaveCurrentOffered());

    // Saved now, without the question about the sequence: with Save All on its files stay anyway.
    saving.mnuSaveCur.Enabled = true;
    saving.SaveCurrentResults(3, "the report");
    platform.VerifyAllUsed();
    EXPECT_EQ(dir.Read("Data/12_22_2026/AnlTest/1234567-002A.txt"), "the report\r\n");
    EXPECT_FALSE(saving.UnsavedReport());
    EXPECT_FALSE(saving.SaveCurrentOffered());
    EXPECT_FALSE(saving.mnuSaveCur.Enabled);
}

TEST_F(ResultSavingTest, AnUnsavedReportIsForgottenWhenReplaced)
{
    saving.ToggleSaveAll(true);
    // This plain file blocks procedure 3 for any user, while procedure 2 writes to SysTest and
    // still succeeds at the end of the test.
    dir.Write("Data/12_22_2026/AnlTest", "a file where the folder should be");
    platform.ExpectMessage(MsgAnswer::Ok, "The report stays on the screen.");
    EXPECT_EQ(saving.SaveAfterTest(false, false, false, 3, "lost"), "");
    ASSERT_TRUE(saving.SaveCurrentOffered());
    saving.ReportReplaced();
    EXPECT_FALSE(saving.SaveCurrentOffered());

    // The next test's save, failed or not, decides for its own report.
    platform.ExpectMessage(MsgAnswer::Ok, "The report stays on the screen.");
    saving.SaveAfterTest(false, false, false, 3, "lost too");
    EXPECT_TRUE(saving.SaveCurrentOffered());
    saving.SaveAfterTest(false, false, false, 2, "saved");
    EXPECT_FALSE(saving.SaveCurrentOffered());
}

// A report is saved when Save All, a sequence or Run Both Tests asks for it. It is also listed,
// except when Save All and Print All are on together; Print All does not take a Run Both Tests
// report off the list.
TEST_F(ResultSavingTest, SaveAfterTestFollowsRunKindAndPrintAll)
{
    struct Case
    {
        const char* what;
        bool saveAll, sequence, both, printAll;
        bool saved, listed;
    };
    const Case cases[] = {
        {"single test, Save All off", false, false, false, false, false, false},
        {"sequence", false, true, false, false, true, true},
        {"Run Both Tests", false, false, true, true, true, true},
        {"Save All", true, false, false, false, true, true},
        {"Save All and Print All", true, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        TempDir fresh;
        state.AppDir = fresh.Path();
        saver.ClearFileLogOnly();
        // Set directly instead of through ToggleSaveAll, which would flip the previous case's
        // value and empty the list.
        saving.mnuSaveAll.Checked = c.saveAll;
        const std::string path = saving.SaveAfterTest(c.sequence, c.both, c.printAll, 3, "r");
        EXPECT_EQ(!path.empty(), c.saved) << c.what;
        EXPECT_EQ(FileExists(fresh / "Data/12_22_2026/AnlTest/1234567-001A.txt"), c.saved) << c.what;
        EXPECT_EQ(saver.FileLog().size(), c.listed ? 1u : 0u) << c.what;
    }
}

// Files are deleted when neither Save All nor the user's choice to keep the sequence holds them.
// Each case runs twice, once for a new loop pass and once for leaving the window.
TEST_F(ResultSavingTest, LoopPassAndLeavingDeleteOnlyWhenNothingKeepsThem)
{
    struct Case
    {
        const char* what;
        bool saveAll, keep, deleted;
    };
    const Case cases[] = {
        {"Save All on", true, false, false},
        {"whole sequence kept", false, true, false},
        {"neither", false, false, true},
    };
    for (const auto& c : cases) {
        for (int leave = 0; leave < 2; ++leave) {
            saver.SetSaveInFileLog(true);
            saver.SetProcedure(2);
            const std::string path = saver.SaveFile("r");
            saving.mnuSaveAll.Checked = c.saveAll;
            saving.KeepWholeSequence = c.keep;
            if (leave)
                saving.LeaveWindow();
            else
                saving.StartLoopPass();
            EXPECT_EQ(FileExists(path), !c.deleted) << c.what << (leave ? " leaving" : " loop pass");
            // A loop pass empties the list even when the files stay, so the new pass starts
            // counting afresh. Leaving the window with kept files does not touch the list.
            EXPECT_EQ(saver.FileLog().empty(), c.deleted || !leave) << c.what;
            saver.ClearFileLogOnly();
        }
    }
    saver.SetSaveInFileLog(true);
    const std::string path = saver.SaveFile("r");
    // The settings of the last case, under which a loop pass would delete the files, still hold
    // here. Starting both tests forgets the list and nevertheless leaves the file.
    saving.StartRunBothTests();
    EXPECT_TRUE(saver.FileLog().empty());
    EXPECT_TRUE(FileExists(path));
}

}  // namespace
}  // namespace quillon
