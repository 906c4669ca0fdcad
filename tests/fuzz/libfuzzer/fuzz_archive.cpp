// The .cng data archive: the reader on any bytes against a reading of the format of its own, the
// writer's output read back equal, and the extractor unpacking a file of those bytes against the
// rule: a damaged member is always reported and ends the unpacking, a sound archive is unpacked
// whole and deleted, and nothing is written anywhere but the target folder.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/FileExtractor.hpp"
#include "common/Files.hpp"

using namespace quillon;

namespace {

// The outcome of one pass over an archive. checksums[i] belongs to members[i], and last holds the
// status that ended the pass, so members found ahead of a damaged spot stay in the lists.
struct Read
{
    std::vector<ArchiveMember> members;
    std::vector<std::string> checksums;
    ArchiveReader::Status last = ArchiveReader::Status::Damaged;
};

Read ReadAll(std::string_view bytes)
{
    Read out;
    ArchiveReader reader(bytes);
    ArchiveMember m;
    std::string checksum;
    // The member count is at most 32767: one more step must be the end.
    for (size_t step = 0; step <= kMaxArchiveMembers + 1; ++step) {
        out.last = reader.Next(m, checksum);
        if (out.last != ArchiveReader::Status::Member)
            return out;
        if (checksum.size() != kChecksumFieldSize)
            fuzz::Broken("a checksum field of " + std::to_string(checksum.size()) + " characters");
        out.members.push_back(m);
        out.checksums.push_back(checksum);
    }
    fuzz::Broken("the reader gives more members than an archive can hold");
}

// Expects a read that finished with End. Names and data must survive writing and reading again.
void RoundTrip(const Read& read)
{
    std::string bytes, error;
    if (!WriteArchive(read.members, bytes, error)) {
        // A refusal is accepted only if at least one name is not plain; with plain names
        // throughout, it counts as broken.
        for (const auto& m : read.members)
            if (!IsPlainMemberName(m.Name))
                return;  // the writer refuses what the extractor would refuse too
        fuzz::Broken("the writer refuses members the reader gave: " + error);
    }
    const Read again = ReadAll(bytes);
    if (again.last != ArchiveReader::Status::End || again.members.size() != read.members.size())
        fuzz::Broken("a written archive does not read back whole");
    for (size_t i = 0; i < read.members.size(); ++i) {
        if (again.members[i].Name != read.members[i].Name || again.members[i].Data != read.members[i].Data)
            fuzz::Broken("a written member reads back changed");
        // Compared with a checksum computed from the data, not with the field of the first read,
        // so the input's own field need not match.
        if (again.checksums[i] != ChecksumText(read.members[i].Data))
            fuzz::Broken("the writer's checksum field is not the data's checksum");
    }
}

// The archive as the format describes it, read here on its own: a signed 16-bit member count, then
// per member a signed 32-bit name length, the name, a signed 32-bit data length, the data and an
// 8-character checksum field, all integers little-endian.
struct Independent
{
    std::vector<ArchiveMember> members;
    std::vector<std::string> fields;
    bool damaged = false;
    std::string damagedName;  // the name of the member cut short, when its name was read
};

Independent ReadIndependently(std::string_view b)
{
    Independent out;
    size_t at = 0;
    auto take = [&](size_t n, std::string& into) {
        if (b.size() - at < n)
            return false;
        into.assign(b.substr(at, n));
        at += n;
        return true;
    };
    auto int32 = [&](int64_t& v) {
        std::string four;
        if (!take(4, four))
            return false;
        uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | static_cast<unsigned char>(four[static_cast<size_t>(i)]);
        v = static_cast<int32_t>(u);
        return true;
    };
    std::string two;
    if (!take(2, two)) {
        out.damaged = true;
        return out;
    }
    const int count = static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<unsigned char>(two[0]) | (static_cast<unsigned char>(two[1]) << 8)));
    if (count < 0)
        out.damaged = true;
    for (int k = 0; k < count; ++k) {
        ArchiveMember m;
        std::string field;
        int64_t nameLength = 0, dataLength = 0;
        if (!int32(nameLength) || nameLength < 0 || !take(static_cast<size_t>(nameLength), m.Name)) {
            out.damaged = true;
            return out;
        }
        if (!int32(dataLength) || dataLength < 0 || !take(static_cast<size_t>(dataLength), m.Data) || !take(8, field)) {
            out.damaged = true;
            out.damagedName = m.Name;
            return out;
        }
        out.members.push_back(std::move(m));
        out.fields.push_back(field);
    }
    return out;
}

// CRC-32 (reflected, polynomial 0xEDB88320, all ones in and out) in upper-case hex without leading
// zeros, filled to 8 characters with blanks.
std::string Crc32Field(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    crc = ~crc;
    static const char* const kHex = "0123456789ABCDEF";
    std::string hex;
    do {
        hex.insert(hex.begin(), kHex[crc & 15u]);
        crc >>= 4;
    } while (crc != 0);
    hex.resize(8, ' ');
    return hex;
}

// A name that cannot leave the target folder: not empty, not "." or "..", no "/", "\\" or control
// character.
bool PlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string Shown(std::string name)
{
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return name;
}

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    for (const auto& t : texts)
        if (t == text)
            return true;
    return false;
}

// The extractor against the rule: members are unpacked in order (with Overwrite off, a name already
// unpacked is passed over); a damaged archive, a member whose name has a folder part, or a member
// whose data does not match its checksum field is reported as corrupt by name ("The file <name> is
// corrupt.") and ends the unpacking with the archive kept; an archive unpacked whole is deleted, and
// every unpacked file holds its member's data.
void Extract(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder scratch;
    scratch.Empty();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    scratch.Write("Data.cng", bytes);
    const std::string target = scratch / "Unpacked";
    if (size % 3 == 0)
        std::filesystem::create_directories(target);
    const bool overwrite = size % 2 == 0;
    fuzz::FuzzPlatform platform;
    clsFileExtractor extractor(platform);
    extractor.Overwrite(overwrite);
    try {
        extractor.ExtractFiles(scratch / "Data.cng", target);
    } catch (const fuzz::Ended&) {
        return;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.Path())) {
        const std::string name = e.path().filename().string();
        const std::string parent = e.path().parent_path().string();
        const bool archive = parent == scratch.Path() && name == "Data.cng";
        const bool folder = e.path().string() == target;
        const bool unpacked = parent == target && e.is_regular_file();
        if (!archive && !folder && !unpacked)
            fuzz::Broken("the extractor left " + e.path().string());
    }
    // A file that could not be written (a name too long for the file system) ends the unpacking
    // with its own message.
    for (const auto& text : platform.shown)
        if (text.find(" could not be ") != std::string::npos)
            return;

    const Independent archive = ReadIndependently(bytes);
    std::map<std::string, std::string> expected;  // what each unpacked file holds
    std::set<std::string> folded;                 // names in lower case, to pass over case clashes
    bool clash = false;
    std::string corrupt;  // the name reported, when the unpacking must end there
    bool stopped = false;
    for (size_t k = 0; k < archive.members.size() && !stopped; ++k) {
        const ArchiveMember& m = archive.members[k];
        if (!PlainName(m.Name)) {
            corrupt = m.Name;
            stopped = true;
            break;
        }
        if (!overwrite && expected.count(m.Name) != 0)
            continue;
        std::string lower = m.Name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        clash = clash || (expected.count(m.Name) == 0 && !folded.insert(lower).second);
        expected[m.Name] = m.Data;
        if (Crc32Field(m.Data) != archive.fields[k]) {
            corrupt = m.Name;
            stopped = true;
        }
    }
    if (!stopped && archive.damaged) {
        corrupt = archive.damagedName.empty() ? "Data.cng" : archive.damagedName;
        stopped = true;
    }
    const bool archiveKept = std::filesystem::exists(scratch / "Data.cng");
    if (stopped) {
        if (!Has(platform.shown, "The file " + Shown(corrupt) + " is corrupt."))
            fuzz::Broken("a damaged archive or member was not reported as corrupt: " + Shown(corrupt));
        if (!archiveKept)
            fuzz::Broken("an archive with a damaged member was deleted");
    } else {
        for (const auto& text : platform.shown)
            if (text.find(" is corrupt.") != std::string::npos)
                fuzz::Broken("a sound archive was reported: " + text);
        if (archiveKept)
            fuzz::Broken("an archive unpacked whole was not deleted");
    }
    if (clash)
        return;
    for (const auto& [name, content] : expected) {
        const auto on = ReadWholeFile(target + "/" + name);
        if (!on || *on != content)
            fuzz::Broken("the unpacked file " + Shown(name) + " does not hold its member's data");
    }
}

// The program's reader gives what the format holds.
void CompareReaders(std::string_view bytes, const Read& read)
{
    const Independent archive = ReadIndependently(bytes);
    const bool damaged = read.last == ArchiveReader::Status::Damaged;
    if (damaged != archive.damaged || read.members.size() != archive.members.size())
        fuzz::Broken("the archive reader and the format disagree on the members");
    for (size_t k = 0; k < read.members.size(); ++k)
        if (read.members[k].Name != archive.members[k].Name || read.members[k].Data != archive.members[k].Data ||
            read.checksums[k] != archive.fields[k])
            fuzz::Broken("the archive reader gives a member other than the archive holds");
    if (ChecksumText(bytes) != Crc32Field(bytes))
        fuzz::Broken("the checksum text is not the CRC-32 of the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Read read = ReadAll(bytes);
    CompareReaders(bytes, read);
    if (read.last == ArchiveReader::Status::End)
        RoundTrip(read);
    Extract(data, size);
    return 0;
}
