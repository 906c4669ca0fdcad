#pragma once
// What the dashboard's pages show, read from the results database: each bench's state and last
// result, the runs of a period, one run with its measurements, one Test Set's runs and the trend
// of one of its measurements, and the measurements that fail most often. Each is given as the JSON
// the API serves (docs/dashboard.md describes it); the pages are made from the same JSON. Only
// SELECT statements are run: the dashboard never writes to the database.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/Database.hpp"

namespace quillon::serve {

using nlohmann::json;

// The database could not be read: the server is away, the file is damaged, the schema is not one
// this program knows. The text names the database and the reason, without a password.
class DatabaseAway : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs that started in [FromUtc, ToUtc): the first and last day given (the server's local days),
// and their bounds as the database's UTC texts.
struct Period
{
    std::string FromDate, ToDate;  // YYYY-MM-DD, both days included
    std::string FromUtc, ToUtc;    // 2027-01-03T00:00:00.000Z; ToUtc is the start of the day after ToDate
};

// Filters of the runs page; an empty one is not applied.
struct RunFilter
{
    Period Span;
    std::string Bench, Model, Serial, Kind, Result;
    std::string Script;  // the SHA-256 of the script the runs were prepared from

    int Limit = 500;
};

// The runs shown at most on one page, and the measurements of the most failing list.
inline constexpr int kMaxRuns = 5000;
inline constexpr int kMaxFailing = 1000;

// Every bench by name: its last result and, where the database holds it, what it runs now
// ("running"; "stopped" when its state is older than the heartbeat; "ended"; "idle" for a bench
// known by its runs alone).
json BenchesData(store::Database& db, int64_t nowMs);
// The names of every bench that recorded a run, in order.
json BenchNames(store::Database& db);
// The runs of the filter's period, newest first.
json RunsData(store::Database& db, const RunFilter& filter);
// One run with its measurements; nullopt when there is no such run.
std::optional<json> RunData(store::Database& db, const std::string& runId);
// One Test Set by serial number: its runs, its measurements' names, and the points of one of them
// (the first when `measurement` is empty or not one of them); nullopt when it has no runs.
std::optional<json> TestSetData(store::Database& db, const std::string& serial, const std::string& measurement);
// The measurements that failed most often in the period, across all benches and Test Sets.
json FailingData(store::Database& db, const Period& span, int limit);

// A run's saved report, relative to the AppDir of the bench that saved it, and its digest; empty
// when the run was not saved or not found.
struct ReportPlace
{
    std::string Station, Path, Sha256;
};
std::optional<ReportPlace> ReportOf(store::Database& db, const std::string& runId);

}  // namespace quillon::serve
