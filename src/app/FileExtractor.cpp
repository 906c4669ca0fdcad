#include "app/FileExtractor.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "app/ArchiveFormat.hpp"
#include "common/Files.hpp"

namespace quillon {

namespace {

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name fit for a message box: control characters (a NUL would cut the text short) become "?".
std::string Printable(const std::string& name)
{
    std::string out = name;
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

bool ExistsExactly(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void clsFileExtractor::ReportCorrupt(const std::string& name)
{
    platform_.MessageBox("The file " + Printable(name) + " is corrupt.", "Notification", MsgButtons::Ok);
}

std::string clsFileExtractor::FileChecksum(const std::string& path)
{
    const auto data = ReadWholeFile(path, nullptr, kArchiveFileLimit);
    // A file that cannot be read back matches no checksum field.
    if (!data)
        return std::string(kChecksumFieldSize, '?');
    return ChecksumText(*data);
}

void clsFileExtractor::ExtractFiles(const std::string& archivePath, const std::string& targetFolder)
{
    ExtractFiles({{archivePath, targetFolder}});
}

void clsFileExtractor::ExtractFiles(const std::vector<std::pair<std::string, std::string>>& archives)
{
    // Every member of every archive goes through one batch: each file is replaced in one step, and
    // the disk is flushed a fixed number of times however many members there are.
    FileBatch batch;
    std::vector<std::string> unpacked;
    for (const auto& [archive, folder] : archives)
        if (Unpack(archive, folder, batch))
            unpacked.push_back(archive);
    if (!Commit(batch))
        return;
    bool removedAny = false;
    for (const auto& archive : unpacked) {
        if (const auto removed = RemoveFile(archive); !removed) {
            platform_.MessageBox("The file " + BaseName(archive) + " could not be deleted: " + removed.error + ".",
                                 "Notification", MsgButtons::Ok);
            continue;
        }
        removedAny = true;
    }
    // An archive that came back after a power cut would be unpacked over the files again.
    if (removedAny) {
        const std::string first = ResolvePath(unpacked.front());
        const auto slash = first.rfind('/');
        SyncFolder(slash == std::string::npos ? "." : first.substr(0, slash == 0 ? 1 : slash));
    }
}

bool clsFileExtractor::Unpack(const std::string& archivePath, const std::string& targetFolder, FileBatch& batch)
{
    if (!FolderExists(targetFolder)) {
        if (const auto made = batch.MakeFolders(targetFolder); !made) {
            platform_.MessageBox("The folder " + targetFolder + " could not be created: " + made.error + ".",
                                 "Notification", MsgButtons::Ok);
            return false;
        }
    }
    const std::string folder = ResolvePath(targetFolder);
    const std::string archiveName = BaseName(archivePath);

    std::string readError;
    const auto bytes = ReadWholeFile(archivePath, &readError, kArchiveFileLimit);
    if (!bytes) {
        platform_.MessageBox("The file " + archiveName + " could not be read: " + readError + ".", "Notification",
                             MsgButtons::Ok);
        return false;
    }

    std::set<std::string> added;
    ArchiveReader reader(*bytes);
    ArchiveMember member;
    std::string stored;
    while (true) {
        const auto status = reader.Next(member, stored);
        if (status == ArchiveReader::Status::End)
            return true;
        if (status == ArchiveReader::Status::Damaged) {
            ReportCorrupt(reader.DamagedName().empty() ? archiveName : reader.DamagedName());
            return false;
        }
        // A name with a folder part could reach outside the target folder: nothing is written.
        if (!IsPlainMemberName(member.Name)) {
            ReportCorrupt(member.Name);
            return false;
        }
        const std::string exact = JoinPath(folder, member.Name);
        if ((ExistsExactly(exact) || added.count(member.Name) != 0) && !mOverwrite)
            continue;

        // The same name in other letter case is one file: give it the member's spelling, then
        // replace it whole.
        const std::string existing = ResolvePath(exact);
        if (existing != exact && ExistsExactly(existing)) {
            std::error_code ec;
            std::filesystem::rename(existing, exact, ec);
        }
        std::string why;
        const std::string written = batch.Add(exact, member.Data, why);
        if (written.empty()) {
            platform_.MessageBox("The file " + Printable(member.Name) + " could not be written: " + why + ".",
                                 "Notification", MsgButtons::Ok);
            return false;
        }
        added.insert(member.Name);
        // A damaged member is put in place like the others, and ends the unpacking.
        if (FileChecksum(written) != stored) {
            ReportCorrupt(member.Name);
            return false;
        }
    }
}

bool clsFileExtractor::Commit(FileBatch& batch)
{
    if (const auto placed = batch.Commit(); !placed) {
        platform_.MessageBox("The unpacked files could not be put in place: " + Printable(placed.error) + ".",
                             "Notification", MsgButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace quillon
