// The schema on both engines: a record comes back as it was written, a run is kept once, a test's
// record is written whole or not at all, old schemas are brought forward with their data, and a
// schema newer than the program is refused by name.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "MeasurementCounts.hpp"
#include "StoreFixtures.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "store/Schema.hpp"

namespace quillon {
namespace {

using namespace store;
using testing::CountsAgreeWithRows;
using testing::Engine;
using testing::EngineTest;
using testing::SampleRecord;

// Keeps a missing value apart from zero: an absent limit prints as "null", a limit of 0 as a
// number.
std::string Opt(const std::optional<double>& v)
{
    return v ? FormatNumber(*v) : "null";
}

std::string Calibration(const std::optional<CalibrationRecord>& c)
{
    return c ? c->Calibrated + " " + c->Due + " " + c->Certificate : "none";
}

// Every field of a record as text, so two records compare with a readable difference.
std::string Dump(const RunRecord& r)
{
    std::string s =
        r.RunId + "|" + r.StartUtc + "|" + r.EndUtc + "|" + r.Station + "|" + r.Operator + "|" + r.ProgramRevision +
        "|" + r.VisaLibraryPath + "|" + r.VisaManufacturer + "|" + std::to_string(r.SimulatedBench) + "|" +
        r.TestSetModel + "|" + r.TaName + "|" + r.TestSetSerial + "|" + r.TestSetRevision + "|" + r.TestSet.Address +
        "|" + r.Generator.Address + "|" + r.Generator.Model + "|" + r.Generator.Serial + "|" + r.Generator.Revision +
        "|" + r.Analyzer.Address + "|" + r.Analyzer.Model + "|" + r.Analyzer.Serial + "|" + r.Analyzer.Revision + "|" +
        r.TestNumber + "|" + r.TestDescription + "|" + KindName(r.Kind) + "|" + r.SequenceName + "|" +
        std::to_string(r.LoopPass) + "|" + CableCalibrationName(r.Calibration) + "|" + r.GeneralFactorsModifiedUtc +
        "|" + r.CustomFactorsModifiedUtc + "|" + std::to_string(r.SetupConfirmedByOption) + "|" +
        OutcomeName(r.Outcome) + "|" + r.OutcomeReason + "|" + std::to_string(r.MeasurementsMade) + "|" +
        std::to_string(r.Failures) + "|" + std::to_string(r.Saved) + "|" + r.ReportPath + "|" + r.ReportSha256 + "|" +
        Calibration(r.GeneratorCalibration) + "|" + Calibration(r.AnalyzerCalibration) + "|" + r.TestFile.Path + " " +
        r.TestFile.Sha256 + "|" + r.ScriptFile.Path + " " + r.ScriptFile.Sha256 + "|" + r.PlatformData.Path + " " +
        r.PlatformData.Sha256 + "\n";
    for (const MeasurementRecord& m : r.Measurements)
        s += std::to_string(m.Order) + " " + std::to_string(m.Channel) + " [" + m.Name + "] " + Opt(m.Lower) + " " +
             Opt(m.Reading) + " " + Opt(m.Upper) + " [" + m.Unit + "] " + std::to_string(m.Passed) + " " +
             Opt(m.FrequencyMHz) + " " + Opt(m.CableFactorDb) + " [" + m.Problem + "]\n";
    return s;
}

// A run that never began: no measurements, and the fields not set here keep their defaults. It
// shows that empty texts and a run without measurement rows survive the round trip.
RunRecord Minimal()
{
    RunRecord r;
    r.RunId = "00000000-0000-4000-8000-000000000002";
    r.StartUtc = "2026-12-22T10:00:00.000Z";
    r.Kind = RunKind::SystemTest;
    r.Outcome = RunOutcome::NotRun;
    r.OutcomeReason = "The file Test123.txt cannot be read.";
    return r;
}

RunRecord Awkward()
{
    RunRecord r = SampleRecord("00000000-0000-4000-8000-000000000003", 2);
    // Windows-1252 texts (the program's own): e acute, the euro sign, a micro sign.
    r.TestDescription =
        "R\xE9"
        "cepteur \x80 test";
    r.Operator = "j\xFCrgen";
    r.Measurements[0].Name = "Level \xB5V";
    r.Measurements[0].Lower.reset();
    r.Measurements[0].Upper.reset();
    r.Measurements[0].Reading.reset();  // an invalid reading
    r.Measurements[0].FrequencyMHz.reset();
    r.Measurements[0].CableFactorDb.reset();
    r.Measurements[0].Problem = "The reply \"9.9e+308\" is no valid reading.";
    r.Comment = "Cable 3 \xB1 0.1 dB";
    // Numbers that only a full double can carry: 1e300 is far beyond single precision, and the
    // limit below is the double next to -1, which needs all 17 digits.
    r.Measurements[1].Reading = 1e300;
    r.Measurements[1].Lower = -1.0000000000000002;
    r.Measurements[1].Unit = "";
    r.Kind = RunKind::CustomCalibration;
    r.Outcome = RunOutcome::Stopped;
    r.OutcomeReason = "Abort was pressed.";
    // An unsaved run has no report, so path and digest are empty together.
    r.Saved = false;
    r.ReportPath.clear();
    r.ReportSha256.clear();
    return r;
}

TEST_P(EngineTest, RecordsComeBackAsTheyWereWritten)
{
    auto db = Migrated("roundtrip");
    ASSERT_TRUE(db);
    // With 40, no and 2 measurements. All three go into the same database, so reading one back
    // also shows that the rows of the others are not mixed in.
    const RunRecord cases[] = {SampleRecord("00000000-0000-4000-8000-000000000001", 40), Minimal(), Awkward()};
    for (const RunRecord& record : cases) {
        SCOPED_TRACE(record.RunId);
        ASSERT_EQ(WriteRun(*db, record), WriteResult::Written) << db->Error();
        const std::optional<RunRecord> back = ReadRun(*db, record.RunId);
        ASSERT_TRUE(back) << db->Error();
        EXPECT_EQ(Dump(*back), Dump(record));
    }
    EXPECT_EQ(CountRuns(*db), 3);
}

TEST_P(EngineTest, ARunSentAgainReplacesItselfAndStaysOneRun)
{
    auto db = Migrated("once");
    ASSERT_TRUE(db);
    // First stored as an unsaved run with five measurements; the second run written after it is
    // there to show the order and to prove that replacing touches one run only.
    RunRecord record = SampleRecord("00000000-0000-4000-8000-00000000000a", 5);
    record.Saved = false;
    record.ReportPath.clear();
    record.ReportSha256.clear();
    ASSERT_EQ(WriteRun(*db, record), WriteResult::Written) << db->Error();
    ASSERT_EQ(WriteRun(*db, SampleRecord("00000000-0000-4000-8000-00000000000f", 2)), WriteResult::Written);
    // Saved after the fact (Save Current Results), and a measurement fewer.
    RunRecord saved = SampleRecord(record.RunId, 4);
    // Sending the identical record again also counts as Replaced. The outbox depends on this: a
    // record whose arrival is in doubt can be sent again without making a second run.
    EXPECT_EQ(WriteRun(*db, saved), WriteResult::Replaced) << db->Error();
    EXPECT_EQ(WriteRun(*db, saved), WriteResult::Replaced) << db->Error();
    EXPECT_EQ(Dump(*ReadRun(*db, record.RunId)), Dump(saved));
    EXPECT_EQ(CountRuns(*db), 2);
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT COUNT(*) FROM measurements", {}, &rows)) << db->Error();
    // Four of the replaced run and two of the other. Had the first five rows been left in place,
    // the sum would be higher.
    EXPECT_EQ(AsInt(rows[0][0]), 6);
    // It keeps its place in the order of runs.
    EXPECT_EQ(RunIdsInOrder(*db).value_or(std::vector<std::string>{}).front(), record.RunId);
}

// Every measurement row as the database holds it, apart from its run.
std::vector<Row> MeasurementRows(Database& db, const std::string& runId)
{
    std::vector<Row> rows;
    EXPECT_TRUE(
        db.Exec("SELECT ord, channel, name, lower_limit, reading, upper_limit, unit, passed, frequency_mhz, "
                "cable_factor_db, problem FROM measurements WHERE run_id = $1 ORDER BY ord",
                {runId}, &rows))
        << db.Error();
    return rows;
}

// A test's measurements go many to a statement, the last statement shorter; they are the rows that
// one statement per row writes, at and around every size where a statement ends.
TEST_P(EngineTest, MeasurementsWrittenManyToAStatementAreThoseWrittenOneByOne)
{
    auto db = Migrated("batched");
    ASSERT_TRUE(db);
    int n = 0;
    for (const int count : {0, 1, 13, 31, 32, 33, 63, 64, 127, 128, 129, 249, 250, 251, 500, 501, 4001}) {
        SCOPED_TRACE(count);
        const std::string batched = "00000000-0000-4000-8000-1" + std::to_string(100000000000 + ++n);
        const std::string single = "00000000-0000-4000-8000-2" + std::to_string(100000000000 + n);
        RunRecord record = SampleRecord(batched, count);
        if (count > 0)
            record.Measurements.back().Problem = "no reading";
        ASSERT_EQ(WriteRun(*db, record), WriteResult::Written) << db->Error();

        RunRecord alone = record;
        alone.RunId = single;
        alone.Measurements.clear();
        ASSERT_EQ(WriteRun(*db, alone), WriteResult::Written) << db->Error();
        for (const MeasurementRecord& m : record.Measurements)
            ASSERT_TRUE(
                db->Exec("INSERT INTO measurements (run_id, ord, channel, name, lower_limit, reading, "
                         "upper_limit, unit, passed, frequency_mhz, cable_factor_db, problem) VALUES ($1, $2, "
                         "$3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
                         {single, int64_t{m.Order}, int64_t{m.Channel}, m.Name, store::Opt(m.Lower),
                          store::Opt(m.Reading), store::Opt(m.Upper), Text(m.Unit), int64_t{m.Passed ? 1 : 0},
                          store::Opt(m.FrequencyMHz), store::Opt(m.CableFactorDb), Text(m.Problem)}))
                << db->Error();
        const std::vector<Row> rows = MeasurementRows(*db, batched);
        EXPECT_EQ(rows.size(), static_cast<size_t>(count));
        EXPECT_TRUE(rows == MeasurementRows(*db, single));
        EXPECT_EQ(Dump(*ReadRun(*db, batched)), Dump(record));
    }
}

// A run sent again keeps where it came from (an imported report saved again is still imported).
TEST_P(EngineTest, ARunSentAgainKeepsWhereItCameFrom)
{
    auto db = Migrated("source");
    ASSERT_TRUE(db);
    const RunRecord record = SampleRecord("00000000-0000-4000-8000-00000000000d", 3);
    ASSERT_EQ(WriteRun(*db, record, "import"), WriteResult::Written) << db->Error();
    RunRecord again = SampleRecord(record.RunId, 300);
    again.Comment = "saved again";
    ASSERT_EQ(WriteRun(*db, again, "run"), WriteResult::Replaced) << db->Error();
    std::string source;
    const std::optional<RunRecord> back = ReadRun(*db, record.RunId, &source);
    ASSERT_TRUE(back) << db->Error();
    EXPECT_EQ(source, "import");
    EXPECT_EQ(Dump(*back), Dump(again));
}

TEST_P(EngineTest, ARecordTheDatabaseRefusesLeavesNothingBehind)
{
    auto db = Migrated("whole");
    ASSERT_TRUE(db);
    RunRecord record = SampleRecord("00000000-0000-4000-8000-00000000000b", 10);
    record.Measurements[7].Order = 3;  // the same place twice: the database refuses the eighth row
    EXPECT_EQ(WriteRun(*db, record), WriteResult::Failed);
    EXPECT_FALSE(db->Error().empty());
    // Seven measurement rows were acceptable before the eighth was refused, so zero runs and zero
    // measurements show that the whole record was rolled back, not just the last row.
    EXPECT_EQ(CountRuns(*db), 0);
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT COUNT(*) FROM measurements", {}, &rows)) << db->Error();
    EXPECT_EQ(AsInt(rows[0][0]), 0);
    // The connection is still good for the next record.
    EXPECT_EQ(WriteRun(*db, SampleRecord("00000000-0000-4000-8000-00000000000c")), WriteResult::Written) << db->Error();
}

TEST_P(EngineTest, AnOlderSchemaIsBroughtForwardWithItsRuns)
{
    auto db = Fresh("forward");
    ASSERT_TRUE(db);
    std::string error;
    ASSERT_TRUE(Migrate(*db, error, 1)) << error;
    EXPECT_EQ(SchemaVersion(*db), 1);
    // Runs as the first schema held them, written with its own columns. Such a run was on the
    // simulated bench when the library it names is the simulated bench's.
    struct Old
    {
        const char* runId;
        const char* library;
        bool simulated;
        Value serial;
    };
    const Old olds[] = {
        {"00000000-0000-4000-8000-00000000000d", "/usr/lib/x86_64-linux-gnu/libquillon-simvisa.so", true, "GB1"},
        {"00000000-0000-4000-8000-00000000000e", "/usr/lib/x86_64-linux-gnu/libvisa.so.7", false, "GB1"},
        {"00000000-0000-4000-8000-00000000000f", "", false, {}},
    };
    int64_t seq = 0;
    for (const Old& old : olds) {
        ASSERT_TRUE(
            db->Exec("INSERT INTO runs (run_id, seq, source, start_utc, visa_library_path, test_number, kind, "
                     "cable_calibration, outcome, measurements_made, failures, saved, test_set_serial) VALUES ($1, "
                     "$2, 'live', '2026-12-22T09:24:26.123Z', $3, '011', 'analyzer', 'none', 'fail', 1, 1, 0, $4)",
                     {std::string(old.runId), ++seq, std::string(old.library), old.serial}))
            << db->Error();
        ASSERT_TRUE(
            db->Exec("INSERT INTO measurements (run_id, ord, channel, name, reading, passed) VALUES ($1, 1, "
                     "62, 'Level', -21.25, 0)",
                     {std::string(old.runId)}))
            << db->Error();
    }

    ASSERT_TRUE(Migrate(*db, error)) << error;
    EXPECT_EQ(SchemaVersion(*db), kSchemaVersion);
    // The counts of each measurement start from the rows already there: three failures of
    // "Level", on one Test Set (the third run names none).
    EXPECT_TRUE(CountsAgreeWithRows(*db));
    std::vector<Row> counts;
    ASSERT_TRUE(
        db->Exec("SELECT measured, failures, (SELECT COUNT(*) FROM measurement_serials) FROM "
                 "measurement_totals WHERE name = 'Level'",
                 {}, &counts))
        << db->Error();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(AsInt(counts[0][0]), 3);
    EXPECT_EQ(AsInt(counts[0][1]), 3);
    EXPECT_EQ(AsInt(counts[0][2]), 1);
    for (const Old& old : olds) {
        SCOPED_TRACE(old.library);
        const std::optional<RunRecord> back = ReadRun(*db, old.runId);
        ASSERT_TRUE(back) << db->Error();
        EXPECT_EQ(back->VisaLibraryPath, old.library);
        EXPECT_EQ(back->SimulatedBench, old.simulated);
        EXPECT_EQ(back->TestNumber, "011");
        EXPECT_EQ(back->Outcome, RunOutcome::Fail);
        ASSERT_EQ(back->Measurements.size(), 1u);
        EXPECT_EQ(back->Measurements[0].Reading, -21.25);
    }
    // A run written now keeps what it says of its bench.
    for (const bool simulated : {true, false}) {
        RunRecord record = SampleRecord(
            simulated ? "00000000-0000-4000-8000-000000000010" : "00000000-0000-4000-8000-000000000011", 2);
        record.SimulatedBench = simulated;
        ASSERT_EQ(WriteRun(*db, record), WriteResult::Written) << db->Error();
        EXPECT_EQ(Dump(*ReadRun(*db, record.RunId)), Dump(record));
    }
    EXPECT_TRUE(CountsAgreeWithRows(*db));
    // Migrating an up-to-date database changes nothing.
    ASSERT_TRUE(Migrate(*db, error)) << error;
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT COUNT(*) FROM schema_version", {}, &rows));
    EXPECT_EQ(AsInt(rows[0][0]), kSchemaVersion);
}

// A run of `measurements` points named after three levels, failing where `fails` says, on `serial`.
RunRecord Counted(int n, const std::string& serial, int measurements, const std::function<bool(int)>& fails)
{
    RunRecord r = SampleRecord("00000000-0000-4000-8000-0000000001" + std::to_string(10 + n), measurements, serial);
    r.Failures = 0;
    for (MeasurementRecord& m : r.Measurements) {
        m.Name = "Level " + std::to_string(m.Order % 3);
        m.Passed = !fails(m.Order);
        r.Failures += m.Passed ? 0 : 1;
    }
    return r;
}

// The counts of each measurement stay those of the rows as runs are written, sent again with other
// results or another Test Set, refused, and taken away.
TEST_P(EngineTest, MeasurementCountsFollowEveryRunWrittenReplacedRefusedAndRemoved)
{
    auto db = Migrated("counts");
    ASSERT_TRUE(db);
    const auto odd = [](int order) { return order % 2 == 1; };
    const auto none = [](int) { return false; };
    const auto all = [](int) { return true; };
    struct Step
    {
        const char* what;
        std::function<bool(Database&)> act;
        int64_t levelOneFailures;  // of "Level 1", after the step
        int64_t levelOneTestSets;
    };
    const auto write = [](RunRecord r) { return [r](Database& d) { return WriteRun(d, r) != WriteResult::Failed; }; };
    RunRecord refused = Counted(9, "GB3", 6, all);
    refused.Measurements[5].Order = 1;  // the same place twice: refused, whole
    const Step steps[] = {
        {"a run", write(Counted(1, "GB1", 12, odd)), 2, 1},
        {"another Test Set", write(Counted(2, "GB2", 12, all)), 6, 2},
        {"no Test Set named", write(Counted(3, "", 6, all)), 8, 2},
        {"the first sent again, another Test Set, every point failing", write(Counted(1, "GB2", 12, all)), 10, 1},
        {"a record the database refuses", [&](Database& d) { return WriteRun(d, refused) == WriteResult::Failed; }, 10,
         1},
        {"the second taken away", [&](Database& d) { return DeleteRun(d, Counted(2, "GB2", 0, none).RunId); }, 6, 1},
        {"the first sent again, fewer points, none failing", write(Counted(1, "GB2", 2, none)), 2, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act(*db)) << db->Error();
        EXPECT_TRUE(CountsAgreeWithRows(*db));
        std::vector<Row> rows;
        ASSERT_TRUE(
            db->Exec("SELECT t.failures, (SELECT COUNT(*) FROM measurement_serials s WHERE s.name = t.name "
                     "AND s.failures > 0) FROM measurement_totals t WHERE t.name = 'Level 1'",
                     {}, &rows))
            << db->Error();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(AsInt(rows[0][0]), step.levelOneFailures);
        EXPECT_EQ(AsInt(rows[0][1]), step.levelOneTestSets);
    }
}

// A database of schema 8 (before runs held their reference instruments' calibration and their
// procedure's digests): its runs read on with none, and the runs written after it was brought
// forward are found by their script's digest.
TEST_P(EngineTest, RunsOfSchemaEightReadOnAndNewRunsAreFoundByTheirScript)
{
    auto db = Fresh("calibration");
    ASSERT_TRUE(db);
    std::string error;
    ASSERT_TRUE(Migrate(*db, error, 8)) << error;
    // Numbered as that schema numbers runs: by the database's sequence on PostgreSQL.
    const bool sqlite = GetParam() == Engine::Sqlite;
    ASSERT_TRUE(db->Exec(std::string("INSERT INTO runs (run_id, ") + (sqlite ? "seq, " : "") +
                         "source, start_utc, test_number, kind, cable_calibration, outcome, measurements_made, "
                         "failures, saved) VALUES ('00000000-0000-4000-8000-000000000020', " +
                         (sqlite ? "1, " : "") +
                         "'run', '2026-11-01T08:00:00.000Z', '011', 'analyzer', 'none', 'pass', 0, 0, 0)"))
        << db->Error();
    ASSERT_TRUE(Migrate(*db, error)) << error;
    EXPECT_EQ(SchemaVersion(*db), kSchemaVersion);
    const auto old = ReadRun(*db, "00000000-0000-4000-8000-000000000020");
    ASSERT_TRUE(old) << db->Error();
    EXPECT_FALSE(old->GeneratorCalibration.has_value());
    EXPECT_FALSE(old->ScriptFile.Known());

    const std::string script(64, 'e'), other(64, 'f');
    const struct
    {
        const char* runId;
        const char* start;
        const std::string& sha256;
    } runs[] = {{"00000000-0000-4000-8000-000000000023", "2026-12-03T08:00:00.000Z", script},
                {"00000000-0000-4000-8000-000000000021", "2026-12-01T08:00:00.000Z", script},
                {"00000000-0000-4000-8000-000000000022", "2026-12-02T08:00:00.000Z", other}};
    for (const auto& run : runs) {
        RunRecord r = SampleRecord(run.runId, 1);
        r.StartUtc = run.start;
        r.ScriptFile = {"Scripts/Script001.txt", run.sha256};
        r.AnalyzerCalibration = CalibrationRecord{"2026-01-01", "2026-12-31", "A-1"};
        ASSERT_EQ(WriteRun(*db, r), WriteResult::Written) << db->Error();
        EXPECT_EQ(Dump(*ReadRun(*db, r.RunId)), Dump(r));
    }
    const auto found = RunsWithScript(*db, ToUpperAscii(script));
    ASSERT_TRUE(found) << db->Error();
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].RunId, "00000000-0000-4000-8000-000000000021");
    EXPECT_EQ((*found)[1].RunId, "00000000-0000-4000-8000-000000000023");
    EXPECT_EQ((*found)[0].ScriptFile, "Scripts/Script001.txt");
    EXPECT_EQ((*found)[0].Kind, RunKind::Generator);
    EXPECT_TRUE(RunsWithScript(*db, std::string(64, '0'))->empty());
}

TEST_P(EngineTest, ASchemaNewerThanTheProgramIsRefusedByName)
{
    auto db = Migrated("newer");
    ASSERT_TRUE(db);
    // One step beyond the program, whichever step the program has come to.
    const int64_t newer = kSchemaVersion + 1;
    ASSERT_TRUE(db->Exec("INSERT INTO schema_version (version, applied_utc) VALUES ($1, 'later')", {newer}))
        << db->Error();
    std::string error;
    EXPECT_FALSE(Migrate(*db, error));
    EXPECT_NE(error.find(db->Where()), std::string::npos) << error;
    EXPECT_NE(error.find("schema version " + std::to_string(newer) + ","), std::string::npos) << error;
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Several benches start at the same moment on a new shared database and record runs at once: every
// one of them brings the schema forward or finds it done (no "duplicate key" from two creating the
// same table), and every run gets a number of its own.
TEST(SharedDatabase, BenchesStartingAndWritingAtOnceNeverShareARunNumber)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string uri = server.NewDatabase("lab");
    constexpr int kBenches = 8, kRuns = 15;
    std::vector<std::string> errors(kBenches);
    std::atomic<int> waiting{kBenches};
    std::vector<std::thread> benches;
    for (int b = 0; b < kBenches; ++b) {
        benches.emplace_back([&, b] {
            PostgresDatabase db(uri);
            if (!db.Connected()) {
                errors[b] = db.Error();
                return;
            }
            // All connected: they start together.
            --waiting;
            while (waiting > 0)
                std::this_thread::yield();
            std::string error;
            if (!Migrate(db, error)) {
                errors[b] = error;
                return;
            }
            for (int r = 0; r < kRuns; ++r) {
                char id[64];
                std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%06d%06d", b, r);
                if (WriteRun(db, SampleRecord(id, 2)) != WriteResult::Written) {
                    errors[b] = "run " + std::to_string(r) + ": " + db.Error();
                    return;
                }
            }
        });
    }
    for (std::thread& t : benches)
        t.join();
    for (int b = 0; b < kBenches; ++b)
        EXPECT_EQ(errors[b], "") << "bench " << b;
    PostgresDatabase db(uri);
    std::vector<Row> rows;
    ASSERT_TRUE(db.Exec("SELECT COUNT(*), COUNT(DISTINCT seq), MIN(seq), MAX(seq) FROM runs", {}, &rows)) << db.Error();
    EXPECT_EQ(AsInt(rows[0][0]), kBenches * kRuns);
    EXPECT_EQ(AsInt(rows[0][1]), kBenches * kRuns) << "run numbers repeat";
    rows.clear();
    ASSERT_TRUE(db.Exec("SELECT COUNT(*) FROM schema_version", {}, &rows)) << db.Error();
    EXPECT_EQ(AsInt(rows[0][0]), kSchemaVersion);
}

// A shared database written before runs were numbered by the database holds repeated numbers: the
// step that brings it forward numbers the repeats again after the others, keeping the first of each,
// and runs recorded afterwards follow on.
TEST(SharedDatabase, RepeatedRunNumbersOfAnOlderDatabaseAreMadeUnique)
{
    QUILLON_NEED_POSTGRES();
    testing::PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    PostgresDatabase db(server.NewDatabase("lab"));
    std::string error;
    ASSERT_TRUE(Migrate(db, error, 3)) << error;
    const int64_t seqs[] = {1, 2, 2, 3, 3, 3};
    for (size_t i = 0; i < std::size(seqs); ++i) {
        ASSERT_TRUE(
            db.Exec("INSERT INTO runs (run_id, seq, source, start_utc, kind, cable_calibration, outcome, "
                    "measurements_made, failures, saved) VALUES ($1, $2, 'run', '2026-12-22T09:24:26.123Z', "
                    "'analyzer', 'none', 'pass', 0, 0, 0)",
                    {"00000000-0000-4000-8000-00000000000" + std::to_string(i), seqs[i]}))
            << db.Error();
    }
    ASSERT_TRUE(Migrate(db, error)) << error;
    ASSERT_EQ(WriteRun(db, SampleRecord("00000000-0000-4000-8000-000000000009", 1)), WriteResult::Written)
        << db.Error();
    std::vector<Row> rows;
    ASSERT_TRUE(db.Exec("SELECT run_id, seq FROM runs ORDER BY seq", {}, &rows)) << db.Error();
    std::vector<std::string> order;
    for (const Row& row : rows)
        order.push_back(AsText(row[0]).substr(34) + "=" + AsText(row[1]));
    EXPECT_EQ(order, (std::vector<std::string>{"00=1", "01=2", "03=3", "02=4", "04=5", "05=6", "09=7"}));
}

// Runs each TEST_P above twice, once on each engine, with the engine's name in the test's name, so
// a failure tells which database behaves differently.
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         testing::EngineName);

}  // namespace
}  // namespace quillon
