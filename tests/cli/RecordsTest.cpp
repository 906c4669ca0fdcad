// The set of a test's records (pass/fail log line, report, bus transcript, JSON record, database
// row) stays whole whatever happens to the real executable: killed at random moments and at each
// of its file writes, on SQLite and on a PostgreSQL server, then started again; on a full disk; and
// with links in AppDir that lead out of it.
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "CommandLineFixture.hpp"
#include "DiskFaults.hpp"
#include "MeasurementCounts.hpp"
#include "PostgresServer.hpp"
#include "common/Sha256.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

const std::vector<std::string> kOneTest = {"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"};
const std::vector<std::string> kSequence = {"run", "--sequence", "000", "--analyzer", "--no-prompt", "--quiet"};

// Seconds of the day of "HH:MM:SS" at `at` in `text`.
int SecondsOfDay(const std::string& text, size_t at)
{
    return std::stoi(text.substr(at, 2)) * 3600 + std::stoi(text.substr(at + 3, 2)) * 60 +
           std::stoi(text.substr(at + 6, 2));
}

class RecordsTest : public testing::CommandLineFixture
{
protected:
    std::map<std::string, std::string> env = {{"TZ", "UTC"}};

    // Starts `quillon args...` without waiting for it.
    pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra)
    {
        std::map<std::string, std::string> all = env;
        all.insert(extra.begin(), extra.end());
        return StartQuillon(args, "default.yaml", all, "/dev/null", "/dev/null");
    }

    Outcome Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {})
    {
        std::map<std::string, std::string> all = env;
        for (const auto& [k, v] : extra)
            all[k] = v;
        return Quillon(args, "default.yaml", all);
    }

    // The rows of the results database: run id -> report path.
    std::map<std::string, std::string> Rows()
    {
        std::map<std::string, std::string> rows;
        std::unique_ptr<store::Database> db;
        if (server) {
            db = std::make_unique<store::PostgresDatabase>(uri);
        } else {
            std::string error;
            db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
            if (!db) {
                ADD_FAILURE() << error;
                return rows;
            }
        }
        std::vector<store::Row> got;
        if (!db->Exec("SELECT run_id, report_path FROM runs", {}, &got)) {
            ADD_FAILURE() << db->Error();
            return rows;
        }
        // Records recovered and sent after a kill count in the measurements' counts as they are.
        EXPECT_TRUE(testing::CountsAgreeWithRows(*db));
        for (const store::Row& r : got)
            rows[store::AsText(r[0])] = store::AsText(r[1]);
        return rows;
    }

    // After a start: no pending record is left; every report has its JSON (its run id, its digest,
    // a transcript that exists or a reason why there is none) and its database row; there is no
    // row without its report; every log line has its report and every report its log line.
    void ExpectRecordsWhole(const std::string& when)
    {
        SCOPED_TRACE(when);
        std::vector<json> records;
        for (const auto& e : fs::recursive_directory_iterator(appDir + "/Data")) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind(".quillon-pending-", 0), std::string::npos) << "left pending: " << e.path();
            if (e.path().extension() != ".txt" || name == "datalog.txt")
                continue;
            const fs::path jsonPath = fs::path(e.path()).replace_extension(".json");
            const auto text = ReadWholeFile(jsonPath.string());
            if (!text) {
                ADD_FAILURE() << e.path() << " has no JSON record";
                continue;
            }
            json j = json::parse(*text);
            EXPECT_EQ(j["report"]["sha256"], Sha256Hex(ReadWholeFile(e.path().string()).value_or(""))) << jsonPath;
            EXPECT_EQ(appDir + "/" + j["report"]["path"].get<std::string>(), e.path().string());
            if (j["report"]["transcript"].is_null()) {
                EXPECT_FALSE(j.value("incomplete", "").empty()) << jsonPath << " names no transcript and says not why";
            } else {
                EXPECT_TRUE(fs::exists(appDir + "/" + j["report"]["transcript"].get<std::string>()))
                    << jsonPath << " names a transcript that is not there";
            }
            records.push_back(std::move(j));
        }
        const std::map<std::string, std::string> rows = Rows();
        for (const json& j : records) {
            const auto row = rows.find(j["run_id"].get<std::string>());
            if (row == rows.end())
                ADD_FAILURE() << j["report"]["path"] << " has no database row under its run id";
            else
                EXPECT_EQ(row->second, j["report"]["path"].get<std::string>());
        }
        EXPECT_EQ(rows.size(), records.size()) << "rows that belong to no report";

        // Log lines and reports, both in the order the tests ended, pair up: the same result, ended
        // in the same seconds.
        std::sort(records.begin(), records.end(),
                  [](const json& x, const json& y) { return x["end_utc"] < y["end_utc"]; });
        std::vector<std::string> lines;
        for (const std::string& line : ReadLines(appDir + "/Data/datalog.txt").value_or(std::vector<std::string>{}))
            if (!line.empty())
                lines.push_back(line);
        EXPECT_EQ(lines.size(), records.size()) << "log lines without their report, or reports without their line";
        for (size_t i = 0; i < lines.size() && i < records.size(); ++i) {
            const std::string& line = lines[i];
            std::vector<std::string> f;
            for (size_t from = 0, caret; (caret = line.find('^', from)) != std::string::npos; from = caret + 1)
                f.push_back(line.substr(from, caret - from));
            ASSERT_EQ(f.size(), 6u) << "a torn log line: " << line;
            const std::string end = records[i]["end_utc"];
            const int diff = std::abs(SecondsOfDay(end, 11) - SecondsOfDay(f[5], 0));
            const bool pass = records[i]["outcome"]["result"] == "pass";
            EXPECT_TRUE((diff <= 2 || diff >= 86398) && pass == (f[3] == "Pass"))
                << "the log line \"" << line << "\" is not the one of the report that ended at " << end << " ("
                << records[i]["report"]["path"] << ")";
        }
    }

    void UsePostgres()
    {
        server = std::make_unique<testing::PostgresServer>();
        ASSERT_TRUE(server->Ok()) << server->Log();
        uri = server->NewDatabase("kills");
        env["QUILLON_RESULTS_DB"] = uri;
    }

    void KillTest()
    {
        struct Chosen
        {
            std::vector<std::string> args;
            std::string event;
        };
        // After each write of a test's end, and inside a sequence.
        const std::vector<Chosen> chosen = {
            {kOneTest, "pending"}, {kOneTest, "datalog"},  {kOneTest, "report"},    {kOneTest, "transcript"},
            {kOneTest, "json"},    {kOneTest, "database"}, {kSequence, "report:2"}, {kSequence, "datalog:2"},
        };
        int round = 0;
        for (const Chosen& c : chosen) {
            const Outcome o = Run(c.args, {{"QUILLON_TEST_KILL_AT", c.event}});
            EXPECT_EQ(o.code, 128 + SIGKILL) << "not killed at " << c.event << ": " << o.err;
            // The next start finishes the records: a send, or a run of its own every third time.
            const Outcome next = ++round % 3 == 0 ? Run(kOneTest) : Run({"results", "send"});
            EXPECT_TRUE(next.code == 0 || next.code == 1) << next.err;
            ExpectRecordsWhole("killed at " + c.event);
        }
        // At random moments of a sequence.
        std::mt19937 random(20270103);
        std::uniform_int_distribution<int> ms(100, 4500);
        for (int i = 0; i < 4; ++i) {
            const int after = ms(random);
            const pid_t pid = Spawn(kSequence, {});
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            const Outcome next = Run({"results", "send"});
            EXPECT_EQ(next.code, 0) << next.err;
            ExpectRecordsWhole("killed " + std::to_string(after) + " ms after the start");
        }
    }

    // Three records queued (the database away), sent in one batch by a sender killed after the
    // database committed them and before the outbox let them go: the next send finds them there
    // and sends them again, each still once.
    void KilledSend(bool postgres)
    {
        const std::string gone = "postgresql://quillon:pw@/quillon?host=" + dir.Path() + "/no-server";
        std::map<std::string, std::string> away;
        if (postgres) {
            ASSERT_TRUE(server->StopImmediately());
        } else {
            away["QUILLON_RESULTS_DB"] = gone;
        }
        for (int i = 0; i < 3; ++i) {
            const Outcome run = Run(kOneTest, away);
            EXPECT_EQ(run.code, 0) << run.err;
        }
        if (postgres) {
            ASSERT_TRUE(server->Start()) << server->Log();
        }
        const Outcome killed = Run({"results", "send"}, {{"QUILLON_TEST_KILL_AT", "sent"}});
        EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.err;
        EXPECT_EQ(Rows().size(), 3u);  // committed before the kill
        const Outcome send = Run({"results", "send"});
        EXPECT_EQ(send.code, 0) << send.err;
        EXPECT_NE(send.out.find("Sent 3 queued results"), std::string::npos) << send.out;
        EXPECT_NE(send.out.find("Nothing waits in the outbox."), std::string::npos) << send.out;
        ExpectRecordsWhole("sent again after a kill");
    }

    std::unique_ptr<testing::PostgresServer> server;
    std::string uri;
};

TEST_F(RecordsTest, KilledAtAnyMomentOnSqliteEveryReportEndsWithAllItsRecords)
{
    KillTest();
}

TEST_F(RecordsTest, KilledAtAnyMomentOnPostgresEveryReportEndsWithAllItsRecords)
{
    QUILLON_NEED_POSTGRES();
    UsePostgres();
    KillTest();
}

TEST_F(RecordsTest, ImportAfterAKillAddsNoRowUnderANewRunId)
{
    const Outcome killed = Run(kOneTest, {{"QUILLON_TEST_KILL_AT", "transcript"}});
    ASSERT_EQ(killed.code, 128 + SIGKILL) << killed.err;
    const Outcome imported = Run({"results", "import"});
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_NE(imported.err.find("The records of 1 test that an earlier run left incomplete were finished."),
              std::string::npos)
        << imported.err;
    ExpectRecordsWhole("imported");
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(RecordsTest, ResultsSendSaysWhatWentAndWhatWaits)
{
    // A server that is not there queues the records; results send tells that they wait, and sends
    // them once the database can be reached.
    const std::string gone = "postgresql://quillon:pw@/quillon?host=" + dir.Path() + "/no-server&connect_timeout=2";
    Outcome run = Run(kOneTest, {{"QUILLON_RESULTS_DB", gone}});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("1 result waits in " + appDir + "/Data/results-outbox.sqlite3"), std::string::npos)
        << run.err;
    Outcome send = Run({"results", "send"}, {{"QUILLON_RESULTS_DB", gone}});
    EXPECT_EQ(send.code, 5) << send.err;
    EXPECT_NE(send.out.find("Sent 0 queued results"), std::string::npos) << send.out;
    EXPECT_NE(send.out.find("1 result waits in " + appDir + "/Data/results-outbox.sqlite3"), std::string::npos)
        << send.out;
    // The SQLite file of AppDir can take them.
    send = Run({"results", "send"});
    EXPECT_EQ(send.code, 0) << send.err;
    EXPECT_EQ(send.out, "Sent 1 queued result to SQLite file " + appDir +
                            "/Data/results.sqlite3. Nothing waits in the outbox.\n");
    ExpectRecordsWhole("sent");
    // A scan sends the queue too, and says nothing when nothing waits.
    run = Run(kOneTest, {{"QUILLON_RESULTS_DB", gone}});
    const Outcome scan = Run({"scan"});
    EXPECT_EQ(scan.code, 0) << scan.err;
    EXPECT_EQ(scan.err.find("waits in"), std::string::npos) << scan.err;
    EXPECT_EQ(Rows().size(), 2u);
    const Outcome off = Run({"results", "send"}, {{"QUILLON_RESULTS_DB", "off"}});
    EXPECT_EQ(off.code, 2);
    EXPECT_NE(off.err.find("recording of results is off"), std::string::npos) << off.err;
}

TEST_F(RecordsTest, ASendKilledBetweenTheSqliteFileAndTheOutboxLosesAndRepeatsNothing)
{
    KilledSend(false);
}

TEST_F(RecordsTest, ASendKilledBetweenTheServerAndTheOutboxLosesAndRepeatsNothing)
{
    QUILLON_NEED_POSTGRES();
    UsePostgres();
    KilledSend(true);
}

TEST_F(RecordsTest, OnAFullDiskNoRecordClaimsWhatWasNotWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_EQ(Run(kOneTest).code, 0);  // AppDir made, with its factory data
    fs::remove_all(appDir + "/Data");
    fs::create_directory(appDir + "/Data");
    int withoutTranscript = 0;
    // Room for some of a test's files and not for others (a pending record of two pages, the log
    // line, a report of one page, a transcript of five, a JSON record of two, the database's pages).
    for (const size_t kb : {0, 40, 48, 56, 64, 72, 80, 96}) {
        const size_t room = kb * 1024;
        SCOPED_TRACE("room " + std::to_string(room));
        testing::SmallFileSystem disk(appDir + "/Data", 1024 * 1024);
        if (!disk.Mounted())
            GTEST_SKIP() << "a small file system could not be mounted: " << disk.Why();
        ASSERT_EQ(Run({"results", "send"}).code, 0);  // the database made while there is room
        const std::string filler = disk.Fill();
        fs::resize_file(filler, fs::file_size(filler) > room ? fs::file_size(filler) - room : 0);
        const Outcome o = Run(kOneTest);
        const std::vector<std::string> files = Files("AnlTest");
        const auto has = [&files](const char* ending) {
            return std::any_of(files.begin(), files.end(), [ending](const std::string& f) {
                return f.ends_with(ending) && f.find("/.") == std::string::npos;
            });
        };
        // Said only of a report that is there.
        if (o.err.find("Its report was saved as usual") != std::string::npos) {
            EXPECT_TRUE(has(".txt")) << o.err;
        }
        withoutTranscript += has(".json") && !has(".scpi.log") ? 1 : 0;
        for (const std::string& f : files) {
            if (!f.ends_with(".json") || f.find("/.") != std::string::npos)
                continue;
            const json j = json::parse(Read(f));
            if (!j["report"]["transcript"].is_null()) {
                EXPECT_TRUE(fs::exists(appDir + "/" + j["report"]["transcript"].get<std::string>()))
                    << f << " names a transcript that was not written:\n"
                    << o.err;
            }
        }
    }
    EXPECT_GT(withoutTranscript, 0) << "no room left a report with its JSON and without its transcript: the sizes "
                                       "of the files changed, and the rooms above should follow them";
}

TEST_F(RecordsTest, NoWriteFollowsALinkOutOfAppDir)
{
    ASSERT_EQ(Run(kOneTest).code, 0);
    const std::string date = DateFolder();
    const std::string outside = dir.Path() + "/outside";
    struct Case
    {
        const char* what;
        std::string link;    // made a link to `target`
        std::string target;  // outside AppDir, or inside it
        bool refused;
    };
    const std::vector<Case> cases = {
        {"the log file", appDir + "/Data/datalog.txt", outside + "/datalog.txt", true},
        {"the date folder", date, outside + "/date", true},
        {"the kind folder", date + "/AnlTest", outside + "/kind", true},
        {"a log file linked inside AppDir", appDir + "/Data/datalog.txt", appDir + "/Data/kept-log.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outside);
        fs::create_directories(outside);
        fs::remove_all(c.link);
        if (c.target.ends_with(".txt"))
            std::ofstream(c.target) << "";
        else
            fs::create_directories(c.target);
        fs::create_symlink(c.target, c.link);
        const Outcome o = Run(kOneTest);
        if (c.refused) {
            EXPECT_NE(o.err.find("leads out of " + appDir), std::string::npos) << o.err;
            EXPECT_EQ(o.code, 5) << o.err;
            for (const auto& e : fs::recursive_directory_iterator(outside))
                EXPECT_TRUE(e.is_directory() || fs::file_size(e.path()) == 0) << "written outside AppDir: " << e.path();
        } else {
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_GT(fs::file_size(c.target), 0u);
        }
        fs::remove(c.link);
        if (!c.target.ends_with(".txt"))
            fs::create_directories(c.link);
    }
}

}  // namespace
}  // namespace quillon
