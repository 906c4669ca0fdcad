#include "app/Shell.hpp"

#include "app/AppDir.hpp"
#include "app/FileExtractor.hpp"
#include "bus/CommandLayer.hpp"
#include "bus/Discovery.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/DateFolder.hpp"
#include "state/Station.hpp"
#include "state/Version.hpp"
#include "store/Recovery.hpp"
#include "store/ResultsStore.hpp"

#include <cstdlib>
#include <functional>
#include <future>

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

// What start-up does to AppDir before it needs a window: the folder, the lock, what a killed copy
// left, and a new AppDir's factory data. It runs beside the splash window's first show (most of a
// first start is the file system's work, most of a window's first show is fonts and drawing), so it
// notes what it met for start-up to tell afterwards, in the order it would have told it.
struct AppDirGroundwork
{
    std::string FolderError;  // not empty: AppDir could not be created, and nothing else was done
    InstanceLock::Result Lock = InstanceLock::Result::Failed;
    std::string SeedMessage;  // not empty: what the seeding of a new AppDir has to tell
};

AppDirGroundwork PrepareAppDir(const std::string& appDir, InstanceLock& lock, const StartupOptions& options)
{
    AppDirGroundwork done;
    if (const auto made = MakeFolders(appDir); !made) {
        done.FolderError = made.error;
        return done;
    }
    done.Lock = lock.Acquire(appDir);
    if (done.Lock == InstanceLock::Result::HeldElsewhere)
        return done;  // the running copy's AppDir is not touched
    if (done.Lock == InstanceLock::Result::Acquired)
        TidyAfterKilledCopy(appDir);
    // A new AppDir gets the factory data; the archives among it are unpacked right after.
    if (!AppDirNeedsSeeding(appDir))
        return done;
    if (options.FactoryDataFolder.empty()) {
        done.SeedMessage = "The factory data of Quillon (share/quillon) was not found, so the folder " + appDir +
                           " has no instrument list, platform data, tests or scripts.";
        return done;
    }
    std::string error;
    if (!SeedAppDir(appDir, options.FactoryDataFolder, error))
        done.SeedMessage = error;
    return done;
}

}  // namespace

std::string ChooseBenchName(AppState& state)
{
    const StationChoice choice = ChooseStation(state.AppDir);
    state.Station = choice.Name;
    state.StationFrom = choice.From;
    if (choice.Problem.empty())
        return {};
    return "The bench cannot be named as set (" + choice.Problem + "); its records name it by the host name \"" +
           choice.Name + "\".";
}

store::RecordingStore OpenResultsStore(AppState& state, Platform& platform, const char* setting, bool recover)
{
    auto results =
        std::make_unique<store::ResultsStore>(state.AppDir, store::ReadStoreSetting(setting, state.AppDir), platform);
    const auto finishRecords = [&](store::ResultsStore* store) {
        if (!recover)
            return;
        const std::string told = store::DescribeRecovery(store::RecoverRecords(state.AppDir, store));
        if (!told.empty())
            platform.MessageBox(told, "Notification", MsgButtons::Ok);
    };
    if (!results->Enabled()) {
        finishRecords(nullptr);
        return {};
    }
    results->ShowFiguresIn(&state.ResultsDbWhere, &state.ResultsDbQueued);
    results->SetStation(state.Station);
    results->Start();
    finishRecords(results.get());
    return store::RecordingStore(state, std::move(results));
}

void Main(AppState& state, Platform& platform, SplashWindows& windows, Navigator& navigator, InstanceLock& lock,
          const StartupOptions& options)
{
    frmSplash splash;
    splash.Load(state, platform);
    // No write of the program leaves AppDir through a link.
    SetWriteRoot(state.AppDir);
    // Joined below before anything is told; a throw on the way waits for it too.
    auto groundwork =
        std::async(std::launch::async, PrepareAppDir, std::cref(state.AppDir), std::ref(lock), std::cref(options));
    windows.ShowSplash(splash);
    platform.DoEvents();
    const AppDirGroundwork done = groundwork.get();

    if (!done.FolderError.empty()) {
        platform.MessageBox("The folder " + state.AppDir + " could not be created: " + done.FolderError + ".",
                            "Notification", MsgButtons::Ok);
        ShutDown(state, platform);
    }
    switch (done.Lock) {
        case InstanceLock::Result::Acquired:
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
    if (!done.SeedMessage.empty())
        platform.MessageBox(done.SeedMessage, "Notification", MsgButtons::Ok);
    InstallDataArchives(state, platform);
    if (const std::string problem = ChooseBenchName(state); !problem.empty())
        platform.MessageBox(problem, "Notification", MsgButtons::Ok);
    if (options.ResultsStore != nullptr)
        *options.ResultsStore = OpenResultsStore(state, platform, std::getenv(store::kStoreVariable));

    splash.lblStatus = "Checking instruments...";
    windows.RenderSplash(splash);
    platform.DoEvents();
    if (!CheckVisaLibrary(state, platform))
        ShutDown(state, platform);

    navigator.ShowTaskSelector();
    windows.UnloadSplash();
}

}  // namespace quillon
