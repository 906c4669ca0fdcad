// The lab's dashboard (quillon serve) over a lab's database of 100,000 runs from 20 benches, on
// SQLite and on PostgreSQL: each page's data as the API gives it, each page through the real HTTP
// server on loopback, and how soon a bench's change reaches an open page's live stream.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchPostgres.hpp"
#include "BenchSupport.hpp"
#include "common/Files.hpp"
#include "serve/Dashboard.hpp"
#include "serve/Params.hpp"
#include "serve/Server.hpp"
#include "store/BenchState.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// The lab's clock: noon of the last day of the runs (2027-01-03), days in UTC.
constexpr int64_t kNowMs = 1798977600000;

using bench::PgServer;

// 100,000 runs of 13 measurements from 20 benches on 200 Test Sets over a year up to today (a run
// every 5 minutes 15 seconds), one in a hundred measurements failing, and each bench's live state.
struct Lab
{
    // kRuns has to stay a multiple of 500, the batch size the constructor fills by. The pattern of
    // benches and serials repeats after 20 x 200 = 4,000 runs, so 100,000 runs give a Test Set 25
    // blocks of 20, which is its 500 runs.
    static constexpr int kRuns = 100000, kBenches = 20, kSerials = 200, kPoints = 13;
    store::StoreSetting setting;
    std::unique_ptr<store::Database> db;
    // Empty once the lab is filled; otherwise the reason it could not be, which the benchmarks
    // test before they use the database.
    std::string why;

    static std::string Bench(int n) { return "Bench " + std::to_string(n % kBenches + 1); }
    // Twenty consecutive runs, one per bench, share a serial: runs 0 to 19 get GB44050000, runs 20
    // to 39 GB44050001, and run 4000 is back at GB44050000.
    static std::string Serial(int n) { return "GB" + std::to_string(44050000 + (n / kBenches) % kSerials); }
    // The division drops the milliseconds and the text ends in a fixed .000Z, so kNowMs - 500
    // gives 2027-01-03T11:59:59.000Z.
    static std::string Utc(int64_t ms)
    {
        const std::time_t t = static_cast<std::time_t>(ms / 1000);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        return text;
    }
    // Run kRuns would start at kNowMs itself, so the last run, 99999, starts 315 s earlier, at
    // 11:54:45, and run 0 about 364.6 days back.
    static int64_t StartMs(int n) { return kNowMs - static_cast<int64_t>(kRuns - n) * 315000; }

    // Depends on n alone, so a benchmark can call it again to learn the id of a stored run without
    // a query. As 20 is a multiple of both 5 and 2, a bench keeps one test number and one kind:
    // runs 0, 20 and 40 of Bench 1 are all test 011 on the analyzer.
    static RunRecord Run(int n)
    {
        RunRecord r;
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
        r.RunId = id;
        r.StartUtc = Utc(StartMs(n));
        r.EndUtc = Utc(StartMs(n) + 60000);
        r.Station = Bench(n);
        r.TestSetModel = "R470";
        r.TestSetSerial = Serial(n);
        r.TestNumber = "0" + std::to_string(11 + n % 5);
        r.TestDescription = "GSM 900 verification";
        r.Kind = n % 2 == 0 ? RunKind::Analyzer : RunKind::Generator;
        for (int k = 1; k <= kPoints; ++k) {
            // A repeatable scatter in wrapping 32-bit arithmetic, so both engines get the same
            // failures. For n = 1 and k = 13 the sum is 2654435761 + 526539 = 2654962300, which
            // leaves 0 modulo 100: run 1 fails its point 13. Its points 1 to 12 leave 64 to 97 and
            // pass.
            const bool passed = (static_cast<uint32_t>(n) * 2654435761u + static_cast<uint32_t>(k) * 40503u) % 100 != 0;
            r.Measurements.push_back({k,
                                      k,
                                      "Level " + std::to_string(k) + ", " + std::to_string(935 + k) + " MHz",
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

    // Failures are not thrown but left in why, with the filling stopped at that point.
    Lab(store::StoreSetting s, std::unique_ptr<store::Database> fresh) : setting(std::move(s)), db(std::move(fresh))
    {
        std::string error;
        if (!db || !store::Migrate(*db, error)) {
            why = db ? error : "no database";
            return;
        }
        for (int from = 0; from < kRuns; from += 500) {
            std::vector<store::Statement> batch;
            // One slot per run of the batch, sized before the loop so that a slot already handed
            // out does not move while later runs are added and the batch is executed. Run 500
            // takes slot 0 of the second batch.
            std::vector<std::vector<store::Row>> found(500);
            for (int n = from; n < from + 500; ++n)
                store::AddWriteRunStatements(*db, batch, Run(n), "run", found[static_cast<size_t>(n - from)], false);
            if (!db->ExecAll(batch, false)) {
                why = db->Error();
                return;
            }
        }
        for (int b = 0; b < kBenches; ++b) {
            store::BenchState st;
            st.Bench = Bench(b);
            st.RunId = "live";
            st.Test = "011";
            st.Kind = "analyzer";
            st.Model = "R470";
            st.Serial = Serial(b);
            st.MeasurementIndex = 3;
            st.MeasurementCount = 13;
            st.StartedUtc = Utc(kNowMs - 5000);
            st.UpdatedUtc = Utc(kNowMs - 1000);
            st.State = b % 2 == 0 ? store::kBenchRunning : store::kBenchEnded;
            st.LastResult = "pass";
            store::WriteBenchState(*db, st);
        }
        // Has the engine gather planner statistics after the bulk load, so that the pages' queries
        // are planned for the filled tables.
        db->Exec(std::string(db->Engine()) == "SQLite" ? "PRAGMA optimize" : "ANALYZE");
    }

    // A new connection made from the setting, apart from the one that filled the lab. The error
    // text is dropped, so a caller sees a failure as null.
    std::unique_ptr<store::Database> Reader()
    {
        std::string error;
        return serve::OpenReadOnly(setting, error);
    }

    static Lab& Of(int engine);
};

// Keeps each lab in a function-local static: the long fill happens once per engine, on first use
// and ahead of the timed loop, however often the library calls a benchmark function again. An
// engine other than 0 means PostgreSQL.
Lab& Lab::Of(int engine)
{
    if (engine == 0) {
        static const std::string folder = [] {
            char f[] = "/tmp/quillon-bench-XXXXXX";
            return std::string(mkdtemp(f) != nullptr ? f : "/tmp");
        }();
        static Lab sqlite = [] {
            store::StoreSetting s;
            s.kind = store::StoreSetting::Kind::Sqlite;
            s.target = folder + "/lab.sqlite3";
            std::string error;
            return Lab(s, store::SqliteDatabase::Open(s.target, error));
        }();
        static const struct Remove
        {
            ~Remove() { bench::RemoveAppDir(folder); }
        } remove;
        return sqlite;
    }
    static Lab postgres = []() {
        store::StoreSetting s;
        s.kind = store::StoreSetting::Kind::Postgres;
        PgServer& server = PgServer::Get();
        // The null database makes the constructor set why to "no database", so without a usable
        // server the PostgreSQL benchmarks are skipped with that message.
        if (!server.Ok() || !server.Create("lab"))
            return Lab(s, nullptr);
        s.target = server.Uri("lab");
        return Lab(s, std::make_unique<store::PostgresDatabase>(s.target));
    }();
    return postgres;
}

serve::Period LastDays(int days)
{
    std::optional<serve::BadParameter> bad;
    return serve::ReadPeriod({{"days", std::to_string(days)}}, kNowMs, days, bad);
}

// Arguments: the engine (0 SQLite, 1 PostgreSQL on a local socket) and the page: 0 benches, 1 today's
// runs, 2 one run, 3 a Test Set with its trend (500 runs), 4 most often failing in the last 7 days (the
// page's own period), 5 the same over the last 30 days.
void BM_PageData(benchmark::State& st)
{
    Lab& lab = Lab::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    auto db = lab.Reader();
    if (!db) {
        st.SkipWithError("no reader");
        return;
    }
    serve::RunFilter today;
    // Read once, ahead of the timing, while pages 4 and 5 read their period anew in each
    // iteration.
    today.Span = LastDays(1);
    size_t rows = 0;
    for (auto _ : st) {
        serve::json data;
        switch (st.range(1)) {
            case 0:
                data = serve::BenchesData(*db, kNowMs);
                rows = data["benches"].size();
                break;
            case 1:
                data = serve::RunsData(*db, today);
                rows = data["runs"].size();
                break;
            case 2:
                // Run 99993, close to the newest. The dereference relies on the lab holding that
                // run, and rebuilding the run for its id is part of the time measured.
                data = *serve::RunData(*db, Lab::Run(Lab::kRuns - 7).RunId);
                rows = data["measurements"].size();
                break;
            case 3:
                data = *serve::TestSetData(*db, Lab::Serial(0), "");
                rows = data["points"].size();
                break;
            case 4:
                data = serve::FailingData(*db, LastDays(7), 50);
                rows = data["measurements"].size();
                break;
            default:
                data = serve::FailingData(*db, LastDays(30), 50);
                rows = data["measurements"].size();
                break;
        }
        benchmark::DoNotOptimize(data);
    }
    st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PageData)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->ArgNames({"engine", "page"})
    ->Unit(benchmark::kMillisecond);

// The same pages as a browser asks for them: HTML through the real server on loopback.
void BM_PageOverHttp(benchmark::State& st)
{
    Lab& lab = Lab::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    serve::ServerOptions o;
    o.Host = "127.0.0.1";
    // Port 0 lets the system choose a free port, so the client has to be made after Bind, from
    // server.Port().
    o.Port = 0;
    // The lab's fixed clock; with the real one the runs would fall outside periods such as today.
    o.Now = [] { return kNowMs; };
    o.Describe = serve::DescribeSetting(lab.setting);
    o.Open = [s = lab.setting](std::string& error) { return serve::OpenReadOnly(s, error); };
    serve::DashboardServer server(o);
    std::string error;
    if (!server.Bind(error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    // Requests reuse one connection, which keeps the cost of connecting out of most iterations.
    client.set_keep_alive(true);
    const std::string paths[] = {"/benches", "/runs", "/runs/" + Lab::Run(Lab::kRuns - 7).RunId,
                                 "/testsets/" + Lab::Serial(0), "/failing"};
    // The page argument indexes this array directly, so the arguments registered below have to
    // stay within 0 to 4.
    const std::string& path = paths[st.range(1)];
    size_t bytes = 0;
    for (auto _ : st) {
        auto res = client.Get(path);
        if (!res || res->status != 200) {
            st.SkipWithError(("no page at " + path).c_str());
            // Leaves the loop instead of returning, so that the server is still stopped below.
            break;
        }
        bytes = res->body.size();
    }
    st.counters["bytes"] = static_cast<double>(bytes);
    server.Stop();
}
BENCHMARK(BM_PageOverHttp)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->ArgNames({"engine", "page"})
    ->Unit(benchmark::kMillisecond);

// From a bench writing its state to an open page's stream telling it: the time of each change,
// measured by the page's client (the manual time is the latency; the writes are a second apart).
void BM_LiveChangeToPage(benchmark::State& st)
{
    Lab& lab = Lab::Of(static_cast<int>(st.range(0)));
    if (!lab.why.empty()) {
        st.SkipWithError(lab.why.c_str());
        return;
    }
    serve::ServerOptions o;
    o.Host = "127.0.0.1";
    o.Port = 0;
    o.Now = [] { return kNowMs; };
    o.Open = [s = lab.setting](std::string& error) { return serve::OpenReadOnly(s, error); };
    serve::DashboardServer server(o);
    std::string error;
    if (!server.Bind(error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    server.Start();
    std::mutex m;
    std::condition_variable cv;
    // Written by the reader thread and searched and cleared by this one, in both cases under m.
    std::string stream;
    std::atomic<bool> done{false};
    httplib::Client client("127.0.0.1", server.Port());
    // Get blocks for as long as the event stream is open, hence a thread of its own. Returning
    // false from the receiver ends the request, but that is decided only when data arrives.
    std::thread reader([&] {
        client.Get("/api/events", [&](const char* data, size_t n) {
            std::lock_guard lock(m);
            stream.append(data, n);
            cv.notify_all();
            return !done.load();
        });
    });
    // A writer of its own (the reader is read-only).
    std::unique_ptr<store::Database> w;
    if (lab.setting.kind == store::StoreSetting::Kind::Sqlite) {
        w = store::SqliteDatabase::Open(lab.setting.target, error);
    } else {
        w = std::make_unique<store::PostgresDatabase>(lab.setting.target);
    }
    {
        std::unique_lock lock(m);
        // Waits for the stream's first benches event, so that the page is already listening when
        // the first change is written and connecting is not counted as latency.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return stream.find("event: benches") != std::string::npos; });
    }
    // Starts well above the index 3 the lab was filled with, so the first mark looked for, 101,
    // cannot be found in the state sent at the start.
    int64_t k = 100;
    double worst = 0;
    for (auto _ : st) {
        // The pause lies outside the manual time, so it does not count towards the latency.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        store::BenchState s;
        s.Bench = Lab::Bench(0);
        s.RunId = "live";
        s.Test = "011";
        s.Kind = "analyzer";
        s.MeasurementIndex = ++k;
        s.MeasurementCount = 1000;
        s.StartedUtc = Lab::Utc(kNowMs - 5000);
        s.UpdatedUtc = Lab::Utc(kNowMs - 500);
        s.State = store::kBenchRunning;
        // The closing comma makes the number match whole: without it, a search for 10 would also
        // find 101.
        const std::string mark = "\"k\":" + std::to_string(k) + ",";
        // Taken before the write, so the bench's own database write is part of the latency.
        const auto start = std::chrono::steady_clock::now();
        store::WriteBenchState(*w, s);
        // The event may arrive before this lock is taken. It is not missed, because wait_for tests
        // the text already received before it sleeps.
        std::unique_lock lock(m);
        const bool seen =
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return stream.find(mark) != std::string::npos; });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Cleared under the lock, so the text searched stays short from one change to the next.
        stream.clear();
        lock.unlock();
        if (!seen) {
            st.SkipWithError("the change did not reach the page within 5 s");
            break;
        }
        worst = std::max(worst, seconds);
        // UseManualTime makes the library report this value in place of the loop's own duration.
        st.SetIterationTime(seconds);
    }
    st.counters["worst_ms"] = worst * 1000;
    // Set before the stream is closed, so that a late chunk also ends the request. Stopping the
    // server and the client lets the blocked Get return; join comes last because it waits for
    // that, and a std::thread destroyed unjoined would terminate the program.
    done = true;
    server.Stop();
    client.stop();
    reader.join();
}
// Registered last because it changes the shared lab: Bench 1 is left at measurement 110, and the
// page benchmarks, run in order of registration, have finished by then.
BENCHMARK(BM_LiveChangeToPage)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
