/*
 * Checks the file layer against real temporary folders: bounded reads, path lookup without regard
 * to case, atomic replacement, batches of replacements, appended records and the removal of
 * leftover temporaries. Results are read back from disk, and folder listings show that no stray
 * file was left behind. Where a failure or an order of steps matters, a probe guard hooks the
 * layer's writes and flushes, either to cut a write short or to record what was flushed. Two tests
 * use a read-only folder or a small mounted file system instead, and skip themselves where that
 * cannot be set up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "DiskFaults.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"

namespace quillon {
namespace {

using testing::ProbeGuard;
using testing::ReadOnlyFolder;
using testing::SmallFileSystem;
using testing::TempDir;

// A whole-file read takes a file up to its kind's bound and refuses a larger one unread, also when
// its size cannot be known beforehand (a file of /proc says 0).
TEST(ReadWholeFile, TakesAFileUpToItsBoundAndRefusesALargerOne)
{
    TempDir dir;
    dir.Write("at.txt", std::string(1000, 'a'));
    dir.Write("above.txt", std::string(1001, 'a'));
    struct Case
    {
        std::string path;
        size_t limit;
        bool read;
    };
    // The bound is inclusive: 1000 bytes pass at limit 1000, 1001 bytes fail at 1000 and pass at
    // 1001. The /proc file reports size 0, so a check of the size before reading would let it
    // through at limit 16; the bound must also hold while the data comes in.
    const Case cases[] = {
        {dir / "at.txt", 1000, true},   {dir / "above.txt", 1000, false}, {dir / "above.txt", 1001, true},
        {"/proc/self/maps", 16, false}, {"/proc/self/maps", kMiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        std::string error;
        const auto data = ReadWholeFile(c.path, &error, c.limit);
        EXPECT_EQ(data.has_value(), c.read) << error;
        // The length of /proc/self/maps varies from run to run, so a successful read is held only
        // to its limit, not to an exact size.
        if (!c.read)
            EXPECT_EQ(error,
                      "it is larger than " + std::to_string(c.limit) + " bytes, more than any file of its kind holds");
        else
            EXPECT_LE(data->size(), c.limit);
    }
    std::string error;
    // A folder can be opened for reading on Linux but not read, so the error comes from the read
    // itself and must still reach the caller.
    EXPECT_FALSE(ReadWholeFile(dir.Path(), &error));
    EXPECT_EQ(error, std::strerror(EISDIR));
}

TEST(ResolvePath, MatchesNamesWithoutRegardToCase)
{
    TempDir dir;
    dir.Write("Data/12_22_2026/AnlTest/x.txt", "x");
    // Folder names are matched as well as the file name: data, anltest and X.TXT each differ in
    // case from what is on disk.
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
    // On a POSIX file system a backslash is an ordinary character of a name, so unless it is
    // converted this would look for one file called "tests\test001.txt".
    EXPECT_EQ(ResolvePath(dir / "tests\\test001.txt"), dir / "Tests/Test001.txt");
}

TEST(MakeFolders, ReusesAFolderOfAnotherCase)
{
    TempDir dir;
    dir.Write("data/keep.txt", "k");
    ASSERT_TRUE(MakeFolders(dir / "Data/12_22_2026/GenTest"));
    EXPECT_TRUE(FolderExists(dir / "data/12_22_2026/GenTest"));
    // On a case-sensitive disk a plain mkdir would put "Data" beside "data" and split the results
    // over two trees; the single entry shows the existing folder was reused.
    EXPECT_EQ(ListFolder(dir.Path(), true), std::vector<std::string>{"data"});
}

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporary)
{
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old contents\r\n");
    // Each element gets its own CR LF, so the empty last one adds a blank line. The path differs
    // in case from the file on disk, and a second file would show in the listing below.
    ASSERT_TRUE(WriteLinesAtomic(dir / "tests/test500.txt", {"a", "b", ""}));
    EXPECT_EQ(dir.Read("Tests/Test500.txt"), "a\r\nb\r\n\r\n");
    EXPECT_EQ(ListFolder(dir / "Tests"), std::vector<std::string>{"Test500.txt"});
}

TEST(WriteFileAtomic, FailureLeavesTheOldFileWhole)
{
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old\r\n");
    // Declared outside the block so that the read-only guard has ended before the result and the
    // folder are examined.
    FileResult r;
    {
        ReadOnlyFolder readOnly(dir / "Tests");
        if (!readOnly.Ok())
            GTEST_SKIP() << readOnly.Why();
        r = WriteFileAtomic(dir / "Tests/Test500.txt", "new\r\n");
        EXPECT_EQ(r.error, readOnly.WriteError());
    }
    EXPECT_FALSE(r);
    EXPECT_EQ(dir.Read("Tests/Test500.txt"), "old\r\n");
    EXPECT_EQ(ListFolder(dir / "Tests").size(), 1u);
}

TEST(WriteFileAtomic, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old\r\n");
    // The first hook answers each write with a fault, here 2 bytes taken and then ENOSPC; the
    // empty second one leaves flushes unobserved. The fault strikes the temporary, which is why
    // the old file can survive it.
    ProbeGuard probe({[](const std::string&, size_t) { return FileLayerProbe::WriteFault{2, ENOSPC}; }, {}});
    const auto r = WriteFileAtomic(dir / "Tests/Test500.txt", "new contents\r\n");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, std::strerror(ENOSPC));
    EXPECT_EQ(dir.Read("Tests/Test500.txt"), "old\r\n");
    EXPECT_EQ(ListFolder(dir / "Tests"), std::vector<std::string>{"Test500.txt"});
}

// Every flush of the file layer, in order, with the paths relative to `base`.
struct FlushLog
{
    // The hook captures this, so a log must stay where it was constructed. The guard is declared
    // last: flushes and base_ exist before the hook can run and outlive it on destruction.
    explicit FlushLog(std::string base)
        : base_(std::move(base)),
          guard_({{}, [this](FileLayerProbe::Flush what, const std::string& path) {
                      // Indexed by the enumerator's value, so the order here must follow that of
                      // FileLayerProbe::Flush.
                      const char* kinds[] = {"file", "folder", "file system"};
                      // rfind with position 0 tests for a prefix. With base "/tmp/d",
                      // "/tmp/d/Tests" becomes "/Tests", and the base itself becomes empty and is
                      // logged as "/".
                      std::string rel = path.rfind(base_, 0) == 0 ? path.substr(base_.size()) : path;
                      // The end of a temporary's name differs from run to run, so it is replaced
                      // by a fixed mark that the tests can compare.
                      if (what == FileLayerProbe::Flush::File && rel.find("/.quillon-") != std::string::npos)
                          rel = rel.substr(0, rel.find("/.quillon-")) + "/<temporary>";
                      flushes.push_back(std::string(kinds[static_cast<int>(what)]) + " " + (rel.empty() ? "/" : rel));
                  }})
    {
    }
    std::vector<std::string> flushes;

private:
    std::string base_;
    ProbeGuard guard_;
};

TEST(WriteFileAtomic, FlushesTheFileThenItsFolderAfterTheRename)
{
    TempDir dir;
    dir.Write("Tests/Test500.txt", "old\r\n");
    FlushLog log(dir.Path());
    ASSERT_TRUE(WriteFileAtomic(dir / "Tests/Test500.txt", "new\r\n"));
    // The data is flushed while it still bears the temporary name, so after a crash the real name
    // cannot lead to unwritten contents. The folder flush then makes the rename itself last.
    EXPECT_EQ(log.flushes, (std::vector<std::string>{"file /Tests/<temporary>", "folder /Tests"}));
}

TEST(WriteFileAtomic, TheLongestNameTheFileSystemAllowsCanBeWritten)
{
    TempDir dir;
    // 251 letters and the 4 of ".txt" make 255, the usual limit for one name on Linux. A temporary
    // named after its target with anything added would be too long.
    const std::string name = std::string(255 - 4, 'n') + ".txt";
    std::vector<std::string> temporaries;
    // Used only to observe: the default WriteFault lets the write go through while the hook notes
    // the name of the file written.
    ProbeGuard probe({[&](const std::string& path, size_t) {
                          temporaries.push_back(path.substr(path.rfind('/') + 1));
                          return FileLayerProbe::WriteFault{};
                      },
                      {}});
    ASSERT_TRUE(WriteFileAtomic(dir / name, "x")) << "a name of 255 characters";
    EXPECT_EQ(dir.Read(name), "x");
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_TRUE(IsTemporaryFileName(temporaries[0])) << temporaries[0];
    EXPECT_EQ(temporaries[0].size(), kTemporaryPrefix.size() + 6);
}

TEST(MakeFolders, FlushesTheFolderHoldingEachNewOne)
{
    TempDir dir;
    dir.Write("Data/keep.txt", "k");
    FlushLog log(dir.Path());
    ASSERT_TRUE(MakeFolders(dir / "Data/12_22_2026/AnlTest"));
    // A new folder is an entry in its parent, so the parent is what gets flushed. Data already
    // existed, so the folder above it is not.
    EXPECT_EQ(log.flushes, (std::vector<std::string>{"folder /Data", "folder /Data/12_22_2026"}));
    log.flushes.clear();
    ASSERT_TRUE(MakeFolders(dir / "Data/12_22_2026/AnlTest"));
    EXPECT_TRUE(log.flushes.empty()) << "nothing new, nothing to flush";
}

TEST(TemporaryFiles, OnlyTheWritersOwnNamesAreTheirs)
{
    // Two forms count: ".quillon-" with exactly six letters or digits, and a dot, a target name,
    // ".tmp" and six more. ".tmpAb12Cd" fails because no target name stands before ".tmp".
    const std::pair<std::string, bool> cases[] = {
        {".quillon-a1B2c3", true},        {".Test500.txt.tmpAb12Cd", true},  // the form of earlier versions
        {".datalog.txt.tmp000000", true}, {".quillon-a1B2c", false},         // too short
        {".quillon-a1B2c3d", false},      {".quillon-a1B2c!", false},
        {"quillon-a1B2c3", false},        {"Test500.txt.tmpAb12Cd", false},  // no leading dot
        {".Test500.txt.tmpAb12C", false}, {".tmpAb12Cd", false},
        {"Test500.txt", false},           {".hidden", false},
    };
    for (const auto& [name, theirs] : cases)
        EXPECT_EQ(IsTemporaryFileName(name), theirs) << name;
}

TEST(TemporaryFiles, LeftoversAreRemovedAndEverythingElseKept)
{
    TempDir dir;
    // The leftovers lie at different depths, so the removal has to descend through the whole tree.
    const std::vector<std::string> leftovers = {"Tests/.quillon-Ab12Cd", "Tests/.Test500.txt.tmpXy98Zw",
                                                "Sequences/.quillon-000000",
                                                "Data/12_22_2026/AnlTest/.GB44050123-001A.txt.tmpq1w2e3"};
    // Near misses are included: one name lacks the leading dot, another has four characters after
    // the prefix instead of six.
    const std::vector<std::string> kept = {"Tests/Test500.txt",   "Tests/Test500.txt.tmpXy98Zw",
                                           "Tests/.quillon-Ab12", "Sequences/Seq001.txt",
                                           "Data/datalog.txt",    ".hidden"};
    for (const auto& f : leftovers)
        dir.Write(f, "partial");
    for (const auto& f : kept)
        dir.Write(f, "keep");
    // A folder of a temporary-looking name and a link to a file outside are no files of the writers.
    std::filesystem::create_directories(dir / "Tests/.quillon-Folder");
    // "Folder" and "Linked" are six letters long, so both names fit the pattern and only the kind
    // of entry spares them.
    TempDir outside;
    outside.Write(".quillon-Linked", "outside");
    std::filesystem::create_symlink(outside / ".quillon-Linked", dir / "Tests/.quillon-Linked");

    // The count is 4, so the folder and the link are not counted either.
    EXPECT_EQ(RemoveTemporaryFiles(dir.Path()), leftovers.size());
    for (const auto& f : leftovers)
        EXPECT_FALSE(std::filesystem::exists(dir / f)) << f;
    for (const auto& f : kept)
        EXPECT_EQ(dir.Read(f), "keep") << f;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Tests/.quillon-Folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Tests/.quillon-Linked"));
    EXPECT_EQ(outside.Read(".quillon-Linked"), "outside");
}

TEST(FileBatch, NothingIsReplacedBeforeCommitAndAnUncommittedBatchLeavesNothing)
{
    TempDir dir;
    dir.Write("Tests/Test001.txt", "old");
    {
        // The batch is destroyed at the end of this block without a commit, and its destructor has
        // to remove both temporaries. Add returns the temporary's path, or an empty string with
        // the reason in error.
        FileBatch batch;
        std::string error;
        const std::string tmp = batch.Add(dir / "Tests/Test001.txt", "new", error);
        ASSERT_FALSE(tmp.empty()) << error;
        ASSERT_FALSE(batch.Add(dir / "Tests/Test002.txt", "two", error).empty()) << error;
        EXPECT_EQ(dir.Read("Tests/Test001.txt"), "old");
        EXPECT_FALSE(FileExists(dir / "Tests/Test002.txt"));
        EXPECT_EQ(*ReadWholeFile(tmp), "new");
    }
    EXPECT_EQ(ListFolder(dir / "Tests"), std::vector<std::string>{"Test001.txt"});
    EXPECT_EQ(dir.Read("Tests/Test001.txt"), "old");
}

TEST(FileBatch, FlushesAFixedNumberOfTimesHoweverManyFiles)
{
    for (const int files : {1, 3, 60}) {
        TempDir dir;
        ASSERT_TRUE(MakeFolders(dir / "Tests"));
        // Both folders are made before the log starts, so their own flushes do not appear in it.
        ASSERT_TRUE(MakeFolders(dir / "Scripts"));
        dir.Write("Tests/Test000.txt", "old");
        FlushLog log(dir.Path());
        FileBatch batch;
        std::string error;
        for (int i = 0; i < files; ++i) {
            ASSERT_FALSE(batch.Add(dir / ("Tests/Test" + std::to_string(i) + ".txt"), "t", error).empty()) << error;
            ASSERT_FALSE(batch.Add(dir / ("Scripts/Script" + std::to_string(i) + ".txt"), "s", error).empty()) << error;
        }
        ASSERT_TRUE(batch.Commit());
        // One flush of the file system covers the data of all the files, then one flush per folder
        // covers the renames: three in total for 2 files or for 120. The folders come in name
        // order although Tests was added first.
        EXPECT_EQ(log.flushes, (std::vector<std::string>{"file system /Scripts", "folder /Scripts", "folder /Tests"}))
            << files << " files in each folder";
        // The loop writes Test0.txt, not Test000.txt, so the old file is not replaced and counts
        // as one more: 61 entries for 60 files.
        EXPECT_EQ(ListFolder(dir / "Tests").size(), static_cast<size_t>(files) + 1);
        EXPECT_EQ(dir.Read("Tests/Test0.txt"), "t");
        EXPECT_EQ(ListFolder(dir / "Scripts").size(), static_cast<size_t>(files));
    }
}

TEST(FileBatch, KeepsTheModeOfTheFileItReplaces)
{
    TempDir dir;
    dir.Write("run.sh", "old");
    // Replacing by rename puts a new file in place, which would bring its own mode unless the old
    // one is carried over. Setting the mode with chmod keeps the umask out of it.
    ASSERT_EQ(::chmod((dir / "run.sh").c_str(), 0750), 0);
    FileBatch batch;
    std::string error;
    ASSERT_FALSE(batch.Add(dir / "run.sh", "new", error).empty());
    ASSERT_TRUE(batch.Commit());
    struct stat st
    {
    };
    ASSERT_EQ(::stat((dir / "run.sh").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(dir.Read("run.sh"), "new");
}

// ---------------------------------------------------------------- appending whole records

TEST(AppendLineToFile, StartsOnALineOfItsOwn)
{
    struct Case
    {
        const char* what;
        std::string before;
        std::string after;
    };
    // Only CR LF counts as a finished line. A lone CR is completed with LF, any other ending gets
    // a full CR LF, and so a bare line feed is followed by an empty line. The torn text is kept,
    // never joined to the new record.
    const Case cases[] = {
        {"a new file", "", "rec^\r\n"},
        {"after a whole line", "a^\r\n", "a^\r\nrec^\r\n"},
        {"after a line cut short", "a^\r\nR322M (GSM)^SN1^Ana", "a^\r\nR322M (GSM)^SN1^Ana\r\nrec^\r\n"},
        {"after a line cut between CR and LF", "a^\r", "a^\r\nrec^\r\n"},
        {"after a bare line feed", "a^\n", "a^\n\r\nrec^\r\n"},
        {"after one character", "a", "a\r\nrec^\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // An empty "before" means no file at all, so the append has to create it.
        if (!c.before.empty())
            dir.Write("datalog.txt", c.before);
        ASSERT_TRUE(AppendLineToFile(dir / "datalog.txt", "rec^")) << c.what;
        EXPECT_EQ(dir.Read("datalog.txt"), c.after) << c.what;
    }
}

TEST(AppendToFile, EndsWithAFlushOfTheFile)
{
    TempDir dir;
    dir.Write("Data/datalog.txt", "a^\r\n");
    FlushLog log(dir.Path());
    ASSERT_TRUE(AppendLineToFile(dir / "Data/datalog.txt", "b^"));
    EXPECT_EQ(log.flushes, std::vector<std::string>{"file /Data/datalog.txt"});
    log.flushes.clear();
    // A new file is also a new entry of its folder.
    ASSERT_TRUE(AppendLineToFile(dir / "Data/other.txt", "c^"));
    EXPECT_EQ(log.flushes, (std::vector<std::string>{"file /Data/other.txt", "folder /Data"}));
}

TEST(AppendToFile, AWriteCutShortLeavesTheFileAsItWas)
{
    TempDir dir;
    // The last line is torn, so the append also has to write a line end before the record; undoing
    // the failure must take that away too.
    const std::string before = "R470^99-1^Generator^Fail^12/21/2026^10:20:00^\r\nR322M^torn";
    dir.Write("datalog.txt", before);
    // The disk takes 30 bytes of the record and then is full.
    ProbeGuard probe({[](const std::string&, size_t) { return FileLayerProbe::WriteFault{30, ENOSPC}; }, {}});
    const auto r = AppendLineToFile(dir / "datalog.txt", "R322M (GSM)^SN1^Analyzer^Pass^12/22/2026^09:30:00^");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, std::strerror(ENOSPC));
    EXPECT_EQ(dir.Read("datalog.txt"), before);
}

TEST(AppendToFile, AFullDiskLeavesTheFileAsItWas)
{
    TempDir dir;
    ASSERT_TRUE(MakeFolders(dir / "disk"));
    SmallFileSystem disk(dir / "disk", 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why() << "; AWriteCutShortLeavesTheFileAsItWas covers this through the file layer";
    // The file ends 20 bytes before a page boundary, so the record's first bytes still find room
    // in its last page and the rest does not: a real short write.
    const std::string record = "R322M (GSM)^SN1^Analyzer^Pass^12/22/2026^09:30:00^";
    std::string before;
    // The record is 50 characters, 52 with CR LF. 78 of them make 4056 bytes, and the padding
    // below adds 18 letters and CR LF to reach 4076, so 20 bytes of the next record fit in the
    // page and 32 do not.
    while (before.size() + record.size() + 2 <= 4096 - 20)
        before += record + "\r\n";
    before += std::string(4096 - 20 - before.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(before.size(), 4096u - 20);
    const std::string log = dir / "disk/datalog.txt";
    ASSERT_TRUE(AppendToFile(log, before));
    // The disk is filled only after the log is written, so the log has its page and no other is
    // free. The returned path is the file to delete for room.
    const std::string filler = disk.Fill();

    const auto r = AppendLineToFile(log, record);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, std::strerror(ENOSPC));
    EXPECT_EQ(*ReadWholeFile(log), before);

    // With room again the next record stands whole on its own line.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(AppendLineToFile(log, record));
    EXPECT_EQ(*ReadWholeFile(log), before + record + "\r\n");
}

TEST(WriteFileAtomic, MissingFolderIsAnError)
{
    TempDir dir;
    // The writer does not create missing folders; callers need MakeFolders first.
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
    // The file is written under another case than it is read by, and the CR LF at its end does not
    // yield a third, empty line.
    dir.Write("instrinfo.TXT", "@Model=R470\r\nKind=Test Set\r\n");
    const auto lines = ReadLines(dir / "InstrInfo.txt");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2u);
}

}  // namespace
}  // namespace quillon
