#pragma once
// What every bus command does first, as the windows' start-up and task selector do: the AppDir
// with its factory data and archives, the single-instance lock, the VISA library, then the bus
// scan and the Test Set's identification. Failures end the command with their exit code.
#include <memory>
#include <string>

#include "app/InstanceLock.hpp"
#include "bus/Identify.hpp"
#include "cli/Commands.hpp"
#include "cli/TerminalPlatform.hpp"
#include "state/AppState.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::cli {

class Session : public TaskSelectorLink
{
public:
    explicit Session(const CommandContext& context);

    AppState state;
    TerminalPlatform platform;

    // AppDir, lock, factory data, archives, today's date folder (ends the command on a failure).
    void Prepare();
    // The results store as the windows open it (QUILLON_RESULTS_DB), so a run's records reach it.
    void OpenStore();
    // A line on standard error when results wait in the outbox: how many, where, for which database.
    void TellQueued();
    // The VISA library (exit 3 without one).
    void CheckLibrary();
    // The bus scan and the identification, as the task selector's load does. Fills Caption.
    void ScanAndIdentify();
    // The caption from the Test Set's name as identification left it.
    void UpdateCaption();

    std::string Caption;  // what the task selector's caption would say
    bool RunSingleOffered = true;
    bool RunSequenceOffered = true;

    // The orderly end (the Test Set back in its own application when the service one was used),
    // then the command's end with `code`.
    [[noreturn]] void Finish(int code);

    // TaskSelectorLink.
    void DisableRunSingle() override { RunSingleOffered = false; }
    void DisableRunSequence() override { RunSequenceOffered = false; }
    std::string getRevision(const std::string& revision) override;
    [[noreturn]] void ShutDown() override;

private:
    const CommandContext& context_;
    InstanceLock lock_;
    bool holdsLock_ = false;
    store::RecordingStore results_;
};

}  // namespace quillon::cli
