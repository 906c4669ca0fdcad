// A program killed while it writes a test's record (a power cut, a crash, kill -9) leaves the
// SQLite file whole: it opens afterwards, and every run in it has all of its measurements.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "StoreFixtures.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using namespace store;

// Writes runs of many measurements without end, telling the parent after the first one.
[[noreturn]] void WriteForever(const std::string& path, int round, int ready)
{
    std::string error;
    auto db = SqliteDatabase::Open(path, error);
    if (!db)
        _exit(2);
    for (int i = 0;; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%06d%06d", round, i);
        if (WriteRun(*db, testing::SampleRecord(id, 4000)) != WriteResult::Written)
            _exit(3);
        if (i == 0 && write(ready, "x", 1) != 1)
            _exit(4);
    }
}

TEST(SqliteCrash, AWriterKilledMidRecordLeavesEachRunWholeOrAbsent)
{
    testing::TempDir dir;
    const std::string path = dir / "results.sqlite3";
    {
        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db && Migrate(*db, error)) << error;
    }
    int64_t runsBefore = 0;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            WriteForever(path, round, pipeFds[1]);
        }
        close(pipeFds[1]);
        char byte = 0;
        ASSERT_EQ(read(pipeFds[0], &byte, 1), 1) << "the writer stopped before its first run";
        close(pipeFds[0]);
        // Each round is cut at another point of a record.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);

        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db) << error;
        std::vector<Row> rows;
        ASSERT_TRUE(db->Exec("PRAGMA integrity_check", {}, &rows)) << db->Error();
        EXPECT_EQ(AsText(rows[0][0]), "ok");
        rows.clear();
        ASSERT_TRUE(
            db->Exec("SELECT r.run_id, r.measurements_made, COUNT(m.ord) FROM runs r LEFT JOIN measurements m "
                     "ON m.run_id = r.run_id GROUP BY r.run_id, r.measurements_made",
                     {}, &rows))
            << db->Error();
        EXPECT_GT(static_cast<int64_t>(rows.size()), runsBefore);
        for (const Row& run : rows)
            EXPECT_EQ(AsInt(run[2]), AsInt(run[1])) << "run " << AsText(run[0]) << " is not whole";
        runsBefore = static_cast<int64_t>(rows.size());
        // Nor are half-written measurements left without their run.
        rows.clear();
        ASSERT_TRUE(
            db->Exec("SELECT COUNT(*) FROM measurements WHERE run_id NOT IN (SELECT run_id FROM runs)", {}, &rows));
        EXPECT_EQ(AsInt(rows[0][0]), 0);
    }
}

}  // namespace
}  // namespace quillon
