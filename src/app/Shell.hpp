#pragma once
// The program's frame: the start-up procedure, the splash window's state and the orderly end.
#include <memory>
#include <string>
#include <vector>

#include "app/InstanceLock.hpp"
#include "bus/ShutDown.hpp"
#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// The splash window's state.
class frmSplash
{
public:
    // Clears ServiceAppMode and ResultsDateFolder, fixes TodayFolder, fills lblRevision.
    void Load(AppState& state, Platform& platform);

    std::string Caption = "Starting Quillon...";
    std::string lblRevision;
    std::string lblStatus;
};

// What start-up needs from the window layer for the splash window.
class SplashWindows
{
public:
    virtual ~SplashWindows() = default;
    virtual void ShowSplash(const frmSplash& splash) = 0;
    // Shows the splash window's present state (its status text changed).
    virtual void RenderSplash(const frmSplash& splash) = 0;
    virtual void UnloadSplash() = 0;
};

// Today's date folder name: the short date with every "/" replaced by "_".
std::string MakeTodayFolder(Platform& platform);

// The paths of the three data archives in AppDir and the folders they unpack into, in the order
// they are unpacked.
struct ArchiveTarget
{
    std::string Archive;
    std::string Folder;
};
std::vector<ArchiveTarget> DataArchives(const std::string& appDir);

// Unpacks each data archive found in AppDir.
void InstallDataArchives(AppState& state, Platform& platform);

namespace store {
class RecordingStore;
}

// Names the bench (state.Station, from QUILLON_STATION, which --station sets, AppDir's Station.txt or
// the host name); a name set that cannot be used gives the text that tells it (the host name is used).
std::string ChooseBenchName(AppState& state);

// Opens the results store that QUILLON_RESULTS_DB asks for (`setting`: its value, null when unset),
// sends what waits in its outbox and makes it a sink of every run driver for as long as the owner
// returned holds it; empty when recording is off.
// With `recover` (for a caller that holds the instance lock), the records of tests that an earlier
// run left incomplete are finished then (store/Recovery), recording on or off; what that did is
// told in a message when there is something to tell.
store::RecordingStore OpenResultsStore(AppState& state, Platform& platform, const char* setting, bool recover = true);

// Where start-up takes the factory data for a new AppDir from (empty: none installed), and where it
// keeps the results store it opens (none opened when null).
struct StartupOptions
{
    std::string FactoryDataFolder;
    store::RecordingStore* ResultsStore = nullptr;
};

// The start-up: splash window, single instance, factory data for a new AppDir, the data archives,
// the VISA library check, then the task selector. `state.AppDir` must be set. Returns once the
// task selector is shown (or ends the process through ShutDown).
void Main(AppState& state, Platform& platform, SplashWindows& windows, Navigator& navigator, InstanceLock& lock,
          const StartupOptions& options);

}  // namespace quillon
