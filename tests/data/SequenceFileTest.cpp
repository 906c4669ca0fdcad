/*
 * Checks that sequence files are read, written, created and edited correctly, comparing whole
 * files byte for byte. Tests that write work in a FixtureAppDir of their own, while FakePlatform
 * stands in for the user and records the messages shown. A wanted message is announced with
 * ExpectMessage before the call that shows it, and VerifyAllUsed then checks that it came. Tests
 * of a refusal take a Snapshot before the call and compare it with one taken after, to show that
 * nothing on disk changed. Damaged files come from a table, each made by one replacement in
 * Sequence000.
 */
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "DataFixtures.hpp"
#include "FakePlatform.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"

namespace quillon {
namespace {

using testing::DataFixture;
using testing::FakePlatform;
using testing::FixtureAppDir;

using Texts = std::vector<std::string>;

class SequenceRoundTrip : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SequenceRoundTrip, ReadThenWriteGivesTheSameBytes)
{
    FixtureAppDir app;
    FakePlatform platform;
    const std::string name = std::string("Sequence") + GetParam();
    const std::string original = app.Read("Sequences/" + name + ".txt");
    const auto data = ReadSequenceFile(app.Path(), GetParam(), platform);
    ASSERT_TRUE(data);
    // Comparing the lines before anything is written separates a fault in parsing or line building
    // from one in WriteSequence.
    EXPECT_EQ(JoinLinesCrLf(SequenceFileLines(*data)), original);
    // The fixture is deleted first, so the last read can only see bytes that WriteSequence put
    // there.
    app.Remove("Sequences/" + name + ".txt");
    ASSERT_TRUE(WriteSequence(app.Path(), name, *data, platform));
    EXPECT_EQ(app.Read("Sequences/" + name + ".txt"), original);
}

// 002 has an empty description.
INSTANTIATE_TEST_SUITE_P(Fixtures, SequenceRoundTrip, ::testing::Values("000", "002"),
                         [](const auto& p) { return std::string("File") + p.param; });

TEST(SequenceFile, ReadsEveryField)
{
    FixtureAppDir app;
    FakePlatform platform;
    auto data = ReadSequenceFile(app.Path(), "002", platform);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Number, "002");
    EXPECT_EQ(data->TestSet, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(data->Descr, "");
    EXPECT_EQ(data->Tests, (Texts{"011", "021", "512"}));
    // Works because the description of 002 is empty: any old text would follow the new one on the
    // same line. The two spaces on each side must be trimmed away.
    app.Write("Sequences/Sequence002.txt",
              ReplaceAll(app.Read("Sequences/Sequence002.txt"), "Description=", "Description=  Night run  "));
    data = ReadSequenceFile(app.Path(), "002", platform);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Descr, "Night run");
}

TEST(SequenceFile, CreateWritesTheLowestFreeNumberInTestOrder)
{
    FixtureAppDir app;  // holds Sequence000 and Sequence002
    FakePlatform platform;
    // The editor lists tests in ascending order; the marks were set on 015, 003 and 009.
    const Texts entries = {"Test001", "Test003  X", "Test009  X", "Test012", "Test015  X"};
    // The empty last argument asks for a new file. 000 and 002 are taken, so the number is 001.
    const auto name = SaveSequence(app.Path(), platform, entries, "Nightly check", "R470 TA/LA (GSM/GPRS/EGPRS)", "");
    // value_or turns a refused save into "?", so the check fails with a readable text instead of
    // reading an empty optional.
    EXPECT_EQ(name.value_or("?"), "Sequence001");
    EXPECT_EQ(app.Read("Sequences/Sequence001.txt"), DataFixture("expected/Sequence001.txt"));
    EXPECT_TRUE(platform.messages.empty());
}

TEST(SequenceFile, TheFirstSequenceIsNumberZeroAndAMissingFolderIsCreated)
{
    FixtureAppDir app;
    FakePlatform platform;
    std::filesystem::remove_all(app.Path() + "/Sequences");
    // An empty description is accepted and still gets its "Description=" line, which the reader
    // requires.
    const auto name = SaveSequence(app.Path(), platform, {"Test011  X", "Test021  X"}, "", "S", "");
    EXPECT_EQ(name.value_or("?"), "Sequence000");
    EXPECT_EQ(app.Read("Sequences/Sequence000.txt"),
              "@General Information\r\nSequenceFile=Sequence000.txt\r\nTestSet=S\r\nDescription=\r\n"
              "TestFile=011\r\nTestFile=021\r\n\r\n@End\r\n");
}

TEST(SequenceFile, EditRewritesTheSameFileWithOnlyTheDescriptionChanged)
{
    FixtureAppDir app;
    FakePlatform platform;
    const std::string before = app.Read("Sequences/Sequence000.txt");
    const Texts entries = {"Test011  X", "Test012", "Test021  X"};
    // A non-empty last argument names the sequence to overwrite. Saving the values the file
    // already holds must give back the same bytes.
    ASSERT_EQ(SaveSequence(app.Path(), platform, entries, "All GSM tests", "R470 TA/LA (GSM/GPRS/EGPRS)", "Sequence000")
                  .value_or("?"),
              "Sequence000");
    EXPECT_EQ(app.Read("Sequences/Sequence000.txt"), before);
    SaveSequence(app.Path(), platform, entries, "Renamed", "R470 TA/LA (GSM/GPRS/EGPRS)", "Sequence000");
    EXPECT_EQ(app.Read("Sequences/Sequence000.txt"), ReplaceAll(before, "All GSM tests", "Renamed"));
    // 001 is the lowest free number, so an edit that wrongly took the path for new files would
    // leave its file here.
    EXPECT_FALSE(app.Exists("Sequences/Sequence001.txt"));
}

TEST(SequenceFile, FewerThanTwoTestsWritesNothing)
{
    FixtureAppDir app;
    FakePlatform platform;
    const auto before = app.Snapshot();
    // The second list has two entries but one mark, so it is the marks that are counted. Both
    // lists are tried as a new sequence and as an edit of Sequence000.
    for (const Texts& entries : {Texts{}, Texts{"Test011  X", "Test012"}}) {
        platform.ExpectMessage(MsgAnswer::Ok, "There must be at least two tests selected to make a sequence.");
        EXPECT_FALSE(SaveSequence(app.Path(), platform, entries, "d", "S", ""));
        platform.ExpectMessage(MsgAnswer::Ok, "There must be at least two tests selected to make a sequence.");
        EXPECT_FALSE(SaveSequence(app.Path(), platform, entries, "d", "S", "Sequence000"));
    }
    EXPECT_EQ(app.Snapshot(), before);
    platform.VerifyAllUsed();
}

TEST(SequenceNumbering, SaysSoWhenAll300AreTakenAndWritesNothing)
{
    FixtureAppDir app;
    FakePlatform platform;
    // This overwrites the fixtures 000 and 002 as well. "x" is no valid sequence, which shows that
    // the file name alone makes a number taken.
    for (int n = 0; n < 300; ++n)
        app.Write("Sequences/Sequence" + Num3(n) + ".txt", "x");
    const auto before = app.Snapshot();
    platform.ExpectMessage(MsgAnswer::Ok, "from 000 to 299 is in use");
    EXPECT_FALSE(SaveSequence(app.Path(), platform, {"Test011  X", "Test021  X"}, "d", "S", ""));
    EXPECT_EQ(app.Snapshot(), before);
    // Freeing the top number shows that the search includes 299 itself.
    app.Remove("Sequences/Sequence299.txt");
    EXPECT_EQ(NewSequenceNumber(app.Path(), platform).value_or("?"), "299");
    platform.VerifyAllUsed();
}

TEST(SequenceFile, SelectedTestsAreCharactersFiveToSevenOfMarkedEntries)
{
    // In "Test003  X" characters five to seven are "003". Test004 has no mark, and a bare "X" is
    // too short to hold a number, so neither gives a result.
    EXPECT_EQ(SelectedTests({"Test003  X", "Test004", "Test512  X", "X"}), (Texts{"003", "512"}));
}

struct BadSequence
{
    const char* name;
    const char* number;
    // Text to replace in Sequence000 before reading. When empty, the files stay as they are and
    // the number alone causes the fault.
    const char* from;
    const char* to;
    // A part of the expected message, not its whole text.
    const char* fault;
};
QUILLON_PRINT_CASE_AS(BadSequence, c.name)

const BadSequence kBadSequences[] = {
    {"number beyond 299", "300", "", "", "not one from 000 to 299"},
    {"number not three digits", "7", "", "", "not one from 000 to 299"},
    {"missing file", "123", "", "", "cannot be read"},
    {"no TestSet line", "000", "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\n", "", "no \"TestSet=\" line"},
    {"no Description line", "000", "Description=All GSM tests\r\n", "", "no \"Description=\" line"},
    {"no tests", "000", "TestFile=011\r\nTestFile=021\r\n", "", "lists no test"},
    {"gap before the tests", "000", "Description=All GSM tests\r\n", "Description=All GSM tests\r\nComment=x\r\n",
     "Line 5 should be \"TestFile=\""},
    {"test number with the prefix", "000", "TestFile=021", "TestFile=Test021", "Line 6 should be \"TestFile=\""},
    {"no empty line after the tests", "000", "TestFile=021\r\n\r\n@End\r\n", "TestFile=021\r\n",
     "not ended by an empty line"},
    {"no @End", "000", "@End\r\n", "", "no \"@End\" line"},
};

class SequenceBadFile : public ::testing::TestWithParam<BadSequence>
{
};

TEST_P(SequenceBadFile, IsReportedAndChangesNothing)
{
    const BadSequence& c = GetParam();
    FixtureAppDir app;
    if (*c.from) {
        const std::string text = app.Read("Sequences/Sequence000.txt");
        // Without this check a fixture that no longer holds the text would be left undamaged, and
        // the case would fail for a misleading reason.
        ASSERT_NE(text.find(c.from), std::string::npos);
        app.Write("Sequences/Sequence000.txt", ReplaceAll(text, c.from, c.to));
    }
    // Taken after the damage is done, so the comparison at the end covers only what
    // ReadSequenceFile does.
    const auto before = app.Snapshot();
    FakePlatform platform;
    platform.ExpectMessage(MsgAnswer::Ok, c.fault);
    EXPECT_FALSE(ReadSequenceFile(app.Path(), c.number, platform));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    // The message names the file even when the number is malformed: "7" gives "Sequence7.txt".
    EXPECT_NE(platform.messages[0].text.find("Sequence" + std::string(c.number) + ".txt"), std::string::npos);
    EXPECT_EQ(app.Snapshot(), before);
    platform.VerifyAllUsed();
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceBadFile, ::testing::ValuesIn(kBadSequences), testing::CaseName<BadSequence>);

TEST(SequenceFile, EveryFactorySequenceReads)
{
    FakePlatform platform;
    int read = 0;
    // Reads the installed data folder itself, not a fixture copy, so nothing here may write.
    for (const std::string& name : ListFolder(JoinPath(QUILLON_INSTALL_DATA_DIR, "sequences"))) {
        if (!EndsWith(name, ".txt"))
            continue;
        // "Sequence" has eight characters, so "Sequence012.txt" gives "012". A ".txt" name shorter
        // than eight characters would make substr throw.
        EXPECT_TRUE(ReadSequenceFile(QUILLON_INSTALL_DATA_DIR, name.substr(8, 3), platform)) << name;
        ++read;
    }
    // An empty folder would otherwise let the test pass without reading anything.
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace quillon
