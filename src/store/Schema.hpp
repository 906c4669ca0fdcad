#pragma once
// The results schema, its forward migrations, and writing and reading one run, the same on SQLite
// and on PostgreSQL.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/RunRecord.hpp"
#include "store/Database.hpp"

namespace quillon::store {

// The schema version this program writes and reads.
inline constexpr int kSchemaVersion = 9;

// The highest version recorded in the database's schema_version table (0 when it is empty);
// nullopt with db.Error() set when it cannot be read.
std::optional<int> SchemaVersion(Database& db);

// Brings the database up to `target` (each step in its own transaction). False with `error` set
// (naming the database) when a step fails or the database is newer than this program.
bool Migrate(Database& db, std::string& error, int target = kSchemaVersion);

enum class WriteResult { Written, Replaced, Failed };

// Writes the run and its measurements in one transaction (or in the caller's, when one is open); a
// run whose id is already there is replaced (Save Current Results sends a test again, now saved).
// Failed with db.Error() set when the database refused it.
WriteResult WriteRun(Database& db, const RunRecord& record, const std::string& source = "run",
                     bool inOpenTransaction = false);

// WriteRun's statements for `record`, added to `batch` (several runs may go in one batch); once the
// batch has run, `found` holds a row when the run was there before and was replaced. A caller
// that knows the run is not there says so with `mayBeThere` false, and the statements that look
// for it are left out.
void AddWriteRunStatements(const Database& db, std::vector<Statement>& batch, const RunRecord& record,
                           const std::string& source, std::vector<Row>& found, bool mayBeThere = true);

// Reads one run back, with its measurements in order, and where it came from ("run" or "import");
// nullopt when it is not there or cannot be read.
std::optional<RunRecord> ReadRun(Database& db, const std::string& runId, std::string* source = nullptr);

// Ids of every run, oldest record first (for the outbox: in the order they were queued).
std::optional<std::vector<std::string>> RunIdsInOrder(Database& db);

// Removes a run and its measurements; DeleteRuns several, in one transaction.
bool DeleteRun(Database& db, const std::string& runId);
bool DeleteRuns(Database& db, const std::vector<std::string>& runIds);

// Counts runs (for the About box and tests); nullopt when it cannot be read.
std::optional<int64_t> CountRuns(Database& db);

// Whether a saved report of the bench `station` (by its path relative to AppDir and its SHA-256) is
// already recorded; a row without a bench (recorded before runs were named by their bench) is any
// bench's.
std::optional<bool> HasReport(Database& db, const std::string& station, const std::string& reportPath,
                              const std::string& sha256);

// HasReport's statement, its row (when there is one) going to `rows`.
Statement HasReportStatement(const std::string& station, const std::string& reportPath, const std::string& sha256,
                             std::vector<Row>& rows);

// One run found by the digest of its script.
struct FoundRun
{
    std::string RunId;
    std::string StartUtc;
    std::string Station;
    std::string TestNumber;
    RunKind Kind = RunKind::Analyzer;
    RunOutcome Outcome = RunOutcome::NotRun;
    std::string ScriptFile;
    std::string ReportPath;
};

// The runs prepared from a script whose SHA-256 (lower-case hex) is `sha256`, oldest first;
// nullopt with db.Error() set when they cannot be read.
std::optional<std::vector<FoundRun>> RunsWithScript(Database& db, const std::string& sha256);

// The columns of the runs table that a stored record fills, in the order the store writes them
// ("run_id" first; "source", which the store sets itself, is not among them).
std::span<const char* const> RunColumns();

RunKind KindFromName(const std::string& name);
RunOutcome OutcomeFromName(const std::string& name);
CableCalibration CableCalibrationFromName(const std::string& name);

}  // namespace quillon::store
