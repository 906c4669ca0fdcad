/*
 * Reads the history of one Test Set's measurements from the results database and holds the runs,
 * names and points a trends window shows, with export of the points as CSV. Load, SelectSerial,
 * SelectMeasurement and ShowMostFailing each build a Request for Ask, which has Read run it and
 * passes the resulting View to Show. Read touches no window state, so after RunQueriesAside it can
 * run as a task on a second connection, its result coming back through back_; without that call it
 * runs in place on db_. Two pairs of counters, one for the trend and one for the failing list,
 * tell whether a result is still wanted.
 */
#include "store/Trends.hpp"

#include <algorithm>
#include <cstdlib>

#include <ctime>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"

namespace quillon::store {

namespace {

// A quote inside a CSV field is doubled so that it does not end the field: 5" becomes "5""" once
// quoted.
std::string Quoted(const std::string& field)
{
    return '"' + ReplaceAll(field, "\"", "\"\"") + '"';
}

// A missing limit or uncertainty becomes an empty CSV field, which stays distinct from a real 0.
std::string Number(const std::optional<double>& v)
{
    return v ? FormatNumber(*v) : std::string();
}

}  // namespace

std::optional<int64_t> UtcMs(const std::string& utc)
{
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    if (utc.size() < 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':')
        return std::nullopt;
    // Fixed offsets hold because the separators were checked above; the 20-character minimum also
    // makes utc[19] below readable.
    const auto part = [&](size_t at, size_t n) { return ParseInteger(utc.substr(at, n)); };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2), s = part(17, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    long long ms = 0;
    if (utc[19] == '.') {
        const size_t end = utc.find('Z', 20);
        if (end == std::string::npos || end == 20)
            return std::nullopt;
        // Padded or cut to exactly three digits, so the fraction reads as milliseconds: ".5Z"
        // gives "500", and ".1234Z" gives "123", cut rather than rounded.
        std::string frac = utc.substr(20, end - 20);
        frac.resize(3, '0');
        ms = ParseInteger(frac).value_or(0);
    }
    // struct tm counts years from 1900 and months from 0. timegm takes the fields as UTC, where
    // mktime would shift them by the machine's time zone. "1970-01-01T00:00:01.5Z" gives 1 * 1000
    // + 500 = 1500.
    std::tm tm{};
    tm.tm_year = static_cast<int>(*y) - 1900;
    tm.tm_mon = static_cast<int>(*mo) - 1;
    tm.tm_mday = static_cast<int>(*d);
    tm.tm_hour = static_cast<int>(*h);
    tm.tm_min = static_cast<int>(*mi);
    tm.tm_sec = static_cast<int>(*s);
    return static_cast<int64_t>(timegm(&tm)) * 1000 + ms;
}

// The guard limits lie inside the real limits by the uncertainty: with limits 10 and 20 and an
// uncertainty of 0.5 they are 10.5 and 19.5. Without the limit or the uncertainty there is no
// guard to draw.
std::optional<double> LowerGuard(const TrendPoint& p)
{
    if (!p.Lower || !p.Uncertainty)
        return std::nullopt;
    return *p.Lower + *p.Uncertainty;
}

std::optional<double> UpperGuard(const TrendPoint& p)
{
    if (!p.Upper || !p.Uncertainty)
        return std::nullopt;
    return *p.Upper - *p.Uncertainty;
}

std::string KindInWords(const std::string& kind)
{
    static const std::pair<const char*, const char*> kWords[] = {
        {"analyzer", "Analyzer"},
        {"generator", "Generator"},
        {"general-calibration", "General cable calibration"},
        {"custom-calibration", "Custom cable calibration"},
        {"system-test", "System test"},
        {"internal-loopback", "Internal loopback"},
    };
    for (const auto& [name, words] : kWords)
        if (kind == name)
            return words;
    // A kind that is not in the table is shown under its stored name rather than hidden.
    return kind;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number at `at` (digits, then a point and digits), and where it ends.
double NumberAt(const std::string& s, size_t& at)
{
    // The caller has checked that a digit stands here, so `at` moves on by at least one and
    // NaturalLess cannot loop for ever.
    const size_t from = at;
    while (at < s.size() && IsDigit(s[at]))
        ++at;
    // A point belongs to the number only when a digit follows: "5." ends before the point, and
    // "1.2.3" gives 1.2 and leaves ".3" to be compared as text.
    if (at + 1 < s.size() && s[at] == '.' && IsDigit(s[at + 1])) {
        ++at;
        while (at < s.size() && IsDigit(s[at]))
            ++at;
    }
    return std::strtod(s.substr(from, at - from).c_str(), nullptr);
}

}  // namespace

// Compares runs of digits by value and everything else byte by byte, so "9 kHz" comes before "10
// kHz", which plain text order would reverse. Only strings with the same text give false both
// ways, so names sort in one fixed order.
bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const size_t fromA = i, fromB = j;
            const double x = NumberAt(a, i), y = NumberAt(b, j);
            if (x != y)
                return x < y;
            // Equal values written differently ("5" and "5.0"): the text decides.
            const int byText = a.compare(fromA, i - fromA, b, fromB, j - fromB);
            if (byText != 0)
                return byText < 0;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One string has ended with no difference found: the one with less left comes first, "Gain"
    // before "Gain 2", and equal strings are not less.
    return a.size() - i < b.size() - j;
}

// What one Read found, kept apart from the window until Show copies it. The flags on the first
// line say which parts were read, so that Show can tell an empty result from one that was not
// asked for.
struct frmTrends::View
{
    bool serials = false, testSet = false, measurement = false, failing = false;
    std::vector<std::string> Serials;
    std::string Serial;
    std::vector<TrendRun> Runs;
    std::vector<std::string> Measurements;
    std::string Measurement;
    std::string Unit;
    std::vector<TrendPoint> Points;
    std::vector<FailingMeasurement> MostFailing;
    std::string lblStatus;
    std::string lblFailing;
    std::string failure;  // why the database could not be read (the first time), for a message
};

// The second connection, shared by the window and the query tasks. Each task holds its own
// shared_ptr, so the connection lasts until the last task using it is gone, even when the window
// closes first.
struct frmTrends::Worker
{
    // Held for a whole Read, so queries handed over one after another take turns on the one
    // connection.
    std::mutex use;
    std::unique_ptr<Database> db;
    std::string error;  // why it could not be opened
};

namespace {

// Runs the queries of `request` on `db` (the queries and their order as the window makes them).
frmTrends::View Read(Database& db, const frmTrends::Request& request)
{
    frmTrends::View v;
    // Runs one query into the shared `rows`. On failure lblStatus takes the newest error while
    // `failure` keeps the first one, which therefore survives the clearing of lblStatus further
    // down.
    const auto query = [&](const std::string& sql, const std::vector<Value>& params, std::vector<Row>& rows) {
        rows.clear();
        if (db.Exec(sql, params, &rows))
            return true;
        v.lblStatus = "The results database " + db.Where() + " cannot be read: " + db.Error() + ".";
        if (v.failure.empty())
            v.failure = v.lblStatus;
        return false;
    };
    std::vector<Row> rows;
    if (request.mostFailing) {
        v.failing = true;
        // From the counts kept as runs are written: one row a measurement name, not one a measurement.
        if (query("SELECT t.name, t.failures, t.measured, (SELECT COUNT(*) FROM measurement_serials s WHERE s.name = "
                  "t.name AND s.failures > 0) FROM measurement_totals t WHERE t.failures > 0 ORDER BY t.failures "
                  "DESC, t.name LIMIT $1",
                  {int64_t{request.limit}}, rows)) {
            for (const Row& r : rows)
                v.MostFailing.push_back({TextOf(r[0]), AsInt(r[1]), AsInt(r[2]), AsInt(r[3])});
            if (v.MostFailing.empty())
                v.lblFailing = frmTrends::kNoFailures;
        }
        return v;
    }
    std::string serial = request.serial;
    if (request.serials) {
        // The recursion starts at the smallest serial and steps to the next greater one, so a
        // serial with many runs appears once. Past the last one MIN gives NULL, which ends the
        // recursion and is filtered out: runs of A, A and B give A, B, NULL and then the list A,
        // B.
        v.serials = true;
        // Each serial found by its index from the one before, not by reading every run.
        if (query("WITH RECURSIVE s (serial) AS (SELECT MIN(test_set_serial) FROM runs UNION ALL SELECT (SELECT "
                  "MIN(test_set_serial) FROM runs WHERE test_set_serial > s.serial) FROM s WHERE s.serial IS NOT "
                  "NULL) SELECT serial FROM s WHERE serial IS NOT NULL",
                  {}, rows))
            for (const Row& row : rows)
                v.Serials.push_back(TextOf(row[0]));
        if (v.Serials.empty()) {
            if (v.lblStatus.empty())
                v.lblStatus = "No Test Set has runs in the results database " + db.Where() + " yet.";
            return v;
        }
        bool found = false;
        for (const std::string& s : v.Serials)
            found = found || s == serial;
        // An empty or unknown serial falls back to the first in the list, so Load works without
        // knowing one.
        if (!found)
            serial = v.Serials.front();
    }
    std::string name = request.measurement.value_or(std::string());
    if (request.testSet) {
        v.testSet = true;
        v.Serial = serial;
        const Value s = Text(serial);
        if (query("SELECT run_id, start_utc, test_number, test_description, kind, outcome, station, simulated_bench, "
                  "analyzer_model, analyzer_serial, generator_model, generator_serial FROM runs WHERE "
                  "test_set_serial = $1 ORDER BY start_utc, seq",
                  {s}, rows))
            for (const Row& r : rows) {
                TrendRun run;
                run.RunId = TextOf(r[0]);
                run.StartUtc = TextOf(r[1]);
                run.TestNumber = TextOf(r[2]);
                run.Description = TextOf(r[3]);
                run.Kind = TextOf(r[4]);
                run.Outcome = TextOf(r[5]);
                run.Station = TextOf(r[6]);
                run.KindText = KindInWords(run.Kind);
                run.Bench = run.Station.empty() ? "unknown station" : run.Station;
                if (AsInt(r[7]) != 0)
                    run.Bench += ", simulated";
                std::string instruments;
                // Columns 8 and 9 are the analyzer's model and serial, 10 and 11 the generator's.
                // An instrument with neither is left out, so no stray comma appears: "Bench 2,
                // simulated: M1 77, G4 12", or just "Bench 2".
                for (const size_t at : {size_t{8}, size_t{10}}) {
                    const std::string model = TextOf(r[at]), number = TextOf(r[at + 1]);
                    if (model.empty() && number.empty())
                        continue;
                    instruments += (instruments.empty() ? "" : ", ") + TrimSpaces(model + " " + number);
                }
                if (!instruments.empty())
                    run.Bench += ": " + instruments;
                v.Runs.push_back(std::move(run));
            }
        // Sorted with numbers by value; the measurement with the most points is shown first.
        std::vector<std::pair<std::string, int64_t>> measured;
        if (query("SELECT name, measured FROM measurement_serials WHERE test_set_serial = $1 AND measured > 0", {s},
                  rows))
            for (const Row& r : rows)
                measured.emplace_back(TextOf(r[0]), AsInt(r[1]));
        // Sorted before the search for the most points, since `most` points into this vector and
        // sorting would change what it points at.
        std::sort(measured.begin(), measured.end(),
                  [](const auto& x, const auto& y) { return NaturalLess(x.first, y.first); });
        const std::string* most = nullptr;
        int64_t mostPoints = 0;
        for (const auto& [n, points] : measured) {
            v.Measurements.push_back(n);
            // Strictly greater, so among names with equally many points the first in natural order
            // wins.
            if (points > mostPoints) {
                most = &n;
                mostPoints = points;
            }
        }
        if (v.Measurements.empty()) {
            if (v.lblStatus.empty())
                v.lblStatus = "The runs of " + serial + " hold no measurements.";
            // Left with testSet set and measurement not, which makes Show clear the points of the
            // Test Set shown before.
            return v;
        }
        bool found = false;
        for (const std::string& m : v.Measurements)
            found = found || (request.measurement && m == name);
        // A requested name stays only when this Test Set has measured it. When the Test Set is not
        // being read again, the requested name is used unchecked.
        if (!found)
            name = most != nullptr ? *most : v.Measurements.front();
    }
    v.measurement = true;
    v.Measurement = name;
    v.lblStatus.clear();
    // The Test Set's runs first, by their index, then the measurements of each by its key.
    if (query("WITH r AS MATERIALIZED (SELECT run_id, start_utc, seq, station FROM runs WHERE test_set_serial = $1) "
              "SELECT r.run_id, r.start_utc, r.station, m.reading, m.lower_limit, m.upper_limit, m.passed, m.unit, "
              "m.uncertainty FROM r JOIN measurements m ON m.run_id = r.run_id WHERE m.name = $2 "
              "ORDER BY r.start_utc, r.seq, m.ord",
              {Text(serial), Text(name)}, rows)) {
        int invalid = 0;
        for (const Row& r : rows) {
            const std::optional<double> reading = AsDouble(r[3]);
            const std::optional<int64_t> at = UtcMs(AsText(r[1]));
            // An invalid reading has no value to plot; the run list still shows its run.
            if (!reading || !at) {
                ++invalid;
                continue;
            }
            v.Points.push_back({TextOf(r[0]), AsText(r[1]), *at, TextOf(r[2]), *reading, AsDouble(r[4]), AsDouble(r[5]),
                                AsInt(r[6]) != 0, AsDouble(r[8])});
            // The unit comes from the first plotted point that has one; later points do not change
            // it.
            if (v.Unit.empty())
                v.Unit = TextOf(r[7]);
        }
        if (invalid > 0)
            v.lblStatus =
                std::to_string(invalid) + " invalid reading" + (invalid == 1 ? " is" : "s are") + " not plotted.";
    }
    return v;
}

}  // namespace

frmTrends::frmTrends(Database& db, Platform& platform) : db_(db), platform_(platform) {}

// Results still on their way back find the flag false, or gone, and are dropped instead of
// reaching a destroyed window.
frmTrends::~frmTrends()
{
    *alive_ = false;
}

// Call before the first query that is to run aside. A connection that fails to open is not
// reported here: its error is kept in the worker, and each query then returns it as its failure.
void frmTrends::RunQueriesAside(std::function<void(Task)> aside, std::function<void(Task)> back)
{
    aside_ = std::move(aside);
    back_ = std::move(back);
    worker_ = std::make_shared<Worker>();
    worker_->db = db_.Another(worker_->error);
}

void frmTrends::Render()
{
    if (Changed)
        Changed();
}

// The failing list and the trend count their queries separately, so asking for one never
// supersedes the other.
void frmTrends::Ask(Request request, bool failing)
{
    uint64_t& asked = failing ? failingAsked_ : serialsAsked_;
    uint64_t& shown = failing ? failingShown_ : serialsShown_;
    if (!failing) {
        // What the query still running was to do and this one does not do anew.
        if (serialsAsked_ != serialsShown_) {
            // The older query's result will be dropped, so its work moves into this one. If
            // SelectMeasurement comes while a Load is running, the request also reads the serials
            // and that Load's Test Set, and the chosen name is kept if that Test Set has it.
            request.serials = request.serials || pending_.serials;
            if (!request.testSet && pending_.testSet) {
                request.testSet = true;
                request.serial = pending_.serial;
            }
        }
        pending_ = request;
    }
    // The newest ticket is the only one shown. With tickets 1 and 2 out, the result of 1 finds 2
    // asked for and is dropped, and the shown counter stays behind until 2 arrives; that
    // difference is what marks a query as still running.
    const uint64_t ticket = ++asked;
    if (!aside_) {
        shown = ticket;
        Show(Read(db_, request));
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    aside_([this, alive, ticket, failing, request, worker = worker_, back = back_] {
        View view;
        {
            const std::lock_guard<std::mutex> lock(worker->use);
            if (worker->db) {
                view = Read(*worker->db, request);
            } else {
                view.failing = failing;
                view.lblStatus = view.failure =
                    "The results database " + db_.Where() + " cannot be read: " + worker->error + ".";
            }
        }
        back([this, alive, ticket, failing, view = std::move(view)] {
            const auto still = alive.lock();
            // A result of a query that a newer one superseded is not shown.
            if (!still || !*still || ticket != (failing ? failingAsked_ : serialsAsked_))
                return;
            (failing ? failingShown_ : serialsShown_) = ticket;
            Show(view);
        });
    });
    if (BusyChanged)
        BusyChanged();
}

void frmTrends::Show(const View& v)
{
    // The failing list leaves the trend's status line alone unless its own query failed, so a good
    // result does not wipe a note about invalid readings.
    if (v.failing) {
        MostFailing = v.MostFailing;
        lblFailing = v.lblFailing;
        if (!v.failure.empty())
            lblStatus = v.lblStatus;
    } else {
        if (v.serials)
            Serials = v.Serials;
        if (v.testSet) {
            Serial = v.Serial;
            Runs = v.Runs;
            Measurements = v.Measurements;
        }
        if (v.measurement) {
            Measurement = v.Measurement;
            Points = v.Points;
            Unit = v.Unit;
        } else if (v.testSet) {
            Measurement.clear();
            Points.clear();
            Unit.clear();
        }
        lblStatus = v.lblStatus;
    }
    // One message box for the window's life; later failures show only in the status text, so a
    // lost database does not raise a box at every click.
    if (!v.failure.empty() && !told_) {
        told_ = true;
        platform_.MessageBox(v.failure, "Notification", MsgButtons::Ok);
    }
    Render();
}

void frmTrends::Load(const std::string& serial)
{
    Request r;
    r.serials = true;
    r.testSet = true;
    r.serial = serial;
    Ask(r, false);
}

void frmTrends::SelectSerial(const std::string& serial)
{
    Request r;
    r.testSet = true;
    r.serial = serial;
    Ask(r, false);
}

void frmTrends::SelectMeasurement(const std::string& name)
{
    // Without testSet the run and measurement lists are not read again; only the points of the
    // Test Set now shown are.
    Request r;
    r.serial = Serial;
    r.measurement = name;
    Ask(r, false);
}

void frmTrends::ShowMostFailing(int limit)
{
    Request r;
    r.mostFailing = true;
    r.limit = limit;
    Ask(r, true);
}

// Writes the points as last shown, in their order, so invalid readings are absent here too. A
// passed point leaves its "Fail" field empty.
std::string frmTrends::PointsCsv() const
{
    std::string csv = Quoted("Test Set") + "," + Quoted("Measurement") + "," + Quoted("Start (UTC)") + "," +
                      Quoted("Station") + "," + Quoted("Lower") + "," + Quoted("Reading") + "," + Quoted("Upper") +
                      "," + Quoted("Unit") + "," + Quoted("Fail") + "," + Quoted("U") + "\r\n";
    for (const TrendPoint& p : Points)
        csv += Quoted(Serial) + "," + Quoted(Measurement) + "," + Quoted(p.StartUtc) + "," + Quoted(p.Station) + "," +
               Quoted(Number(p.Lower)) + "," + Quoted(FormatNumber(p.Reading)) + "," + Quoted(Number(p.Upper)) + "," +
               Quoted(Unit) + "," + Quoted(p.Passed ? "" : "Fail") + "," + Quoted(Number(p.Uncertainty)) + "\r\n";
    return csv;
}

bool frmTrends::SavePointsCsv(const std::string& path)
{
    if (const FileResult written = WriteFileAtomic(path, PointsCsv()); !written) {
        platform_.MessageBox("The file " + path + " could not be written: " + written.error + ".", "Notification",
                             MsgButtons::Ok);
        return false;
    }
    return true;
}

std::string frmTrends::SuggestedFileName(const std::string& extension) const
{
    std::string name = Serial + " " + Measurement;
    // These characters are separators or not allowed in file names on some systems: "SN1" with
    // "Gain 1/2" and "csv" gives "SN1 Gain 1_2.csv". The extension is passed without its point.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    return TrimSpaces(name) + "." + extension;
}

}  // namespace quillon::store
