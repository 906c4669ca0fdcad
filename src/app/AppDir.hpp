#pragma once
// Where the program keeps its data (AppDir), and filling a new AppDir from the factory data.
#include <string>
#include <vector>

namespace quillon {

// QUILLON_APPDIR when set and not empty; else $XDG_DATA_HOME/quillon; else ~/.local/share/quillon.
// The values are passed in so that tests need not touch the environment.
std::string ChooseAppDir(const char* appDirVar, const char* xdgDataHome, const char* home);
// The same from this process's environment.
std::string ChooseAppDir();

// The installed factory data folder (share/quillon): one beside or above the running program
// (as in the build tree) first, then the folder the program was installed with. Empty when
// neither exists.
std::string FindFactoryDataFolder(const std::string& executablePath, const std::string& installedFolder);
// The same for this process.
std::string FindFactoryDataFolder();

// The factory files and folders a new AppDir receives (those the factory folder holds).
const std::vector<std::string>& FactoryDataEntries();

// The data archives among the factory entries and the AppDir folders they unpack into, in the
// order they are unpacked.
struct FactoryArchive
{
    const char* Archive;
    const char* Folder;
};
const std::vector<FactoryArchive>& FactoryArchives();

// True when `appDir` is missing or holds nothing but the lock file, or what a seeding cut short
// left there.
bool AppDirNeedsSeeding(const std::string& appDir);

// What a copy of the program killed while it wrote left in `appDir`, once this copy holds its lock
// (no other copy writes there now): temporary files are removed, and a first start's staging
// folder is finished or taken away so that the seeding starts again.
void TidyAfterKilledCopy(const std::string& appDir);

// Creates `appDir` when missing and puts the factory entries that `factoryFolder` holds into it,
// each new file and folder appearing whole. A sound data archive is unpacked into its folder (as
// start-up unpacks an archive in AppDir); a damaged one is copied as it is, for start-up to report.
// A seeding cut short by a kill is finished, or started again. False with `error` set when the
// folder cannot be made or a file cannot be copied.
bool SeedAppDir(const std::string& appDir, const std::string& factoryFolder, std::string& error);

}  // namespace quillon
