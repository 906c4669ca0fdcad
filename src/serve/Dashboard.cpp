/*
 * Answers the dashboard's questions by running SELECT statements and shaping the rows into JSON.
 * The public functions read through Select, which turns a failed read into DatabaseAway, and
 * convert cells with Str, Num and Int so that a missing value becomes JSON null. Rows are
 * addressed by position, so a column list and the code that unpacks it must change together.
 * Values given by the caller are bound as parameters, not written into the SQL text. Nothing is
 * kept between calls except the column list of a single run, which is built once.
 */
#include "serve/Dashboard.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "common/Text.hpp"
#include "store/BenchState.hpp"
#include "store/Schema.hpp"

#include "serve/Html.hpp"
#include "store/Trends.hpp"

namespace quillon::serve {

using store::Row;
using store::Value;

namespace {

// Gives the rows of one query or throws DatabaseAway. An empty result is a normal answer, not a
// failure, so callers that need a row have to test for it themselves.
std::vector<Row> Select(store::Database& db, const std::string& sql, const std::vector<Value>& params = {})
{
    std::vector<Row> rows;
    // The connection is tested first, so Exec is not tried without one. Either failure ends in the
    // same exception, with the database's own error text in it.
    if (!db.Connected() || !db.Exec(sql, params, &rows))
        throw DatabaseAway("The results database " + db.Where() + " cannot be read: " + db.Error());
    return rows;
}

// A text column as JSON: null when the database holds none, UTF-8 always.
json Str(const Value& v)
{
    // std::monostate is the database's NULL. It becomes JSON null, while an empty text stays "",
    // so a reader can tell the two apart.
    if (std::holds_alternative<std::monostate>(v))
        return nullptr;
    // The JSON library's dump throws on bytes that are not UTF-8 by default, so one bad text could
    // otherwise cost the whole answer.
    return ValidUtf8(store::AsText(v));
}

json Num(const Value& v)
{
    if (const auto d = store::AsDouble(v))
        return *d;
    return nullptr;
}

// A text of the program's own (Windows-1252), as the pages' UTF-8.
std::string Utf8(const std::string& text)
{
    return ValidUtf8(Cp1252ToUtf8(text));
}

// NULL is sorted out before AsInt, whose result is a plain number, so that a missing loop_pass is
// not mistaken for a counted value.
json Int(const Value& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return nullptr;
    return store::AsInt(v);
}

// The columns of a run in a list, and the JSON of one row of them.
constexpr const char* kRunListColumns =
    "run_id, start_utc, end_utc, station, test_set_model, test_set_serial, test_number, test_description, kind, "
    "outcome, failures, measurements_made, sequence_name, loop_pass, source";

// Every bench name of the runs, one after the other through the index of runs by bench.
constexpr const char* kBenchNamesCte =
    "SELECT MIN(station) FROM runs UNION ALL SELECT (SELECT MIN(r.station) FROM runs r WHERE r.station > "
    "b.station) FROM benches b WHERE b.station IS NOT NULL";

// The indexes follow the order of kRunListColumns: r[3] is station, given as "bench", and r[9] is
// outcome, given as "result". A column added anywhere but at the end of that list shifts the
// indexes after it.
json RunListEntry(const Row& r)
{
    return {{"run_id", Str(r[0])},    {"start_utc", Str(r[1])},  {"end_utc", Str(r[2])},   {"bench", Str(r[3])},
            {"model", Str(r[4])},     {"serial", Str(r[5])},     {"test", Str(r[6])},      {"description", Str(r[7])},
            {"kind", Str(r[8])},      {"result", Str(r[9])},     {"failures", Int(r[10])}, {"measurements", Int(r[11])},
            {"sequence", Str(r[12])}, {"loop_pass", Int(r[13])}, {"source", Str(r[14])}};
}

}  // namespace

// Works in two passes over one map keyed by bench name: the recorded runs first give each bench
// its "last" and the state "idle", then the kept bench states overwrite the state and fill "now".
// A bench found in only one of the two sources is still listed.
json BenchesData(store::Database& db, int64_t nowMs)
{
    // The last run of each bench: its highest number (runs are numbered in the order they arrive).
    // The bench names are found one after the other through the index of runs by bench (each the
    // first above the one before), and each one's last run through the same index: a few look-ups a
    // bench rather than a read of every run.
    const std::vector<Row> rows = Select(
        db, std::string("WITH RECURSIVE benches (station) AS (") + kBenchNamesCte + ") SELECT " + kRunListColumns +
                " FROM runs WHERE seq IN (SELECT (SELECT MAX(r.seq) FROM runs r WHERE r.station = b.station) "
                "FROM benches b WHERE b.station IS NOT NULL) ORDER BY station");
    // The map's key order also decides the order of the answer, so benches known only by their
    // state are sorted in among the others.
    std::map<std::string, json> benches;
    for (const Row& r : rows) {
        json last = RunListEntry(r);
        // The name is copied out before `last` is moved into the map entry. The conversion to a
        // string needs a non-null value, which holds because the query leaves out runs without a
        // station.
        const std::string name = last["bench"];
        benches[name] = {{"bench", name}, {"state", "idle"}, {"now", nullptr}, {"last", std::move(last)}};
    }
    // What each bench runs now, where the database keeps it (a database the benches have not yet
    // brought to the schema with bench states has none: its benches are shown by their last run).
    if (const auto states = store::ReadBenchStates(db)) {
        // nowMs counts from the clock's epoch. One time serves for every bench, so all states are
        // aged against the same moment.
        const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs));
        for (const store::BenchState& st : *states) {
            // The name must be in the same UTF-8 form as the names from the runs; otherwise a
            // bench with an accented letter would get a second entry.
            const std::string name = Utf8(st.Bench);
            // operator[] inserts a null value for a bench that has no recorded run. The next step
            // gives it its empty fields, and "state" follows from ShownState.
            json& b = benches[name];
            if (b.is_null())
                b = {{"bench", name}, {"now", nullptr}, {"last", nullptr}};
            const store::BenchShown shown = store::ShownState(st, now);
            b["state"] = store::ShownStateName(shown);
            b["updated_utc"] = Utf8(st.UpdatedUtc);
            json test = {
                {"run_id", Utf8(st.RunId)},    {"test", Utf8(st.Test)},     {"kind", Utf8(st.Kind)},
                {"model", Utf8(st.Model)},     {"serial", Utf8(st.Serial)}, {"k", st.MeasurementIndex},
                {"n", st.MeasurementCount},    {"failures", st.Failures},   {"last_reading", Utf8(st.LastReading)},
                {"since", Utf8(st.StartedUtc)}};
            // For an ended test "now" stays null. The entry made here for "last" has fewer fields
            // than one from RunListEntry (no start_utc or description, for instance), and the time
            // of the state's last update serves as its end.
            if (shown == store::BenchShown::Ended) {
                // The test that ended, when its run is not (yet) the bench's last recorded one.
                if (b["last"].is_null() || b["last"]["run_id"] != test["run_id"])
                    b["last"] = {{"run_id", test["run_id"]},      {"test", test["test"]},
                                 {"kind", test["kind"]},          {"model", test["model"]},
                                 {"serial", test["serial"]},      {"result", Utf8(st.LastResult)},
                                 {"end_utc", Utf8(st.UpdatedUtc)}};
            } else {
                // This covers every state but Ended, so a bench whose state has gone stale still
                // shows the test it last reported, next to its last recorded run.
                b["now"] = std::move(test);
            }
        }
    }
    json list = json::array();
    for (auto& [name, b] : benches)
        list.push_back(std::move(b));
    return {
        {"benches", std::move(list)},
        {"stale_after_ms", std::chrono::duration_cast<std::chrono::milliseconds>(store::kBenchStateHeartbeat).count()}};
}

json BenchNames(store::Database& db)
{
    json names = json::array();
    // The walk over stations A, B and C yields A, B, C and then NULL, since nothing lies above C.
    // The NULL ends the recursion and is itself a row, which the outer WHERE removes.
    for (const Row& r : Select(db, std::string("WITH RECURSIVE benches (station) AS (") + kBenchNamesCte +
                                       ") SELECT station FROM benches WHERE station IS NOT NULL ORDER BY station"))
        names.push_back(Str(r[0]));
    return names;
}

json RunsData(store::Database& db, const RunFilter& filter)
{
    // The bounds are compared as texts, which works because UTC texts of one fixed form sort by
    // time. The upper bound is excluded, so a run that starts exactly at midnight belongs to one
    // day only.
    std::string sql = std::string("SELECT ") + kRunListColumns + " FROM runs WHERE start_utc >= $1 AND start_utc < $2";
    std::vector<Value> params = {filter.Span.FromUtc, filter.Span.ToUtc};
    // Appends one condition for a filter that is set. The value is pushed first, so the new size
    // is its placeholder number: with no bench but a model and a serial, the model becomes $3 and
    // the serial $4.
    const auto add = [&](const char* column, const std::string& value) {
        if (value.empty())
            return;
        params.emplace_back(value);
        sql += std::string(" AND ") + column + " = $" + std::to_string(params.size());
    };
    add("station", filter.Bench);
    add("test_set_model", filter.Model);
    add("test_set_serial", filter.Serial);
    add("kind", filter.Kind);
    add("outcome", filter.Result);
    add("script_sha256", filter.Script);
    // A limit of 0 or less becomes 1 and one of 9000 becomes 5000. The answer's "filters" report
    // this adjusted limit, not the one asked for.
    const int limit = std::clamp(filter.Limit, 1, kMaxRuns);
    // One more than shown tells whether there are more.
    params.emplace_back(int64_t{limit + 1});
    // With a limit of 500 the query asks for 501 rows; the loop below drops the last one and
    // "more" becomes true. seq settles the order of runs that started at the same time.
    sql += " ORDER BY start_utc DESC, seq DESC LIMIT $" + std::to_string(params.size());
    const std::vector<Row> rows = Select(db, sql, params);
    json runs = json::array();
    for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(limit); ++i)
        runs.push_back(RunListEntry(rows[i]));
    json filters = {{"bench", filter.Bench}, {"model", filter.Model},   {"serial", filter.Serial},
                    {"kind", filter.Kind},   {"result", filter.Result}, {"script", filter.Script},
                    {"limit", limit}};
    return {{"from", filter.Span.FromDate},
            {"to", filter.Span.ToDate},
            {"filters", std::move(filters)},
            {"runs", std::move(runs)},
            {"more", rows.size() > static_cast<size_t>(limit)}};
}

std::optional<json> RunData(store::Database& db, const std::string& runId)
{
    // The record's columns as the store writes them, with where the run came from after its id.
    static const std::vector<std::string> kColumns = [] {
        std::vector<std::string> names;
        for (const char* c : store::RunColumns())
            names.emplace_back(c);
        names.insert(names.begin() + 1, "source");
        return names;
    }();
    std::string columns;
    for (const std::string& c : kColumns)
        columns += (columns.empty() ? "" : ", ") + c;
    const std::vector<Row> rows = Select(db, "SELECT " + columns + " FROM runs WHERE run_id = $1", {runId});
    if (rows.empty())
        return std::nullopt;
    json run = json::object();
    for (size_t i = 0; i < kColumns.size(); ++i) {
        const std::string& name = kColumns[i];
        // The integer columns are known by name here. An integer column added to the store's list
        // must be added here too, or it goes out through Str as a text.
        const bool integer = name == "simulated_bench" || name == "loop_pass" || name == "setup_confirmed_by_option" ||
                             name == "measurements_made" || name == "failures" || name == "saved";
        run[name] = integer ? Int(rows[0][i]) : Str(rows[0][i]);
    }
    const std::vector<Row> ms = Select(db,
                                       "SELECT ord, channel, name, lower_limit, reading, upper_limit, unit, passed, "
                                       "frequency_mhz, cable_factor_db, problem, uncertainty, coverage_factor, verdict "
                                       "FROM measurements WHERE run_id = $1 ORDER BY ord",
                                       {runId});
    json measurements = json::array();
    // "passed" is reduced to true or false, unlike the neighbouring fields, which can be null.
    for (const Row& m : ms)
        measurements.push_back({{"ord", Int(m[0])},
                                {"channel", Int(m[1])},
                                {"name", Str(m[2])},
                                {"lower", Num(m[3])},
                                {"reading", Num(m[4])},
                                {"upper", Num(m[5])},
                                {"unit", Str(m[6])},
                                {"passed", store::AsInt(m[7]) != 0},
                                {"frequency_mhz", Num(m[8])},
                                {"cable_factor_db", Num(m[9])},
                                {"problem", Str(m[10])},
                                {"uncertainty", Num(m[11])},
                                {"coverage_factor", Num(m[12])},
                                {"verdict", Str(m[13])}});
    return json{{"run", std::move(run)}, {"measurements", std::move(measurements)}};
}

std::optional<json> TestSetData(store::Database& db, const std::string& serial, const std::string& measurement)
{
    const std::vector<Row> rows = Select(
        db, std::string("SELECT ") + kRunListColumns + " FROM runs WHERE test_set_serial = $1 ORDER BY start_utc, seq",
        {serial});
    if (rows.empty())
        return std::nullopt;
    json runs = json::array();
    for (const Row& r : rows)
        runs.push_back(RunListEntry(r));
    json names = json::array();
    std::string chosen;
    // The names from the counts kept for each Test Set; from its measurements in a database older
    // than those counts.
    std::vector<Row> nameRows;
    // Exec is called directly because a failure is expected where the table does not exist. If the
    // database itself is away, the Select that follows throws. A successful but empty answer does
    // not lead to the second query.
    if (!db.Exec("SELECT name FROM measurement_serials WHERE test_set_serial = $1 ORDER BY name", {serial}, &nameRows))
        nameRows = Select(db,
                          "SELECT DISTINCT m.name FROM measurements m JOIN runs r ON r.run_id = m.run_id WHERE "
                          "r.test_set_serial = $1 ORDER BY m.name",
                          {serial});
    for (const Row& r : nameRows) {
        const std::string name = ValidUtf8(store::AsText(r[0]));
        // The first name is taken provisionally and a match replaces it. With names A, B and C,
        // asking for B gives A, then B, which C leaves alone; asking for X stays at A.
        if (name == measurement || chosen.empty())
            chosen = name;
        names.push_back(name);
    }
    if (!measurement.empty() && chosen != measurement && !names.empty())
        chosen = names.front().get<std::string>();
    json points = json::array();
    std::string unit;
    int invalid = 0;
    if (!chosen.empty())
        for (const Row& r : Select(
                 db,
                 "SELECT r.run_id, r.start_utc, r.station, m.reading, m.lower_limit, m.upper_limit, m.passed, m.unit, "
                 "m.uncertainty, m.verdict FROM measurements m JOIN runs r ON r.run_id = m.run_id WHERE "
                 "r.test_set_serial = $1 AND m.name = "
                 "$2 ORDER BY r.start_utc, r.seq, m.ord",
                 {serial, chosen})) {
            const std::optional<double> reading = store::AsDouble(r[3]);
            const std::optional<int64_t> at = store::UtcMs(store::AsText(r[1]));
            // An invalid reading has no value to plot; the run list still shows its run.
            if (!reading || !at) {
                // Counts points left out for either reason: no reading, or a start time that
                // cannot be turned into milliseconds.
                ++invalid;
                continue;
            }
            // The first plotted point that has a unit decides it for the whole series.
            if (unit.empty())
                unit = ValidUtf8(store::AsText(r[7]));
            points.push_back({{"run_id", Str(r[0])},
                              {"start_utc", Str(r[1])},
                              {"t_ms", *at},
                              {"bench", Str(r[2])},
                              {"reading", *reading},
                              {"lower", Num(r[4])},
                              {"upper", Num(r[5])},
                              {"passed", store::AsInt(r[6]) != 0},
                              {"uncertainty", Num(r[8])},
                              {"verdict", Str(r[9])}});
        }
    return json{{"serial", ValidUtf8(serial)},
                {"runs", std::move(runs)},
                {"measurements", std::move(names)},
                {"measurement", chosen},
                {"unit", unit},
                {"points", std::move(points)},
                {"invalid", invalid}};
}

// passed is 1 or 0, so SUM(1 - passed) counts failures: 1, 1, 0, 1, 0 gives 2 failures out of 5
// measured. Names without a failure are dropped, and equal counts are ordered by name.
json FailingData(store::Database& db, const Period& span, int limit)
{
    // The runs of the period, through the index of runs by start, and their measurements by their
    // key; the Test Sets and benches a measurement failed on are counted from the failing rows alone.
    const std::vector<Row> rows =
        Select(db,
               "SELECT m.name, SUM(1 - m.passed) AS failures, COUNT(*) AS measured FROM runs r JOIN "
               "measurements m ON m.run_id = r.run_id WHERE r.start_utc >= $1 AND r.start_utc < $2 GROUP BY m.name "
               "HAVING SUM(1 - m.passed) > 0 ORDER BY failures DESC, m.name LIMIT $3",
               {span.FromUtc, span.ToUtc, int64_t{std::clamp(limit, 1, kMaxFailing)}});
    // Maps a name to its number of Test Sets and of benches. Three failures of one Test Set on two
    // benches give 1 and 2. The query behind it has no limit, so it may hold names that are not in
    // the list.
    std::map<std::string, std::pair<int64_t, int64_t>> spread;
    if (!rows.empty())
        for (const Row& r : Select(db,
                                   "SELECT m.name, COUNT(DISTINCT r.test_set_serial), COUNT(DISTINCT r.station) FROM "
                                   "runs r JOIN measurements m ON m.run_id = r.run_id WHERE r.start_utc >= $1 "
                                   "AND r.start_utc < $2 AND m.passed = 0 GROUP BY m.name",
                                   {span.FromUtc, span.ToUtc}))
            spread[store::AsText(r[0])] = {store::AsInt(r[1]), store::AsInt(r[2])};
    json list = json::array();
    for (const Row& r : rows) {
        // The key is the same raw text as when the map was filled. A name missing there gets 0 and
        // 0, which can happen because the two queries run one after the other.
        const auto& [testSets, benches] = spread[store::AsText(r[0])];
        list.push_back({{"name", Str(r[0])},
                        {"failures", Int(r[1])},
                        {"measured", Int(r[2])},
                        {"test_sets", testSets},
                        {"benches", benches}});
    }
    return {{"from", span.FromDate}, {"to", span.ToDate}, {"measurements", std::move(list)}};
}

std::optional<ReportPlace> ReportOf(store::Database& db, const std::string& runId)
{
    const std::vector<Row> rows =
        Select(db, "SELECT station, report_path, report_sha256, saved FROM runs WHERE run_id = $1", {runId});
    // The empty test comes first because the others index row 0. A run marked as saved but without
    // a path also counts as having no report.
    if (rows.empty() || store::AsInt(rows[0][3]) == 0 || store::AsText(rows[0][1]).empty())
        return std::nullopt;
    return ReportPlace{store::TextOf(rows[0][0]), store::TextOf(rows[0][1]), store::AsText(rows[0][2])};
}

}  // namespace quillon::serve
