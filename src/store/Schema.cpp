#include "store/Schema.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "common/Text.hpp"

namespace quillon::store {

namespace {

// Each step takes the schema from the version before it to its own; steps are only ever added.
// Types are the ones both engines read alike: TEXT, INTEGER, BIGINT, DOUBLE PRECISION.
const char* const kSteps[] = {
    // 1: runs and their measurements.
    R"sql(
CREATE TABLE runs (
    run_id TEXT PRIMARY KEY,
    seq BIGINT NOT NULL,
    source TEXT NOT NULL,
    start_utc TEXT NOT NULL,
    end_utc TEXT,
    station TEXT,
    operator TEXT,
    program_revision TEXT,
    visa_library_path TEXT,
    visa_manufacturer TEXT,
    test_set_model TEXT,
    ta_name TEXT,
    test_set_serial TEXT,
    test_set_revision TEXT,
    test_set_address TEXT,
    generator_address TEXT,
    generator_model TEXT,
    generator_serial TEXT,
    generator_revision TEXT,
    analyzer_address TEXT,
    analyzer_model TEXT,
    analyzer_serial TEXT,
    analyzer_revision TEXT,
    test_number TEXT,
    test_description TEXT,
    comment TEXT,
    kind TEXT NOT NULL,
    sequence_name TEXT,
    loop_pass INTEGER NOT NULL DEFAULT 0,
    cable_calibration TEXT NOT NULL,
    general_factors_modified_utc TEXT,
    custom_factors_modified_utc TEXT,
    setup_confirmed_by_option INTEGER NOT NULL DEFAULT 0,
    outcome TEXT NOT NULL,
    outcome_reason TEXT,
    measurements_made INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    saved INTEGER NOT NULL,
    report_path TEXT,
    report_sha256 TEXT
);
CREATE TABLE measurements (
    run_id TEXT NOT NULL REFERENCES runs (run_id) ON DELETE CASCADE,
    ord INTEGER NOT NULL,
    channel INTEGER NOT NULL,
    name TEXT NOT NULL,
    lower_limit DOUBLE PRECISION,
    reading DOUBLE PRECISION,
    upper_limit DOUBLE PRECISION,
    unit TEXT,
    passed INTEGER NOT NULL,
    frequency_mhz DOUBLE PRECISION,
    cable_factor_db DOUBLE PRECISION,
    problem TEXT,
    PRIMARY KEY (run_id, ord)
)@MEASUREMENTS_STORAGE@;
)sql",
    // 2: the look-ups of the trends window, the import and the outbox (a measurement is found
    // through its run, by the primary key).
    R"sql(
CREATE INDEX runs_by_serial ON runs (test_set_serial, start_utc);
CREATE INDEX runs_by_report ON runs (report_path, report_sha256);
CREATE INDEX runs_by_seq ON runs (seq);
)sql",
    // 3: whether a run was made on the simulated bench. Runs recorded before are taken to be when the
    // library they name is the simulated bench's, the only sign of it such a record holds.
    R"sql(
ALTER TABLE runs ADD COLUMN simulated_bench INTEGER NOT NULL DEFAULT 0;
UPDATE runs SET simulated_bench = 1 WHERE visa_library_path LIKE '%libquillon-simvisa.so%';
)sql",
    // 4: runs numbered by the database itself where benches write to it at once (see StepSql).
    "@RUN_NUMBERS@",
    // 5: what each bench is doing now, one row per bench name (store/BenchState).
    R"sql(
CREATE TABLE bench_state (
    bench TEXT PRIMARY KEY,
    run_id TEXT,
    test TEXT,
    kind TEXT,
    model TEXT,
    serial TEXT,
    measurement_index INTEGER NOT NULL DEFAULT 0,
    measurement_count INTEGER NOT NULL DEFAULT 0,
    failures INTEGER NOT NULL DEFAULT 0,
    last_reading TEXT,
    started_utc TEXT,
    updated_utc TEXT NOT NULL,
    state TEXT NOT NULL,
    last_result TEXT
);
)sql",
    // 6: how often each measurement was made and failed, in all and on each Test Set, kept as runs
    // are written and taken away (AddCountStatements), so that the trends window finds the
    // measurements that fail most often, and those of a Test Set, without reading every measurement.
    R"sql(
CREATE TABLE measurement_totals (
    name TEXT PRIMARY KEY,
    measured BIGINT NOT NULL,
    failures BIGINT NOT NULL
)@MEASUREMENTS_STORAGE@;
CREATE TABLE measurement_serials (
    test_set_serial TEXT NOT NULL,
    name TEXT NOT NULL,
    measured BIGINT NOT NULL,
    failures BIGINT NOT NULL,
    PRIMARY KEY (test_set_serial, name)
)@MEASUREMENTS_STORAGE@;
CREATE INDEX measurement_serials_failing ON measurement_serials (name) WHERE failures > 0;
INSERT INTO measurement_totals (name, measured, failures)
    SELECT name, COUNT(*), SUM(CASE WHEN passed = 0 THEN 1 ELSE 0 END) FROM measurements GROUP BY name;
INSERT INTO measurement_serials (test_set_serial, name, measured, failures)
    SELECT r.test_set_serial, m.name, COUNT(*), SUM(CASE WHEN m.passed = 0 THEN 1 ELSE 0 END)
    FROM measurements m JOIN runs r ON r.run_id = m.run_id
    WHERE r.test_set_serial IS NOT NULL GROUP BY r.test_set_serial, m.name;
)sql",
    // 7: the decision rule a run was judged by (empty: the bench stated no uncertainty, simple
    // acceptance), and each measurement's stated expanded uncertainty, coverage factor and verdict.
    R"sql(
ALTER TABLE runs ADD COLUMN decision_rule TEXT;
ALTER TABLE measurements ADD COLUMN uncertainty DOUBLE PRECISION;
ALTER TABLE measurements ADD COLUMN coverage_factor DOUBLE PRECISION;
ALTER TABLE measurements ADD COLUMN verdict TEXT;
)sql",
    // 8: the look-ups of the lab's dashboard: each bench's last run (its highest number) and the runs
    // of a period, without reading every run.
    R"sql(
CREATE INDEX runs_by_station ON runs (station, seq);
CREATE INDEX runs_by_start ON runs (start_utc);
)sql",
    // 9: the reference instruments' calibration when the run was made, and the exact procedure: the
    // digests of the test file, the script file and the platform data it was prepared from, the
    // script's digest looked up to find the runs of one script version.
    R"sql(
ALTER TABLE runs ADD COLUMN generator_calibrated TEXT;
ALTER TABLE runs ADD COLUMN generator_calibration_due TEXT;
ALTER TABLE runs ADD COLUMN generator_certificate TEXT;
ALTER TABLE runs ADD COLUMN analyzer_calibrated TEXT;
ALTER TABLE runs ADD COLUMN analyzer_calibration_due TEXT;
ALTER TABLE runs ADD COLUMN analyzer_certificate TEXT;
ALTER TABLE runs ADD COLUMN test_file TEXT;
ALTER TABLE runs ADD COLUMN test_file_sha256 TEXT;
ALTER TABLE runs ADD COLUMN script_file TEXT;
ALTER TABLE runs ADD COLUMN script_sha256 TEXT;
ALTER TABLE runs ADD COLUMN platform_data_file TEXT;
ALTER TABLE runs ADD COLUMN platform_data_sha256 TEXT;
CREATE INDEX runs_by_script ON runs (script_sha256, start_utc);
)sql",
};
static_assert(std::size(kSteps) == kSchemaVersion);

// Run numbers on PostgreSQL: a sequence, which benches inserting at the same moment never share
// (MAX(seq) + 1 gave two transactions the same number). Runs that got a number already taken (in
// a database written so before) are numbered again after the others, so that the numbers are
// unique from here on.
constexpr const char* kPostgresRunNumbers = R"sql(
CREATE SEQUENCE runs_seq;
SELECT setval('runs_seq', COALESCE((SELECT MAX(seq) FROM runs), 0) + 1, false);
UPDATE runs SET seq = nextval('runs_seq')
    WHERE run_id IN (SELECT r.run_id FROM runs r JOIN runs o ON o.seq = r.seq AND o.run_id < r.run_id);
ALTER TABLE runs ALTER COLUMN seq SET DEFAULT nextval('runs_seq');
ALTER SEQUENCE runs_seq OWNED BY runs.seq;
DROP INDEX runs_by_seq;
CREATE UNIQUE INDEX runs_by_seq ON runs (seq);
)sql";

bool IsSqlite(const Database& db)
{
    return std::string(db.Engine()) == "SQLite";
}

// A step's statements for this engine. SQLite keeps measurements in their key's order alone
// (WITHOUT ROWID) rather than in a table and an index beside it: half the work for each row.
// SQLite lets one writer in at a time, so MAX(seq) + 1 numbers its runs without a sequence.
std::string StepSql(Database& db, int step)
{
    const bool sqlite = IsSqlite(db);
    return ReplaceAll(ReplaceAll(kSteps[step - 1], "@MEASUREMENTS_STORAGE@", sqlite ? " WITHOUT ROWID" : ""),
                      "@RUN_NUMBERS@", sqlite ? "SELECT 1;" : kPostgresRunNumbers);
}

// A run's measurements added to the counts of measurement_totals and measurement_serials (or,
// with `sign` "-", taken from them), read from the rows themselves in the transaction that writes
// or removes them, so that the counts are those of the rows whatever path wrote them. Rows are
// counted in the order of their key, so that benches writing at once on a server take the rows'
// locks in the same order.
std::string AddTotalsSql(const char* sign)
{
    return std::string("INSERT INTO measurement_totals (name, measured, failures) SELECT name, ") + sign +
           "COUNT(*), " + sign +
           "SUM(CASE WHEN passed = 0 THEN 1 ELSE 0 END) FROM measurements WHERE run_id = $1 GROUP BY name "
           "ORDER BY name ON CONFLICT (name) DO UPDATE SET measured = measurement_totals.measured + "
           "excluded.measured, failures = measurement_totals.failures + excluded.failures";
}

std::string AddSerialsSql(const char* sign)
{
    return std::string(
               "INSERT INTO measurement_serials (test_set_serial, name, measured, failures) SELECT "
               "r.test_set_serial, m.name, ") +
           sign + "COUNT(*), " + sign +
           "SUM(CASE WHEN m.passed = 0 THEN 1 ELSE 0 END) FROM measurements m JOIN runs r ON r.run_id = m.run_id "
           "WHERE m.run_id = $1 AND r.test_set_serial IS NOT NULL GROUP BY r.test_set_serial, m.name ORDER BY "
           "r.test_set_serial, m.name ON CONFLICT (test_set_serial, name) DO UPDATE SET measured = "
           "measurement_serials.measured + excluded.measured, failures = measurement_serials.failures + "
           "excluded.failures";
}

void AddCountStatements(std::vector<Statement>& batch, const std::string& runId, bool add)
{
    static const std::string addTotals = AddTotalsSql(""), addSerials = AddSerialsSql("");
    static const std::string takeTotals = AddTotalsSql("-"), takeSerials = AddSerialsSql("-");
    batch.push_back({add ? addTotals : takeTotals, {runId}});
    batch.push_back({add ? addSerials : takeSerials, {runId}});
}

const char* const kRunColumns[] = {
    "run_id",
    "start_utc",
    "end_utc",
    "station",
    "operator",
    "program_revision",
    "visa_library_path",
    "visa_manufacturer",
    "simulated_bench",
    "test_set_model",
    "ta_name",
    "test_set_serial",
    "test_set_revision",
    "test_set_address",
    "generator_address",
    "generator_model",
    "generator_serial",
    "generator_revision",
    "analyzer_address",
    "analyzer_model",
    "analyzer_serial",
    "analyzer_revision",
    "test_number",
    "test_description",
    "comment",
    "kind",
    "sequence_name",
    "loop_pass",
    "cable_calibration",
    "general_factors_modified_utc",
    "custom_factors_modified_utc",
    "setup_confirmed_by_option",
    "outcome",
    "outcome_reason",
    "measurements_made",
    "failures",
    "saved",
    "report_path",
    "report_sha256",
    "decision_rule",
    "generator_calibrated",
    "generator_calibration_due",
    "generator_certificate",
    "analyzer_calibrated",
    "analyzer_calibration_due",
    "analyzer_certificate",
    "test_file",
    "test_file_sha256",
    "script_file",
    "script_sha256",
    "platform_data_file",
    "platform_data_sha256",
};
constexpr size_t kRunColumnCount = std::size(kRunColumns);

std::string Joined(const char* const* names, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i > 0 ? ", " : "") + std::string(names[i]);
    return s;
}

// Numbered from `from`: Placeholders(13, 3) gives "$13, $14, $15".
std::string Placeholders(size_t from, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (i > 0 ? ", $" : "$") + std::to_string(from + i);
    return s;
}

// The run's number comes from the database: the sequence's next on PostgreSQL (the column's
// default), the next above the highest on SQLite.
const std::string& InsertRunSql(const Database& db)
{
    static const std::string sqlite = "INSERT INTO runs (" + Joined(kRunColumns, kRunColumnCount) +
                                      ", source, seq) VALUES (" + Placeholders(1, kRunColumnCount + 1) +
                                      ", (SELECT COALESCE(MAX(seq), 0) + 1 FROM runs))";
    static const std::string postgres = "INSERT INTO runs (" + Joined(kRunColumns, kRunColumnCount) +
                                        ", source) VALUES (" + Placeholders(1, kRunColumnCount + 1) + ")";
    return IsSqlite(db) ? sqlite : postgres;
}

// A run's row, taking the place of the run of the same id when there is one (Save Current Results
// sends a test again, now saved): every column anew but where the run came from and its place in
// the order of arrival.
const std::string& UpsertRunSql(const Database& db)
{
    static const std::string set = [] {
        std::string columns;
        for (size_t i = 1; i < kRunColumnCount; ++i)
            columns += std::string(i > 1 ? ", " : "") + kRunColumns[i] + " = excluded." + kRunColumns[i];
        return " ON CONFLICT (run_id) DO UPDATE SET " + columns;
    }();
    if (IsSqlite(db)) {
        static const std::string sqlite = InsertRunSql(db) + set;
        return sqlite;
    }
    static const std::string postgres = InsertRunSql(db) + set;
    return postgres;
}

const std::string& SelectRunSql()
{
    // source comes after the listed columns, which is why ReadRun takes it last.
    static const std::string sql =
        "SELECT " + Joined(kRunColumns, kRunColumnCount) + ", source FROM runs WHERE run_id = $1";
    return sql;
}

constexpr size_t kMeasurementColumns = 15;
// Rows go in many to a statement: a statement per row would cost a test of thousands of
// measurements more than its run.
constexpr size_t kRowsPerInsert = 250;
// What is left after the full statements goes in statements of powers of two rows from the largest
// below kRowsPerInsert down to kExactRows, and the last few rows in one of their own number.
constexpr size_t kPartRows = 128;
constexpr size_t kExactRows = 32;
static_assert(kPartRows < kRowsPerInsert && kRowsPerInsert <= 2 * kPartRows && kExactRows * 4 == kPartRows);

// An insert of `rows` measurement rows.
std::string InsertMeasurementsSql(size_t rows)
{
    std::string sql =
        "INSERT INTO measurements (run_id, ord, channel, name, lower_limit, reading, upper_limit, unit, passed, "
        "frequency_mhz, cable_factor_db, problem, uncertainty, coverage_factor, verdict) VALUES ";
    for (size_t r = 0; r < rows; ++r)
        sql += (r > 0 ? ", (" : "(") + Placeholders(r * kMeasurementColumns + 1, kMeasurementColumns) + ")";
    return sql;
}

void AddMeasurementValues(std::vector<Value>& values, const std::string& runId, const MeasurementRecord& m)
{
    values.emplace_back(runId);
    values.emplace_back(int64_t{m.Order});
    values.emplace_back(int64_t{m.Channel});
    values.emplace_back(Cp1252ToUtf8(m.Name));
    values.push_back(Opt(m.Lower));
    values.push_back(Opt(m.Reading));
    values.push_back(Opt(m.Upper));
    values.push_back(Text(m.Unit));
    values.emplace_back(int64_t{m.Passed ? 1 : 0});
    values.push_back(Opt(m.FrequencyMHz));
    values.push_back(Opt(m.CableFactorDb));
    values.push_back(Text(m.Problem));
    values.push_back(Opt(m.Uncertainty));
    values.push_back(Opt(m.CoverageFactor));
    values.push_back(m.UncertaintyVerdict ? Value(std::string(VerdictName(*m.UncertaintyVerdict))) : Value());
}

std::string CalibrationField(const std::optional<CalibrationRecord>& cal, std::string CalibrationRecord::*field)
{
    return cal ? (*cal).*field : std::string();
}

std::vector<Value> RunValues(const RunRecord& r)
{
    return {r.RunId,
            r.StartUtc,
            Text(r.EndUtc),
            Text(r.Station),
            Text(r.Operator),
            Text(r.ProgramRevision),
            Text(r.VisaLibraryPath),
            Text(r.VisaManufacturer),
            int64_t{r.SimulatedBench ? 1 : 0},
            Text(r.TestSetModel),
            Text(r.TaName),
            Text(r.TestSetSerial),
            Text(r.TestSetRevision),
            Text(r.TestSet.Address),
            Text(r.Generator.Address),
            Text(r.Generator.Model),
            Text(r.Generator.Serial),
            Text(r.Generator.Revision),
            Text(r.Analyzer.Address),
            Text(r.Analyzer.Model),
            Text(r.Analyzer.Serial),
            Text(r.Analyzer.Revision),
            Text(r.TestNumber),
            Text(r.TestDescription),
            Text(r.Comment),
            std::string(KindName(r.Kind)),
            Text(r.SequenceName),
            int64_t{r.LoopPass},
            std::string(CableCalibrationName(r.Calibration)),
            Text(r.GeneralFactorsModifiedUtc),
            Text(r.CustomFactorsModifiedUtc),
            int64_t{r.SetupConfirmedByOption ? 1 : 0},
            std::string(OutcomeName(r.Outcome)),
            Text(r.OutcomeReason),
            int64_t{r.MeasurementsMade},
            int64_t{r.Failures},
            int64_t{r.Saved ? 1 : 0},
            Text(r.ReportPath),
            Text(r.ReportSha256),
            r.Rule ? Value(std::string(DecisionRuleName(*r.Rule))) : Value(),
            Text(CalibrationField(r.GeneratorCalibration, &CalibrationRecord::Calibrated)),
            Text(CalibrationField(r.GeneratorCalibration, &CalibrationRecord::Due)),
            Text(CalibrationField(r.GeneratorCalibration, &CalibrationRecord::Certificate)),
            Text(CalibrationField(r.AnalyzerCalibration, &CalibrationRecord::Calibrated)),
            Text(CalibrationField(r.AnalyzerCalibration, &CalibrationRecord::Due)),
            Text(CalibrationField(r.AnalyzerCalibration, &CalibrationRecord::Certificate)),
            Text(r.TestFile.Path),
            Text(r.TestFile.Sha256),
            Text(r.ScriptFile.Path),
            Text(r.ScriptFile.Sha256),
            Text(r.PlatformData.Path),
            Text(r.PlatformData.Sha256)};
}

std::string UtcNowText()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The caller's own tm is filled, so no static buffer is shared between threads. The text below
    // is 20 characters long and fits with its terminator.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

std::optional<int> SchemaVersion(Database& db)
{
    std::vector<Row> rows;
    // nullopt means that the query failed, for instance because the table is missing. On an empty
    // table MAX still gives one row, holding NULL, and Migrate relies on this counting as version
    // 0 so that it begins with step 1.
    if (!db.Exec("SELECT MAX(version) FROM schema_version", {}, &rows))
        return std::nullopt;
    return rows.empty() ? 0 : static_cast<int>(AsInt(rows[0][0]));
}

bool Migrate(Database& db, std::string& error, int target)
{
    const auto fail = [&](const std::string& what) {
        error = "The results database " + db.Where() + " " + what;
        return false;
    };
    // Benches that start together on a new shared database take their turns: each step is made in a
    // transaction that holds the schema's lock, and a step another bench made meanwhile is not made
    // again. On SQLite the write transaction is the lock.
    const bool sqlite = IsSqlite(db);
    const auto lockSchema = [&] { return sqlite || db.Exec("SELECT pg_advisory_xact_lock(727130412)"); };
    {
        Transaction t(db);
        if (!t.Open() || !lockSchema() ||
            !db.ExecScript("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied_utc TEXT "
                           "NOT NULL)") ||
            !t.Commit())
            return fail("cannot be prepared: " + db.Error() + ".");
    }
    std::optional<int> version = SchemaVersion(db);
    if (!version)
        return fail("cannot be read: " + db.Error() + ".");
    if (*version > kSchemaVersion)
        return fail("has schema version " + std::to_string(*version) + ", newer than this program knows (" +
                    std::to_string(kSchemaVersion) + "); a newer Quillon wrote it.");
    for (int step = *version + 1; step <= target; ++step) {
        std::string why;
        {
            Transaction t(db);
            if (t.Open() && lockSchema()) {
                const std::optional<int> now = SchemaVersion(db);
                if (now && *now >= step && t.Commit())
                    continue;
                if (now && db.ExecScript(StepSql(db, step)) &&
                    db.Exec("INSERT INTO schema_version (version, applied_utc) VALUES ($1, $2)",
                            {int64_t{step}, UtcNowText()}) &&
                    t.Commit())
                    continue;
            }
            why = db.Error();
        }
        // Another bench may have taken the shared database to this version meanwhile.
        if (auto now = SchemaVersion(db); now && *now >= step)
            continue;
        return fail("cannot be brought to schema version " + std::to_string(step) + ": " + why + ".");
    }
    return true;
}

// The run's statements go to the database in one batch (one round trip to a server): whether the
// run was there, its measurements taken away if so, its row written or replaced, and its
// measurements, many to a statement.
void AddWriteRunStatements(const Database& db, std::vector<Statement>& batch, const RunRecord& record,
                           const std::string& source, std::vector<Row>& found, bool mayBeThere)
{
    std::vector<Value> values = RunValues(record);
    values.emplace_back(source);
    const auto& all = record.Measurements;
    batch.reserve(batch.size() + 15 + all.size() / kRowsPerInsert);
    if (mayBeThere) {
        batch.push_back({"SELECT source FROM runs WHERE run_id = $1", {record.RunId}, &found});
        AddCountStatements(batch, record.RunId, false);
        batch.push_back({"DELETE FROM measurements WHERE run_id = $1", {record.RunId}});
    }
    batch.push_back({UpsertRunSql(db), std::move(values)});
    // Full statements of kRowsPerInsert rows, then the rest in statements of 128, 64 or 32 rows as
    // its size has them and one of the few rows left: a few texts, each prepared once and used
    // again by every test.
    static const std::vector<std::string> inserts = [] {
        std::vector<std::string> texts(kRowsPerInsert + 1);
        for (size_t n = 1; n <= kExactRows; ++n)
            texts[n] = InsertMeasurementsSql(n);
        for (size_t n = kPartRows; n >= kExactRows; n /= 2)
            texts[n] = InsertMeasurementsSql(n);
        texts[kRowsPerInsert] = InsertMeasurementsSql(kRowsPerInsert);
        return texts;
    }();
    size_t i = 0;
    const auto add = [&](size_t n) {
        Statement insert{inserts[n], {}};
        insert.params.reserve(n * kMeasurementColumns);
        for (size_t k = i; k < i + n; ++k)
            AddMeasurementValues(insert.params, record.RunId, all[k]);
        batch.push_back(std::move(insert));
        i += n;
    };
    while (all.size() - i >= kRowsPerInsert)
        add(kRowsPerInsert);
    for (size_t n = kPartRows; n >= kExactRows; n /= 2)
        if (all.size() - i >= n)
            add(n);
    if (all.size() > i)
        add(all.size() - i);
    AddCountStatements(batch, record.RunId, true);
}

Statement HasReportStatement(const std::string& station, const std::string& reportPath, const std::string& sha256,
                             std::vector<Row>& rows)
{
    return {"SELECT 1 FROM runs WHERE report_path = $1 AND report_sha256 = $2 AND (station = $3 OR station IS NULL)",
            {reportPath, sha256, Text(station)},
            &rows};
}

WriteResult WriteRun(Database& db, const RunRecord& record, const std::string& source, bool inOpenTransaction)
{
    std::vector<Row> found;
    std::vector<Statement> batch;
    AddWriteRunStatements(db, batch, record, source, found);
    if (!db.ExecAll(batch, inOpenTransaction))
        return WriteResult::Failed;
    return found.empty() ? WriteResult::Written : WriteResult::Replaced;
}

std::optional<RunRecord> ReadRun(Database& db, const std::string& runId, std::string* source)
{
    std::vector<Row> rows;
    if (!db.Exec(SelectRunSql(), {runId}, &rows) || rows.empty())
        return std::nullopt;
    const Row& v = rows[0];
    size_t i = 0;
    const auto text = [&] { return TextOf(v[i++]); };
    const auto number = [&] { return static_cast<int32_t>(AsInt(v[i++])); };
    RunRecord r;
    r.RunId = text();
    r.StartUtc = text();
    r.EndUtc = text();
    r.Station = text();
    r.Operator = text();
    r.ProgramRevision = text();
    r.VisaLibraryPath = text();
    r.VisaManufacturer = text();
    r.SimulatedBench = number() != 0;
    r.TestSetModel = text();
    r.TaName = text();
    r.TestSetSerial = text();
    r.TestSetRevision = text();
    r.TestSet = {text(), r.TestSetModel, r.TestSetSerial, r.TestSetRevision};
    r.Generator.Address = text();
    r.Generator.Model = text();
    r.Generator.Serial = text();
    r.Generator.Revision = text();
    r.Analyzer.Address = text();
    r.Analyzer.Model = text();
    r.Analyzer.Serial = text();
    r.Analyzer.Revision = text();
    r.TestNumber = text();
    r.TestDescription = text();
    r.Comment = text();
    r.Kind = KindFromName(text());
    r.SequenceName = text();
    r.LoopPass = number();
    r.Calibration = CableCalibrationFromName(text());
    r.GeneralFactorsModifiedUtc = text();
    r.CustomFactorsModifiedUtc = text();
    r.SetupConfirmedByOption = number() != 0;
    r.Outcome = OutcomeFromName(text());
    r.OutcomeReason = text();
    r.MeasurementsMade = number();
    r.Failures = number();
    r.Saved = number() != 0;
    r.ReportPath = text();
    r.ReportSha256 = text();
    r.Rule = DecisionRuleFromName(text());
    const auto calibration = [&]() -> std::optional<CalibrationRecord> {
        CalibrationRecord c;
        c.Calibrated = text();
        c.Due = text();
        c.Certificate = text();
        return c.Due.empty() ? std::nullopt : std::optional<CalibrationRecord>(c);
    };
    r.GeneratorCalibration = calibration();
    r.AnalyzerCalibration = calibration();
    r.TestFile.Path = text();
    r.TestFile.Sha256 = text();
    r.ScriptFile.Path = text();
    r.ScriptFile.Sha256 = text();
    r.PlatformData.Path = text();
    r.PlatformData.Sha256 = text();
    if (source != nullptr)
        *source = text();

    rows.clear();
    if (!db.Exec("SELECT ord, channel, name, lower_limit, reading, upper_limit, unit, passed, frequency_mhz, "
                 "cable_factor_db, problem, uncertainty, coverage_factor, verdict FROM measurements WHERE run_id = $1 "
                 "ORDER BY ord",
                 {runId}, &rows))
        return std::nullopt;
    r.Measurements.reserve(rows.size());
    for (const Row& m : rows) {
        MeasurementRecord& back = r.Measurements.emplace_back();
        back.Order = static_cast<int32_t>(AsInt(m[0]));
        back.Channel = static_cast<int32_t>(AsInt(m[1]));
        back.Name = TextOf(m[2]);
        back.Lower = AsDouble(m[3]);
        back.Reading = AsDouble(m[4]);
        back.Upper = AsDouble(m[5]);
        back.Unit = TextOf(m[6]);
        back.Passed = AsInt(m[7]) != 0;
        back.FrequencyMHz = AsDouble(m[8]);
        back.CableFactorDb = AsDouble(m[9]);
        back.Problem = TextOf(m[10]);
        back.UncertaintyVerdict = VerdictFromName(TextOf(m[13]));
        if (back.UncertaintyVerdict) {
            back.Uncertainty = AsDouble(m[11]);
            back.CoverageFactor = AsDouble(m[12]);
        }
    }
    return r;
}

std::optional<std::vector<std::string>> RunIdsInOrder(Database& db)
{
    std::vector<Row> rows;
    // Ordered by seq, not by start time: the order in which runs were first recorded, which
    // SendQueued relies on. An empty table gives an empty list, a failed query nullopt.
    if (!db.Exec("SELECT run_id FROM runs ORDER BY seq", {}, &rows))
        return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows)
        ids.push_back(AsText(row[0]));
    return ids;
}

bool DeleteRun(Database& db, const std::string& runId)
{
    return DeleteRuns(db, {runId});
}

bool DeleteRuns(Database& db, const std::vector<std::string>& runIds)
{
    std::vector<Statement> batch;
    for (const std::string& runId : runIds) {
        AddCountStatements(batch, runId, false);
        batch.push_back({"DELETE FROM measurements WHERE run_id = $1", {runId}});
        batch.push_back({"DELETE FROM runs WHERE run_id = $1", {runId}});
    }
    return db.ExecAll(batch, false);
}

std::optional<int64_t> CountRuns(Database& db)
{
    std::vector<Row> rows;
    // COUNT gives a row even for an empty table, so zero runs is 0 and nullopt stands for failure.
    if (!db.Exec("SELECT COUNT(*) FROM runs", {}, &rows) || rows.empty())
        return std::nullopt;
    return AsInt(rows[0][0]);
}

std::optional<bool> HasReport(Database& db, const std::string& station, const std::string& reportPath,
                              const std::string& sha256)
{
    std::vector<Row> rows;
    const Statement statement = HasReportStatement(station, reportPath, sha256, rows);
    if (!db.Exec(statement.sql, statement.params, &rows))
        return std::nullopt;
    return !rows.empty();
}

std::optional<std::vector<FoundRun>> RunsWithScript(Database& db, const std::string& sha256)
{
    std::vector<Row> rows;
    if (!db.Exec("SELECT run_id, start_utc, station, test_number, kind, outcome, script_file, report_path FROM runs "
                 "WHERE script_sha256 = $1 ORDER BY start_utc, seq",
                 {ToLowerAscii(sha256)}, &rows))
        return std::nullopt;
    std::vector<FoundRun> runs;
    runs.reserve(rows.size());
    for (const Row& v : rows)
        runs.push_back({TextOf(v[0]), TextOf(v[1]), TextOf(v[2]), TextOf(v[3]), KindFromName(TextOf(v[4])),
                        OutcomeFromName(TextOf(v[5])), TextOf(v[6]), TextOf(v[7])});
    return runs;
}

RunKind KindFromName(const std::string& name)
{
    // Compares with KindName, so the spelling is kept in one place. A new kind must be added to
    // this list too, or it is stored properly but read back as Analyzer.
    for (RunKind k : {RunKind::Analyzer, RunKind::Generator, RunKind::GeneralCalibration, RunKind::CustomCalibration,
                      RunKind::SystemTest, RunKind::InternalLoopback})
        if (name == KindName(k))
            return k;
    return RunKind::Analyzer;
}

// An unknown name becomes NotRun, so a damaged or unfamiliar outcome is not taken for a pass.
RunOutcome OutcomeFromName(const std::string& name)
{
    for (RunOutcome o : {RunOutcome::Pass, RunOutcome::Fail, RunOutcome::Stopped, RunOutcome::NotRun})
        if (name == OutcomeName(o))
            return o;
    return RunOutcome::NotRun;
}

// An unknown name reads as None, which claims no calibration for the run.
CableCalibration CableCalibrationFromName(const std::string& name)
{
    for (CableCalibration c : {CableCalibration::None, CableCalibration::General, CableCalibration::CustomChannels})
        if (name == CableCalibrationName(c))
            return c;
    return CableCalibration::None;
}

std::span<const char* const> RunColumns()
{
    return {kRunColumns, kRunColumnCount};
}

}  // namespace quillon::store
