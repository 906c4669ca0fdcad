#pragma once
// Unpacks a .cng data archive into a folder, checking every file against its stored checksum.
#include <string>
#include <utility>
#include <vector>

#include "common/Files.hpp"
#include "platform/Platform.hpp"

namespace quillon {

class clsFileExtractor
{
public:
    explicit clsFileExtractor(Platform& platform) : platform_(platform) {}

    // When true, a member replaces a file of the same name in the target folder; when false, a
    // file of exactly that name (letter case included) is left as it is.
    void Overwrite(bool value) { mOverwrite = value; }

    // Unpacks every member into `targetFolder` (created when missing) and deletes the archive.
    // A damaged or unsafe member, or one that cannot be written, is reported, ends the unpacking
    // and leaves the archive in place for the next start.
    void ExtractFiles(const std::string& archivePath, const std::string& targetFolder);
    // The same for several archives (archive path, target folder), each on its own as above, with
    // one batch for all of them: the disk is flushed a fixed number of times for the lot.
    void ExtractFiles(const std::vector<std::pair<std::string, std::string>>& archives);

private:
    // The checksum field of a file on disk, read back whole.
    std::string FileChecksum(const std::string& path);
    void ReportCorrupt(const std::string& name);
    // Unpacks one archive into the batch; true when it unpacked whole, so that it may be deleted
    // once the batch is in place. A damaged member or a failure is reported and gives false.
    bool Unpack(const std::string& archivePath, const std::string& targetFolder, FileBatch& batch);
    // Puts the batch's files in place; a failure is reported and gives false.
    bool Commit(FileBatch& batch);

    Platform& platform_;
    bool mOverwrite = false;
};

}  // namespace quillon
