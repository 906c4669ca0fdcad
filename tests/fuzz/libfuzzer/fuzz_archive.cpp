// The .cng data archive: the reader on any bytes, the writer's output read back equal, and the
// extractor unpacking a file of those bytes without writing anywhere but its target folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/FileExtractor.hpp"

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

void Extract(const uint8_t* data, size_t size)
{
    // One folder serves every input of the process, so it is emptied first; leftovers would
    // otherwise be blamed on the current input.
    static const fuzz::ScratchFolder scratch;
    scratch.Empty();
    scratch.Write("Data.cng", std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string target = scratch / "Unpacked";
    // The size picks the set-up: 6 bytes give an existing target with overwriting, 3 an existing
    // target without, 4 a missing target with overwriting.
    if (size % 3 == 0)
        std::filesystem::create_directories(target);
    fuzz::FuzzPlatform platform;
    clsFileExtractor extractor(platform);
    extractor.Overwrite(size % 2 == 0);
    // An early end is swallowed so that the folder is still checked below.
    try {
        extractor.ExtractFiles(scratch / "Data.cng", target);
    } catch (const fuzz::Ended&) {
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.Path())) {
        const std::string name = e.path().filename().string();
        const std::string parent = e.path().parent_path().string();
        const bool archive = parent == scratch.Path() && name == "Data.cng";
        const bool folder = e.path().string() == target;
        // Only regular files directly in the target pass. A member "../x.txt" would land beside
        // Data.cng and be reported, as would a subfolder of the target.
        const bool unpacked = parent == target && e.is_regular_file();
        if (!archive && !folder && !unpacked)
            fuzz::Broken("the extractor left " + e.path().string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Read read = ReadAll(bytes);
    if (read.last == ArchiveReader::Status::End)
        RoundTrip(read);
    // Runs for damaged input too, unlike the round trip.
    Extract(data, size);
    return 0;
}
