// Each bench's live row on both engines: written and read back as it was, one row per bench, the
// step that adds the table brings an older database forward with its runs, a reader waiting on
// another connection hears of a change within a second (PostgreSQL's NOTIFY, a SQLite file polled)
// and of nothing that was refused, and a running row older than its heartbeat is shown stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StoreFixtures.hpp"
#include "store/BenchState.hpp"
#include "store/Schema.hpp"

namespace quillon {
namespace {

using namespace store;
using namespace std::chrono_literals;
using testing::EngineTest;
using testing::SampleRecord;
using SteadyClock = std::chrono::steady_clock;

BenchState Running(const std::string& bench, int64_t k)
{
    BenchState s;
    s.Bench = bench;
    s.RunId = "00000000-0000-4000-8000-0000000000a1";
    s.Test = "011";
    s.Kind = "analyzer";
    s.Model = "R3000";
    s.Serial = "GB44050123";
    s.MeasurementIndex = k;
    s.MeasurementCount = 4001;
    s.Failures = k / 10;
    s.LastReading = "Level \xB5V ch 62: -21.25 dBm";  // Windows-1252, as the program holds it
    s.StartedUtc = "2027-01-03T05:00:00.000Z";
    s.UpdatedUtc = "2027-01-03T05:00:0" + std::to_string(k % 10) + ".500Z";
    s.State = kBenchRunning;
    return s;
}

}  // namespace

namespace store {
// Failures print a row as its fields.
[[maybe_unused]] void PrintTo(const BenchState& s, std::ostream* os)
{
    *os << "{" << s.Bench << " | " << s.RunId << " | " << s.Test << " | " << s.Kind << " | " << s.Model << " | "
        << s.Serial << " | " << s.MeasurementIndex << " of " << s.MeasurementCount << " | " << s.Failures << " | "
        << s.LastReading << " | " << s.StartedUtc << " | " << s.UpdatedUtc << " | " << s.State << " | " << s.LastResult
        << "}";
}
}  // namespace store

namespace {

class BenchStateEngineTest : public EngineTest
{
protected:
    // A second connection to the database `name`, as another program has it.
    std::unique_ptr<Database> Another(const std::string& name)
    {
        if (GetParam() == testing::Engine::Sqlite) {
            std::string error;
            auto db = SqliteDatabase::Open(dir_ / (name + ".sqlite3"), error);
            EXPECT_TRUE(db) << error;
            return db;
        }
        return std::make_unique<PostgresDatabase>(server_->Uri(name));
    }
};

TEST_P(BenchStateEngineTest, ARowComesBackAsItWasWrittenAndEachBenchHasOne)
{
    auto db = Migrated("rows");
    ASSERT_TRUE(db);
    BenchState ended = Running(
        "Pr\xFC"
        "fplatz 3",
        4001);
    ended.State = kBenchEnded;
    ended.LastResult = "fail";
    BenchState bare;  // a bench that has said no more than its name and state
    bare.Bench = "bench-1";
    bare.UpdatedUtc = "2027-01-03T04:00:00.000Z";
    bare.State = kBenchEnded;
    ASSERT_TRUE(WriteBenchState(*db, Running("bench-7", 1))) << db->Error();
    ASSERT_TRUE(WriteBenchState(*db, Running("bench-7", 2))) << db->Error();  // takes the place of the first
    ASSERT_TRUE(WriteBenchState(*db, ended)) << db->Error();
    ASSERT_TRUE(WriteBenchState(*db, bare)) << db->Error();

    const auto states = ReadBenchStates(*db);
    ASSERT_TRUE(states) << db->Error();
    ASSERT_EQ(states->size(), 3u);
    // By name, byte by byte.
    EXPECT_EQ((*states)[0], ended);
    EXPECT_EQ((*states)[1], bare);
    EXPECT_EQ((*states)[2], Running("bench-7", 2));
    // The texts are UTF-8 in the database, for any reader.
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT last_reading FROM bench_state WHERE bench = 'bench-7'", {}, &rows)) << db->Error();
    EXPECT_EQ(AsText(rows.at(0).at(0)), "Level \xC2\xB5V ch 62: -21.25 dBm");

    // Without a time of its own the row is stamped now.
    BenchState now = Running("bench-9", 5);
    now.UpdatedUtc.clear();
    const auto before = std::chrono::system_clock::now() - 1s;
    ASSERT_TRUE(WriteBenchState(*db, now)) << db->Error();
    const auto back = ReadBenchStates(*db);
    ASSERT_TRUE(back && back->size() == 4u);
    const auto stamped = ParseBenchStateTime(back->back().UpdatedUtc);
    ASSERT_TRUE(stamped) << back->back().UpdatedUtc;
    EXPECT_GE(*stamped, before);
    EXPECT_LE(*stamped, std::chrono::system_clock::now() + 1s);
}

TEST_P(BenchStateEngineTest, TheStepThatAddsTheTableKeepsTheRunsOfAnOlderDatabase)
{
    auto db = Fresh("older");
    ASSERT_TRUE(db);
    std::string error;
    ASSERT_TRUE(Migrate(*db, error, 4)) << error;
    // A run as that schema held it, written with its own statements (today's write keeps tables of
    // later steps too).
    ASSERT_TRUE(
        db->Exec("INSERT INTO runs (run_id, seq, source, start_utc, test_number, kind, cable_calibration, "
                 "outcome, measurements_made, failures, saved) VALUES ($1, 1, 'run', "
                 "'2026-12-22T09:24:26.123Z', '011', 'analyzer', 'none', 'pass', 3, 0, 0)",
                 {std::string("00000000-0000-4000-8000-0000000000b1")}))
        << db->Error();
    for (int64_t ord = 1; ord <= 3; ++ord)
        ASSERT_TRUE(
            db->Exec("INSERT INTO measurements (run_id, ord, channel, name, reading, passed) VALUES ($1, $2, "
                     "62, 'Level', -21.25, 1)",
                     {std::string("00000000-0000-4000-8000-0000000000b1"), ord}))
            << db->Error();
    // Before the step there is no such table, and reading it says so.
    EXPECT_FALSE(ReadBenchStates(*db));
    EXPECT_FALSE(WriteBenchState(*db, Running("bench-7", 1)));

    ASSERT_TRUE(Migrate(*db, error)) << error;
    EXPECT_EQ(SchemaVersion(*db), kSchemaVersion);
    const auto states = ReadBenchStates(*db);
    ASSERT_TRUE(states) << db->Error();
    EXPECT_TRUE(states->empty());
    ASSERT_TRUE(WriteBenchState(*db, Running("bench-7", 1))) << db->Error();
    EXPECT_EQ(ReadBenchStates(*db)->size(), 1u);
    const auto run = ReadRun(*db, "00000000-0000-4000-8000-0000000000b1");
    ASSERT_TRUE(run) << db->Error();
    EXPECT_EQ(run->Measurements.size(), 3u);
}

// A reader on one connection hears of each change made on another within a second, whenever the
// change comes: after it started waiting, or between its read and its wait. A write the database
// refused tells nothing (on PostgreSQL the notice goes in the write's own transaction).
TEST_P(BenchStateEngineTest, AChangeOnAnotherConnectionIsHeardWithinASecond)
{
    auto writer = Migrated("live");
    ASSERT_TRUE(writer);
    auto reader = Another("live");
    ASSERT_TRUE(ReadBenchStates(*reader)) << reader->Error();

    // Nothing changes: the wait lasts its time and says so.
    auto start = SteadyClock::now();
    EXPECT_FALSE(WaitForBenchStateChange(*reader, 400ms));
    EXPECT_GE(SteadyClock::now() - start, 390ms);

    // A change while the reader waits.
    std::atomic<int64_t> writtenAtNs{0};
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        if (WriteBenchState(*writer, Running("bench-7", 1)))
            writtenAtNs = SteadyClock::now().time_since_epoch().count();
    });
    start = SteadyClock::now();
    const bool heard = WaitForBenchStateChange(*reader, 5s);
    const auto heardAt = SteadyClock::now();
    later.join();
    ASSERT_NE(writtenAtNs.load(), 0) << writer->Error();
    EXPECT_TRUE(heard);
    EXPECT_LT(heardAt - SteadyClock::time_point(SteadyClock::duration(writtenAtNs.load())), 1s);
    auto states = ReadBenchStates(*reader);
    ASSERT_TRUE(states && states->size() == 1u);
    EXPECT_EQ(states->front().MeasurementIndex, 1);

    // A change between the read and the wait is not lost.
    ASSERT_TRUE(WriteBenchState(*writer, Running("bench-7", 2))) << writer->Error();
    start = SteadyClock::now();
    EXPECT_TRUE(WaitForBenchStateChange(*reader, 5s));
    EXPECT_LT(SteadyClock::now() - start, 1s);
    states = ReadBenchStates(*reader);
    ASSERT_TRUE(states && states->size() == 1u);
    EXPECT_EQ(states->front().MeasurementIndex, 2);

    // A refused write (a row without its state) changes nothing and tells nothing.
    BenchState refused = Running("bench-8", 3);
    refused.State.clear();
    EXPECT_FALSE(WriteBenchState(*writer, refused));
    EXPECT_FALSE(WaitForBenchStateChange(*reader, 500ms));
    // The writer's connection is still good.
    ASSERT_TRUE(WriteBenchState(*writer, Running("bench-8", 3))) << writer->Error();
    EXPECT_TRUE(WaitForBenchStateChange(*reader, 5s));
}

// A reader that never read the rows yet hears of the next change too.
TEST_P(BenchStateEngineTest, AReaderThatOnlyWaitsHearsTheNextChange)
{
    auto writer = Migrated("waiting");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(WriteBenchState(*writer, Running("bench-7", 1))) << writer->Error();
    auto reader = Another("waiting");
    std::thread later([&] {
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(WriteBenchState(*writer, Running("bench-7", 2))) << writer->Error();
    });
    EXPECT_TRUE(WaitForBenchStateChange(*reader, 5s));
    later.join();
}

// A database without the table (not migrated) makes the wait last its time instead of failing at
// once again and again.
TEST_P(BenchStateEngineTest, AWaitOnADatabaseWithoutTheTableLastsItsTime)
{
    auto db = Fresh("bare");
    ASSERT_TRUE(db);
    const auto start = SteadyClock::now();
    EXPECT_FALSE(WaitForBenchStateChange(*db, 300ms));
    EXPECT_GE(SteadyClock::now() - start, 290ms);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, BenchStateEngineTest,
                         ::testing::Values(testing::Engine::Sqlite, testing::Engine::Postgres), testing::EngineName);

// A server that restarts drops the reader's connection: its next wait connects again, listens again
// and says that a change may have been missed; later changes are heard as before.
TEST(BenchStateOnPostgres, AReaderListensAgainAfterTheServerCameBack)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab") + "&connect_timeout=2";
    PostgresDatabase writer(uri), reader(uri);
    std::string error;
    ASSERT_TRUE(Migrate(writer, error)) << error;
    ASSERT_TRUE(ReadBenchStates(reader)) << reader.Error();
    ASSERT_TRUE(server.StopImmediately());
    // Away: the wait lasts its time.
    EXPECT_FALSE(WaitForBenchStateChange(reader, 300ms));
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_TRUE(WaitForBenchStateChange(reader, 5s));
    EXPECT_FALSE(WaitForBenchStateChange(reader, 200ms));
    // The writer's own connection went too; a new one writes.
    PostgresDatabase again(uri);
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(WriteBenchState(again, Running("bench-7", 1))) << again.Error();
    });
    const auto start = SteadyClock::now();
    EXPECT_TRUE(WaitForBenchStateChange(reader, 5s));
    EXPECT_LT(SteadyClock::now() - start, 1300ms);
    later.join();
}

TEST(BenchState, ARunningRowOlderThanItsHeartbeatIsShownStopped)
{
    const auto now = *ParseBenchStateTime("2027-01-03T06:00:00.000Z");
    struct Case
    {
        const char* state;
        const char* updated;
        BenchShown shown;
    };
    const Case cases[] = {
        {kBenchRunning, "2027-01-03T05:59:59.000Z", BenchShown::Running},
        {kBenchRunning, "2027-01-03T05:59:45.000Z", BenchShown::Running},  // exactly the heartbeat old
        {kBenchRunning, "2027-01-03T05:59:44.999Z", BenchShown::Stopped},
        {kBenchRunning, "2027-01-02T06:00:00.000Z", BenchShown::Stopped},
        {kBenchRunning, "yesterday", BenchShown::Stopped},
        {kBenchRunning, "", BenchShown::Stopped},
        {kBenchEnded, "2027-01-02T06:00:00.000Z", BenchShown::Ended},
        {kBenchEnded, "2027-01-03T05:59:59.000Z", BenchShown::Ended},
    };
    static_assert(kBenchStateHeartbeat == 15s, "the cases are written for a heartbeat of 15 s");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.updated);
        BenchState s;
        s.State = c.state;
        s.UpdatedUtc = c.updated;
        EXPECT_EQ(ShownState(s, now), c.shown);
    }
    EXPECT_STREQ(ShownStateName(BenchShown::Stopped), "stopped");
    // The heartbeat's writes come well within the time a row is taken as alive.
    static_assert(kBenchStateHeartbeatInterval * 2 < kBenchStateHeartbeat);
}

TEST(BenchState, TimesAreReadAsTheyAreWritten)
{
    const auto t = std::chrono::system_clock::from_time_t(1798956090) + 123ms;
    EXPECT_EQ(BenchStateTime(t), "2027-01-03T06:01:30.123Z");
    EXPECT_EQ(ParseBenchStateTime(BenchStateTime(t)), t);
    EXPECT_EQ(ParseBenchStateTime("2027-01-03T06:01:30Z"), t - 123ms);
    for (const char* bad : {"2027-01-03T05:21:30.123", "2027-01-03T05:21:30.12Z", "2027-13-03T05:21:30Z",
                            "2027-01-03T05:21:30.123Zjunk", "2027-01-03 05:21:30Z", ""})
        EXPECT_FALSE(ParseBenchStateTime(bad)) << bad;
}

}  // namespace
}  // namespace quillon
