#pragma once
// Whole runs on the simulated bench, through the real VISA library, command layer, factory data and
// run driver, into a temporary AppDir: the saved reports (and records) the store's tests read.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "FakePlatform.hpp"
#include "RunFixtures.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "app/Shell.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "run/RunControl.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::testing {

class BenchRuns
{
public:
    // `storeSetting`: QUILLON_RESULTS_DB's value for the results store the program opens at
    // start-up ("off": none).
    explicit BenchRuns(const char* storeSetting = "off") : bus(state, platform)
    {
        SetUpInstalledRun(dir, state);
        platform.acceptAllOk = true;
        // As start-up does: the store first, then the run drivers that hand it their records.
        results = OpenResultsStore(state, platform, storeSetting);
        rc.emplace(state, platform, bus);
        rc->ucLogger1.SetLogOn(true);
        rc->Saving.mnuSaveAll.Checked = true;
        rc->ShowSetup = [](frmSetup& w) { w.Cont(); };
        // Runs that fail go on to their end, as an unattended bench's do.
        if (rc->StopOnFailureLit())
            rc->StopOnFailureClicked();
    }
    ~BenchRuns() { sim::FollowEnvironment(); }

    // Loads a bench of the sim/benches folder; a signal generator offset (dB) moves every level
    // the Test Set's analyzer reads. Finds and identifies the instruments as start-up does.
    bool Start(const std::string& bench, double generatorOffsetDb = 0)
    {
        if (!state.Visa || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + bench))
            return false;
        if (generatorOffsetDb != 0) {
            sim::Fault offset;
            offset.kind = "offset";
            offset.db = generatorOffsetDb;
            sim::AddFault(19, offset);
        }
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        return true;
    }

    std::string Data(const std::string& rel = {}) const { return dir / ("Data/" + rel); }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    CommandLayerBus bus;
    store::RecordingStore results;
    std::optional<RunControl> rc;
};

}  // namespace quillon::testing
