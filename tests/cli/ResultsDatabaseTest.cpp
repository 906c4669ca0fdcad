// The results database as a bench meets it through the real executable: a server that takes the
// connection and never answers, a table another session keeps locked, several benches writing to
// one database at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "CommandLineFixture.hpp"
#include "PostgresServer.hpp"
#include "SilentServer.hpp"
#include "common/Files.hpp"
#include "state/Station.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using testing::Outcome;
using testing::PostgresServer;
using testing::SilentServer;

class ResultsDatabaseTest : public testing::CommandLineFixture
{
protected:
    // Runs `quillon args...` as Quillon() does, killing it when it has not ended after `limit`: a
    // run that hangs fails the test instead of holding it up.
    Outcome QuillonWithin(std::chrono::seconds limit, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra, const std::string& appDirUsed = {})
    {
        std::map<std::string, std::string> env = extra;
        if (!appDirUsed.empty())
            env["QUILLON_APPDIR"] = appDirUsed;
        const std::string tag = std::to_string(++spawned_);
        const std::string outPath = dir.Path() + "/stdout" + tag, errPath = dir.Path() + "/stderr" + tag;
        Outcome o;
        if (const pid_t pid = StartQuillon(args, "default.yaml", env, outPath, errPath); pid > 0) {
            const auto end = std::chrono::steady_clock::now() + limit;
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    ::kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    ADD_FAILURE() << "quillon " << args.front() << " had not ended after " << limit.count()
                                  << " s and was killed";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            o.code = ExitCodeOf(status);
        }
        o.out = ReadWholeFile(outPath).value_or("");
        o.err = ReadWholeFile(errPath).value_or("");
        return o;
    }

    // Report paths of the runs waiting in the outbox of `app`, oldest first.
    static std::vector<std::string> Queued(const std::string& app)
    {
        std::string error;
        auto outbox = store::SqliteDatabase::Open(app + "/Data/results-outbox.sqlite3", error);
        if (!outbox)
            return {"(no outbox: " + error + ")"};
        std::vector<store::Row> rows;
        if (!outbox->Exec("SELECT report_path FROM runs ORDER BY seq", {}, &rows))
            return {"(unreadable: " + outbox->Error() + ")"};
        std::vector<std::string> paths;
        for (const store::Row& row : rows)
            paths.push_back(store::AsText(row[0]));
        return paths;
    }

    std::atomic<int> spawned_{0};
};

const std::vector<std::string> kRun = {"run", "--test", "011", "--analyzer", "--no-prompt"};

// Neither the start nor the record after the test waits for ever on a server that never answers,
// even when the URI asks libpq to wait for ever (connect_timeout=0): the run ends as usual, its
// report saved, its record in the outbox, and the only word about it is the outbox's.
TEST_F(ResultsDatabaseTest, AServerThatNeverAnswersHoldsTheRunUpOnlyForItsTimeOut)
{
    SilentServer server(dir.Path());
    ASSERT_TRUE(server.Ok());
    for (const char* timeout : {"&connect_timeout=0", "", "&connect_timeout=1"}) {
        SCOPED_TRACE(timeout);
        const std::string uri = "postgresql://quillon:pw@/quillon?host=" + dir.Path() + timeout;
        std::filesystem::remove_all(appDir);
        const Outcome o = QuillonWithin(std::chrono::seconds(90), kRun, {{"QUILLON_RESULTS_DB", uri}});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_FALSE(Read("AnlTest/GB44050123-001A.txt").empty());
        EXPECT_EQ(Queued(appDir),
                  std::vector<std::string>{"Data/" + std::filesystem::path(DateFolder()).filename().string() +
                                           "/AnlTest/GB44050123-001A.txt"});
        EXPECT_EQ(o.err.find("Notification"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("did not take"), std::string::npos) << o.err;
    }
    // An import, which has no outbox, ends with the database not written.
    const Outcome import =
        QuillonWithin(std::chrono::seconds(60), {"results", "import"},
                      {{"QUILLON_RESULTS_DB", "postgresql:///quillon?host=" + dir.Path() + "&connect_timeout=0"}});
    EXPECT_EQ(import.code, 5) << import.err;
    EXPECT_NE(import.err.find("cannot be written now"), std::string::npos) << import.err;
}

// A table that another session keeps locked: the record waits for the lock no longer than the
// connection time-out, goes to the outbox, and arrives with the next test once the lock is gone.
TEST_F(ResultsDatabaseTest, ATableKeptLockedQueuesTheRecordUntilTheLockIsGone)
{
    QUILLON_NEED_POSTGRES();
    PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab") + "&connect_timeout=1";
    store::PostgresDatabase holder(uri);
    std::string error;
    ASSERT_TRUE(store::Migrate(holder, error)) << error;
    ASSERT_TRUE(holder.Exec("BEGIN")) << holder.Error();
    ASSERT_TRUE(holder.Exec("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE")) << holder.Error();

    const Outcome held = QuillonWithin(std::chrono::seconds(90), kRun, {{"QUILLON_RESULTS_DB", uri}});
    EXPECT_EQ(held.code, 0) << held.err;
    const std::string date = std::filesystem::path(DateFolder()).filename().string();
    EXPECT_EQ(Queued(appDir), std::vector<std::string>{"Data/" + date + "/AnlTest/GB44050123-001A.txt"});
    EXPECT_EQ(held.err.find("did not take"), std::string::npos) << held.err;

    holder.Rollback();
    const Outcome freed = QuillonWithin(std::chrono::seconds(90), kRun, {{"QUILLON_RESULTS_DB", uri}});
    EXPECT_EQ(freed.code, 0) << freed.err;
    EXPECT_EQ(Queued(appDir), std::vector<std::string>{});
    std::vector<store::Row> rows;
    ASSERT_TRUE(holder.Exec("SELECT report_path FROM runs ORDER BY seq", {}, &rows)) << holder.Error();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(store::AsText(rows[0][0]), "Data/" + date + "/AnlTest/GB44050123-001A.txt");
    EXPECT_EQ(store::AsText(rows[1][0]), "Data/" + date + "/AnlTest/GB44050123-002A.txt");
}

// The bench's name goes into the JSON record and the database row of every test: --station over
// QUILLON_STATION over AppDir's Station.txt over the host name; a name that cannot be used is a
// usage error.
TEST_F(ResultsDatabaseTest, EveryRecordNamesTheBenchAsTheOptionTheVariableOrStationTxtSay)
{
    struct Case
    {
        std::string file;  // Station.txt, or none
        std::map<std::string, std::string> env;
        std::vector<std::string> option;
        std::string station;  // as the records hold it (UTF-8)
    };
    const Case cases[] = {
        {"", {}, {}, HostName()},
        {"Station=Bench 7 (file)\r\n", {}, {}, "Bench 7 (file)"},
        {"Station=Bench 7 (file)\r\n", {{"QUILLON_STATION", " Prüfplatz 3 "}}, {}, "Prüfplatz 3"},
        {"Station=Bench 7 (file)\r\n", {{"QUILLON_STATION", "Prüfplatz 3"}}, {"--station", "Line-4 €"}, "Line-4 €"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        std::filesystem::remove_all(appDir);
        std::filesystem::create_directories(appDir);
        if (!c.file.empty()) {
            ASSERT_TRUE(WriteFileAtomic(appDir + "/Station.txt", c.file));
        }
        std::vector<std::string> args = kRun;
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome o = QuillonWithin(std::chrono::seconds(120), args, c.env);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_FALSE(std::filesystem::exists(appDir + "/Data/results-outbox.sqlite3"));
        const nlohmann::json json = nlohmann::json::parse(Read("AnlTest/GB44050123-001A.json"));
        EXPECT_EQ(json["station"], c.station);
        std::string error;
        auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
        ASSERT_TRUE(db) << error;
        std::vector<store::Row> rows;
        ASSERT_TRUE(db->Exec("SELECT station FROM runs", {}, &rows)) << db->Error();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(store::AsText(rows[0][0]), c.station);
    }
    const std::vector<std::string> badOptions[] = {
        {"--station", ""}, {"--station", "a\x1b[2Jb"}, {"--station", "✓ bench"}, {"--station", std::string(65, 'x')}};
    for (const auto& bad : badOptions) {
        SCOPED_TRACE(bad.back());
        std::vector<std::string> args = kRun;
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(QuillonWithin(std::chrono::seconds(60), args, {}).code, 2);
    }
    const Outcome badVariable = QuillonWithin(std::chrono::seconds(60), kRun, {{"QUILLON_STATION", "✓ bench"}});
    EXPECT_EQ(badVariable.code, 2);
    EXPECT_NE(badVariable.err.find("QUILLON_STATION"), std::string::npos) << badVariable.err;
}

// Several benches import their reports into one new shared database at the same moment, each
// under its own name and with the same paths: every bench's reports are its own runs, every run
// has a number of its own, and none of them fails on the schema the others are making.
TEST_F(ResultsDatabaseTest, BenchesImportingAtOnceIntoANewDatabaseKeepEveryRunApart)
{
    QUILLON_NEED_POSTGRES();
    PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab");
    const Outcome made = QuillonWithin(std::chrono::seconds(120), kRun, {{"QUILLON_RESULTS_DB", "off"}});
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string report = Read("AnlTest/GB44050123-001A.txt");
    ASSERT_FALSE(report.empty());
    constexpr int kBenches = 6, kReports = 40;
    std::vector<std::string> apps;
    for (int b = 0; b < kBenches; ++b) {
        apps.push_back(dir.Path() + "/bench" + std::to_string(b));
        ASSERT_TRUE(MakeFolders(apps.back() + "/Data/12_22_2026/AnlTest"));
        for (int r = 1; r <= kReports; ++r) {
            char name[64];
            std::snprintf(name, sizeof name, "/Data/12_22_2026/AnlTest/GB44050123-%03dA.txt", r);
            ASSERT_TRUE(WriteFileAtomic(apps.back() + name, report));
        }
    }
    std::vector<Outcome> outcomes(kBenches);
    std::vector<std::thread> benches;
    for (int b = 0; b < kBenches; ++b)
        benches.emplace_back([&, b] {
            outcomes[b] = QuillonWithin(std::chrono::seconds(120),
                                        {"results", "import", "--station", "bench " + std::to_string(b)},
                                        {{"QUILLON_RESULTS_DB", uri}}, apps[b]);
        });
    for (std::thread& t : benches)
        t.join();
    for (int b = 0; b < kBenches; ++b) {
        EXPECT_EQ(outcomes[b].code, 0) << "bench " << b << ": " << outcomes[b].err;
        EXPECT_NE(outcomes[b].out.find("Imported " + std::to_string(kReports) + " saved reports"), std::string::npos)
            << outcomes[b].out;
    }
    store::PostgresDatabase db(uri);
    std::vector<store::Row> rows;
    ASSERT_TRUE(
        db.Exec("SELECT COUNT(*), COUNT(DISTINCT seq), COUNT(DISTINCT station), COUNT(DISTINCT report_path) "
                "FROM runs",
                {}, &rows))
        << db.Error();
    EXPECT_EQ(store::AsInt(rows[0][0]), kBenches * kReports);
    EXPECT_EQ(store::AsInt(rows[0][1]), kBenches * kReports) << "run numbers repeat";
    EXPECT_EQ(store::AsInt(rows[0][2]), kBenches);
    EXPECT_EQ(store::AsInt(rows[0][3]), kReports);
}

}  // namespace
}  // namespace quillon
