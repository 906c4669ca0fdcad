#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.hpp"
#include "common/Files.hpp"

namespace quillon {
namespace {

using testing::TempDir;

TEST(ResolvePath, MatchesNamesWithoutRegardToCase)
{
    TempDir dir;
    dir.Write("Data/12_22_2026/AnlTest/x.txt", "x");
    EXPECT_EQ(ResolvePath(dir / "data/12_22_2026/anltest/X.TXT"), dir / "Data/12_22_2026/AnlTest/x.txt");
    // A missing tail keeps its given spelling under the existing folders.
    EXPECT_EQ(ResolvePath(dir / "DATA/new/file.txt"), dir / "Data/new/file.txt");
    EXPECT_TRUE(FileExists(dir / "DATA/12_22_2026/ANLTEST/x.txt"));
    EXPECT_TRUE(FolderExists(dir / "data"));
    EXPECT_FALSE(FileExists(dir / "data"));
}

TEST(ResolvePath, BackslashesAreSeparators)
{
    TempDir dir;
    dir.Write("Tests/Test001.txt", "t");
    EXPECT_EQ(ResolvePath(dir / "tests\\test001.txt"), dir / "Tests/Test001.txt");
}

TEST(MakeFolders, ReusesAFolderOfAnotherCase)
{
    TempDir dir;
    dir.Write("data/keep.txt", "k");
    ASSERT_TRUE(MakeFolders(dir / "Data/12_22_2026/GenTest"));
    EXPECT_TRUE(FolderExists(dir / "data/12_22_2026/GenTest"));
    EXPECT_EQ(ListFolder(dir.Path(), true), std::vector<std::string>{"data"});
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporary)
{
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old contents\r\n");
    ASSERT_TRUE(WriteLinesAtomic(dir / "tests/test500.txt", {"a", "b", ""}));
    EXPECT_EQ(dir.Read("Tests/Test500.txt"), "a\r\nb\r\n\r\n");
    EXPECT_EQ(ListFolder(dir / "Tests"), std::vector<std::string>{"Test500.txt"});
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileWhole)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old\r\n");
    ::chmod((dir / "Tests").c_str(), 0555);
    const auto r = WriteFileAtomic(dir / "Tests/Test500.txt", "new\r\n");
    ::chmod((dir / "Tests").c_str(), 0755);
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(dir.Read("Tests/Test500.txt"), "old\r\n");
    EXPECT_EQ(ListFolder(dir / "Tests").size(), 1u);
}

TEST(WriteFileAtomic, MissingFolderIsAnError)
{
    TempDir dir;
    const auto r = WriteFileAtomic(dir / "nowhere/x.txt", "x");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("No such file"), std::string::npos);
}

TEST(ReadLines, ReportsAMissingFile)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(ReadLines(dir / "InstrInfo.txt", &error));
    EXPECT_FALSE(error.empty());
    dir.Write("instrinfo.TXT", "@Model=R470\r\nKind=Test Set\r\n");
    const auto lines = ReadLines(dir / "InstrInfo.txt");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2u);
}

}  // namespace
}  // namespace quillon
