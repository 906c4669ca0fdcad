// What the run driver tests start from: an application folder, the instrument table and the run
// window's opening settings, either on a table of canned replies or on the simulated bench.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "run/RunControl.hpp"

namespace quillon::testing {

// Answers the identification as if no task selector were open; shutting down would end the test.
class NoTaskSelector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return revision; }
    [[noreturn]] void ShutDown() override { throw std::runtime_error("shut down"); }
};

// The runner's fixture application folder in `dir`, three instruments of the given models in the
// table, and the logger and save-all on as the run window's opening leaves them.
inline void SetUpTableRun(const TempDir& dir, AppState& state, RunControl& rc, const char* const (&models)[3])
{
    std::filesystem::copy(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/runner/appdir", dir.Path(),
                          std::filesystem::copy_options::recursive);
    state.AppDir = dir.Path();
    state.TodayFolder = "12_22_2026";
    state.RunMode = "Run";
    state.RunContext.TestNumber = "001";
    const char* kinds[] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
    for (size_t r = 0; r < 3; ++r) {
        auto& slot = state.InstrumentTable[r];
        slot.Present = true;
        slot.TimeoutMs = 5000;
        slot.Kind = kinds[r];
        slot.Model = models[r];
        slot.SerialNumber = "SN" + std::to_string(r);
    }
    rc.ucLogger1.SetLogOn(true);
    rc.Saving.mnuSaveAll.Checked = true;
}

// The non-empty records of the pass/fail log under `appDir`.
inline std::vector<std::string> DataLogRecords(const std::string& appDir)
{
    std::vector<std::string> records;
    for (const std::string& line : SplitLines(ReadWholeFile(appDir + "/Data/datalog.txt").value_or("")))
        if (!line.empty())
            records.push_back(line);
    return records;
}

// The factory installation copied into `dir`, made the AppDir of a run today on the simulated
// VISA library.
inline void SetUpInstalledRun(const TempDir& dir, AppState& state)
{
    namespace fs = std::filesystem;
    const fs::path install = QUILLON_INSTALL_DATA_DIR;
    for (const char* file : {"InstrInfo.txt", "PlatformData.txt"})
        fs::copy(install / file, fs::path(dir.Path()) / file);
    const std::pair<const char*, const char*> folders[] = {
        {"tests", "Tests"}, {"scripts", "Scripts"}, {"setups", "Setups"}, {"sequences", "Sequences"}};
    for (const auto& [from, to] : folders)
        fs::copy(install / from, fs::path(dir.Path()) / to, fs::copy_options::recursive);
    state.AppDir = dir.Path();
    state.TodayFolder = "12_22_2026";
    state.RunMode = "Run";
    state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
}

// Whole runs on a simulated bench, through the real VISA library, command layer and factory data
// as installed.
class SimBenchRun : public ::testing::Test
{
protected:
    SimBenchRun() : bus(state, platform), rc(state, platform, bus)
    {
        SetUpInstalledRun(dir, state);
        rc.ucLogger1.SetLogOn(true);
        rc.Saving.mnuSaveAll.Checked = true;
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    }
    ~SimBenchRun() override { sim::FollowEnvironment(); }

    // Loads `bench` (a file of the bench folder) and finds and identifies its instruments.
    void Start(const std::string& bench)
    {
        ASSERT_TRUE(state.Visa);
        ASSERT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + bench)) << sim::LastError();
        platform.acceptAllOk = true;
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        platform.acceptAllOk = false;
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
    CommandLayerBus bus;
    RunControl rc;
};

}  // namespace quillon::testing
