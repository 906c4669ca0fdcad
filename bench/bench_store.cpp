// The results store's cost. A whole analyzer verification of 4,001 measured points (test 500 of
// 1,000 GSM 900 channels) on the default simulated bench, run side by side without a store and
// with the SQLite store of AppDir as the run driver's sink; the record alone written into SQLite;
// and 10,000 saved reports imported into a fresh SQLite file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "app/Shell.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "data/TestFile.hpp"
#include "run/RunControl.hpp"
#include "store/ReportImport.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// An AppDir with the factory installation and test 500 of `channels` GSM 900 channels; the default
// bench loaded, instruments found and the Test Set identified.
struct BenchSetup
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    bool ok = false;

    explicit BenchSetup(int channels)
    {
        platform.question = MsgAnswer::Yes;
        platform.now = {2026, 12, 22, 9, 30, 0};
        platform.timeText = "09:30:00";
        if (!bench::MakeInstalledAppDir(state, appDir))
            return;
        if (!bench::WriteChannelTest(appDir, channels, platform))
            return;
        state.RunContext.TestNumber = "500";
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"))
            return;
        bench::FindAndIdentify(state, platform);
        ok = state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~BenchSetup() { bench::RemoveAppDir(appDir); }
};

// One verification of 4,001 points per iteration; with `recorded`, the SQLite store of AppDir takes
// each finished test, as start-up wires it.
void RunVerification(benchmark::State& st, bool recorded)
{
    BenchSetup b(1000);
    if (!b.ok) {
        st.SkipWithError("the simulated bench did not come up");
        return;
    }
    std::unique_ptr<store::ResultsStore> results;
    if (recorded)
        results = OpenResultsStore(b.state, b.platform, "sqlite");
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = true;
    rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    for (auto _ : st) {
        b.state.RunContext.TestNumber = "500";
        rc.RunAnalyzerOnly();
    }
    if (recorded) {
        std::string error;
        auto db = store::SqliteDatabase::Open(store::DefaultStorePath(b.appDir), error);
        std::vector<store::Row> rows;
        if (!db || !db->Exec("SELECT COUNT(*) FROM measurements", {}, &rows) ||
            store::AsInt(rows[0][0]) != 4001 * static_cast<int64_t>(st.iterations()))
            st.SkipWithError("the runs were not all recorded");
    }
    st.counters["points"] = 4001;
}

void BM_Verification4001_NoStore(benchmark::State& st)
{
    RunVerification(st, false);
}
void BM_Verification4001_SqliteStore(benchmark::State& st)
{
    RunVerification(st, true);
}
// Both in one loop on one AppDir: a run with the store taking the finished test and a run without
// it in turn (which comes first alternates), so that a machine whose speed drifts affects both alike.
// Counters: wall and process CPU time of each, and their ratios (with ÷ without).
void BM_Verification4001_StoreSideBySide(benchmark::State& st)
{
    BenchSetup b(1000);
    if (!b.ok) {
        st.SkipWithError("the simulated bench did not come up");
        return;
    }
    const std::unique_ptr<store::ResultsStore> results = OpenResultsStore(b.state, b.platform, "sqlite");
    const std::vector<RunRecordSink*> sinks = b.state.RecordSinks;
    if (!results || sinks.empty()) {
        st.SkipWithError("the SQLite store did not open");
        return;
    }
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = true;
    rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    struct Total
    {
        double wallMs = 0, cpuMs = 0;
    } with, without;
    auto once = [&](bool recorded, Total& total) {
        b.state.RecordSinks = recorded ? sinks : std::vector<RunRecordSink*>{};
        b.state.RunContext.TestNumber = "500";
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = cpuNow();
        rc.RunAnalyzerOnly();
        total.cpuMs += cpuNow() - cpu;
        total.wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    };
    bool withFirst = true;
    for (auto _ : st) {
        once(withFirst, withFirst ? with : without);
        once(!withFirst, withFirst ? without : with);
        withFirst = !withFirst;
    }
    b.state.RecordSinks = sinks;
    const double n = static_cast<double>(st.iterations());
    st.counters["with_wall_ms"] = with.wallMs / n;
    st.counters["without_wall_ms"] = without.wallMs / n;
    st.counters["with_cpu_ms"] = with.cpuMs / n;
    st.counters["without_cpu_ms"] = without.cpuMs / n;
    st.counters["wall_ratio"] = with.wallMs / without.wallMs;
    st.counters["cpu_ratio"] = with.cpuMs / without.cpuMs;
}

BENCHMARK(BM_Verification4001_NoStore)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Verification4001_SqliteStore)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Verification4001_StoreSideBySide)->Unit(benchmark::kMillisecond)->MinTime(6);

RunRecord RecordOf(int measurements, int n)
{
    RunRecord r;
    r.RunId = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + n);
    r.StartUtc = "2026-12-22T09:24:26.123Z";
    r.TestSetSerial = "GB44050123";
    r.TestNumber = "500";
    r.Outcome = RunOutcome::Pass;
    for (int i = 1; i <= measurements; ++i)
        r.Measurements.push_back({i,
                                  i % 124,
                                  "Level -20 dBm, " + std::to_string(935 + i % 25) + " MHz",
                                  -21.0,
                                  -20.02,
                                  -19.0,
                                  "dBm",
                                  true,
                                  935.2,
                                  0.4,
                                  {}});
    r.MeasurementsMade = measurements;
    return r;
}

// The record of a 4,000-measurement test alone, written into SQLite in its transaction.
void BM_WriteRecord4000_Sqlite(benchmark::State& st)
{
    char folder[] = "/tmp/quillon-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return;
    std::string error;
    auto db = store::SqliteDatabase::Open(std::string(folder) + "/results.sqlite3", error);
    if (!db || !store::Migrate(*db, error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    int n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const RunRecord r = RecordOf(4000, ++n);
        st.ResumeTiming();
        if (store::WriteRun(*db, r) != store::WriteResult::Written)
            st.SkipWithError(db->Error().c_str());
    }
    db.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_WriteRecord4000_Sqlite)->Unit(benchmark::kMillisecond);

// 10,000 saved reports (copies of a real 13-point analyzer report, each of its own name and
// content) in ten date folders, imported into a fresh SQLite file.
void BM_Import10000Reports(benchmark::State& st)
{
    BenchSetup b(3);
    if (!b.ok) {
        st.SkipWithError("the simulated bench did not come up");
        return;
    }
    b.state.RunContext.TestNumber = "011";
    {
        CommandLayerBus bus(b.state, b.platform);
        RunControl rc(b.state, b.platform, bus);
        rc.Saving.mnuSaveAll.Checked = true;
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
        rc.RunAnalyzerOnly();
    }
    const std::string first = b.appDir + "/Data/12_22_2026/AnlTest/GB44050123-001A.txt";
    const std::optional<std::string> report = ReadWholeFile(first);
    if (!report) {
        st.SkipWithError("the run saved no report");
        return;
    }
    RemoveFile(first);
    for (int i = 0; i < 10000; ++i) {
        const std::string folder = b.appDir + "/Data/12_" + std::to_string(10 + i / 1000) + "_2026/AnlTest";
        if (i % 1000 == 0)
            MakeFolders(folder);
        // The run's own number in the comment makes each report's digest its own.
        char name[32];
        std::snprintf(name, sizeof name, "/GB44050123-%03dA.txt", i % 1000 + 1);
        WriteFileAtomic(folder + name, *report + "Comments: bench copy " + std::to_string(i) + "\r\n");
    }
    const store::ReportLocale locale = store::LocaleOf(b.platform);
    int round = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const std::string path = b.appDir + "/import-" + std::to_string(++round) + ".sqlite3";
        std::string error;
        auto db = store::SqliteDatabase::Open(path, error);
        if (!db || !store::Migrate(*db, error)) {
            st.SkipWithError(error.c_str());
            return;
        }
        st.ResumeTiming();
        const store::ImportSummary s = store::ImportReports(*db, b.appDir, locale, "bench");
        if (s.Imported != 10000)
            st.SkipWithError(("imported " + std::to_string(s.Imported) + " of 10000").c_str());
    }
    st.counters["reports"] = 10000;
}
BENCHMARK(BM_Import10000Reports)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
