#include "app/AppDir.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/InstanceLock.hpp"
#include "common/Files.hpp"

namespace quillon {

namespace fs = std::filesystem;

namespace {

bool Set(const char* v)
{
    return v != nullptr && *v != '\0';
}

// Copies a file or a folder tree into the batch; existing files in the target are replaced when
// the batch is put in place.
bool CopyEntry(const fs::path& from, const fs::path& to, FileBatch& batch, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        if (const auto made = batch.MakeFolders(to.string()); !made) {
            error = "The folder " + to.string() + " could not be created: " + made.error + ".";
            return false;
        }
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (!CopyEntry(entry.path(), to / entry.path().filename(), batch, error))
                return false;
        }
        if (ec) {
            error = "The folder " + from.string() + " could not be read: " + ec.message() + ".";
            return false;
        }
        return true;
    }
    std::string readError;
    const auto data = ReadWholeFile(from.string(), &readError);
    if (!data) {
        error = "The file " + from.string() + " could not be read: " + readError + ".";
        return false;
    }
    if (std::string why; batch.Add(to.string(), *data, why).empty()) {
        error = "The file " + to.string() + " could not be written: " + why + ".";
        return false;
    }
    return true;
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

bool AppDirNeedsSeeding(const std::string& appDir)
{
    if (!FolderExists(appDir))
        return true;
    for (const auto& name : ListFolder(appDir, false))
        if (name != kLockFileName)
            return false;
    return ListFolder(appDir, true).empty();
}

bool SeedAppDir(const std::string& appDir, const std::string& factoryFolder, std::string& error)
{
    if (const auto made = MakeFolders(appDir); !made) {
        error = "The folder " + appDir + " could not be created: " + made.error + ".";
        return false;
    }
    const fs::path target = ResolvePath(appDir);
    // One batch for all of it: a fixed number of disk flushes however many files the factory has.
    FileBatch batch;
    for (const auto& name : FactoryDataEntries()) {
        const std::string from = ResolvePath(JoinPath(factoryFolder, name));
        std::error_code ec;
        if (!fs::exists(from, ec))
            continue;
        if (!CopyEntry(from, target / name, batch, error))
            return false;
    }
    if (const auto placed = batch.Commit(); !placed) {
        error = "The factory data could not be put in place: " + placed.error + ".";
        return false;
    }
    return true;
}

}  // namespace quillon
