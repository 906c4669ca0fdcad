// The results store's cost. A whole analyzer verification of 4,001 measured points (test 500 of
// 1,000 GSM 900 channels) on the default simulated bench, run side by side without a store and
// with the SQLite store of AppDir as the run driver's sink; recording a test of 13 and of 4,001
// points into SQLite and into PostgreSQL beside not recording it; the record alone written into
// SQLite; 10,000 saved reports imported into a fresh SQLite file and into PostgreSQL; and the trends
// window's queries on a lab's database of 100,000 runs.
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPostgres.hpp"
#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "app/Shell.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "data/TestFile.hpp"
#include "run/RunControl.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ReportImport.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/Trends.hpp"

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
    store::RecordingStore results;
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
void StoreSideBySide(benchmark::State& st, int channels, const std::string& setting, bool saveAll = true)
{
    BenchSetup b(channels);
    if (!b.ok) {
        st.SkipWithError("the simulated bench did not come up");
        return;
    }
    if (channels == 3)
        b.state.RunContext.TestNumber = "011";
    const std::string test = b.state.RunContext.TestNumber;
    const store::RecordingStore results = OpenResultsStore(b.state, b.platform, setting.c_str());
    const std::vector<RunRecordSink*> sinks = b.state.RecordSinks;
    if (!results || sinks.empty()) {
        st.SkipWithError("the store did not open");
        return;
    }
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = saveAll;
    const std::vector<RunRecordSink*> withStore = rc.RecordSinks;
    std::vector<RunRecordSink*> withoutStore;
    for (RunRecordSink* sink : withStore)
        if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end())
            withoutStore.push_back(sink);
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
        // The run driver took the program's sinks when it was made: its own list is the one to change.
        rc.RecordSinks = recorded ? withStore : withoutStore;
        b.state.RunContext.TestNumber = test;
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
    st.counters["added_wall_ms"] = (with.wallMs - without.wallMs) / n;
    if (results->Queued() != 0)
        st.SkipWithError("records were queued: the database did not take them");
}

void BM_Verification4001_StoreSideBySide(benchmark::State& st)
{
    StoreSideBySide(st, 1000, "sqlite");
}

using bench::PgServer;

// Arguments: the engine (0 SQLite in AppDir, 1 a PostgreSQL database on a local socket) and the
// channels of the test (3: test 011 of 13 measured points; 1,000: 4,001 points). A run recording
// into the store and one recording nothing in turn, Save All off (no report file written and flushed
// to the disk); `added_wall_ms` is what recording adds to a run.
void BM_RecordSideBySide(benchmark::State& st)
{
    std::string setting = "sqlite";
    if (st.range(0) == 1) {
        PgServer& server = PgServer::Get();
        static int databases = 0;
        const std::string name = "record_" + std::to_string(++databases);
        if (!server.Ok() || !server.Create(name)) {
            st.SkipWithError(server.Ok() ? "no new database" : server.Why().c_str());
            return;
        }
        setting = server.Uri(name);
    }
    StoreSideBySide(st, static_cast<int>(st.range(1)), setting, false);
}
BENCHMARK(BM_RecordSideBySide)
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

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
// content) in ten date folders, imported into a fresh SQLite file, or a fresh database on the
// PostgreSQL server.
void ImportInto(benchmark::State& st, const std::function<std::unique_ptr<store::Database>(int round)>& fresh)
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
        std::string error;
        auto db = fresh(++round);
        if (!db || !store::Migrate(*db, error)) {
            st.SkipWithError(error.empty() ? "no database" : error.c_str());
            return;
        }
        st.ResumeTiming();
        const store::ImportSummary s = store::ImportReports(*db, b.appDir, locale, "bench");
        if (s.Imported != 10000) {
            st.SkipWithError(("imported " + std::to_string(s.Imported) + " of 10000: " + s.Failure +
                              (s.Unreadable.empty() ? std::string() : " " + s.Unreadable.front()))
                                 .c_str());
            break;
        }
    }
    st.counters["reports"] = 10000;
}
void BM_Import10000Reports(benchmark::State& st)
{
    char folder[] = "/tmp/quillon-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return;
    const std::string dir = folder;
    ImportInto(st, [&](int round) -> std::unique_ptr<store::Database> {
        std::string error;
        return store::SqliteDatabase::Open(dir + "/import-" + std::to_string(round) + ".sqlite3", error);
    });
    bench::RemoveAppDir(dir);
}
BENCHMARK(BM_Import10000Reports)->Unit(benchmark::kSecond)->Iterations(3);

void BM_Import10000Reports_Postgres(benchmark::State& st)
{
    PgServer& server = PgServer::Get();
    if (!server.Ok()) {
        st.SkipWithError(server.Why().c_str());
        return;
    }
    ImportInto(st, [&](int round) -> std::unique_ptr<store::Database> {
        const std::string name = "import_" + std::to_string(round);
        if (!server.Create(name))
            return nullptr;
        return std::make_unique<store::PostgresDatabase>(server.Uri(name));
    });
}
BENCHMARK(BM_Import10000Reports_Postgres)->Unit(benchmark::kSecond)->Iterations(3);

// A lab's database: 100,000 runs of 13 measurements (1.3 M rows), 1,000 runs on each of 100 Test
// Sets, of ten tests of 13 measurements each, about one measurement in a hundred failing; written as
// the program writes runs (the counts of each measurement kept as they go). Made once per engine.
struct LabDatabase
{
    static constexpr int kRuns = 100000, kSerials = 100, kTests = 10, kPoints = 13;
    std::unique_ptr<store::Database> db;
    std::string why;

    static std::string Serial(int n) { return "GB" + std::to_string(44050000 + n % kSerials); }

    static RunRecord Run(int n)
    {
        RunRecord r;
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
        r.RunId = id;
        const std::time_t at = 1767225600 + static_cast<std::time_t>(n) * 300;  // 2026-01-01, every 5 minutes
        std::tm tm{};
        gmtime_r(&at, &tm);
        char utc[32];
        std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        r.StartUtc = utc;
        r.EndUtc = utc;
        r.Station = "bench-" + std::to_string(n % 7);
        r.TestSetSerial = Serial(n);
        const int test = (n / kSerials) % kTests;
        r.TestNumber = "0" + std::to_string(10 + test);
        r.Kind = RunKind::Analyzer;
        for (int k = 1; k <= kPoints; ++k) {
            const bool passed = (static_cast<uint32_t>(n) * 2654435761u + static_cast<uint32_t>(k) * 40503u) % 100 != 0;
            r.Measurements.push_back(
                {k,
                 k,
                 "Test " + r.TestNumber + " level " + std::to_string(k) + ", " + std::to_string(935 + k) + " MHz",
                 -21.0,
                 passed ? -20.02 : -22.5,
                 -19.0,
                 "dBm",
                 passed,
                 935.2,
                 0.4,
                 {}});
            r.Failures += passed ? 0 : 1;
        }
        r.MeasurementsMade = kPoints;
        r.Outcome = r.Failures > 0 ? RunOutcome::Fail : RunOutcome::Pass;
        return r;
    }

    explicit LabDatabase(std::unique_ptr<store::Database> fresh) : db(std::move(fresh))
    {
        std::string error;
        if (!db || !store::Migrate(*db, error)) {
            why = db ? error : "no database";
            return;
        }
        for (int from = 0; from < kRuns; from += 500) {
            std::vector<store::Statement> batch;
            std::vector<std::vector<store::Row>> found(500);
            for (int n = from; n < from + 500; ++n)
                store::AddWriteRunStatements(*db, batch, Run(n), "run", found[static_cast<size_t>(n - from)], false);
            if (!db->ExecAll(batch, false)) {
                why = db->Error();
                return;
            }
        }
        if (std::string(db->Engine()) == "SQLite")
            db->Exec("PRAGMA optimize");
        else
            db->Exec("ANALYZE");
    }

    static LabDatabase& Of(int engine);
};

LabDatabase& LabDatabase::Of(int engine)
{
    if (engine == 0) {
        static const std::string folder = [] {
            char f[] = "/tmp/quillon-bench-XXXXXX";
            return std::string(mkdtemp(f) != nullptr ? f : "/tmp");
        }();
        static LabDatabase sqlite([] {
            std::string error;
            return store::SqliteDatabase::Open(folder + "/lab.sqlite3", error);
        }());
        static const struct Remove
        {
            ~Remove() { bench::RemoveAppDir(folder); }
        } remove;
        return sqlite;
    }
    static LabDatabase postgres([]() -> std::unique_ptr<store::Database> {
        PgServer& server = PgServer::Get();
        if (!server.Ok() || !server.Create("lab"))
            return nullptr;
        return std::make_unique<store::PostgresDatabase>(server.Uri("lab"));
    }());
    return postgres;
}

// Argument: the engine (0 SQLite, 1 PostgreSQL on a local socket). The trends window's second view,
// as the window asks for it.
void BM_MostOftenFailing(benchmark::State& st)
{
    LabDatabase& lab = LabDatabase::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    bench::QuietPlatform platform;
    store::frmTrends trends(*lab.db, platform);
    for (auto _ : st) {
        trends.ShowMostFailing();
        benchmark::DoNotOptimize(trends.MostFailing.data());
    }
    if (trends.MostFailing.empty() || !trends.lblStatus.empty())
        st.SkipWithError(("nothing listed: " + trends.lblStatus).c_str());
    st.counters["runs"] = LabDatabase::kRuns;
}
BENCHMARK(BM_MostOftenFailing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same list counted from every measurement row, as it was counted before the counts were kept:
// the yardstick of what they save.
void BM_MostOftenFailingFromEveryRow(benchmark::State& st)
{
    LabDatabase& lab = LabDatabase::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    std::vector<store::Row> rows;
    for (auto _ : st)
        if (!lab.db->Exec("SELECT m.name, SUM(CASE WHEN m.passed = 0 THEN 1 ELSE 0 END) AS failures, COUNT(*) AS "
                          "measured, COUNT(DISTINCT CASE WHEN m.passed = 0 THEN r.test_set_serial END) AS test_sets "
                          "FROM measurements m JOIN runs r ON r.run_id = m.run_id GROUP BY m.name HAVING "
                          "SUM(CASE WHEN m.passed = 0 THEN 1 ELSE 0 END) > 0 ORDER BY failures DESC, m.name LIMIT 50",
                          {}, &(rows = {})))
            st.SkipWithError(lab.db->Error().c_str());
    st.counters["runs"] = LabDatabase::kRuns;
}
BENCHMARK(BM_MostOftenFailingFromEveryRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Opening the trends window on a Test Set of 1,000 runs: the serial numbers, its runs, its
// measurements and the first one's points.
void BM_TrendsOfATestSet(benchmark::State& st)
{
    LabDatabase& lab = LabDatabase::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    bench::QuietPlatform platform;
    store::frmTrends trends(*lab.db, platform);
    const std::string serial = LabDatabase::Serial(42);
    for (auto _ : st) {
        trends.Load(serial);
        benchmark::DoNotOptimize(trends.Points.data());
    }
    if (trends.Runs.size() != LabDatabase::kRuns / LabDatabase::kSerials || trends.Points.empty())
        st.SkipWithError(("not the Test Set's runs: " + trends.lblStatus).c_str());
    st.counters["runs"] = static_cast<double>(trends.Runs.size());
}
BENCHMARK(BM_TrendsOfATestSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
