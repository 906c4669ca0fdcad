#include "app/AppDir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/ArchiveFormat.hpp"
#include "app/InstanceLock.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "state/Station.hpp"
#include "store/ResultsStore.hpp"

namespace quillon {

namespace fs = std::filesystem;

namespace {

bool Set(const char* v)
{
    return v != nullptr && *v != '\0';
}

// True when `folder` of `appDir` is its Data folder (in any case) holding no more than the files
// the results store makes there by itself.
bool HoldsOnlyStoreFiles(const std::string& appDir, const std::string& folder)
{
    if (!EqualsNoCase(folder, "Data"))
        return false;
    const std::string data = JoinPath(appDir, folder);
    if (!ListFolder(data, true).empty())
        return false;
    for (const auto& name : ListFolder(data, false))
        if (!store::IsStoreFileName(name))
            return false;
    return true;
}

// Copies a file or a folder tree into the staging folder at `to` (relative to it).
bool CopyEntry(const fs::path& from, const std::string& to, StagedFolder& staged, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        if (const auto made = staged.MakeFolder(to); !made) {
            error = "The folder " + to + " could not be created: " + made.error + ".";
            return false;
        }
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (!CopyEntry(entry.path(), JoinPath(to, entry.path().filename().string()), staged, error))
                return false;
        }
        if (ec) {
            error = "The folder " + from.string() + " could not be read: " + ec.message() + ".";
            return false;
        }
        return true;
    }
    std::string readError;
    auto data = ReadWholeFile(from.string(), &readError, kArchiveFileLimit);
    if (!data) {
        error = "The file " + from.string() + " could not be read: " + readError + ".";
        return false;
    }
    if (const auto added = staged.Add(to, std::move(*data)); !added) {
        error = "The file " + to + " could not be written: " + added.error + ".";
        return false;
    }
    return true;
}

// The members of a whole, sound archive, checked as the unpacking at start-up checks them (every
// length, every name plain, every checksum); nullopt for anything else, which that unpacking then
// meets and reports.
std::optional<std::vector<ArchiveMember>> SoundMembers(const std::string& bytes)
{
    std::vector<ArchiveMember> members;
    ArchiveReader reader(bytes);
    ArchiveMember member;
    std::string stored;
    while (true) {
        const auto status = reader.Next(member, stored);
        if (status == ArchiveReader::Status::End)
            return members;
        if (status == ArchiveReader::Status::Damaged || !IsPlainMemberName(member.Name) ||
            ChecksumText(member.Data) != stored)
            return std::nullopt;
        members.push_back(std::move(member));
    }
}

const FactoryArchive* ArchiveNamed(const std::string& name)
{
    for (const auto& a : FactoryArchives())
        if (name == a.Archive)
            return &a;
    return nullptr;
}

}  // namespace

std::string ChooseAppDir(const char* appDirVar, const char* xdgDataHome, const char* home)
{
    if (Set(appDirVar))
        return appDirVar;
    if (Set(xdgDataHome))
        return JoinPath(xdgDataHome, "quillon");
    return JoinPath(JoinPath(Set(home) ? home : "/tmp", ".local/share"), "quillon");
}

std::string ChooseAppDir()
{
    return ChooseAppDir(std::getenv("QUILLON_APPDIR"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::string FindFactoryDataFolder(const std::string& executablePath, const std::string& installedFolder)
{
    std::error_code ec;
    if (!executablePath.empty()) {
        for (fs::path dir = fs::path(executablePath).parent_path(); !dir.empty(); dir = dir.parent_path()) {
            const fs::path candidate = dir / "share" / "quillon";
            if (fs::is_directory(candidate, ec))
                return candidate.string();
            if (dir == dir.root_path())
                break;
        }
    }
    if (!installedFolder.empty() && fs::is_directory(installedFolder, ec))
        return installedFolder;
    return {};
}

std::string FindFactoryDataFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
#ifdef QUILLON_SHARE_DIR_INSTALLED
    const std::string installed = QUILLON_SHARE_DIR_INSTALLED;
#else
    const std::string installed;
#endif
    return FindFactoryDataFolder(ec ? std::string() : self.string(), installed);
}

const std::vector<std::string>& FactoryDataEntries()
{
    // The factory sequences come as a folder; tests, pictures and scripts come in the archives.
    static const std::vector<std::string> entries = {"InstrInfo.txt",  "PlatformData.txt", "license.txt",
                                                     "help",           "Sequences",        "testfiles.cng",
                                                     "setupfiles.cng", "scriptfiles.cng"};
    return entries;
}

const std::vector<FactoryArchive>& FactoryArchives()
{
    static const std::vector<FactoryArchive> archives = {
        {"testfiles.cng", "Tests"}, {"setupfiles.cng", "Setups"}, {"scriptfiles.cng", "Scripts"}};
    return archives;
}

void TidyAfterKilledCopy(const std::string& appDir)
{
    RemoveTemporaryFiles(appDir);
    FinishStaging(appDir);
}

bool AppDirNeedsSeeding(const std::string& appDir)
{
    if (!FolderExists(appDir))
        return true;
    // A seeding cut short after its staging folder was complete is finished.
    if (FolderExists(JoinPath(appDir, kStagedFolderName)))
        return true;
    // The bench's name may be set before the first start.
    for (const auto& name : ListFolder(appDir, false))
        if (name != kLockFileName && !EqualsNoCase(name, kStationFile))
            return false;
    // An unfinished staging folder is taken away and the seeding started again. A Data folder with
    // nothing but the results store's own files is what a start makes after a seeding that failed
    // (a full disk): it does not make the AppDir one in use.
    for (const auto& name : ListFolder(appDir, true))
        if (!IsTemporaryFileName(name) && !HoldsOnlyStoreFiles(appDir, name))
            return false;
    return true;
}

bool SeedAppDir(const std::string& appDir, const std::string& factoryFolder, std::string& error)
{
    if (const auto made = MakeFolders(appDir); !made) {
        error = "The folder " + appDir + " could not be created: " + made.error + ".";
        return false;
    }
    if (FinishStaging(appDir))
        return true;
    // Everything goes into one staging folder that is put in place as a whole: a fixed number of
    // disk flushes however many files the factory has, and no file half there after a kill.
    StagedFolder staged(appDir);
    for (const auto& name : FactoryDataEntries()) {
        const std::string from = ResolvePath(JoinPath(factoryFolder, name));
        std::error_code ec;
        if (!fs::exists(from, ec))
            continue;
        // A sound archive is unpacked straight from the factory folder into its new folder, as
        // start-up would unpack its copy; any other is copied, for start-up to meet and report.
        if (const FactoryArchive* archive = ArchiveNamed(name)) {
            const auto bytes = ReadWholeFile(from, nullptr, kArchiveFileLimit);
            if (auto members = bytes ? SoundMembers(*bytes) : std::nullopt) {
                if (const auto made = staged.MakeFolder(archive->Folder); !made) {
                    error = "The folder " + JoinPath(appDir, archive->Folder) + " could not be created: " + made.error +
                            ".";
                    return false;
                }
                for (auto& m : *members) {
                    if (const auto added = staged.Add(JoinPath(archive->Folder, m.Name), std::move(m.Data)); !added) {
                        error = "The file " + JoinPath(JoinPath(appDir, archive->Folder), m.Name) +
                                " could not be written: " + added.error + ".";
                        return false;
                    }
                }
                continue;
            }
        }
        if (!CopyEntry(from, name, staged, error))
            return false;
    }
    if (const auto placed = staged.Commit(); !placed) {
        error = "The factory data could not be put in place: " + placed.error + ".";
        return false;
    }
    return true;
}

}  // namespace quillon
