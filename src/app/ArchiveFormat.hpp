#pragma once
// The .cng data archive: a signed 16-bit member count, then per member a signed 32-bit name length,
// the name (no folder part), a signed 32-bit data length, the data, and an 8-character checksum
// field (the CRC-32 of the data in upper-case hex without leading zeros, blank-filled on the right).
// All integers are little-endian. The writer is shared with the packing tool.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct ArchiveMember
{
    std::string Name;
    std::string Data;
};

inline constexpr size_t kChecksumFieldSize = 8;
inline constexpr size_t kMaxArchiveMembers = 32767;

// The checksum field for these bytes: CRC-32 (zlib's crc32) as text, e.g. "ABCD    ", "0       ".
std::string ChecksumText(std::string_view bytes);

// True when a member name is a plain file name: not empty, not "." or "..", no "/", "\", NUL or
// other control character. Anything else could write outside the target folder.
bool IsPlainMemberName(std::string_view name);

// The archive bytes for these members, in order. False (and `error` set) when a member cannot be
// stored: more than 32767 members, a name that is not a plain file name, or a name or data longer
// than a signed 32-bit length.
bool WriteArchive(const std::vector<ArchiveMember>& members, std::string& bytes, std::string& error);

// Steps through archive bytes one member at a time, checking every length against what is left.
class ArchiveReader
{
public:
    enum class Status {
        Member,   // a member was read
        End,      // all members were read
        Damaged,  // the archive is cut short or holds an impossible length (see DamagedName)
    };

    explicit ArchiveReader(std::string_view bytes);

    // The member count from the header; -1 when even that cannot be read.
    int Count() const { return count_; }
    // Reads the next member and its stored checksum field.
    Status Next(ArchiveMember& member, std::string& checksumField);
    // For Damaged: the name of the member being read, or empty when its name could not be read.
    const std::string& DamagedName() const { return damagedName_; }

private:
    bool ReadInt32(int32_t& v);
    bool ReadBytes(size_t n, std::string& out);

    std::string_view bytes_;
    size_t pos_ = 0;
    int count_ = -1;
    int read_ = 0;
    bool damaged_ = false;
    std::string damagedName_;
};

}  // namespace quillon
