// The sequence picker: which sequences it offers for the connected Test Set, their descriptions,
// and what Select and Back do.
#include <gtest/gtest.h>

#include <filesystem>

#include "CountingNavigator.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "editors/SelectSeq.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

using testing::CountingNavigator;

// Each test gets its own fixture object, so its application folder, state and recorded platform
// and navigator calls start fresh. A test adds what it needs to the state or folder first, then
// builds the picker on them and calls Load.
class SelectSeqTest : public ::testing::Test
{
protected:
    SelectSeqTest()
    {
        // The fixtures are copied because a test may add sequence files; writing into the shared
        // folder would change what other tests list.
        std::filesystem::copy(QUILLON_TEST_DATA_DIR "/fixtures/runwin/appdir", dir.Path(),
                              std::filesystem::copy_options::recursive);
        state.AppDir = dir.Path();
        state.RunContext.TestSetName = "R470 TA/LA (GSM/GPRS/EGPRS)";
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    CountingNavigator navigator;
};

TEST_F(SelectSeqTest, ListsTheTestSetsSequencesInNumberOrder)
{
    // The picker takes the Test Set name from the state, so the name must be set before Load fills
    // the list.
    frmSelectSeq picker(state, platform, navigator);
    picker.Load();
    EXPECT_EQ(picker.lstSeq,
              (std::vector<std::string>{"Sequence000", "Sequence007", "Sequence009", "Sequence012", "Sequence299"}));
    EXPECT_EQ(picker.lblTestSet, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(picker.ListIndex, 0);
    EXPECT_EQ(picker.lblDescr, "First sequence");
}

TEST_F(SelectSeqTest, TheTestSetNameMustMatchExactly)
{
    struct Case
    {
        std::string testSet;
        std::vector<std::string> listed;
    };
    // A change of letter case or one trailing blank is enough to leave the list empty: names are
    // neither folded nor trimmed.
    const Case cases[] = {
        {"R470 FS (GSM/GPRS/EGPRS)", {"Sequence003"}},
        {"r470 fs (gsm/gprs/egprs)", {}},
        {"R470 FS (GSM/GPRS/EGPRS) ", {}},
    };
    for (const Case& c : cases) {
        state.RunContext.TestSetName = c.testSet;
        frmSelectSeq picker(state, platform, navigator);
        picker.Load();
        EXPECT_EQ(picker.lstSeq, c.listed) << c.testSet;
    }
}

TEST_F(SelectSeqTest, ClickShowsTheDescriptionAndSelectOpensTheRunWindow)
{
    frmSelectSeq picker(state, platform, navigator);
    int opened = 0;
    // These checks run inside the callback, so they prove that the run mode and sequence number
    // are already set when the run window opens. The counter proves that the callback ran at all.
    picker.OpenRunWindow = [&] {
        ++opened;
        EXPECT_EQ(state.RunMode, "Run Seq");
        EXPECT_EQ(state.CurrentSequence, "299");
    };
    picker.Load();
    // Index 4 is the fifth entry, Sequence299, and the state receives only its digits, "299".
    picker.Click(4);
    EXPECT_EQ(picker.lblDescr, "Last number");
    picker.Select();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(picker.Closed);
}

TEST_F(SelectSeqTest, DoubleClickRunsTheEntryClicked)
{
    frmSelectSeq picker(state, platform, navigator);
    picker.Load();
    picker.DoubleClick(1);
    EXPECT_EQ(state.CurrentSequence, "007");
    EXPECT_EQ(state.RunMode, "Run Seq");
}

// While Select is disabled a double-click neither moves the highlight nor runs anything.
TEST_F(SelectSeqTest, ADoubleClickWhileSelectIsDisabledDoesNothing)
{
    // "042" is not among the listed sequences, so finding it unchanged shows that nothing was
    // selected.
    state.CurrentSequence = "042";
    frmSelectSeq picker(state, platform, navigator);
    int opened = 0;
    picker.OpenRunWindow = [&] { ++opened; };
    picker.Load();
    picker.cmdSelect.Enabled = false;
    picker.DoubleClick(1);
    EXPECT_EQ(picker.ListIndex, 0);
    EXPECT_EQ(picker.lblDescr, "First sequence");
    EXPECT_EQ(state.CurrentSequence, "042");
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(picker.Closed);
}

TEST_F(SelectSeqTest, AnEmptyListRunsNothing)
{
    // No fixture sequence belongs to this Test Set, so Select is called with no entry to run and
    // must leave the window open.
    state.RunContext.TestSetName = "R470 TA/LA (CDMA)";
    state.CurrentSequence = "042";
    frmSelectSeq picker(state, platform, navigator);
    int opened = 0;
    picker.OpenRunWindow = [&] { ++opened; };
    picker.Load();
    EXPECT_TRUE(picker.lstSeq.empty());
    EXPECT_EQ(picker.lblDescr, "");
    picker.Select();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(state.CurrentSequence, "042");
    EXPECT_FALSE(picker.Closed);
}

TEST_F(SelectSeqTest, ASequenceWithoutDescriptionShowsNone)
{
    dir.Write("Sequences/Sequence100.txt",
              "@General Information\r\nSequenceFile=Sequence100.txt\r\nTestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\n"
              "TestFile=120\r\n\r\n@End\r\n");
    frmSelectSeq picker(state, platform, navigator);
    picker.Load();
    // Sequence100 sorts between 012 and 299, which makes it index 4. The assertion stops the test
    // if another entry stands there, since its description would prove nothing.
    ASSERT_EQ(picker.lstSeq[4], "Sequence100");
    picker.Click(4);
    EXPECT_EQ(picker.lblDescr, "");
}

TEST_F(SelectSeqTest, BackAndQuit)
{
    frmSelectSeq picker(state, platform, navigator);
    picker.Load();
    // The fake platform throws where the program would end, so the same picker can go on to Back.
    EXPECT_THROW(picker.Quit(), testing::ProcessEnded);
    picker.Back();
    EXPECT_EQ(navigator.taskSelector, 1);
    // One switch on and one off over the whole test: the hourglass is not left showing.
    EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(picker.Closed);
}

}  // namespace
}  // namespace quillon
