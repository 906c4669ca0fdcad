/*
 * Turns a list of members into archive bytes and steps back through such bytes. WriteArchive
 * checks and appends each member in turn, while ArchiveReader moves one position forward through a
 * view of the caller's bytes, which must outlive it. The reader checks lengths only: callers of
 * Next compare the returned checksum field with ChecksumText and test the name with
 * IsPlainMemberName themselves.
 */
#include "app/ArchiveFormat.hpp"

#include <zlib.h>

#include <array>
#include <limits>

namespace quillon {

namespace {

// Lowest byte first, whatever the machine's own order: 300 in two bytes is 0x2C, 0x01.
void PutInt(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ChecksumText(std::string_view bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const uInt chunk =
            left > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(left);
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    auto v = static_cast<uint32_t>(crc);
    // Digits come out lowest first, so each goes in at the front: 0x1F gives "F", then "1F", then
    // six blanks. Testing at the end lets zero still yield one "0".
    do {
        hex.insert(hex.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    hex.resize(kChecksumFieldSize, ' ');
    return hex;
}

bool IsPlainMemberName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
        // characters where char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

bool WriteArchive(const std::vector<ArchiveMember>& members, std::string& bytes, std::string& error)
{
    constexpr size_t kMaxLen = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (members.size() > kMaxArchiveMembers) {
        error = "An archive holds at most 32767 files.";
        return false;
    }
    std::string out;
    PutInt(out, static_cast<uint32_t>(members.size()), 2);
    for (const auto& m : members) {
        if (!IsPlainMemberName(m.Name)) {
            error = "The name \"" + m.Name + "\" is not a plain file name.";
            return false;
        }
        if (m.Name.size() > kMaxLen || m.Data.size() > kMaxLen) {
            error = "The file " + m.Name + " is too large for an archive.";
            return false;
        }
        PutInt(out, static_cast<uint32_t>(m.Name.size()), 4);
        out += m.Name;
        PutInt(out, static_cast<uint32_t>(m.Data.size()), 4);
        out += m.Data;
        out += ChecksumText(m.Data);
    }
    // The caller's bytes change only here, so a failure leaves them as they were.
    bytes = std::move(out);
    return true;
}

ArchiveReader::ArchiveReader(std::string_view bytes) : bytes_(bytes)
{
    if (bytes_.size() >= 2) {
        const auto lo = static_cast<unsigned char>(bytes_[0]);
        const auto hi = static_cast<unsigned char>(bytes_[1]);
        // A stored 0xFFFF becomes -1, and Next reports any negative count as Damaged, as it does
        // for input under two bytes.
        count_ = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        pos_ = 2;
    }
}

bool ArchiveReader::ReadInt32(int32_t& v)
{
    if (bytes_.size() - pos_ < 4)
        return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    v = static_cast<int32_t>(u);
    pos_ += 4;
    return true;
}

bool ArchiveReader::ReadBytes(size_t n, std::string& out)
{
    // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + n might.
    if (bytes_.size() - pos_ < n)
        return false;
    out.assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
}

ArchiveReader::Status ArchiveReader::Next(ArchiveMember& member, std::string& checksumField)
{
    if (damaged_ || count_ < 0) {
        damaged_ = true;
        return Status::Damaged;
    }
    if (read_ >= count_)
        return Status::End;
    // Set first so that every early return below leaves the reader damaged for all later calls.
    damaged_ = true;  // until the member is read whole
    damagedName_.clear();
    int32_t nameLength = 0;
    if (!ReadInt32(nameLength) || nameLength < 0)
        return Status::Damaged;
    if (!ReadBytes(static_cast<size_t>(nameLength), member.Name))
        return Status::Damaged;
    // Kept so that damage found after this point can be reported under the member's name.
    damagedName_ = member.Name;
    int32_t dataLength = 0;
    if (!ReadInt32(dataLength) || dataLength < 0)
        return Status::Damaged;
    if (!ReadBytes(static_cast<size_t>(dataLength), member.Data))
        return Status::Damaged;
    if (!ReadBytes(kChecksumFieldSize, checksumField))
        return Status::Damaged;
    damaged_ = false;
    damagedName_.clear();
    ++read_;
    return Status::Member;
}

}  // namespace quillon
