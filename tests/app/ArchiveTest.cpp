// The data archives: format, checksums, unpacking, and damaged or hostile archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/FileExtractor.hpp"
#include "common/Files.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Gives the low byte first: 2 becomes 02 00 and -1 becomes FF FF. The change to unsigned comes
// before the shift, so a negative count has a defined bit pattern.
std::string Int16(int16_t v)
{
    const auto u = static_cast<uint16_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// The same order over four bytes: 5 becomes 05 00 00 00. Lengths in the archive are signed, so the
// tests also pass negative ones through here.
std::string Int32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

// One member laid out by hand, so tests can damage any field.
std::string RawMember(const std::string& name, const std::string& data, const std::string& checksum)
{
    // The checksum has no length before it, since its text has a fixed width of eight characters.
    // A member "a.txt" holding "hi" takes 4 + 5 + 4 + 2 + 8 = 23 bytes. Nothing is checked here,
    // and a wrong checksum is laid out like a right one.
    return Int32(static_cast<int32_t>(name.size())) + name + Int32(static_cast<int32_t>(data.size())) + data + checksum;
}

// Goes through the program's own writer, so it serves for sound archives; damaged ones are put
// together from RawMember.
std::string Archive(const std::vector<ArchiveMember>& members)
{
    std::string bytes, error;
    EXPECT_TRUE(WriteArchive(members, bytes, error)) << error;
    return bytes;
}

// The text is filled up on the right to eight characters, so that the field has the same width for
// any value: the empty text has the checksum 0, written as one digit and seven blanks.
TEST(ArchiveFormat, ChecksumTextIsUpperHexWithoutLeadingZerosBlankFilled)
{
    EXPECT_EQ(ChecksumText(""), "0       ");
    // The standard check value of CRC-32 (IEEE 802.3).
    EXPECT_EQ(ChecksumText("123456789"), "CBF43926");
    EXPECT_EQ(ChecksumText("The quick brown fox jumps over the lazy dog"), "414FA339");
    EXPECT_EQ(ChecksumText("a"), "E8B7BE43");
    // CRC-32 of "x687" is 0x000BD7B9: the leading zeros are not written.
    EXPECT_EQ(ChecksumText("x687"), "BD7B9   ");
}

// The writer is checked against bytes laid out by hand, and the reader is then run over those same
// bytes. Checking the two just against each other would miss an error that both make.
TEST(ArchiveFormat, WriterLaysOutTheFieldsLittleEndian)
{
    const std::string bytes = Archive({{"a.txt", "hi"}, {"e", ""}});
    const std::string expected =
        Int16(2) + RawMember("a.txt", "hi", ChecksumText("hi")) + RawMember("e", "", "0       ");
    EXPECT_EQ(bytes, expected);

    ArchiveReader reader(bytes);
    EXPECT_EQ(reader.Count(), 2);
    ArchiveMember m;
    std::string sum;
    ASSERT_EQ(reader.Next(m, sum), ArchiveReader::Status::Member);
    EXPECT_EQ(m.Name, "a.txt");
    EXPECT_EQ(m.Data, "hi");
    EXPECT_EQ(sum, ChecksumText("hi"));
    ASSERT_EQ(reader.Next(m, sum), ArchiveReader::Status::Member);
    EXPECT_EQ(m.Name, "e");
    EXPECT_EQ(m.Data, "");
    // After the two counted members the reader answers End, which is how a loop over Next tells a
    // finished archive from a damaged one.
    EXPECT_EQ(reader.Next(m, sum), ArchiveReader::Status::End);
}

// A refused archive must leave the output string as it was, hence the "untouched" that is looked
// for after the refusals. The names refused are the empty one, the two dot names, those with a
// slash or backslash, and those with a control character.
TEST(ArchiveFormat, WriterRefusesWhatTheReaderWouldRefuse)
{
    std::string bytes = "untouched", error;
    for (const auto* name : {"", ".", "..", "../x", "a/b", "a\\b", "tab\there"}) {
        error.clear();
        EXPECT_FALSE(WriteArchive({{name, "x"}}, bytes, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    // The length 3 keeps the NUL inside the name; as a plain literal it would arrive as "a", which
    // is a good name.
    EXPECT_FALSE(WriteArchive({{std::string("a\0b", 3), "x"}}, bytes, error));
    // The member count is a signed 16-bit field, so 32767 members are the most it can hold. One
    // more would turn into a negative count when read.
    EXPECT_FALSE(WriteArchive(std::vector<ArchiveMember>(32768, {"f", ""}), bytes, error));
    EXPECT_EQ(bytes, "untouched");
    EXPECT_TRUE(WriteArchive(std::vector<ArchiveMember>(32767, {"f", ""}), bytes, error));
}

class ExtractTest : public ::testing::Test
{
protected:
    // Messages are not confirmed by default here. A test that expects one has to announce it with
    // ExpectMessage, and TearDown checks that the announced ones did appear.
    void SetUp() override { platform.acceptAllOk = false; }
    void TearDown() override { platform.VerifyAllUsed(); }

    std::string WriteCng(const std::string& bytes)
    {
        dir.Write("testfiles.cng", bytes);
        return dir / "testfiles.cng";
    }
    // Writes the archive afresh before unpacking, so a test can call this twice although a sound
    // archive is deleted by the first call.
    void Extract(const std::string& bytes, bool overwrite = true)
    {
        clsFileExtractor x(platform);
        x.Overwrite(overwrite);
        x.ExtractFiles(WriteCng(bytes), dir / "Tests");
    }

    FakePlatform platform;
    TempDir dir;
};

// The 256 byte values include NUL, CR and LF, so a change of line ends, or a stop at the first
// NUL, would show in pic.bmp.
TEST_F(ExtractTest, GoodArchiveIsUnpackedByteExactAndDeleted)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    const std::string crlf = "[Test]\r\nBand=GSM 900\r\n";
    Extract(Archive({{"Test001.txt", crlf}, {"pic.bmp", binary}, {"empty.txt", ""}}));
    EXPECT_EQ(dir.Read("Tests/Test001.txt"), crlf);
    EXPECT_EQ(dir.Read("Tests/pic.bmp"), binary);
    EXPECT_EQ(dir.Read("Tests/empty.txt"), "");
    EXPECT_FALSE(FileExists(dir / "testfiles.cng"));
    EXPECT_TRUE(platform.messages.empty());
}

// 255 bytes is the usual limit for one file name on Linux. An unpacker that writes to a temporary
// name made of the member's name and a suffix would go over it, so the longest names show whether
// temporary names are made independently.
TEST_F(ExtractTest, TheLongestNamesTheFileSystemAllowsAreUnpacked)
{
    std::vector<ArchiveMember> members;
    for (const size_t length : {245u, 250u, 255u})
        members.push_back({std::string(length - 4, static_cast<char>('a' + length % 26)) + ".txt",
                           "member of " + std::to_string(length)});
    Extract(Archive(members));
    for (const auto& m : members)
        EXPECT_EQ(dir.Read("Tests/" + m.Name), m.Data) << m.Name.size() << " characters";
    EXPECT_EQ(ListFolder(dir / "Tests").size(), members.size());
    EXPECT_FALSE(FileExists(dir / "testfiles.cng"));
}

TEST_F(ExtractTest, FlushesTheDiskAFixedNumberOfTimesHoweverManyMembers)
{
    std::vector<size_t> counts;
    for (const int size : {1, 10, 150}) {
        std::vector<ArchiveMember> members;
        for (int i = 0; i < size; ++i)
            members.push_back({"Test" + std::to_string(i) + ".txt", "t" + std::to_string(i)});
        size_t flushes = 0;
        {
            // The guard's block encloses nothing but the unpacking, so the reading and tidying up
            // around it are not counted.
            testing::ProbeGuard probe({{}, [&](FileLayerProbe::Flush, const std::string&) { ++flushes; }});
            Extract(Archive(members));
        }
        counts.push_back(flushes);
        EXPECT_EQ(dir.Read("Tests/Test0.txt"), "t0");
        EXPECT_EQ(ListFolder(dir / "Tests").size(), static_cast<size_t>(size));
        // The folder is removed so that the next round has to make it again; otherwise the flush
        // that goes with a new folder would be counted in the first round alone.
        std::filesystem::remove_all(dir / "Tests");
    }
    // The folder made, one flush of the file system, the folder after the renames, and the folder
    // that held the archive.
    EXPECT_EQ(counts, (std::vector<size_t>{4, 4, 4}));
}

// A count of 0 is a complete archive and not a damaged one: the target folder is still made, no
// message appears and the archive is deleted.
TEST_F(ExtractTest, EmptyArchiveCreatesTheFolderAndIsDeleted)
{
    Extract(Int16(0));
    EXPECT_TRUE(FolderExists(dir / "Tests"));
    EXPECT_TRUE(ListFolder(dir / "Tests").empty());
    EXPECT_FALSE(FileExists(dir / "testfiles.cng"));
}

// A member passed over because its file exists does not count as a failure. The archive is
// therefore deleted, and the other members are unpacked as usual.
TEST_F(ExtractTest, OverwriteFalseKeepsAFileOfExactlyThatName)
{
    dir.Write("Tests/Keep.txt", "mine");
    Extract(Archive({{"Keep.txt", "factory"}, {"New.txt", "new"}}), false);
    EXPECT_EQ(dir.Read("Tests/Keep.txt"), "mine");
    EXPECT_EQ(dir.Read("Tests/New.txt"), "new");
    EXPECT_FALSE(FileExists(dir / "testfiles.cng"));
}

// This holds although overwriting is off: just a file of exactly the same spelling is kept. One
// that differs in letter case gives way to the archive's spelling, so that two files that the
// program takes for one cannot stand side by side.
TEST_F(ExtractTest, SameNameInOtherLetterCaseIsOneFileAndIsReplaced)
{
    dir.Write("Tests/TEST001.TXT", "old");
    Extract(Archive({{"Test001.txt", "new"}}), false);
    EXPECT_EQ(ListFolder(dir / "Tests"), std::vector<std::string>{"Test001.txt"});
    EXPECT_EQ(dir.Read("Tests/Test001.txt"), "new");
}

// The old contents are longer than the new, so a file written over in place without being cut
// would keep the old tail.
TEST_F(ExtractTest, OverwriteTrueReplacesAnExistingFile)
{
    dir.Write("Tests/Test001.txt", "old contents that are longer");
    Extract(Archive({{"Test001.txt", "new"}}), true);
    EXPECT_EQ(dir.Read("Tests/Test001.txt"), "new");
}

// Every damaged or hostile archive: the message names the member (or the archive when no member
// name could be read), members before it are unpacked, nothing lands outside the target folder,
// and the archive stays for the next start.
struct DamagedCase
{
    const char* label;
    std::string bytes;
    const char* message;
    std::vector<std::string> filesAfter;  // in Tests/, sorted
};

// Found by googletest through the argument's namespace. It shows the label in place of the raw
// bytes of the archive.
void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.label;
}

// ExtractTest already brings in ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class DamagedArchive : public ExtractTest, public ::testing::WithParamInterface<DamagedCase>
{
};

// A sound member without a count in front, so that a case can place it before the damaged one and
// show that it is still unpacked.
const std::string kGood = RawMember("ok.txt", "fine", ChecksumText("fine"));

// The message names the member as soon as its name has been read whole, and the archive before
// that. Members with forbidden names carry a right checksum, so the name alone gets them refused,
// and no file is made. A wrong checksum does leave its file behind, as bad.txt shows. Checksums
// are compared as text: "000BD7B9" is refused although its value is right. The length 0x7FFFFFFF
// is the largest a field can hold, so adding it to a position in 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchive,
    ::testing::Values(
        DamagedCase{"no_count", std::string("\x01", 1), "The file testfiles.cng is corrupt.", {}},
        DamagedCase{"negative_count", Int16(-1), "The file testfiles.cng is corrupt.", {}},
        DamagedCase{"fewer_members_than_counted", Int16(2) + kGood, "The file testfiles.cng is corrupt.", {"ok.txt"}},
        DamagedCase{
            "cut_in_name_length", Int16(2) + kGood + "\x05\x00", "The file testfiles.cng is corrupt.", {"ok.txt"}},
        DamagedCase{
            "name_length_beyond_end", Int16(1) + Int32(1000000) + "abc", "The file testfiles.cng is corrupt.", {}},
        DamagedCase{
            "negative_name_length", Int16(1) + Int32(-5) + "abcdefgh", "The file testfiles.cng is corrupt.", {}},
        DamagedCase{"data_length_beyond_end",
                    Int16(2) + kGood + Int32(5) + "b.txt" + Int32(0x7FFFFFFF) + "xyz",
                    "The file b.txt is corrupt.",
                    {"ok.txt"}},
        DamagedCase{"negative_data_length",
                    Int16(1) + Int32(5) + "b.txt" + Int32(-1) + "0       ",
                    "The file b.txt is corrupt.",
                    {}},
        DamagedCase{"checksum_cut_short",
                    Int16(1) + Int32(5) + "b.txt" + Int32(2) + "hi" + "8F",
                    "The file b.txt is corrupt.",
                    {}},
        DamagedCase{"checksum_mismatch",
                    Int16(3) + kGood + RawMember("bad.txt", "data", "DEADBEEF") + kGood,
                    "The file bad.txt is corrupt.",
                    {"bad.txt", "ok.txt"}},
        DamagedCase{"checksum_with_leading_zero_written",
                    Int16(1) + RawMember("z.txt", "x687", "000BD7B9"),
                    "The file z.txt is corrupt.",
                    {"z.txt"}},
        DamagedCase{"checksum_lower_case",
                    Int16(1) + RawMember("l.txt", "hi", "d8932aac"),
                    "The file l.txt is corrupt.",
                    {"l.txt"}},
        DamagedCase{"parent_folder",
                    Int16(2) + kGood + RawMember("../x", "evil", ChecksumText("evil")),
                    "The file ../x is corrupt.",
                    {"ok.txt"}},
        DamagedCase{"dot_dot", Int16(1) + RawMember("..", "evil", ChecksumText("evil")), "The file .. is corrupt.", {}},
        DamagedCase{
            "folder_part", Int16(1) + RawMember("a/b", "evil", ChecksumText("evil")), "The file a/b is corrupt.", {}},
        DamagedCase{
            "backslash", Int16(1) + RawMember("a\\b", "evil", ChecksumText("evil")), "The file a\\b is corrupt.", {}},
        DamagedCase{"absolute",
                    Int16(1) + RawMember("/tmp/quillon-evil", "evil", ChecksumText("evil")),
                    "The file /tmp/quillon-evil is corrupt.",
                    {}},
        DamagedCase{"nul_in_name",
                    Int16(1) + RawMember(std::string("a\0b", 3), "evil", ChecksumText("evil")),
                    "The file a?b is corrupt.",
                    {}},
        DamagedCase{"empty_name", Int16(1) + RawMember("", "evil", ChecksumText("evil")), "The file  is corrupt.", {}}),
    [](const ::testing::TestParamInfo<DamagedCase>& p) { return std::string(p.param.label); });

TEST_P(DamagedArchive, StopsWithTheCorruptMessageAndKeepsTheArchive)
{
    const DamagedCase& c = GetParam();
    platform.ExpectMessage(MsgAnswer::Ok, c.message);
    Extract(c.bytes);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, c.message);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    EXPECT_EQ(ListFolder(dir / "Tests"), c.filesAfter);
    // No folder may be left in the target either, neither one named by a member nor one used while
    // unpacking.
    EXPECT_TRUE(ListFolder(dir / "Tests", true).empty());
    EXPECT_EQ(dir.Read("testfiles.cng"), c.bytes);
    // Nothing was written beside the target folder either.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"testfiles.cng"});
    EXPECT_FALSE(std::filesystem::exists("/tmp/quillon-evil"));
}

TEST_F(ExtractTest, DamagedFileStaysAndTheNextStartTriesAgainFromTheTop)
{
    const std::string bytes = Int16(2) + kGood + RawMember("bad.txt", "data", "DEADBEEF");
    platform.ExpectMessage(MsgAnswer::Ok, "The file bad.txt is corrupt.");
    Extract(bytes);
    EXPECT_EQ(dir.Read("Tests/bad.txt"), "data");
    dir.Write("Tests/ok.txt", "edited");
    platform.ExpectMessage(MsgAnswer::Ok, "The file bad.txt is corrupt.");
    Extract(bytes);
    EXPECT_EQ(dir.Read("Tests/ok.txt"), "fine");
}

}  // namespace
}  // namespace quillon
