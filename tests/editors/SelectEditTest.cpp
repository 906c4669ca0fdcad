// The edit-test picker: the Test Sets and tests it lists, what it says of each test and which
// buttons it allows, deleting user tests, and where Select and Back lead.
#include "EditorTestParts.hpp"
#include "editors/SelectEdit.hpp"

namespace quillon {
namespace {

using editortest::EditorTest;
using editortest::kAlpha;
using testing::ProcessEnded;

constexpr const char* kCannot = "This test cannot be edited or used as a template for creating a new test.";
constexpr const char* kTemplateOnly =
    "This test cannot be edited but can be used as a template for creating a new test.";
constexpr const char* kEditable = "This test can be edited and can be used as a template for creating a new test.";

class SelectEditTest : public EditorTest
{
protected:
    // Builds a new picker on each call, so lists and selection start afresh, while state and the
    // files carry over from earlier calls. A message that loading will show has to be expected
    // before this is called.
    frmSelectEdit Loaded()
    {
        frmSelectEdit picker(state, platform, navigator);
        picker.Load();
        return picker;
    }
};

TEST_F(SelectEditTest, ListsTestSetsUpToEndWithoutAllAndTheirTests)
{
    frmSelectEdit picker = Loaded();
    EXPECT_EQ(picker.lstTestSet, (std::vector<std::string>{kAlpha, "Beta (Analog)", "Gamma (Empty)"}));
    EXPECT_EQ(picker.TestSetIndex, 0);
    // Test550 names the Test Set in other case; Test499 belongs to "All".
    EXPECT_EQ(picker.lstTest, (std::vector<std::string>{"Test011", "Test012", "Test520", "Test530"}));
    EXPECT_EQ(picker.ListIndex, 0);
    // Loading already chooses the first test and puts its number in the shared state, without a
    // click.
    EXPECT_EQ(state.RunContext.TestNumber, "011");
    EXPECT_EQ(picker.Info.lblBand, "GSM 900");
    EXPECT_EQ(picker.Info.lblChannels, " 1, 62");
    EXPECT_EQ(picker.Info.lblDescr, "Factory GSM 900 test");
    EXPECT_EQ(picker.Caption, "Select Test");
}

TEST_F(SelectEditTest, TestsCopiedInWithOtherLetterCaseStillListInNumberOrder)
{
    // Byte order would put "test100.txt" after every "Test" name.
    std::filesystem::copy_file(TestPath("520"), dir / "Tests/test100.txt");
    std::filesystem::copy_file(TestPath("520"), dir / "Tests/TEST525.TXT");
    frmSelectEdit picker = Loaded();
    // The number decides the place, so test100 comes between Test012 and Test520. The names keep
    // the letter case they have on disk and lose only the extension.
    EXPECT_EQ(picker.lstTest,
              (std::vector<std::string>{"Test011", "Test012", "test100", "Test520", "TEST525", "Test530"}));
}

TEST_F(SelectEditTest, SaysWhatEachTestAllows)
{
    struct Case
    {
        // Positions in lstTestSet and lstTest, not numbers of tests.
        int testSet;
        int test;
        // Checked after the click, so a changed fixture cannot quietly make a case look at another
        // test.
        std::string number;
        bool select;
        bool del;
        std::string info;
    };
    const Case cases[] = {
        {0, 0, "011", true, false, kTemplateOnly},  // factory test
        {0, 2, "520", true, true, kEditable},       // user test
        {1, 0, "260", false, false, kCannot},       // factory general analog test
        {1, 1, "510", false, true, kCannot},        // user general analog test: only deleted
    };
    for (const Case& c : cases) {
        // A new picker for each case keeps the buttons and text of the previous one from carrying
        // over.
        frmSelectEdit picker = Loaded();
        picker.ClickTestSet(c.testSet);
        picker.Click(c.test);
        EXPECT_EQ(state.RunContext.TestNumber, c.number);
        EXPECT_EQ(picker.cmdSelect.Enabled, c.select) << c.number;
        EXPECT_EQ(picker.cmdDelete.Enabled, c.del) << c.number;
        EXPECT_EQ(picker.lblInfo, c.info) << c.number;
    }
}

TEST_F(SelectEditTest, TestSetWithoutTestsLeavesNothingChosen)
{
    frmSelectEdit picker = Loaded();
    // Index 2 is "Gamma (Empty)". The test shown before has to be cleared, not left standing
    // beside an empty list.
    picker.ClickTestSet(2);
    EXPECT_TRUE(picker.lstTest.empty());
    EXPECT_EQ(picker.ListIndex, -1);
    EXPECT_EQ(picker.Info.lblBand, "");
    EXPECT_EQ(picker.lblInfo, "");
    EXPECT_FALSE(picker.cmdSelect.Enabled);
    EXPECT_FALSE(picker.cmdDelete.Enabled);
    int opened = 0;
    picker.OpenTestEditor = [&] { ++opened; };
    // Called directly, past the disabled buttons: both methods must do nothing without a
    // selection. No answer is prepared for Delete, so it must not ask its question either.
    picker.Select();
    picker.Delete();
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(picker.Closed);
}

TEST_F(SelectEditTest, DeleteRefusesFactoryTestsAndTestsOfSequences)
{
    struct Case
    {
        int test;
        std::string number;
        std::string message;
    };
    const Case cases[] = {
        {0, "011", "Tests numbered below 500 are factory default tests and cannot be deleted."},
        // Sequence000 names it: sequence number 000 is searched too.
        {2, "520", "The test you want to delete is used in a sequence. \r\nUnselect it from the sequence first."},
    };
    for (const Case& c : cases) {
        frmSelectEdit picker = Loaded();
        picker.Click(c.test);
        platform.ExpectMessage(MsgAnswer::Ok, c.message);
        // The button is disabled for 011, yet the method is called all the same, so the refusal
        // has to come from Delete itself. It is also given before the question, since only one
        // message is expected.
        picker.Delete();
        EXPECT_EQ(platform.messages.back().title, "Notification");
        EXPECT_EQ(platform.messages.back().text, c.message);
        EXPECT_TRUE(Exists(TestPath(c.number)));
        // A refusal must leave the list at its four entries, as well as the file on disk.
        EXPECT_EQ(picker.lstTest.size(), 4u);
    }
}

TEST_F(SelectEditTest, DeleteAsksAndRemovesOnlyOnYes)
{
    frmSelectEdit picker = Loaded();
    // Index 3 is Test530, a user test that can be deleted.
    picker.Click(3);
    platform.ExpectMessage(MsgAnswer::No, "Are you sure you want to delete the test?");
    picker.Delete();
    EXPECT_EQ(platform.messages.back().title, "Question");
    EXPECT_EQ(platform.messages.back().buttons, MsgButtons::YesNo);
    EXPECT_TRUE(Exists(TestPath("530")));

    platform.ExpectMessage(MsgAnswer::Yes, "Are you sure you want to delete the test?");
    // There is no new click in between: answering No has kept the same test selected.
    picker.Delete();
    EXPECT_FALSE(Exists(TestPath("530")));
    EXPECT_EQ(picker.lstTest, (std::vector<std::string>{"Test011", "Test012", "Test520"}));
    // The first remaining test is chosen and shown anew.
    EXPECT_EQ(picker.ListIndex, 0);
    EXPECT_EQ(state.RunContext.TestNumber, "011");
    EXPECT_EQ(picker.lblInfo, kTemplateOnly);
}

TEST_F(SelectEditTest, DeletingTheLastTestLeavesNoSelection)
{
    // Delete refuses a test that a sequence names, so no sequence may list Test510 by the time it
    // is deleted.
    std::filesystem::remove(SequencePath("003"));
    // Leaves Test510 as the only test of "Beta (Analog)", which is index 1.
    std::filesystem::remove(TestPath("260"));
    frmSelectEdit picker = Loaded();
    picker.ClickTestSet(1);
    ASSERT_EQ(picker.lstTest, (std::vector<std::string>{"Test510"}));
    platform.ExpectMessage(MsgAnswer::Yes);
    picker.Delete();
    EXPECT_FALSE(Exists(TestPath("510")));
    EXPECT_TRUE(picker.lstTest.empty());
    EXPECT_EQ(picker.ListIndex, -1);
    // The number goes back to "000", so the shared state no longer points at the deleted test.
    EXPECT_EQ(state.RunContext.TestNumber, "000");
    EXPECT_EQ(picker.Info.lblBand, "");
    EXPECT_FALSE(picker.cmdSelect.Enabled);
    EXPECT_FALSE(picker.cmdDelete.Enabled);
}

TEST_F(SelectEditTest, FailedDeleteNamesTheFileAndKeepsTheEntry)
{
    frmSelectEdit picker = Loaded();
    picker.Click(3);
    std::filesystem::remove(TestPath("530"));  // gone behind the picker's back
    platform.ExpectMessage(MsgAnswer::Yes);
    // The second message follows the Yes: the question is asked first and the failure is found
    // only when the file is removed.
    platform.ExpectMessage(MsgAnswer::Ok, "could not be deleted");
    picker.Delete();
    const std::string& text = platform.messages.back().text;
    EXPECT_NE(text.find("Test530.txt"), std::string::npos) << text;
    // The system's reason is part of the message, next to the file name.
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
    EXPECT_EQ(picker.lstTest.size(), 4u);
    // The selection stays on 530 because the list is not rebuilt after a failure.
    EXPECT_EQ(state.RunContext.TestNumber, "530");
}

TEST_F(SelectEditTest, SelectOpensTheEditorOnlyWhenAllowed)
{
    frmSelectEdit picker = Loaded();
    int opened = 0;
    // Counts the calls in place of a real editor window.
    picker.OpenTestEditor = [&] { ++opened; };
    picker.ClickTestSet(1);
    // A double click chooses the entry and then acts as Select, so it is held back by the same
    // rule as the button.
    picker.DoubleClick(0);  // general analog: Select is disabled
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(picker.Closed);
    picker.ClickTestSet(0);
    picker.DoubleClick(1);
    EXPECT_EQ(opened, 1);
    // The number of the double-clicked test is in the shared state, which is how the choice leaves
    // the picker.
    EXPECT_EQ(state.RunContext.TestNumber, "012");
    EXPECT_TRUE(picker.Closed);
    // Opening the editor closes the picker without going through the task selector, which is where
    // Back leads.
    EXPECT_EQ(navigator.taskSelector, 0);
}

TEST_F(SelectEditTest, BackShowsTheTaskSelectorAndQuitEnds)
{
    frmSelectEdit picker = Loaded();
    picker.Back();
    EXPECT_EQ(navigator.taskSelector, 1);
    // The hourglass goes on once and off once. A missing false would leave it showing after the
    // window has closed.
    EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(picker.Closed);
    // The end of the process arrives here as an exception, which lets the test run on and check
    // it.
    EXPECT_THROW(picker.Quit(), ProcessEnded);
}

TEST_F(SelectEditTest, MissingPlatformDataIsReportedAndListsNothing)
{
    std::filesystem::remove(dir / "PlatformData.txt");
    // Announced before the picker is built, because the file is read while it loads. The window
    // still comes up, with empty lists and Select disabled.
    platform.ExpectMessage(MsgAnswer::Ok, "PlatformData.txt");
    frmSelectEdit picker = Loaded();
    EXPECT_TRUE(picker.lstTestSet.empty());
    EXPECT_TRUE(picker.lstTest.empty());
    EXPECT_FALSE(picker.cmdSelect.Enabled);
}

}  // namespace
}  // namespace quillon
