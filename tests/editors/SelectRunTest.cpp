// The run-test picker: which tests it offers for the connected Test Set, the information panel,
// and what Select, Back and Quit do.
#include <gtest/gtest.h>

#include <filesystem>

#include "CountingNavigator.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "editors/SelectRun.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// One constant serves as the connected Test Set and as the TestSet line that a later case writes
// into a file, so the two agree by construction.
constexpr const char* kTestSet = "R470 TA/LA (GSM/GPRS/EGPRS)";

using testing::CountingNavigator;

// An AppDir with the picker fixtures and the factory platform data.
void SeedAppDir(const TempDir& dir)
{
    namespace fs = std::filesystem;
    fs::copy(QUILLON_TEST_DATA_DIR "/fixtures/runwin/appdir", dir.Path(), fs::copy_options::recursive);
    // copy_file without options fails when the target exists, so the fixture tree must not bring a
    // PlatformData.txt of its own.
    fs::copy_file(QUILLON_INSTALL_DATA_DIR "/PlatformData.txt", dir / "PlatformData.txt");
}

// Google Test builds a new fixture object for each test, so files written to dir and changes to
// state do not carry over to the next one.
class SelectRunTest : public ::testing::Test
{
protected:
    SelectRunTest()
    {
        SeedAppDir(dir);
        state.AppDir = dir.Path();
        state.RunContext.TestSetName = kTestSet;
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    CountingNavigator navigator;
};

TEST_F(SelectRunTest, OffersTheTestSetsTestsByNameAndBand)
{
    struct Case
    {
        bool wideGenerator;
        std::vector<std::string> listed;
    };
    // 530 names the Test Set in other case, 540 another Test Set, 550 none, 560 has no Band line;
    // 520 is for all bands and needs the wide-range signal generator; Test57 and readme are no tests.
    const Case cases[] = {
        {false, {"Test120", "Test125", "Test580"}},
        {true, {"Test120", "Test125", "Test520", "Test580"}},
    };
    for (const Case& c : cases) {
        // The flag has to be set before Load, which builds the list. False gives three entries;
        // true adds Test520 between Test125 and Test580, in number order.
        state.GeneratorHighRange = c.wideGenerator;
        frmSelectRun picker(state, platform, navigator);
        picker.Load();
        EXPECT_EQ(picker.lstTest, c.listed) << "wide generator " << c.wideGenerator;
        EXPECT_EQ(picker.lblTestSet, kTestSet);
        EXPECT_EQ(picker.ListIndex, 0);
        // Load highlights the first entry and already stores its number in the run context, with
        // no click needed.
        EXPECT_EQ(state.RunContext.TestNumber, "120");
        EXPECT_EQ(picker.Info.lblBand, "GSM 900");
        // The leading blank is part of the text: channels 1 and 62 give " 1, 62", and a single
        // channel 124 gives " 124".
        EXPECT_EQ(picker.Info.lblChannels, " 1, 62");
        EXPECT_EQ(picker.Info.lblDescr, "Two channels");
    }
}

TEST_F(SelectRunTest, ClickShowsTheTestAndSelectOpensTheRunWindow)
{
    frmSelectRun picker(state, platform, navigator);
    int opened = 0;
    // These checks run at the moment the window opens, so Select has to set the mode and have the
    // number in place before the callback. The counter proves that the callback ran.
    picker.OpenRunWindow = [&] {
        ++opened;
        EXPECT_EQ(state.RunMode, "Run");
        EXPECT_EQ(state.RunContext.TestNumber, "125");
    };
    picker.Load();
    picker.Click(1);
    EXPECT_EQ(state.RunContext.TestNumber, "125");
    EXPECT_EQ(picker.Info.lblChannels, " 124");
    EXPECT_EQ(picker.Info.lblDescr, "One channel");
    picker.Click(7);  // past the end: nothing changes
    EXPECT_EQ(picker.ListIndex, 1);
    picker.Select();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(picker.Closed);
}

TEST_F(SelectRunTest, DoubleClickSelectsTheEntryClicked)
{
    frmSelectRun picker(state, platform, navigator);
    int opened = 0;
    picker.OpenRunWindow = [&] { ++opened; };
    picker.Load();
    // Load leaves entry 0 highlighted, so 125 instead of 120 shows that the double click moves the
    // highlight before it selects.
    picker.DoubleClick(1);
    EXPECT_EQ(state.RunContext.TestNumber, "125");
    EXPECT_EQ(opened, 1);
}

// While Select is disabled a double-click neither changes the test nor opens the run window.
TEST_F(SelectRunTest, ADoubleClickWhileSelectIsDisabledDoesNothing)
{
    frmSelectRun picker(state, platform, navigator);
    int opened = 0;
    picker.OpenRunWindow = [&] { ++opened; };
    picker.Load();
    const std::string first = state.RunContext.TestNumber;
    picker.cmdSelect.Enabled = false;
    picker.DoubleClick(1);
    EXPECT_EQ(picker.ListIndex, 0);
    EXPECT_EQ(state.RunContext.TestNumber, first);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(picker.Closed);
}

TEST_F(SelectRunTest, AnEmptyListSelectsNothing)
{
    state.RunContext.TestSetName = "R470 TA/LA (CDMA)";
    // A marker value: Load and Select must both leave the earlier number alone when no test
    // matches the Test Set.
    state.RunContext.TestNumber = "077";
    frmSelectRun picker(state, platform, navigator);
    int opened = 0;
    picker.OpenRunWindow = [&] { ++opened; };
    picker.Load();
    EXPECT_TRUE(picker.lstTest.empty());
    EXPECT_EQ(picker.ListIndex, -1);
    EXPECT_EQ(picker.Info.lblBand, "");
    EXPECT_EQ(picker.Info.lblChannels, "");
    picker.Select();
    EXPECT_EQ(opened, 0);
    // With nothing to run the picker stays open, so the user can still leave by Back or Quit.
    EXPECT_FALSE(picker.Closed);
    EXPECT_EQ(state.RunContext.TestNumber, "077");
    EXPECT_EQ(state.RunMode, "");
}

TEST_F(SelectRunTest, BackShowsTheTaskSelectorUnderTheHourglass)
{
    frmSelectRun picker(state, platform, navigator);
    picker.Load();
    picker.Back();
    EXPECT_EQ(navigator.taskSelector, 1);
    // Comparing the whole record fixes the order, on and then off, and also requires that Load
    // does not touch the hourglass.
    EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(picker.Closed);
}

TEST_F(SelectRunTest, QuitEndsTheProgram)
{
    frmSelectRun picker(state, platform, navigator);
    picker.Load();
    EXPECT_THROW(picker.Quit(), testing::ProcessEnded);
}

TEST_F(SelectRunTest, AnUnreadableTestEmptiesThePanel)
{
    // A test listed by its TestSet line whose band the platform data does not know.
    dir.Write("Tests/Test110.txt",
              "@GeneralInformation\r\nTestFile=Test110.txt\r\nScriptFile=Script900.txt\r\nTestSet=" +
                  std::string(kTestSet) + "\r\nBand=GSM 9000\r\nDescription=Unknown band\r\n\r\n@End\r\n");
    platform.acceptAllOk = true;
    frmSelectRun picker(state, platform, navigator);
    picker.Load();
    // 110 sorts before 120, so Load highlights the unreadable test at once and raises the message
    // without any click. ASSERT on the count below stops the test if that did not happen.
    EXPECT_EQ(picker.lstTest.front(), "Test110");
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(picker.Info.lblBand, "");
    EXPECT_EQ(picker.Info.lblDescr, "");
    // Entry 1 is Test120. Its description must appear, so one failed read does not leave the panel
    // empty for the tests after it.
    picker.Click(1);
    EXPECT_EQ(picker.Info.lblDescr, "Two channels");
}

}  // namespace
}  // namespace quillon
