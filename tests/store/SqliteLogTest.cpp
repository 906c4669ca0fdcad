// The write-ahead log of the results file is copied into the file while records go on being
// written, and nothing of it is left once the file is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "StoreFixtures.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using namespace store;
namespace fs = std::filesystem;

int64_t Runs(Database& db)
{
    std::vector<Row> rows;
    if (!db.Exec("SELECT COUNT(*), (SELECT COUNT(*) FROM measurements) FROM runs", {}, &rows) || rows.empty())
        return -1;
    // A run counts only with all its measurements.
    return AsInt(rows[0][1]) == AsInt(rows[0][0]) * 4000 ? AsInt(rows[0][0]) : -2;
}

TEST(SqliteLog, IsCopiedIntoTheFileWhileRecordsAreWrittenAndRemovedAtClose)
{
    testing::TempDir dir;
    const std::string path = dir / "results.sqlite3";
    const std::string log = path + "-wal";
    constexpr int kRuns = 12;  // several times the log's limit of 1,000 pages
    {
        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db && Migrate(*db, error)) << error;
        const auto emptySize = fs::file_size(path);
        for (int i = 0; i < kRuns; ++i) {
            char id[64];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
            ASSERT_EQ(WriteRun(*db, testing::SampleRecord(id, 4000)), WriteResult::Written) << db->Error();
        }
        // Without checkpoints the file would keep its first size and the log would hold everything.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::file_size(path) <= emptySize + 4'000'000 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GT(fs::file_size(path), emptySize + 4'000'000) << "the log was never copied into the file";
        EXPECT_EQ(Runs(*db), kRuns);
    }
    EXPECT_FALSE(fs::exists(log)) << "the log outlived the last connection";
    std::string error;
    auto db = SqliteDatabase::Open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(Runs(*db), kRuns);
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("PRAGMA integrity_check", {}, &rows)) << db->Error();
    EXPECT_EQ(AsText(rows[0][0]), "ok");
}

// A writer that never pauses (an import of many reports) gives the log no moment to start again
// from its beginning while it is copied alongside; it must not grow without end for that.
TEST(SqliteLog, StaysBoundedUnderAWriterThatNeverPauses)
{
    testing::TempDir dir;
    const std::string path = dir / "results.sqlite3";
    std::string error;
    auto db = SqliteDatabase::Open(path, error);
    ASSERT_TRUE(db && Migrate(*db, error)) << error;
    constexpr int kRuns = 150;  // about 21,500 pages of log if none of it were reused
    for (int i = 0; i < kRuns; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        ASSERT_EQ(WriteRun(*db, testing::SampleRecord(id, 4000)), WriteResult::Written) << db->Error();
    }
    EXPECT_EQ(Runs(*db), kRuns);
    // The writer copies the log itself past 8,000 pages; while the checkpointer's own copy runs it
    // cannot, and tries again at its next commit, so a few records more may come in meanwhile.
    EXPECT_LT(fs::file_size(path + "-wal"), 12'000u * 4'200u);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A connection that looked runs up by an index leaves the statistics of that table behind when it
// closes (PRAGMA optimize, as SQLite advises), so later connections plan their queries from them.
TEST(SqliteStatistics, AreGatheredForTheTablesAConnectionQueriedWhenItCloses)
{
    testing::TempDir dir;
    const std::string path = dir / "results.sqlite3";
    {
        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db && Migrate(*db, error)) << error;
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(WriteRun(*db, testing::SampleRecord("00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                                                          3, "SN" + std::to_string(i % 20))),
                      WriteResult::Written)
                << db->Error();
        std::vector<Row> rows;
        ASSERT_TRUE(db->Exec("SELECT run_id FROM runs WHERE test_set_serial = $1 ORDER BY start_utc", {"SN7"}, &rows))
            << db->Error();
        EXPECT_EQ(rows.size(), 10u);
        rows.clear();
        ASSERT_TRUE(db->Exec("SELECT name FROM sqlite_master WHERE name = 'sqlite_stat1'", {}, &rows));
        EXPECT_TRUE(rows.empty());  // never analysed while it was open
    }
    std::string error;
    auto db = SqliteDatabase::Open(path, error);
    ASSERT_TRUE(db) << error;
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'runs'", {}, &rows)) << db->Error();
    EXPECT_GT(AsInt(rows[0][0]), 0);
}

}  // namespace
}  // namespace quillon
