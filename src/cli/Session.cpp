/*
 * Brings a command from nothing to an identified bench, and gets it out again. Prepare settles the
 * AppDir and tries for its lock, OpenStore depends on both, CheckLibrary must pass before
 * ScanAndIdentify uses the bus, and the results collect in the shared state. A failure that ends
 * the command travels as a CommandEnded exception with an exit code and a message, which the
 * command catches and prints.
 */
#include "cli/Session.hpp"

#include <cstdlib>

#include "app/AppDir.hpp"
#include "app/Shell.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "bus/ShutDown.hpp"
#include "common/Files.hpp"

namespace quillon::cli {

Session::Session(const CommandContext& context) : platform(context.terminal, context.formats), context_(context) {}

void Session::Prepare()
{
    state.AppDir = ChooseAppDir();
    SetWriteRoot(state.AppDir);
    if (const std::string problem = ChooseBenchName(state); !problem.empty())
        throw CommandEnded{kExitUsage, "error: " + problem};
    state.ServiceAppMode = 0;
    state.TodayFolder = MakeTodayFolder(platform);
    state.ResultsDateFolder.clear();
    if (const auto made = MakeFolders(state.AppDir); !made)
        throw CommandEnded{kExitWriteFailed,
                           "The folder " + state.AppDir + " could not be created: " + made.error + "."};
    // The lock is taken before tidying, seeding and unpacking, so a second copy stops before it
    // touches files that the first one is using.
    switch (lock_.Acquire(state.AppDir)) {
        case InstanceLock::Result::Acquired:
            holdsLock_ = true;
            TidyAfterKilledCopy(state.AppDir);
            break;
        case InstanceLock::Result::HeldElsewhere:
            throw CommandEnded{
                kExitBench, "Quillon is already running on this AppDir (" + state.AppDir + "); the bench is in use."};
        case InstanceLock::Result::Failed:
            // Without a lock file the command goes on, but holdsLock_ stays false: the tidying is
            // skipped and OpenStore passes that on.
            platform.Say("The lock file " + lock_.LockPath() + " could not be created: " + lock_.Error() + ".");
            break;
    }
    // The factory folder is needed only for an AppDir that lacks its data; one already seeded
    // works without it.
    if (AppDirNeedsSeeding(state.AppDir)) {
        if (context_.factoryDataFolder.empty())
            throw CommandEnded{kExitDataFile,
                               "The factory data of Quillon (share/quillon) was not found, so the folder " +
                                   state.AppDir + " has no instrument list, platform data, tests or scripts."};
        std::string error;
        if (!SeedAppDir(state.AppDir, context_.factoryDataFolder, error))
            throw CommandEnded{kExitDataFile, error};
    }
    InstallDataArchives(state, platform);
}

void Session::OpenStore()
{
    // results_ is declared after lock_ and so is destroyed first, while the lock object still
    // exists.
    results_ = OpenResultsStore(state, platform, std::getenv(store::kStoreVariable), holdsLock_);
}

void Session::TellQueued()
{
    if (!results_ || results_->Queued() == 0)
        return;
    const int64_t n = results_->Queued();
    platform.Say(std::to_string(n) + (n == 1 ? " result waits" : " results wait") + " in " + results_->OutboxFile() +
                 " for " + results_->Describe() +
                 ", which cannot take them now; they are sent at the next start or by quillon results send.");
}

void Session::CheckLibrary()
{
    if (!CheckVisaLibrary(state, platform))
        throw CommandEnded{kExitBench, "The VISA library cannot be used, so the bus cannot be reached."};
    if (state.NoBusFlag || !state.Visa)
        throw CommandEnded{kExitBench, "No VISA library could be used, so the bus cannot be reached."};
}

void Session::ScanAndIdentify()
{
    state.DecimalSeparator = platform.Numbers().decimalSeparator;
    // The recording object lives until this function is left, by a return or an exception, and so
    // spans both search and identification.
    StartUpRecording recording(state);
    FindInstruments(state, platform);
    if (state.NoBusFlag)
        throw CommandEnded{kExitBench, "The bus could not be searched."};
    // The session passes itself as the TaskSelectorLink, through which identification can withdraw
    // the run offers or end the command.
    IdentifyTestSet(state, platform, *this);
    UpdateCaption();
    state.AllErrorMessages = false;
}

void Session::UpdateCaption()
{
    const std::string& name = state.RunContext.TestSetName;
    Caption = name.empty() ? std::string("Task Selector") : "Task Selector for " + name;
}

std::string Session::getRevision(const std::string& revision)
{
    // The qualifier matters: unqualified, the name would find this member and call itself without
    // end.
    return quillon::getRevision(revision);
}

void Session::ShutDown()
{
    quillon::ShutDown(state, platform);
}

void Session::Finish(int code)
{
    // The shutdown may itself end with a CommandEnded; it is swallowed so that the caller's code
    // is the one reported.
    try {
        quillon::ShutDown(state, platform);
    } catch (const CommandEnded&) {
    }
    throw CommandEnded{code, {}};
}

}  // namespace quillon::cli
