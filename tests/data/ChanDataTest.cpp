/*
 * Loads test definitions and their band data from a temporary copy of a small application folder
 * and compares the result with known values. A caller sets the test number, then asks for a load,
 * which reads the test file and looks up its Test Set and band in the platform file. A large table
 * of damaged files shows that a failed load raises one message, keeps the earlier values and
 * leaves the folder as it was. The remaining tests load the installed data and query the platform
 * file directly.
 */
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "DataFixtures.hpp"
#include "FakePlatform.hpp"
#include "common/Text.hpp"
#include "data/ChanData.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::FixtureAppDir;

using Texts = std::vector<std::string>;

TEST(ChanData, LoadsTheTestAndItsBandFromThePlatformFile)
{
    FixtureAppDir app;
    FakePlatform platform;
    clsChanData cd;
    // The test number is the input to GetChanInfo and has to be set before the call.
    cd.Test = "021";
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    EXPECT_EQ(cd.Script, "003");
    EXPECT_EQ(cd.SeqSetup, "004");
    EXPECT_EQ(cd.TestSet, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(cd.Band, "Test Band");
    // The description keeps 0xB5 as a single byte, so it is not converted to UTF-8 on loading.
    EXPECT_EQ(cd.Descr, "Three channels, ratio 1=1 \xb5 check");
    // The Offset 1 half repeats the channels and is not listed twice.
    EXPECT_EQ(cd.Channels, (Texts{"", "10", "20", "30"}));
    // Slot 0 of the list is an empty placeholder, so the count is one less than the size: four
    // entries, three channels. The range lists below follow the same rule.
    EXPECT_EQ(cd.ChannelCount(), 3);
    EXPECT_EQ(cd.BandCode, "tst");
    EXPECT_EQ(cd.OffsetFreq, "45");
    EXPECT_EQ(cd.ChanSpacing, (Texts{"", "0.5"}));
    EXPECT_EQ(cd.MinChan, (Texts{"", "10"}));
    EXPECT_EQ(cd.MaxChan, (Texts{"", "30"}));
    EXPECT_EQ(cd.MinSGFreq, (Texts{"", "100.5"}));
    EXPECT_EQ(cd.RangeCount(), 1);
    EXPECT_TRUE(platform.messages.empty());
}

TEST(ChanData, TwoRangesFillSlotsOneAndTwoInOrder)
{
    FixtureAppDir app;
    FakePlatform platform;
    clsChanData cd;
    cd.Test = "011";
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    EXPECT_EQ(cd.Channels, (Texts{"", "0", "62", "124", "975", "1000"}));
    // The same slot in these four lists describes one range: slot 2 spans channels 975 to 1023
    // with spacing 0.2 and generator frequencies from 880.2.
    EXPECT_EQ(cd.ChanSpacing, (Texts{"", "0.2", "0.2"}));
    EXPECT_EQ(cd.MinChan, (Texts{"", "0", "975"}));
    EXPECT_EQ(cd.MaxChan, (Texts{"", "124", "1023"}));
    EXPECT_EQ(cd.MinSGFreq, (Texts{"", "890", "880.2"}));
}

TEST(ChanData, ABandNameInTwoSectionsIsTakenFromTheTestsOwnSection)
{
    FixtureAppDir app;
    FakePlatform platform;
    clsChanData cd;
    cd.Test = "031";  // "Test Band" of the WCDMA section, which comes second
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    // Test 021 has a band of the same name but gets "tst" and offset 45. A search by band name
    // alone would stop at the first section and return those values here.
    EXPECT_EQ(cd.BandCode, "other");
    EXPECT_EQ(cd.OffsetFreq, "80");
    EXPECT_EQ(cd.MinSGFreq, (Texts{"", "2000"}));
}

TEST(ChanData, ANewTestReplacesTheRangesOfTheLastOne)
{
    FixtureAppDir app;
    FakePlatform platform;
    clsChanData cd;
    cd.Test = "011";
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    cd.Test = "031";
    EXPECT_EQ(cd.RangeCount(), 2);  // setting Test alone changes nothing else
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    // The range lists are rebuilt and not appended to: two ranges from test 011 give way to the
    // single range of test 031.
    EXPECT_EQ(cd.RangeCount(), 1);
    EXPECT_EQ(cd.Channels, (Texts{"", "50"}));
}

TEST(ChanData, AppStateHoldsTheOneObject)
{
    FixtureAppDir app;
    FakePlatform platform;
    AppState state;
    state.AppDir = app.Path();
    state.ChanData.Test = "021";
    // The folder and the channel data live in the same state object, and the load fills that
    // object's own member in place.
    ASSERT_TRUE(state.ChanData.GetChanInfo(state.AppDir, platform));
    EXPECT_EQ(state.ChanData.BandCode, "tst");
}

// A damaged test or platform file: a message naming the file and the fault, a false result, the
// properties of the previous load kept, and no file changed.
struct BadCase
{
    const char* name;
    const char* test;      // test number to load
    // When this is empty, the test number alone causes the failure, as with a test that has no
    // file.
    const char* file;      // file to damage, relative to AppDir ("" for none)
    // Several entries span two lines to pin down one record. "Offset=0" alone could match more
    // than one record, but with "@Index=1" in front it names the first.
    const char* from;      // text replaced ...
    // The text "<remove>" is a marker that deletes the file instead of writing to it.
    const char* to;        // ... by this ("" with from "" writes `to` as the whole file)
    // The file blamed need not be the one damaged: an unknown band is written into the test file,
    // but the message names the platform file that lacks it.
    const char* fileName;  // expected in the message
    const char* fault;     // expected in the message
};
QUILLON_PRINT_CASE_AS(BadCase, c.name)

const BadCase kBadCases[] = {
    {"missing test file", "077", "", "", "", "Test077.txt", "cannot be read"},
    {"test number not three digits", "21", "", "", "", "Test21.txt", "not three digits"},
    {"no ScriptFile line", "021", "Tests/Test021.txt", "ScriptFile=Script003.txt\r\n", "", "Test021.txt",
     "no \"ScriptFile=\" line"},
    {"header lines out of order", "021", "Tests/Test021.txt", "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\nBand=Test Band",
     "Band=Test Band\r\nTestSet=R470 TA/LA (GSM/GPRS/EGPRS)", "Test021.txt", "Line 5 should begin with \"TestSet=\""},
    {"script number of two digits", "021", "Tests/Test021.txt", "Script003.txt", "Script03.txt", "Test021.txt",
     "Line 3 does not name a script"},
    {"script number not digits", "021", "Tests/Test021.txt", "SeqSetupFile=Script004", "SeqSetupFile=ScriptABC",
     "Test021.txt", "Line 4 does not name a script"},
    {"no @End", "021", "Tests/Test021.txt", "@End\r\n", "", "Test021.txt", "no \"@End\" line"},
    {"gap in record numbers", "021", "Tests/Test021.txt", "@Index=2\r\n", "@Index=3\r\n", "Test021.txt",
     "should be \"@Index=2\""},
    {"record cut short", "021", "Tests/Test021.txt", "Channel=30\r\nCalFactor=2.5\r\n", "", "Test021.txt",
     "should begin with \"Channel=\""},
    {"offset not 0 or 1", "021", "Tests/Test021.txt", "@Index=1\r\nOffset=0", "@Index=1\r\nOffset=2", "Test021.txt",
     "offset 0 or 1"},
    {"channel not a number", "021", "Tests/Test021.txt", "Channel=20\r\nCalFactor=-1.2", "Channel=2O\r\nCalFactor=-1.2",
     "Test021.txt", "channel number from 0 to 32767"},
    {"channel beyond 16 bits", "021", "Tests/Test021.txt", "Channel=20\r\nCalFactor=-1.2",
     "Channel=40000\r\nCalFactor=-1.2", "Test021.txt", "channel number from 0 to 32767"},
    {"calibration factor with a comma", "021", "Tests/Test021.txt", "CalFactor=0.35", "CalFactor=0,35", "Test021.txt",
     "calibration factor as a number"},
    {"no records", "021", "Tests/Test021.txt", "",
     "ScriptFile=Script003.txt\r\nSeqSetupFile=Script004.txt\r\n"
     "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\nBand=Test Band\r\nDescription=x\r\n\r\n@End\r\n\r\n",
     "Test021.txt", "lists no channel"},
    {"Test Set not in the platform file", "021", "Tests/Test021.txt", "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)",
     "TestSet=R470 TA/LA (GSM)", "PlatformData.txt", "does not list the Test Set \"R470 TA/LA (GSM)\" of test 021"},
    {"band not in the platform file", "021", "Tests/Test021.txt", "Band=Test Band", "Band=Unknown Band",
     "PlatformData.txt", "does not list the band \"Unknown Band\""},
    {"band only in another section", "021", "Tests/Test021.txt", "Band=Test Band", "Band=IMT-2000", "PlatformData.txt",
     "does not list the band \"IMT-2000\" for the Test Set \"R470 TA/LA (GSM/GPRS/EGPRS)\""},
    {"missing platform file", "021", "PlatformData.txt", "", "<remove>", "PlatformData.txt", "cannot be read"},
    {"band record cut short", "021", "PlatformData.txt", "MinChan=10\r\nMaxChan=30\r\nMinSGFreq=100.5\r\n", "",
     "PlatformData.txt", "range 1 of 1 needs four lines"},
    {"more ranges than written", "011", "PlatformData.txt", "Ranges=2", "Ranges=3", "PlatformData.txt",
     "range 3 of 3 needs four lines"},
    {"no ranges", "021", "PlatformData.txt", "OffsetFreq=45\r\nRanges=1\r\nChanSpacing=0.5",
     "OffsetFreq=45\r\nRanges=0\r\nChanSpacing=0.5", "PlatformData.txt", "no valid number of channel ranges"},
    {"offset frequency not a number", "021", "PlatformData.txt", "BandCode=tst\r\nOffsetFreq=45",
     "BandCode=tst\r\nOffsetFreq=4,5", "PlatformData.txt", "offset frequency that is not a number"},
    {"range bound not a whole number", "021", "PlatformData.txt", "MinChan=10", "MinChan=10.5", "PlatformData.txt",
     "not a number in range 1"},
    {"generator frequency infinite", "021", "PlatformData.txt", "MinSGFreq=100.5", "MinSGFreq=inf", "PlatformData.txt",
     "not a number in range 1"},
    {"spacing beyond any band", "021", "PlatformData.txt", "ChanSpacing=0.5", "ChanSpacing=1e300", "PlatformData.txt",
     "not a number in range 1"},
    {"calibration factor not finite", "021", "Tests/Test021.txt", "CalFactor=2.5", "CalFactor=nan", "Test021.txt",
     "calibration factor as a number"},
    {"band code with a brace", "021", "PlatformData.txt", "BandCode=tst", "BandCode={b}", "PlatformData.txt",
     "band code with a brace"},
};

class ChanDataBadFile : public ::testing::TestWithParam<BadCase>
{
};

// Starts with a good load of test 031, so that there are earlier values to lose. It then damages
// the folder, asks for the test of the case and checks the message, the result, the kept values
// and the files, in that order.
TEST_P(ChanDataBadFile, IsReportedAndChangesNothing)
{
    const BadCase& c = GetParam();
    FixtureAppDir app;
    FakePlatform platform;
    clsChanData cd;
    cd.Test = "031";
    ASSERT_TRUE(cd.GetChanInfo(app.Path(), platform));
    // Picks the kind of damage: no file named leaves the folder alone, the marker deletes the
    // file, an empty search text replaces the whole content, and anything else is a replacement
    // within the file.
    if (*c.file) {
        if (std::string(c.to) == "<remove>") {
            app.Remove(c.file);
        } else if (!*c.from) {
            app.Write(c.file, c.to);
        } else {
            const std::string before = app.Read(c.file);
            // Without this check, a search text that no longer matches the fixture would leave the
            // file undamaged, and the case would fail later with a misleading result.
            ASSERT_NE(before.find(c.from), std::string::npos) << c.name;
            app.Write(c.file, ReplaceAll(before, c.from, c.to));
        }
    }
    // Taken after the damage, so that the comparison at the end covers just what the failing load
    // might write.
    const auto before = app.Snapshot();

    cd.Test = c.test;
    // The expected message and its answer have to be in place before the call that raises it.
    platform.ExpectMessage(MsgAnswer::Ok, c.fault);
    EXPECT_FALSE(cd.GetChanInfo(app.Path(), platform)) << c.name;
    // Exactly one message also shows that the good load before it raised none. It has to stop the
    // test on failure, as the next lines read the first entry.
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    EXPECT_NE(platform.messages[0].text.find(c.fileName), std::string::npos) << platform.messages[0].text;
    platform.VerifyAllUsed();

    // What the last good load gave stays in place.
    EXPECT_EQ(cd.Channels, (Texts{"", "50"}));
    // These are the values of test 031, although Test has since been set to the number of the
    // failing case.
    EXPECT_EQ(cd.BandCode, "other");
    EXPECT_EQ(cd.Script, "005");
    EXPECT_EQ(app.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChanDataBadFile, ::testing::ValuesIn(kBadCases), testing::CaseName<BadCase>);

TEST(ChanData, EveryFactoryTestLoads)
{
    // The installed tests and platform data must satisfy the reader's checks.
    FakePlatform platform;
    const std::string appDir = QUILLON_INSTALL_DATA_DIR;
    int loaded = 0;
    for (const std::string& name : ListFolder(JoinPath(appDir, "tests"))) {
        // Passing this check also means that the name has at least four characters, so substr
        // below cannot throw for a start beyond its end.
        if (!EndsWith(name, ".txt"))
            continue;
        // A new object for each file, so no values of an earlier test can hide a failed load.
        clsChanData cd;
        // Takes the three digits after "Test": "Test021.txt" gives "021".
        cd.Test = name.substr(4, 3);
        EXPECT_TRUE(cd.GetChanInfo(appDir, platform)) << name;
        ++loaded;
    }
    // An empty or wrongly located folder would otherwise pass without loading anything.
    EXPECT_GT(loaded, 0);
}

TEST(PlatformData, ListsTheTestSetsUpToEnd)
{
    FixtureAppDir app;
    FakePlatform platform;
    const auto sets = PlatformTestSets(app.Path(), platform);
    ASSERT_TRUE(sets);
    // This list starts at slot 0, with no empty placeholder as in the channel lists.
    EXPECT_EQ(*sets, (Texts{"R470 TA/LA (GSM/GPRS/EGPRS)", "R470 TA/LA (WCDMA/FDD)", "All"}));

    // Turns the end marker into one more Test Set line, so the reader reaches the end of the file
    // without finding "@End". It must then give no result at all, not the names gathered so far.
    app.Write("PlatformData.txt", ReplaceAll(app.Read("PlatformData.txt"), "@End", "@TestSet=Late"));
    platform.ExpectMessage(MsgAnswer::Ok, "no \"@End\" line");
    EXPECT_FALSE(PlatformTestSets(app.Path(), platform));
}

TEST(PlatformData, SystemTestScriptIsTheSecondLineOfTheSection)
{
    FixtureAppDir app;
    FakePlatform platform;
    // The fallback "?" turns a missing result into an ordinary mismatch, where reading an empty
    // optional would be an error.
    EXPECT_EQ(SystemTestScript(app.Path(), "R470 TA/LA (WCDMA/FDD)", platform).value_or("?"), "005");
    EXPECT_EQ(SystemTestScript(app.Path(), "R470 TA/LA (GSM/GPRS/EGPRS)", platform).value_or("?"), "001");

    // The name differs from the listed one in case alone, so this shows that Test Sets are matched
    // case-sensitively.
    platform.ExpectMessage(MsgAnswer::Ok, "does not list the Test Set \"r470 ta/la (wcdma/fdd)\"");
    EXPECT_FALSE(SystemTestScript(app.Path(), "r470 ta/la (wcdma/fdd)", platform));

    // "S5" lacks the form of "Script005", so the section is found but its script line is refused.
    // The message then gives the line and not the Test Set.
    app.Write("PlatformData.txt", ReplaceAll(app.Read("PlatformData.txt"), "SysScript=Script005", "SysScript=S5"));
    platform.ExpectMessage(MsgAnswer::Ok, "Line 34 should name the system-test script");
    EXPECT_FALSE(SystemTestScript(app.Path(), "R470 TA/LA (WCDMA/FDD)", platform));
    platform.VerifyAllUsed();
}

}  // namespace
}  // namespace quillon
