/*
 * Keeps one database row per bench and lets a reader wait for a row to change. A writer fills a
 * BenchState, for a running test with BenchStateOfTest, and hands it to WriteBenchState; a reader
 * calls ReadBenchStates and then WaitForBenchStateChange on the same connection. What that reader
 * has already seen belongs to the connection: the LISTEN where the database notifies, db.seenMark
 * on SQLite. ShownState judges from a row's age whether its bench is still alive.
 */
#include "store/BenchState.hpp"

#include "common/Text.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "common/Numbers.hpp"

namespace quillon::store {

namespace {

using Clock = std::chrono::steady_clock;

// Any other engine is taken to know pg_notify.
bool IsSqlite(const Database& db)
{
    return std::string(db.Engine()) == "SQLite";
}

// The parameters $1 to $14 follow the column list, and WriteBenchState fills them in that order.
// ON CONFLICT needs bench to be unique in the table; "excluded" is the row that was offered, so
// every other column is overwritten.
const char* const kUpsert =
    "INSERT INTO bench_state (bench, run_id, test, kind, model, serial, measurement_index, measurement_count, "
    "failures, last_reading, started_utc, updated_utc, state, last_result) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "$9, $10, $11, $12, $13, $14) ON CONFLICT (bench) DO UPDATE SET run_id = excluded.run_id, test = excluded.test, "
    "kind = excluded.kind, model = excluded.model, serial = excluded.serial, measurement_index = "
    "excluded.measurement_index, measurement_count = excluded.measurement_count, failures = excluded.failures, "
    "last_reading = excluded.last_reading, started_utc = excluded.started_utc, updated_utc = excluded.updated_utc, "
    "state = excluded.state, last_result = excluded.last_result";

// FromRow picks the columns by position, so a change here needs the same change there. The fixed
// order by bench also keeps Snapshot the same for unchanged rows.
const char* const kSelect =
    "SELECT bench, run_id, test, kind, model, serial, measurement_index, measurement_count, failures, last_reading, "
    "started_utc, updated_utc, state, last_result FROM bench_state ORDER BY bench";

BenchState FromRow(const Row& v)
{
    BenchState s;
    s.Bench = TextOf(v[0]);
    s.RunId = TextOf(v[1]);
    s.Test = TextOf(v[2]);
    s.Kind = TextOf(v[3]);
    s.Model = TextOf(v[4]);
    s.Serial = TextOf(v[5]);
    s.MeasurementIndex = AsInt(v[6]);
    s.MeasurementCount = AsInt(v[7]);
    s.Failures = AsInt(v[8]);
    s.LastReading = TextOf(v[9]);
    s.StartedUtc = TextOf(v[10]);
    s.UpdatedUtc = TextOf(v[11]);
    s.State = TextOf(v[12]);
    s.LastResult = TextOf(v[13]);
    return s;
}

// The rows as one text, to tell whether they changed.
std::string Snapshot(const std::vector<Row>& rows)
{
    std::string text;
    for (const Row& row : rows) {
        for (const Value& v : row) {
            // A null gets a character of its own, so that it differs from an empty text; the
            // separator after each value keeps "ab", "c" apart from "a", "bc".
            text += std::holds_alternative<std::monostate>(v) ? "\x1e" : AsText(v);
            text += '\x1f';
        }
        text += '\n';
    }
    return text;
}

// On SQLite the mark is the connection's data_version (which changes when another connection
// commits) and the rows last seen, as "version\n" + Snapshot.
std::optional<int64_t> DataVersion(Database& db)
{
    std::vector<Row> rows;
    if (!db.Exec("PRAGMA data_version", {}, &rows) || rows.empty() || rows[0].empty())
        return std::nullopt;
    return AsInt(rows[0][0]);
}

std::string SqliteMark(int64_t version, const std::string& snapshot)
{
    return std::to_string(version) + "\n" + snapshot;
}

int64_t MarkVersion(const std::string& mark)
{
    // -1 stands for a connection without a mark; "7\n..." gives 7.
    return mark.empty() ? -1 : std::stoll(mark.substr(0, mark.find('\n')));
}

std::string MarkSnapshot(const std::string& mark)
{
    // The first newline ends the version; those after it belong to the snapshot.
    const size_t newline = mark.find('\n');
    return newline == std::string::npos ? std::string() : mark.substr(newline + 1);
}

// Reads the rows; on SQLite also notes what was read as the connection's mark.
bool ReadRows(Database& db, std::vector<Row>& rows)
{
    if (IsSqlite(db)) {
        // The version is read before the rows. A commit between the two reads then leaves an old
        // version beside new rows, which costs one needless look later; the other order could pair
        // the new version with old rows and hide the change.
        const std::optional<int64_t> version = DataVersion(db);
        if (!version || !db.Exec(kSelect, {}, &rows))
            return false;
        db.seenMark = SqliteMark(*version, Snapshot(rows));
        return true;
    }
    return db.Exec(kSelect, {}, &rows);
}

void SleepUntil(Clock::time_point deadline)
{
    const auto now = Clock::now();
    if (deadline > now)
        std::this_thread::sleep_for(deadline - now);
}

}  // namespace

std::string BenchStateTime(std::chrono::system_clock::time_point t)
{
    return UtcText(t);
}

std::optional<std::chrono::system_clock::time_point> ParseBenchStateTime(const std::string& text)
{
    std::tm utc{};
    int millis = 0, used = 0;
    // The seconds' fraction is optional; anything after the "Z" makes the text no time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                    &utc.tm_min, &utc.tm_sec, &used) != 6)
        return std::nullopt;
    // %n gave the count of characters read and is not part of the 6. For
    // "2027-01-03T05:41:30.123Z" it is 19, which leaves ".123Z" and 123 milliseconds.
    std::string rest = text.substr(static_cast<size_t>(used));
    if (rest.size() == 5 && rest[0] == '.' && rest[4] == 'Z' &&
        std::all_of(rest.begin() + 1, rest.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        millis = std::stoi(rest.substr(1, 3));
    else if (rest != "Z")
        return std::nullopt;
    // Second 60 is let through for a leap second; timegm carries it into the next minute.
    if (utc.tm_mon < 1 || utc.tm_mon > 12 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 ||
        utc.tm_min > 59 || utc.tm_sec > 60)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 2027-01 becomes 127 and 0.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    const std::time_t seconds = ::timegm(&utc);
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

BenchShown ShownState(const BenchState& state, std::chrono::system_clock::time_point now)
{
    if (state.State != kBenchRunning)
        return BenchShown::Ended;
    // A row whose time cannot be read is no proof of a bench alive.
    const auto updated = ParseBenchStateTime(state.UpdatedUtc);
    // A row exactly 15 seconds old still counts as running.
    if (!updated || now - *updated > kBenchStateHeartbeat)
        return BenchShown::Stopped;
    return BenchShown::Running;
}

const char* ShownStateName(BenchShown shown)
{
    switch (shown) {
        case BenchShown::Running:
            return "running";
        case BenchShown::Stopped:
            return "stopped";
        case BenchShown::Ended:
            return "ended";
    }
    // Reached only by a value outside the enum.
    return "ended";
}

BenchState BenchStateOfTest(const RunRecord& r, int64_t expected, int64_t failures)
{
    // UpdatedUtc stays empty, so that WriteBenchState stamps the time of the write. LastResult
    // stays empty too, and the write thereby clears the result of the bench's previous test.
    BenchState s;
    s.Bench = r.Station;
    s.RunId = r.RunId;
    s.Test = r.TestNumber;
    s.Kind = KindName(r.Kind);
    s.Model = r.TestSetModel;
    s.Serial = r.TestSetSerial;
    s.MeasurementIndex = static_cast<int64_t>(r.Measurements.size());
    s.MeasurementCount = expected;
    s.Failures = failures;
    if (!r.Measurements.empty()) {
        const MeasurementRecord& m = r.Measurements.back();
        // A measurement without a reading is shown as "invalid", and an empty unit leaves no
        // trailing space.
        s.LastReading =
            m.Name + ": " + (m.Reading ? FormatNumber(*m.Reading) + (m.Unit.empty() ? "" : " " + m.Unit) : "invalid");
    }
    s.StartedUtc = r.StartUtc;
    s.State = kBenchRunning;
    return s;
}

bool WriteBenchState(Database& db, const BenchState& s)
{
    const Value updated =
        s.UpdatedUtc.empty() ? Value(BenchStateTime(std::chrono::system_clock::now())) : Text(s.UpdatedUtc);
    std::vector<Statement> batch;
    batch.push_back({kUpsert,
                     {Text(s.Bench), Text(s.RunId), Text(s.Test), Text(s.Kind), Text(s.Model), Text(s.Serial),
                      s.MeasurementIndex, s.MeasurementCount, s.Failures, Text(s.LastReading), Text(s.StartedUtc),
                      updated, Text(s.State), Text(s.LastResult)}});
    // SQLite has no pg_notify; its readers find the change by polling, so the one statement goes
    // alone.
    if (IsSqlite(db))
        return db.Exec(batch[0].sql, batch[0].params);
    // Told in the same transaction: a listener hears of the row once it can be read.
    batch.push_back({"SELECT pg_notify($1, $2)", {std::string(kBenchStateChannel), Text(s.Bench)}});
    return db.ExecAll(batch, false);
}

std::optional<std::vector<BenchState>> ReadBenchStates(Database& db)
{
    // Listening starts before the read, so that no change after it goes unheard.
    if (db.Notifies() && !db.Listen(kBenchStateChannel))
        return std::nullopt;
    std::vector<Row> rows;
    if (!ReadRows(db, rows))
        return std::nullopt;
    std::vector<BenchState> states;
    states.reserve(rows.size());
    for (const Row& row : rows)
        states.push_back(FromRow(row));
    return states;
}

bool WaitForBenchStateChange(Database& db, std::chrono::milliseconds timeout)
{
    // The steady clock keeps the wait right when the system time is set. A negative timeout counts
    // as zero.
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    if (db.Notifies()) {
        if (!db.Listen(kBenchStateChannel)) {
            SleepUntil(deadline);
            return false;
        }
        // Listen may have used up part of the time, or all of it, hence the floor of 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        switch (db.AwaitNotification(static_cast<int>(std::max<int64_t>(0, left.count())))) {
            case Database::Notified::Yes:
                return true;
            case Database::Notified::TimedOut:
                return false;
            case Database::Notified::Failed:
                SleepUntil(deadline);
                return false;
        }
        return false;
    }
    // SQLite: the file is polled. A connection that has seen nothing yet takes the rows as they are
    // now as the ones seen.
    if (db.seenMark.empty()) {
        std::vector<Row> rows;
        if (!ReadRows(db, rows)) {
            SleepUntil(deadline);
            return false;
        }
    }
    while (true) {
        const std::optional<int64_t> version = DataVersion(db);
        if (version && *version != MarkVersion(db.seenMark)) {
            // Copied first, because ReadRows overwrites the mark. A commit to another table
            // changes the version but not the snapshot: the wait goes on, and the new version in
            // the mark keeps that commit from being looked at again. A failed read leaves the mark
            // as it was, so the next poll tries once more.
            const std::string before = MarkSnapshot(db.seenMark);
            std::vector<Row> rows;
            if (ReadRows(db, rows) && MarkSnapshot(db.seenMark) != before)
                return true;
        }
        const auto next = Clock::now() + kBenchStatePoll;
        // No last look is taken at the deadline. With a timeout of 250 ms the polls come at about
        // 0, 100 and 200 ms, then the rest is slept out; a change in that rest is found by the
        // next wait, as the mark still holds the older rows.
        if (next >= deadline) {
            SleepUntil(deadline);
            return false;
        }
        SleepUntil(next);
    }
}

}  // namespace quillon::store
