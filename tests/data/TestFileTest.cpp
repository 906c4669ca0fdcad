/*
 * Checks the life of a test file: parsing, building its lines, saving it, and choosing the number
 * of a new one. MakeTestFile turns the editor's values into data, TestFileLines turns data into
 * lines, and ReadTestFile brings a written file back as data, so many tests go round that path and
 * compare bytes or fields. Failure tests expect one message and an unchanged folder, shown by a
 * Snapshot before and after. ParseTestFile is also run without any folder, on texts from a table,
 * because it takes lines and returns its fault as a string.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CaseName.hpp"
#include "DataFixtures.hpp"
#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "common/Text.hpp"
#include "data/TestFile.hpp"

namespace quillon {
namespace {

using testing::DataFixture;
using testing::FakePlatform;
using testing::FixtureAppDir;

using Texts = std::vector<std::string>;

class TestFileRoundTrip : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TestFileRoundTrip, ReadThenWriteGivesTheSameBytes)
{
    FixtureAppDir app;
    FakePlatform platform;
    const std::string rel = std::string("Tests/Test") + GetParam() + ".txt";
    const std::string original = app.Read(rel);
    const auto data = ReadTestFile(app.Path(), GetParam(), platform);
    ASSERT_TRUE(data);
    // Checked before the file is written, so a failure here lies in parsing or in TestFileLines
    // and not in the disk access.
    EXPECT_EQ(JoinLinesCrLf(TestFileLines(*data)), original);
    // With the original gone, the last read proves that WriteTestFile produced the bytes.
    app.Remove(rel);
    ASSERT_TRUE(WriteTestFile(app.Path(), *data, platform));
    EXPECT_EQ(app.Read(rel), original);
    EXPECT_TRUE(platform.messages.empty());
}

// 021 carries stored calibration factors, a "=" and a Windows-1252 byte in its description.
INSTANTIATE_TEST_SUITE_P(Fixtures, TestFileRoundTrip, ::testing::Values("011", "021", "031"),
                         [](const auto& p) { return std::string("File") + p.param; });

TEST(TestFile, ReadsEveryField)
{
    FixtureAppDir app;
    FakePlatform platform;
    const auto data = ReadTestFile(app.Path(), "021", platform);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Number, "021");
    EXPECT_EQ(data->Script, "003");
    EXPECT_EQ(data->SeqSetup, "004");
    // The byte 0xB5 comes through unconverted. The space after it also ends the hex escape: a "c"
    // directly behind it would be read as another digit.
    EXPECT_EQ(data->Descr, "Three channels, ratio 1=1 \xb5 check");
    // Three channels on two paths give six records: 0 to 2 have Offset 0, and 3 to 5 repeat the
    // same channels with Offset 1. That is why record 3 holds channel 10 again, with a factor of
    // its own.
    ASSERT_EQ(data->Records.size(), 6u);
    EXPECT_EQ(data->Records[1].Offset, 0);
    EXPECT_EQ(data->Records[1].CalFactor, "-1.2");
    EXPECT_EQ(data->Records[3].Offset, 1);
    EXPECT_EQ(data->Records[3].Channel, "10");
    EXPECT_EQ(data->Records[3].CalFactor, "1.05");
    // Channels lists each channel once, although the file names it for both paths.
    EXPECT_EQ(data->Channels(), (Texts{"10", "20", "30"}));
}

TEST(TestFile, ValuesAreTrimmedAndTheDescriptionSplitsAtTheFirstEqualsOnly)
{
    FixtureAppDir app;
    FakePlatform platform;
    // Only the spaces at the ends go. The "=" in "ratio 1=1" belongs to the value, so the line
    // must not be split there.
    app.Write("Tests/Test021.txt", ReplaceAll(app.Read("Tests/Test021.txt"), "Description=Three channels, ratio 1=1",
                                              "Description=   Three channels, ratio 1=1"));
    app.Write("Tests/Test021.txt", ReplaceAll(app.Read("Tests/Test021.txt"), "Band=Test Band", "Band= Test Band "));
    const auto data = ReadTestFile(app.Path(), "021", platform);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Band, "Test Band");
    EXPECT_EQ(data->Descr, "Three channels, ratio 1=1 \xb5 check");
}

TEST(TestFile, LinesOfABareLfFileAreReadToo)
{
    FixtureAppDir app;
    FakePlatform platform;
    // Turns every line end of the fixture into a bare LF before reading.
    app.Write("Tests/Test021.txt", ReplaceAll(app.Read("Tests/Test021.txt"), "\r\n", "\n"));
    const auto data = ReadTestFile(app.Path(), "021", platform);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Channels(), (Texts{"10", "20", "30"}));
}

TEST(TestFile, SavingANewTestWritesTheExactFileAndSaysItWasCreated)
{
    FixtureAppDir app;
    FakePlatform platform;
    // No text is given here because the whole message is compared further down.
    platform.ExpectMessage(MsgAnswer::Ok);
    // The last argument marks the test as new, which decides the wording of the message. No
    // calibration factors are passed in, since saving sets them all to 0.
    ASSERT_TRUE(SaveTest(app.Path(), platform, "512", "207", "R470 TA/LA (WCDMA/FDD)", "IMT-2000", "Two channel check",
                         {"9612", "9750"}, true));
    EXPECT_EQ(app.Read("Tests/Test512.txt"), DataFixture("expected/Test512.txt"));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    // Compared in full, including the space before the line break after "0 dB.".
    EXPECT_EQ(platform.messages[0].text,
              "The test has been created as Test512.\r\n\r\n"
              "The custom cable calibration factors have all been initialized to 0 dB. \r\n"
              "Run the Cable Cal test to generate custom calibration factors.");
}

TEST(TestFile, SavingAnExistingTestSetsEveryFactorBackToZero)
{
    FixtureAppDir app;
    FakePlatform platform;
    const auto loaded = ReadTestFile(app.Path(), "021", platform);
    ASSERT_TRUE(loaded);
    // Saved under a user number from the loaded factory test, as the editor's Create does.
    platform.ExpectMessage(MsgAnswer::Ok,
                           "The custom cable calibration factors have all been set to 0 dB.\r\n"
                           "Run the Cable Cal test to generate new custom calibration factors.");
    // The last argument is false for a test that exists already, so the message speaks of factors
    // set back and names no new test. The factors read from 021, such as "-1.2" and "1.05", are
    // not handed over and so cannot survive.
    ASSERT_TRUE(SaveTest(app.Path(), platform, "021", loaded->Script, loaded->TestSet, loaded->Band, loaded->Descr,
                         loaded->Channels(), false));
    const auto saved = ReadTestFile(app.Path(), "021", platform);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Records.size(), 6u);
    for (const TestRecord& r : saved->Records)
        EXPECT_EQ(r.CalFactor, "0");
    // The SeqSetupFile of the loaded test is not carried over: both lines name its script.
    EXPECT_EQ(saved->Script, "003");
    // The fixture had "004" here, so this would fail if the old value were kept.
    EXPECT_EQ(saved->SeqSetup, "003");
    EXPECT_EQ(saved->TestSet, loaded->TestSet);
    EXPECT_EQ(saved->Band, loaded->Band);
    platform.VerifyAllUsed();
}

TEST(TestFile, OneChannelGivesOneRecordPerPath)
{
    // One channel becomes two records, Offset 0 and Offset 1. The index runs on across the paths,
    // so the second record is @Index=2 and does not start again at 1.
    const auto lines = TestFileLines(MakeTestFile("600", "101", "S", "B", "d", {"62"}));
    const Texts expected = {"@GeneralInformation",
                            "TestFile=Test600.txt",
                            "ScriptFile=Script101.txt",
                            "SeqSetupFile=Script101.txt",
                            "TestSet=S",
                            "Band=B",
                            "Description=d",
                            "",
                            "@Index=1",
                            "Offset=0",
                            "Channel=62",
                            "CalFactor=0",
                            "",
                            "@Index=2",
                            "Offset=1",
                            "Channel=62",
                            "CalFactor=0",
                            "",
                            "@End",
                            ""};
    EXPECT_EQ(lines, expected);
}

TEST(TestFile, TheDescriptionIsCutTo150CharactersAndKeptOnOneLine)
{
    // 120 "a" and 80 "b" make 200 characters. The cut at 150 keeps all of the "a" and the first 30
    // "b", so it falls inside the "b" part.
    const std::string longText(120, 'a');
    const auto data = MakeTestFile("600", "101", "S", "B", longText + std::string(80, 'b'), {"1"});
    EXPECT_EQ(data.Descr, longText + std::string(30, 'b'));
    // A line break would split the file's line and move every positional line after it.
    const auto lines = TestFileLines(MakeTestFile("600", "101", "S", "B", "two\r\nlines", {"1"}));
    // CR and LF are each replaced by one space, hence two spaces. Index 6 is the description line,
    // and the empty line at 7 shows that nothing after it moved.
    EXPECT_EQ(lines[6], "Description=two  lines");
    EXPECT_EQ(lines[7], "");
}

TEST(TestFile, SaveWithoutChannelsWritesNothing)
{
    FixtureAppDir app;
    FakePlatform platform;
    // The save names the existing test 021, so the snapshot would also show a file that was
    // emptied or cut short.
    const auto before = app.Snapshot();
    platform.ExpectMessage(MsgAnswer::Ok, "You need to enter at least one channel.");
    EXPECT_FALSE(SaveTest(app.Path(), platform, "021", "003", "S", "B", "d", {}, false));
    EXPECT_EQ(app.Snapshot(), before);
    platform.VerifyAllUsed();
}

TEST(TestFile, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    FixtureAppDir app;
    FakePlatform platform;
    const std::string before = app.Read("Tests/Test021.txt");
    {
        // The guard lives in a block of its own, so it is gone before the file is checked. Where
        // the folder cannot be made read-only the test is skipped, as the write would then
        // succeed.
        testing::ReadOnlyFolder readOnly(app.Path() + "/Tests");
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Why();
        // The message must carry the system's own reason after the general sentence.
        platform.ExpectMessage(MsgAnswer::Ok, "could not be written.\r\n" + readOnly.WriteError());
        EXPECT_FALSE(SaveTest(app.Path(), platform, "021", "003", "S", "B", "d", {"1"}, false));
    }
    EXPECT_EQ(app.Read("Tests/Test021.txt"), before);
    ASSERT_EQ(platform.messages.size(), 1u);  // no success message after the failure
    EXPECT_NE(platform.messages[0].text.find("Test021.txt"), std::string::npos);
}

TEST(TestFile, AFailedWriteLeavesNoPartOrTemporaryFileBehind)
{
    FixtureAppDir app;
    FakePlatform platform;
    // A folder where the file should be: the rename over it fails, for root as well.
    std::filesystem::create_directories(app.Path() + "/Tests/Test600.txt/keep");
    // Taken with the blocking folder already in place. The later comparison then finds a leftover
    // temporary file as well as any change to that folder.
    const auto before = app.Snapshot();
    platform.ExpectMessage(MsgAnswer::Ok, "Test600.txt could not be written");
    EXPECT_FALSE(SaveTest(app.Path(), platform, "600", "003", "S", "B", "d", {"1"}, true));
    // The save was for a new test, so a second message would be the "created" text shown in spite
    // of the failure.
    EXPECT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(app.Snapshot(), before);
    platform.VerifyAllUsed();
}

TEST(TestFile, SavingCreatesAMissingTestsFolder)
{
    FixtureAppDir app;
    FakePlatform platform;
    std::filesystem::remove_all(app.Path() + "/Tests");
    // Writes through WriteTestFile directly, which shows that the folder is created there and not
    // only on the way through SaveTest.
    ASSERT_TRUE(WriteTestFile(app.Path(), MakeTestFile("500", "101", "S", "B", "d", {"1"}), platform));
    EXPECT_TRUE(app.Exists("Tests/Test500.txt"));
}

// A run numbers a test's channels with 16-bit indices: a test of more channels than that is refused
// with a message naming the file and the limit; one of exactly the limit is read.
TEST(TestFile, MoreChannelsThanARunCanNumberAreRefusedNamingTheFileAndTheLimit)
{
    FixtureAppDir app;
    FakePlatform platform;
    // The first count is 32768, one above the limit. As signed 16-bit values 32768 and 50000 would
    // turn into -32768 and -15536, so the check has to be made on the full count.
    for (const size_t count : {kMaxTestChannels + 1, size_t{50000}}) {
        SCOPED_TRACE(count);
        // Writing so many channels succeeds: the limit is enforced when the file is read.
        ASSERT_TRUE(WriteTestFile(
            app.Path(), MakeTestFile("600", "101", "S", "B", "d", std::vector<std::string>(count, "62")), platform));
        // The count in the message is that of the channels, not of the records, of which there are
        // twice as many. The same channel "62" is used throughout, so repeated channels count too.
        platform.ExpectMessage(MsgAnswer::Ok, app.Path() + "/Tests/Test600.txt cannot be used.\r\nIt lists " +
                                                  std::to_string(count) + " channels; a test can have at most 32767.");
        EXPECT_FALSE(ReadTestFile(app.Path(), "600", platform));
        platform.VerifyAllUsed();
    }
    ASSERT_TRUE(WriteTestFile(
        app.Path(), MakeTestFile("600", "101", "S", "B", "d", std::vector<std::string>(kMaxTestChannels, "62")),
        platform));
    const auto data = ReadTestFile(app.Path(), "600", platform);
    ASSERT_TRUE(data);
    // The file holds 65534 records, 32767 for each path, and is still accepted.
    EXPECT_EQ(data->Channels().size(), kMaxTestChannels);
}

// The damaged-file table of ChanDataTest covers ReadTestFile through GetChanInfo; the parser's
// own verdicts on whole texts are checked here.
struct ParseCase
{
    const char* name;
    const char* text;
    const char* fault;  // nullptr: parses
};
QUILLON_PRINT_CASE_AS(ParseCase, c.name)

const ParseCase kParseCases[] = {
    {"empty file", "", "no \"ScriptFile=\" line"},
    {"header only", "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\n",
     "Line 3 should begin with \"TestSet=\""},
    {"script number with four digits",
     "ScriptFile=Script0012.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n", "Line 1"},
    {"empty Test Set",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=\r\nBand=B\r\nDescription=\r\n",
     "Line 3 has no value"},
    {"Offset 0 after Offset 1",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n\r\n"
     "@Index=1\r\nOffset=1\r\nChannel=1\r\nCalFactor=0\r\n\r\n@Index=2\r\nOffset=0\r\nChannel=1\r\nCalFactor=0\r\n\r\n"
     "@End\r\n",
     "an Offset 0 record follows"},
    {"only Offset 0 records",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n\r\n"
     "@Index=1\r\nOffset=0\r\nChannel=1\r\nCalFactor=0\r\n\r\n@End\r\n",
     "do not repeat the channels"},
    {"paths list other channels",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n\r\n"
     "@Index=1\r\nOffset=0\r\nChannel=1\r\nCalFactor=0\r\n\r\n@Index=2\r\nOffset=1\r\nChannel=2\r\nCalFactor=0\r\n\r\n"
     "@End\r\n",
     "do not repeat the channels"},
    {"channel with a leading zero",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n\r\n"
     "@Index=1\r\nOffset=0\r\nChannel=07\r\nCalFactor=0\r\n\r\n@End\r\n",
     "channel number from 0 to 32767"},
    {"minimal well-formed file without the opening lines",
     "ScriptFile=Script001.txt\r\nSeqSetupFile=Script002.txt\r\nTestSet=S\r\nBand=B\r\nDescription=\r\n\r\n"
     "@Index=1\r\nOffset=0\r\nChannel=0\r\nCalFactor=-0.5\r\n\r\n@Index=2\r\nOffset=1\r\nChannel=0\r\nCalFactor=1e-"
     "1\r\n"
     "\r\n@End\r\n",
     nullptr},
};

class TestFileParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(TestFileParse, GivesItsVerdict)
{
    const ParseCase& c = GetParam();
    std::string error;
    // The parser shows no message: it returns an empty result and puts the reason in error.
    const auto data = ParseTestFile(SplitLines(c.text), error);
    if (c.fault == nullptr) {
        EXPECT_TRUE(data) << error;
    } else {
        EXPECT_FALSE(data);
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TestFileParse, ::testing::ValuesIn(kParseCases), testing::CaseName<ParseCase>);

TEST(TestNumbering, TakesTheLowestFreeUserNumber)
{
    FixtureAppDir app;
    FakePlatform platform;
    // User numbers start at 500, so the factory tests in the folder play no part.
    EXPECT_EQ(NewTestNumber(app.Path(), platform).value_or("?"), "500");
    for (const char* n : {"500", "501", "502", "504"})
        app.Write(std::string("Tests/Test") + n + ".txt", "x");
    // 500 to 502 and 504 are taken, so the gap at 503 is used and not 505, the number after the
    // highest.
    EXPECT_EQ(NewTestNumber(app.Path(), platform).value_or("?"), "503");
    app.Remove("Tests/Test500.txt");
    // A number becomes free as soon as its file is gone, even below others that are in use.
    EXPECT_EQ(NewTestNumber(app.Path(), platform).value_or("?"), "500");
    // Names are matched without regard to case.
    app.Write("Tests/TEST500.TXT", "x");
    EXPECT_EQ(NewTestNumber(app.Path(), platform).value_or("?"), "503");
    EXPECT_TRUE(platform.messages.empty());
}

TEST(TestNumbering, SaysSoWhenEveryNumberIsTaken)
{
    FixtureAppDir app;
    FakePlatform platform;
    // Fills all 500 user numbers, both ends included. The content does not matter, because only
    // the names are looked at.
    for (int n = 500; n <= 999; ++n)
        app.Write("Tests/Test" + std::to_string(n) + ".txt", "x");
    const auto before = app.Snapshot();
    platform.ExpectMessage(MsgAnswer::Ok, "from 500 to 999 is in use");
    EXPECT_FALSE(NewTestNumber(app.Path(), platform));
    EXPECT_EQ(app.Snapshot(), before);
    platform.VerifyAllUsed();

    // The upper end 999 can be given out too.
    app.Remove("Tests/Test999.txt");
    EXPECT_EQ(NewTestNumber(app.Path(), platform).value_or("?"), "999");
}

}  // namespace
}  // namespace quillon
