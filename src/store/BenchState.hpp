#pragma once
// What each bench is doing now, kept in the results database beside its records (the table
// bench_state, one row per bench name): the test it runs, how far it is, its failures so far, its
// last reading, and the result of the test it ran last. A bench writes its row as a test goes on
// (BenchStateWriter) and marks it ended when the test ends; a reader (the lab's web view) shows
// every bench from these rows and learns of a change without asking again and again: PostgreSQL
// tells it (NOTIFY on kBenchStateChannel in the writer's transaction), a SQLite file is polled.
//
// Texts are the program's own (Windows-1252), as in a RunRecord; the database holds them as UTF-8.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/RunRecord.hpp"
#include "store/Database.hpp"

namespace quillon::store {

inline constexpr const char* kBenchRunning = "running";
inline constexpr const char* kBenchEnded = "ended";

struct BenchState
{
    std::string Bench;  // the bench's name, as its records name it (RunRecord::Station)
    std::string RunId;  // the running (or last) test's record
    std::string Test;   // its test number
    std::string Kind;   // KindName of the run: "analyzer", "generator", ...
    std::string Model;  // the Test Set's model and serial number
    std::string Serial;
    int64_t MeasurementIndex = 0;  // measurements made so far (k)
    int64_t MeasurementCount = 0;  // measurements the test makes (n); 0 when not known
    int64_t Failures = 0;          // failing measurements so far
    std::string LastReading;       // the last measurement: "Name: reading unit", "Name: invalid"
    std::string StartedUtc;        // when the test started
    std::string UpdatedUtc;        // when the bench last wrote the row (heartbeats too)
    std::string State;             // kBenchRunning or kBenchEnded
    std::string LastResult;        // ended: OutcomeName of the test ("pass", "fail", "stopped", "not-run")

    bool operator==(const BenchState&) const = default;
};

// A running bench writes its row at least this often, also while one measurement waits long (a
// heartbeat: the row written again with a new updated_utc). A 'running' row whose updated_utc is
// older than kBenchStateHeartbeat is the row of a bench that stopped reporting (the program was
// killed, the machine went down, the database was away) and is shown as stopped, never as running
// for ever.
inline constexpr std::chrono::seconds kBenchStateHeartbeat{15};
// How often a running bench's row is written again when nothing else changed it.
inline constexpr std::chrono::seconds kBenchStateHeartbeatInterval{5};

// PostgreSQL's channel on which every write of a bench's row is told (its payload: the bench name).
inline constexpr const char* kBenchStateChannel = "quillon_bench_state";

// How a row is shown: as it was written, but a 'running' row older than the heartbeat is stopped.
enum class BenchShown { Running, Stopped, Ended };
BenchShown ShownState(const BenchState& state, std::chrono::system_clock::time_point now);
// "running", "stopped" or "ended".
const char* ShownStateName(BenchShown shown);

// "2027-01-03T05:41:30.123Z" for a time, and back (nullopt for a text that is no such time).
std::string BenchStateTime(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> ParseBenchStateTime(const std::string& text);

// The running state of a test as its record so far says it (the bench its Station, k the
// measurements made, the last reading the last of them), with the measurements its script makes
// (n) and its failures so far.
BenchState BenchStateOfTest(const RunRecord& open, int64_t expected, int64_t failures);

// Writes the bench's row, taking the place of the one it had (UpdatedUtc empty: now). On
// PostgreSQL the change is told on kBenchStateChannel in the same transaction. False with
// db.Error() set when the database refused it or could not be reached.
bool WriteBenchState(Database& db, const BenchState& state);

// Every bench's row, by bench name; nullopt with db.Error() set when they cannot be read. A reader
// that then waits with WaitForBenchStateChange on the same connection hears of every change made
// after this read.
std::optional<std::vector<BenchState>> ReadBenchStates(Database& db);

// Waits until a bench's row changes or `timeout` has passed: true when one changed (or may have:
// the server's connection was made again meanwhile), false at the time-out, also when the database
// cannot be read (the time is then waited out, so that a caller's loop does not spin; a server that
// cannot be reached may keep it up to its connection time-out longer). A change made
// after the connection's last ReadBenchStates (or last wait) is seen: on PostgreSQL by LISTEN on
// kBenchStateChannel, within moments of the writer's commit; on SQLite by polling the file every
// kBenchStatePoll (PRAGMA data_version, then the rows themselves).
inline constexpr std::chrono::milliseconds kBenchStatePoll{100};
bool WaitForBenchStateChange(Database& db, std::chrono::milliseconds timeout);

}  // namespace quillon::store
