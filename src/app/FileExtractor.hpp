#pragma once
// Unpacks a .cng data archive into a folder, checking every file against its stored checksum.
#include <string>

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

private:
    // The checksum field of a file on disk, read back whole.
    std::string FileChecksum(const std::string& path);
    void ReportCorrupt(const std::string& name);
    // Puts the batch's files in place; a failure is reported and gives false.
    bool Commit(FileBatch& batch);

    Platform& platform_;
    bool mOverwrite = false;
};

}  // namespace quillon
