// Real runs on the simulated bench recorded by the store the program opens at start-up: each test
// arrives once with its measurements and the digest of its saved report, and a PostgreSQL server
// stopped in the middle of a sequence loses nothing: the reports are saved, the records wait in the
// outbox, the status line says so once, and every run arrives once when the server is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "BenchRuns.hpp"
#include "StoreFixtures.hpp"
#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "results/ReportFiles.hpp"
#include "store/Schema.hpp"

namespace quillon {
namespace {

using namespace store;
using testing::BenchRuns;
using testing::PostgresServer;

struct RecordedRun
{
    std::string Path, Sha, Outcome;
    int64_t Measurements = 0;
};

std::vector<RecordedRun> RunsIn(Database& db)
{
    std::vector<Row> rows;
    EXPECT_TRUE(
        db.Exec("SELECT r.report_path, r.report_sha256, r.outcome, (SELECT COUNT(*) FROM measurements m WHERE "
                "m.run_id = r.run_id) FROM runs r ORDER BY r.seq",
                {}, &rows))
        << db.Error();
    std::vector<RecordedRun> runs;
    for (const Row& row : rows)
        runs.push_back({AsText(row[0]), AsText(row[1]), AsText(row[2]), AsInt(row[3])});
    return runs;
}

// Every run's report is on disk with the digest the run recorded.
void ExpectReportsOnDisk(const std::string& appDir, const std::vector<RecordedRun>& runs)
{
    for (const RecordedRun& run : runs) {
        ASSERT_FALSE(run.Path.empty());
        EXPECT_EQ(Sha256OfFile(appDir + "/" + run.Path).value_or("missing"), run.Sha) << run.Path;
    }
}

TEST(RunRecording, EachTestOfARealRunArrivesOnceInTheSqliteFile)
{
    BenchRuns runs(nullptr);  // QUILLON_RESULTS_DB unset: the SQLite file of AppDir
    ASSERT_TRUE(runs.results);
    ASSERT_TRUE(runs.Start("default.yaml"));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    ASSERT_TRUE(runs.Start("default.yaml", 3.0));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();

    std::string error;
    auto db = SqliteDatabase::Open(runs.Data("results.sqlite3"), error);
    ASSERT_TRUE(db) << error;
    const std::vector<RecordedRun> recorded = RunsIn(*db);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].Path, "Data/12_22_2026/AnlTest/GB44050123-001A.txt");
    EXPECT_EQ(recorded[0].Outcome, "pass");
    EXPECT_EQ(recorded[1].Path, "Data/12_22_2026/AnlTest/GB44050123-002A.txt");
    EXPECT_EQ(recorded[1].Outcome, "fail");
    for (const RecordedRun& run : recorded)
        EXPECT_EQ(run.Measurements, 13) << run.Path;
    ExpectReportsOnDisk(runs.dir.Path(), recorded);
    EXPECT_EQ(runs.state.ResultsDbWhere, "SQLite file " + runs.Data("results.sqlite3"));
    EXPECT_EQ(runs.state.ResultsDbQueued, 0);
}

// Every number of every measurement as the database holds it and as the JSON file beside the report
// holds it: the same double, the single-precision reading's shortest decimal, not the float widened.
class RecordedNumbers : public ::testing::TestWithParam<testing::Engine>
{
};

TEST_P(RecordedNumbers, TheDatabaseHoldsTheValuesOfTheJsonFile)
{
    std::optional<PostgresServer> server;
    std::string uri;
    if (GetParam() == testing::Engine::Postgres) {
        QUILLON_NEED_POSTGRES();
        server.emplace();
        ASSERT_TRUE(server->Ok()) << server->Log();
        uri = server->NewDatabase("lab");
    }
    BenchRuns runs(uri.empty() ? nullptr : uri.c_str());
    ASSERT_TRUE(runs.Start("default.yaml", 0.01588));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();

    std::unique_ptr<Database> db;
    if (uri.empty()) {
        std::string error;
        db = SqliteDatabase::Open(runs.Data("results.sqlite3"), error);
        ASSERT_TRUE(db) << error;
    } else {
        db = std::make_unique<PostgresDatabase>(uri);
    }
    const std::vector<RecordedRun> recorded = RunsIn(*db);
    ASSERT_EQ(recorded.size(), 1u);
    const auto text = ReadWholeFile(RecordPathOf(runs.dir / recorded[0].Path));
    ASSERT_TRUE(text);
    const nlohmann::json json = nlohmann::json::parse(*text);
    std::vector<Row> rows;
    ASSERT_TRUE(
        db->Exec("SELECT lower_limit, reading, upper_limit, frequency_mhz, cable_factor_db FROM measurements "
                 "ORDER BY ord",
                 {}, &rows))
        << db->Error();
    ASSERT_EQ(rows.size(), json["measurements"].size());
    ASSERT_FALSE(rows.empty());
    int fractional = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& m = json["measurements"][i];
        const char* keys[] = {"lower", "reading", "upper", "frequency_mhz", "cable_factor_db"};
        for (size_t c = 0; c < std::size(keys); ++c) {
            SCOPED_TRACE(std::string(keys[c]) + " of measurement " + std::to_string(i + 1));
            const std::optional<double> stored = AsDouble(rows[i][c]);
            if (m[keys[c]].is_null()) {
                EXPECT_FALSE(stored);
                continue;
            }
            ASSERT_TRUE(stored);
            const double written = m[keys[c]].get<double>();
            EXPECT_EQ(*stored, written) << FormatNumber(*stored) << " in the database, " << FormatNumber(written)
                                        << " in the JSON file";
            fractional += written != static_cast<double>(static_cast<int64_t>(written)) ? 1 : 0;
        }
    }
    EXPECT_GT(fractional, 0) << "the run read no value with decimals, so it shows nothing";
}

INSTANTIATE_TEST_SUITE_P(BothEngines, RecordedNumbers,
                         ::testing::Values(testing::Engine::Sqlite, testing::Engine::Postgres), testing::EngineName);

// Stops the server right after the store took the n-th record of the run.
class StopServerAfter : public RunRecordSink
{
public:
    StopServerAfter(PostgresServer& server, size_t n) : server_(server), n_(n) {}
    void TestFinished(const RunRecord&) override
    {
        if (++seen_ == n_) {
            EXPECT_TRUE(server_.StopImmediately());
        }
    }

private:
    PostgresServer& server_;
    size_t n_;
    size_t seen_ = 0;
};

TEST(RunRecording, AServerStoppedMidSequenceGetsEveryRunOnceWhenItIsBack)
{
    QUILLON_NEED_POSTGRES();
    PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab");
    BenchRuns runs(uri.c_str());
    ASSERT_TRUE(runs.results);
    EXPECT_TRUE(runs.platform.messages.empty()) << runs.platform.messages.front().text;
    ASSERT_TRUE(runs.Start("default.yaml"));
    StopServerAfter stop(server, 2);
    runs.rc->RecordSinks.push_back(&stop);
    std::vector<std::string> statusShown;
    runs.rc->Changed = [&] {
        if (statusShown.empty() || statusShown.back() != runs.rc->ucStatusLabel1.Text())
            statusShown.push_back(runs.rc->ucStatusLabel1.Text());
    };

    runs.state.RunMode = "Run Seq";
    runs.state.CurrentSequence = "000";
    runs.state.RunContext.SeqSetupScript = "001";
    runs.rc->SequenceTests = {"011", "012", "013", "014"};
    runs.rc->RunAnalyzerOnly();

    // Every report is saved; the two tests after the stop wait in the outbox.
    int reports = 0;
    for (const std::string& name : ListFolder(runs.Data("12_22_2026/AnlTest")))
        reports += EndsWith(name, ".txt") ? 1 : 0;
    EXPECT_EQ(reports, 4);
    EXPECT_EQ(runs.state.ResultsDbQueued, 2);
    {
        std::string error;
        auto outbox = SqliteDatabase::Open(OutboxPath(runs.dir.Path()), error);
        ASSERT_TRUE(outbox) << error;
        const std::vector<RecordedRun> waiting = RunsIn(*outbox);
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_EQ(waiting[0].Path, "Data/12_22_2026/AnlTest/GB44050123-003A.txt");
        EXPECT_EQ(waiting[1].Path, "Data/12_22_2026/AnlTest/GB44050123-004A.txt");
    }
    EXPECT_EQ(std::count(statusShown.begin(), statusShown.end(), ResultsStore::kQueuedStatus), 1)
        << "the status line tells once per run";
    EXPECT_TRUE(runs.platform.messages.empty()) << runs.platform.messages.front().text;
    EXPECT_NE(ReadWholeFile(runs.Data("datalog.txt")).value_or("").find("^Analyzer^"), std::string::npos);

    // Back: the next test sends the queued ones first, then itself.
    ASSERT_TRUE(server.Start()) << server.Log();
    runs.state.RunMode = "Run";
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    EXPECT_EQ(runs.state.ResultsDbQueued, 0);
    PostgresDatabase db(uri);
    const std::vector<RecordedRun> arrived = RunsIn(db);
    ASSERT_EQ(arrived.size(), 5u);
    for (size_t i = 0; i < arrived.size(); ++i)
        EXPECT_EQ(arrived[i].Path, "Data/12_22_2026/AnlTest/GB44050123-00" + std::to_string(i + 1) + "A.txt");
    ExpectReportsOnDisk(runs.dir.Path(), arrived);
}

}  // namespace
}  // namespace quillon
