// The writer of a bench's live row on a real SQLite file (and a socket that never answers): states
// that come fast are coalesced with the latest written, a running state is written again as its
// heartbeat while nothing comes and an ended one is not, a locked file never holds up the one who
// hands states over and only costs dropped states and one problem, and the writer's end is bounded
// when the server it waits on never answers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SilentServer.hpp"
#include "StoreFixtures.hpp"
#include "store/BenchState.hpp"
#include "store/BenchStateWriter.hpp"
#include "store/Schema.hpp"

namespace quillon {
namespace {

using namespace store;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

BenchState State(int64_t k, const char* state = kBenchRunning)
{
    BenchState s;
    s.Bench = "bench-7";
    s.RunId = "00000000-0000-4000-8000-0000000000c1";
    s.Test = "011";
    s.Kind = "analyzer";
    s.MeasurementIndex = k;
    s.MeasurementCount = 4001;
    s.StartedUtc = "2027-01-03T05:00:00.000Z";
    s.State = state;
    return s;
}

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        reader_ = SqliteDatabase::Open(path_, error);
        ASSERT_TRUE(reader_ && Migrate(*reader_, error)) << error;
    }

    BenchStateWriter::Opener Opener()
    {
        return [path = path_, this](std::string& error) -> std::unique_ptr<Database> {
            ++opened_;
            return SqliteDatabase::Open(path, error, 300);
        };
    }

    std::vector<BenchState> Rows()
    {
        const auto rows = ReadBenchStates(*reader_);
        EXPECT_TRUE(rows) << reader_->Error();
        return rows.value_or(std::vector<BenchState>{});
    }

    testing::TempDir dir_;
    std::string path_ = dir_ / "results.sqlite3";
    std::unique_ptr<Database> reader_;
    std::atomic<int> opened_{0};
};

TEST_F(WriterTest, StatesThatComeFastAreCoalescedAndTheLatestIsWritten)
{
    BenchStateWriter writer(Opener(), 250ms, 60s);
    const auto start = SteadyClock::now();
    int64_t k = 0;
    while (SteadyClock::now() - start < 1s)
        writer.Update(State(++k));
    ASSERT_TRUE(writer.Flush(5s));
    const auto elapsed = SteadyClock::now() - start;
    // Thousands of states, at most one write per interval (and the first at once).
    EXPECT_GT(k, 1000);
    EXPECT_LE(writer.Written(), elapsed / 250ms + 1);
    EXPECT_GE(writer.Written(), 2);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].MeasurementIndex, k);
    EXPECT_EQ(rows[0].State, kBenchRunning);
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(writer.TakeProblem(), "");
}

TEST_F(WriterTest, ARunningStateBeatsWhileNothingComesAndAnEndedOneDoesNot)
{
    BenchStateWriter writer(Opener(), 10ms, 150ms);
    writer.Update(State(5));
    ASSERT_TRUE(writer.Flush(5s));
    const std::string first = Rows().at(0).UpdatedUtc;
    std::this_thread::sleep_for(700ms);
    const auto beating = Rows();
    ASSERT_EQ(beating.size(), 1u);
    EXPECT_GT(beating[0].UpdatedUtc, first);
    EXPECT_EQ(beating[0].MeasurementIndex, 5);  // the same state, written again
    EXPECT_GE(writer.Written(), 3);

    BenchState ended = State(13, kBenchEnded);
    ended.LastResult = "pass";
    writer.Update(ended);
    ASSERT_TRUE(writer.Flush(5s));
    const int64_t written = writer.Written();
    const std::string last = Rows().at(0).UpdatedUtc;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(writer.Written(), written);
    EXPECT_EQ(Rows().at(0).UpdatedUtc, last);
    EXPECT_EQ(Rows().at(0).LastResult, "pass");
}

// Another program keeps the file locked: handing states over never waits for it, the states
// meanwhile are dropped, the problem is kept once, and the state that comes after the lock is gone
// is written.
TEST_F(WriterTest, ALockedFileNeverHoldsUpTheRunAndOnlyDropsStates)
{
    std::string error;
    auto holder = SqliteDatabase::Open(path_, error);
    ASSERT_TRUE(holder && holder->Exec("BEGIN EXCLUSIVE")) << error;
    BenchStateWriter writer(Opener(), 50ms, 60s);
    SteadyClock::duration longest{};
    const auto start = SteadyClock::now();
    int64_t k = 0;
    while (SteadyClock::now() - start < 1500ms) {
        const auto before = SteadyClock::now();
        writer.Update(State(++k));
        longest = std::max(longest, SteadyClock::now() - before);
    }
    // The writer's thread waits 300 ms on the lock at each try; the caller never does.
    EXPECT_LT(longest, 200ms);
    EXPECT_EQ(writer.Written(), 0);
    const std::string problem = writer.TakeProblem();
    EXPECT_NE(problem.find("locked"), std::string::npos) << problem;
    EXPECT_NE(problem.find(path_), std::string::npos) << problem;
    EXPECT_EQ(writer.TakeProblem(), "");

    ASSERT_TRUE(holder->Exec("ROLLBACK")) << holder->Error();
    writer.Update(State(++k));
    ASSERT_TRUE(writer.Flush(5s));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].MeasurementIndex, k);
}

// A database that cannot be opened is away, as the records' own connection finds and tells: no
// problem of the writer's, and a later state is tried again once it can be.
TEST_F(WriterTest, AFileThatCannotBeOpenedIsTriedAgainLater)
{
    std::atomic<bool> openable{false};
    BenchStateWriter writer(
        [&](std::string& error) -> std::unique_ptr<Database> {
            if (!openable) {
                error = "The results database /nowhere cannot be opened.";
                return nullptr;
            }
            return SqliteDatabase::Open(path_, error);
        },
        10ms, 60s);
    writer.Update(State(1));
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_EQ(writer.Written(), 0);
    EXPECT_EQ(writer.TakeProblem(), "");
    openable = true;
    std::this_thread::sleep_for(1100ms);  // a failed try is followed by a pause before the next
    writer.Update(State(2));
    ASSERT_TRUE(writer.Flush(5s));
    EXPECT_EQ(Rows().at(0).MeasurementIndex, 2);
}

// The writer's end (the program's) waits for the last state no longer than kFinishWait, however
// long the server would keep it.
TEST(BenchStateWriter, TheEndIsBoundedWhenTheServerNeverAnswers)
{
    testing::TempDir dir;
    testing::SilentServer server(dir.Path());
    ASSERT_TRUE(server.Ok());
    const std::string uri = "postgresql://quillon:pw@/quillon?host=" + dir.Path() + "&connect_timeout=20";
    auto start = SteadyClock::now();
    {
        BenchStateWriter writer(
            [uri](std::string&) -> std::unique_ptr<Database> { return std::make_unique<PostgresDatabase>(uri); });
        writer.Update(State(1));
        std::this_thread::sleep_for(100ms);
        BenchState ended = State(2, kBenchEnded);
        writer.Update(ended);
        EXPECT_FALSE(writer.Flush(200ms));
        start = SteadyClock::now();
    }
    const auto ending = SteadyClock::now() - start;
    EXPECT_LT(ending, BenchStateWriter::kFinishWait + 1s);
    EXPECT_GE(ending, BenchStateWriter::kFinishWait - 100ms);
}

// A server that goes away and comes back: the states meanwhile are dropped without a word (the
// records' own connection queues and tells), and the first state after its return is written.
TEST(BenchStateWriter, AServerAwayDropsStatesWithoutAWordAndTheNextIsWrittenOnceItIsBack)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab") + "&connect_timeout=1";
    PostgresDatabase reader(uri);
    std::string error;
    ASSERT_TRUE(Migrate(reader, error)) << error;
    BenchStateWriter writer(
        [uri](std::string&) -> std::unique_ptr<Database> { return std::make_unique<PostgresDatabase>(uri); }, 10ms,
        60s);
    writer.Update(State(1));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Written(), 1);

    ASSERT_TRUE(server.StopImmediately());
    writer.Update(State(2));
    ASSERT_TRUE(writer.Flush(10s));
    EXPECT_EQ(writer.Written(), 1);
    EXPECT_EQ(writer.TakeProblem(), "");
    ASSERT_TRUE(server.Start()) << server.Log();
    // A first try may find the connection it had dead; the state after it is written.
    for (int k = 3; k < 10 && writer.Written() < 2; ++k) {
        std::this_thread::sleep_for(1100ms);
        writer.Update(State(k));
        ASSERT_TRUE(writer.Flush(10s));
    }
    EXPECT_EQ(writer.Written(), 2);
    EXPECT_EQ(writer.TakeProblem(), "");
    PostgresDatabase after(uri);  // the reader's connection went with the server
    const auto rows = ReadBenchStates(after);
    ASSERT_TRUE(rows && rows->size() == 1u) << after.Error();
    EXPECT_GE(rows->front().MeasurementIndex, 3);
}

}  // namespace
}  // namespace quillon
