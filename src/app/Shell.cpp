#include "app/Shell.hpp"

#include "app/AppDir.hpp"
#include "app/FileExtractor.hpp"
#include "bus/CommandLayer.hpp"
#include "bus/Discovery.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/DateFolder.hpp"
#include "state/Version.hpp"
#include "store/ResultsStore.hpp"

#include <cstdlib>

namespace quillon {

void frmSplash::Load(AppState& state, Platform& platform)
{
    state.ServiceAppMode = 0;
    state.TodayFolder = MakeTodayFolder(platform);
    state.ResultsDateFolder.clear();
    lblRevision = "Revision:  " + ProgramRevision();
}

std::string MakeTodayFolder(Platform& platform)
{
    return DateFolderName(platform, platform.Now());
}

std::vector<ArchiveTarget> DataArchives(const std::string& appDir)
{
    std::vector<ArchiveTarget> targets;
    for (const auto& a : FactoryArchives())
        targets.push_back({JoinPath(appDir, a.Archive), JoinPath(appDir, a.Folder)});
    return targets;
}

void InstallDataArchives(AppState& state, Platform& platform)
{
    clsFileExtractor extractor(platform);
    extractor.Overwrite(true);
    // All at once, so that the disk is flushed a fixed number of times for the three.
    std::vector<std::pair<std::string, std::string>> present;
    for (const auto& target : DataArchives(state.AppDir)) {
        if (FileExists(target.Archive))
            present.emplace_back(ResolvePath(target.Archive), target.Folder);
    }
    if (!present.empty())
        extractor.ExtractFiles(present);
}

namespace {

// A new AppDir gets the factory data; the archives among it are unpacked right after.
void SeedNewAppDir(AppState& state, Platform& platform, const StartupOptions& options)
{
    if (!AppDirNeedsSeeding(state.AppDir))
        return;
    if (options.FactoryDataFolder.empty()) {
        platform.MessageBox("The factory data of Quillon (share/quillon) was not found, so the folder " + state.AppDir +
                                " has no instrument list, platform data, tests or scripts.",
                            "Notification", MsgButtons::Ok);
        return;
    }
    std::string error;
    if (!SeedAppDir(state.AppDir, options.FactoryDataFolder, error))
        platform.MessageBox(error, "Notification", MsgButtons::Ok);
}

}  // namespace

std::unique_ptr<store::ResultsStore> OpenResultsStore(AppState& state, Platform& platform, const char* setting)
{
    auto results =
        std::make_unique<store::ResultsStore>(state.AppDir, store::ReadStoreSetting(setting, state.AppDir), platform);
    if (!results->Enabled())
        return nullptr;
    results->ShowFiguresIn(&state.ResultsDbWhere, &state.ResultsDbQueued);
    results->Start();
    state.RecordSinks.push_back(results.get());
    return results;
}

void Main(AppState& state, Platform& platform, SplashWindows& windows, Navigator& navigator, InstanceLock& lock,
          const StartupOptions& options)
{
    frmSplash splash;
    splash.Load(state, platform);
    windows.ShowSplash(splash);
    platform.DoEvents();

    if (const auto made = MakeFolders(state.AppDir); !made) {
        platform.MessageBox("The folder " + state.AppDir + " could not be created: " + made.error + ".", "Notification",
                            MsgButtons::Ok);
        ShutDown(state, platform);
    }
    switch (lock.Acquire(state.AppDir)) {
        case InstanceLock::Result::Acquired:
            TidyAfterKilledCopy(state.AppDir);
            break;
        case InstanceLock::Result::HeldElsewhere:
            platform.MessageBox("This program is already running.", "Notification", MsgButtons::Ok);
            ShutDown(state, platform);
        case InstanceLock::Result::Failed:
            // Without a lock file a second copy cannot be told apart; this one still works.
            platform.MessageBox("The lock file " + lock.LockPath() + " could not be created: " + lock.Error() + ".",
                                "Notification", MsgButtons::Ok);
            break;
    }

    splash.lblStatus = "Installing files...";
    windows.RenderSplash(splash);
    platform.DoEvents();
    SeedNewAppDir(state, platform, options);
    InstallDataArchives(state, platform);
    if (options.ResultsStore != nullptr)
        *options.ResultsStore = OpenResultsStore(state, platform, std::getenv(store::kStoreVariable));

    splash.lblStatus = "Checking instruments...";
    windows.RenderSplash(splash);
    platform.DoEvents();
    CheckVisaLibrary(state, platform);

    navigator.ShowTaskSelector();
    windows.UnloadSplash();
}

}  // namespace quillon
