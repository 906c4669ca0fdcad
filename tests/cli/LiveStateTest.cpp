// The bench's live row as another program sees it while the real executable runs a test in a child
// process: k of n rising, then ended with the result, on a SQLite file and on a PostgreSQL server;
// a run killed leaves a running row that ages out; a file kept locked by another program holds
// the run up no longer than the records' own bounds.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CommandLineFixture.hpp"
#include "PostgresServer.hpp"
#include "common/Files.hpp"
#include "store/BenchState.hpp"
#include "store/BenchStateWriter.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::Outcome;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kBench = "bench-live";
const std::vector<std::string> kRun = {"run", "--test", "011", "--analyzer", "--no-prompt", "--station", kBench};

class LiveStateTest : public testing::CommandLineFixture
{
protected:
    // The default bench whose Test Set takes `delayMs` over each power reading: test 011 makes its
    // 13 measurements over several seconds.
    std::string SlowBench(int delayMs)
    {
        std::string text = ReadWholeFile(std::string(QUILLON_BENCH_DIR) + "/default.yaml").value_or("");
        const std::string ta = "    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"]}\n";
        const size_t at = text.find(ta);
        EXPECT_NE(at, std::string::npos);
        text.insert(at + ta.size(), "    faults:\n      - {kind: slow, command: \"read:pow?\", delay_ms: " +
                                        std::to_string(delayMs) + "}\n");
        const std::string path = dir.Path() + "/slow.yaml";
        EXPECT_TRUE(WriteFileAtomic(path, text));
        return path;
    }

    // The SQLite file of the AppDir, made before the run so that a reader can follow it from the start.
    std::unique_ptr<store::Database> AppDirDatabase()
    {
        std::filesystem::create_directories(appDir + "/Data");
        std::string error;
        auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
        EXPECT_TRUE(db && store::Migrate(*db, error)) << error;
        return db;
    }

    std::optional<store::BenchState> Row(store::Database& reader)
    {
        const auto rows = store::ReadBenchStates(reader);
        EXPECT_TRUE(rows) << reader.Error();
        if (rows)
            for (const store::BenchState& s : *rows)
                if (s.Bench == kBench)
                    return s;
        return std::nullopt;
    }

    // Runs the test in a child process and follows the bench's row on `reader` until the child
    // has ended: every row seen that differs from the one before.
    std::vector<store::BenchState> Follow(store::Database& reader, const std::map<std::string, std::string>& env,
                                          int& code)
    {
        std::vector<store::BenchState> seen;
        const auto note = [&] {
            if (auto row = Row(reader); row && (seen.empty() || seen.back().MeasurementIndex != row->MeasurementIndex ||
                                                seen.back().State != row->State))
                seen.push_back(*row);
        };
        note();
        const pid_t pid = StartQuillon(kRun, "default.yaml", env, dir.Path() + "/out", dir.Path() + "/err");
        EXPECT_GT(pid, 0);
        const auto limit = SteadyClock::now() + 120s;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (SteadyClock::now() > limit) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the run had not ended after 120 s";
                break;
            }
            if (store::WaitForBenchStateChange(reader, 500ms))
                note();
        }
        note();
        code = ExitCodeOf(status);
        return seen;
    }

    void ExpectRisingThenEnded(const std::vector<store::BenchState>& seen, store::Database& reader)
    {
        ASSERT_FALSE(seen.empty());
        std::string trace;
        for (const auto& s : seen)
            trace +=
                s.State + " " + std::to_string(s.MeasurementIndex) + " of " + std::to_string(s.MeasurementCount) + "\n";
        SCOPED_TRACE(trace);
        // Several running states with k rising, each with n known, then the end.
        size_t running = 0;
        for (size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(seen[i].State, store::kBenchRunning);
            EXPECT_EQ(seen[i].MeasurementCount, 13);
            if (i > 0) {
                EXPECT_GT(seen[i].MeasurementIndex, seen[i - 1].MeasurementIndex);
            }
            running += seen[i].MeasurementIndex > 0 && seen[i].MeasurementIndex < 13 ? 1 : 0;
        }
        EXPECT_GE(running, 3u);
        const store::BenchState& end = seen.back();
        EXPECT_EQ(end.State, store::kBenchEnded);
        EXPECT_EQ(end.LastResult, "pass");
        EXPECT_EQ(end.MeasurementIndex, 13);
        EXPECT_EQ(end.MeasurementCount, 13);
        EXPECT_EQ(end.Failures, 0);
        EXPECT_EQ(end.Test, "011");
        EXPECT_EQ(end.Kind, "analyzer");
        EXPECT_EQ(end.Model, "R470");
        EXPECT_EQ(end.Serial, "GB44050123");
        EXPECT_NE(end.LastReading.find(" dBm"), std::string::npos) << end.LastReading;
        // The row names the run whose record the database holds.
        std::vector<store::Row> rows;
        ASSERT_TRUE(reader.Exec("SELECT run_id, start_utc FROM runs WHERE station = $1", {std::string(kBench)}, &rows))
            << reader.Error();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(store::AsText(rows[0][0]), end.RunId);
        EXPECT_EQ(store::AsText(rows[0][1]), end.StartedUtc);
    }
};

TEST_F(LiveStateTest, AReaderOfTheFileSeesTheRunGoOnAndEnd)
{
    auto reader = AppDirDatabase();
    ASSERT_TRUE(reader);
    int code = -1;
    const auto seen = Follow(*reader, {{"QUILLON_BENCH", SlowBench(250)}}, code);
    EXPECT_EQ(code, 0) << ReadWholeFile(dir.Path() + "/err").value_or("");
    ExpectRisingThenEnded(seen, *reader);
}

TEST_F(LiveStateTest, AReaderOfTheServerSeesTheRunGoOnAndEnd)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab");
    store::PostgresDatabase reader(uri);
    std::string error;
    ASSERT_TRUE(store::Migrate(reader, error)) << error;
    int code = -1;
    const auto seen = Follow(reader, {{"QUILLON_BENCH", SlowBench(250)}, {"QUILLON_RESULTS_DB", uri}}, code);
    EXPECT_EQ(code, 0) << ReadWholeFile(dir.Path() + "/err").value_or("");
    ExpectRisingThenEnded(seen, reader);
}

// Killed in the middle of its test, the bench leaves its row running; nobody writes it again, and
// once it is older than the heartbeat it is shown stopped.
TEST_F(LiveStateTest, AKilledRunLeavesARowThatAgesOut)
{
    auto reader = AppDirDatabase();
    ASSERT_TRUE(reader);
    const pid_t pid =
        StartQuillon(kRun, "default.yaml", {{"QUILLON_BENCH", SlowBench(250)}}, "/dev/null", dir.Path() + "/err");
    ASSERT_GT(pid, 0);
    std::optional<store::BenchState> row;
    const auto limit = SteadyClock::now() + 60s;
    while (SteadyClock::now() < limit && !(row && row->MeasurementIndex >= 3)) {
        store::WaitForBenchStateChange(*reader, 500ms);
        row = Row(*reader);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(row && row->MeasurementIndex >= 3) << ReadWholeFile(dir.Path() + "/err").value_or("");

    const auto left = Row(*reader);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->State, store::kBenchRunning);
    EXPECT_LT(left->MeasurementIndex, 13);
    const auto updated = store::ParseBenchStateTime(left->UpdatedUtc);
    ASSERT_TRUE(updated) << left->UpdatedUtc;
    EXPECT_EQ(store::ShownState(*left, std::chrono::system_clock::now()), store::BenchShown::Running);
    EXPECT_EQ(store::ShownState(*left, *updated + store::kBenchStateHeartbeat + 1ms), store::BenchShown::Stopped);
    // Nothing writes it any more: a living bench would have beaten within the heartbeat interval.
    EXPECT_FALSE(store::WaitForBenchStateChange(*reader, store::kBenchStateHeartbeatInterval + 1s));
    EXPECT_EQ(Row(*reader), left);
}

// Another program keeps the file locked for the whole run: the run ends as usual, its record
// queued, within the records' own waits (the start's and the record's) and the live row's last
// wait; the live row's failures are no word of their own.
TEST_F(LiveStateTest, AFileKeptLockedHoldsTheRunUpOnlyForItsBounds)
{
    auto reader = AppDirDatabase();
    ASSERT_TRUE(reader);
    const auto timed = [&] {
        const auto start = SteadyClock::now();
        const Outcome o = Quillon(kRun, "default.yaml");
        EXPECT_EQ(o.code, 0) << o.err;
        return std::make_pair(SteadyClock::now() - start, o);
    };
    const auto [freeTime, freeRun] = timed();
    ASSERT_TRUE(Row(*reader)) << freeRun.err;

    std::string error;
    auto holder = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
    ASSERT_TRUE(holder && holder->Exec("BEGIN EXCLUSIVE")) << error;
    const auto [held, heldRun] = timed();
    // The store waits 2 s for the lock at the start and 2 s for the record; the live row at most
    // BenchStateWriter's end wait (1.5 s), and some room for a loaded machine.
    EXPECT_LT(held, freeTime + 4s + 1500ms + 3s);
    EXPECT_EQ(heldRun.err.find("live state"), std::string::npos) << heldRun.err;
    ASSERT_TRUE(holder->Exec("ROLLBACK"));
    std::vector<store::Row> rows;
    std::string outboxError;
    auto outbox = store::SqliteDatabase::Open(appDir + "/Data/results-outbox.sqlite3", outboxError);
    ASSERT_TRUE(outbox) << outboxError;
    ASSERT_TRUE(outbox->Exec("SELECT COUNT(*) FROM runs", {}, &rows)) << outbox->Error();
    EXPECT_EQ(store::AsInt(rows[0][0]), 1);
}

// The server stops answering the live row's connection in the middle of the run (its backend
// stopped, as the store's tests stop one): the run goes on at its pace and ends as usual, its
// record written on its own connection, held up at its end no longer than the writer's last wait.
TEST_F(LiveStateTest, AServerThatStopsAnsweringTheLiveRowNeitherHoldsTheRunNorLosesItsRecord)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab");
    store::PostgresDatabase reader(uri);
    std::string error;
    ASSERT_TRUE(store::Migrate(reader, error)) << error;
    const std::map<std::string, std::string> env = {{"QUILLON_BENCH", SlowBench(250)}, {"QUILLON_RESULTS_DB", uri}};

    // The same run with nothing stopped, for its time.
    auto start = SteadyClock::now();
    int code = -1;
    Follow(reader, env, code);
    ASSERT_EQ(code, 0) << ReadWholeFile(dir.Path() + "/err").value_or("");
    const auto freeTime = SteadyClock::now() - start;

    start = SteadyClock::now();
    const pid_t pid = StartQuillon(kRun, "default.yaml", env, "/dev/null", dir.Path() + "/err");
    ASSERT_GT(pid, 0);
    // Once the row has moved on in this run, the backend that writes it is stopped.
    const std::string before = Row(reader)->RunId;
    std::optional<store::BenchState> row;
    while (SteadyClock::now() - start < 60s && !(row && row->RunId != before && row->MeasurementIndex >= 2)) {
        store::WaitForBenchStateChange(reader, 500ms);
        row = Row(reader);
    }
    std::vector<store::Row> rows;
    ASSERT_TRUE(
        reader.Exec("SELECT pid FROM pg_stat_activity WHERE application_name = 'quillon' AND (query LIKE "
                    "'%bench_state%' OR query LIKE '%pg_notify%') AND pid <> pg_backend_pid()",
                    {}, &rows))
        << reader.Error();
    ASSERT_EQ(rows.size(), 1u);
    const pid_t backend = static_cast<pid_t>(store::AsInt(rows[0][0]));
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && SteadyClock::now() - start < 120s)
        std::this_thread::sleep_for(50ms);
    const auto heldTime = SteadyClock::now() - start;
    ::kill(backend, SIGCONT);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(ExitCodeOf(status), 0) << ReadWholeFile(dir.Path() + "/err").value_or("");
    // Held by the stopped backend, the run would wait its statement bound (10 s and more).
    EXPECT_LT(heldTime, freeTime + store::BenchStateWriter::kFinishWait + 5s);
    // The record of the test is in the database, not queued.
    rows.clear();
    ASSERT_TRUE(reader.Exec("SELECT COUNT(*) FROM runs WHERE station = $1", {std::string(kBench)}, &rows))
        << reader.Error();
    EXPECT_EQ(store::AsInt(rows[0][0]), 2);
    if (FileExists(appDir + "/Data/results-outbox.sqlite3")) {
        auto outbox = store::SqliteDatabase::Open(appDir + "/Data/results-outbox.sqlite3", error);
        ASSERT_TRUE(outbox) << error;
        rows.clear();
        ASSERT_TRUE(outbox->Exec("SELECT COUNT(*) FROM runs", {}, &rows)) << outbox->Error();
        EXPECT_EQ(store::AsInt(rows[0][0]), 0);
    }
}

}  // namespace
}  // namespace quillon
