#include "store/ReportImport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>

#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "results/DateFolder.hpp"
#include "results/RecordJson.hpp"
#include "results/ReportFiles.hpp"
#include "results/ReportLayout.hpp"
#include "results/ReportTable.hpp"
#include "state/Station.hpp"
#include "store/Schema.hpp"

namespace quillon::store {

namespace {

struct TitleKind
{
    const char* Title;
    RunKind Kind;
};
// The report titles (the first header line) and the kind of test each names.
const TitleKind kTitles[] = {
    {"CABLE CALIBRATION", RunKind::GeneralCalibration},
    {"SYSTEM TEST", RunKind::SystemTest},
    {"ANALYZER VERIFICATION TEST RESULTS", RunKind::Analyzer},
    {"GENERATOR VERIFICATION TEST RESULTS", RunKind::Generator},
    {"INTERNAL LOOPBACK VERIFICATION TEST RESULTS", RunKind::InternalLoopback},
};

constexpr const char* kSerialNumber = " Serial Number ";

// A run id that the same report always gets, so importing it twice cannot record it twice.
std::string RunIdFor(const std::string& station, const std::string& path, const std::string& sha)
{
    std::string h = Sha256Hex(station + "\n" + path + "\n" + sha).substr(0, 32);
    h[12] = '5';
    h[16] = "89ab"[h[16] % 4];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// A number as the report shows it: the user's decimal separator and grouping, maybe a trailing minus.
std::optional<double> UserNumber(std::string text, const NumberLocale& locale)
{
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    // A trailing minus is taken off first and applied at the end. With "." for grouping and ","
    // for decimals, "1.234,5-" becomes "1234.5" and then -1234.5.
    if (!locale.minusBefore && text.back() == '-') {
        negative = true;
        text.pop_back();
    }
    std::string plain;
    for (char c : text) {
        // Grouping is dropped before the decimal separator turns into ".", so the two cannot be
        // confused. A separator of 0 means no grouping, and a character set as both counts as the
        // decimal one.
        if (locale.groupSeparator != 0 && c == locale.groupSeparator && c != locale.decimalSeparator)
            continue;
        plain += c == locale.decimalSeparator ? '.' : c;
    }
    std::optional<double> v = ParseNumber(plain);
    if (v && negative)
        *v = -*v;
    return v;
}

struct Instrument
{
    std::string Kind, Model, Serial, Revision;
};

// "<model> <kind> Serial Number <serial>[ <revision>]", as the header writes an instrument.
std::optional<Instrument> ReadInstrumentLine(const std::string& line)
{
    const size_t at = line.find(kSerialNumber);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string left = line.substr(0, at);
    const std::string right = TrimSpaces(line.substr(at + std::string(kSerialNumber).size()));
    Instrument i;
    // The kind is the end of the text before " Serial Number " and the model is what precedes it.
    // "R470 Test Set Serial Number 1234 Revision A.07.15" gives model "R470", serial "1234" and
    // revision "Revision A.07.15".
    for (const char* kind : {"Test Set", "Signal Generator", "Spectrum Analyzer"}) {
        if (EndsWith(left, kind)) {
            i.Kind = kind;
            i.Model = TrimSpaces(left.substr(0, left.size() - std::string(kind).size()));
            break;
        }
    }
    if (i.Kind.empty())
        return std::nullopt;
    const size_t space = right.find(' ');
    // The serial ends at the first space; without one, substr takes the whole rest and the
    // revision stays empty.
    i.Serial = right.substr(0, space);
    if (space != std::string::npos)
        i.Revision = TrimSpaces(right.substr(space + 1));
    return i;
}

// A date of a fixed form, for the forms below.
std::string TwoDigits(int v)
{
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

// Dates of forms that read the same in any locale, for a report written under another locale than
// the present one: the short date of the C locale (the locale of a shell with none set,
// "3 Jan 2027") and the year-first numeric forms. A day-month order is never guessed.
const std::vector<ShortDateReader>& LocaleFreeDates()
{
    static const std::vector<ShortDateReader> readers = [] {
        static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::vector<ShortDateReader> r;
        r.emplace_back([](const LocalTime& t) {
            return std::to_string(t.day) + " " + kMonths[(t.month + 11) % 12] + " " + std::to_string(t.year);
        });
        for (const char* separator : {"-", "/"})
            r.emplace_back([separator](const LocalTime& t) {
                return std::to_string(t.year) + separator + TwoDigits(t.month) + separator + TwoDigits(t.day);
            });
        return r;
    }();
    return readers;
}

// The short dates of a locale known only by the order of its fields: numbers, "/" between them.
ShortDateReader ReaderOfOrder(const std::string& order)
{
    return ShortDateReader([order](const LocalTime& t) {
        std::string text;
        for (const char field : order) {
            if (!text.empty())
                text += "/";
            text += field == 'Y' ? std::to_string(t.year) : TwoDigits(field == 'M' ? t.month : t.day);
        }
        return text;
    });
}

// Two digits of a time of day, below `bound`.
std::optional<int> TimeField(const std::string& text, int bound)
{
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return std::nullopt;
    const int v = (text[0] - '0') * 10 + (text[1] - '0');
    return v < bound ? std::optional<int>(v) : std::nullopt;
}

// The header's date line, "<short date> at HH:mm:ss" in the bench's local time, as UTC text; empty
// with `why` set when it cannot be read or names no real moment.
std::string ReadDateLine(const std::string& line, const ReportLocale& locale, std::string& why)
{
    const std::string shown = TrimSpaces(line);
    const std::string quoted = "its date line \"" + shown + "\"";
    const size_t at = shown.rfind(" at ");
    if (at == std::string::npos || shown.size() - at != 12) {
        why = quoted + " is not of the form \"<date> at HH:MM:SS\"";
        return {};
    }
    const std::string time = shown.substr(at + 4);
    const auto h = TimeField(time.substr(0, 2), 24), m = TimeField(time.substr(3, 2), 60),
               s = TimeField(time.substr(6, 2), 60);
    if (time[2] != ':' || time[5] != ':' || !h || !m || !s) {
        why = quoted + " holds " + time + ", which is no time of day";
        return {};
    }
    const std::string dateText = shown.substr(0, at);
    std::optional<ShortDateReader> ofOrder;
    const ShortDateReader* present = locale.Dates.get();
    if (present == nullptr) {
        ofOrder.emplace(ReaderOfOrder(locale.DateOrder));
        present = &*ofOrder;
    }
    bool impossible = false;
    std::optional<LocalTime> date = present->Read(dateText, &impossible);
    for (const ShortDateReader& other : LocaleFreeDates()) {
        if (date || impossible)
            break;
        date = other.Read(dateText, &impossible);
    }
    if (!date) {
        why = impossible ? quoted + " names no real day (" + dateText + ")"
                         : quoted + " holds no date as this system writes dates (such as " + present->Example() +
                               "), nor as 22 Dec 2026 or 2026-12-22";
        return {};
    }
    std::tm tm{};
    tm.tm_year = date->year - 1900;
    tm.tm_mon = date->month - 1;
    tm.tm_mday = date->day;
    tm.tm_hour = *h;
    tm.tm_min = *m;
    tm.tm_sec = *s;
    tm.tm_isdst = -1;
    // The report shows the bench's local time.
    const std::time_t t = std::mktime(&tm);
    std::tm utc{};
    // A moment before the epoch or past year 9999 is no date a run of this program was made on.
    if (t == static_cast<std::time_t>(-1) || gmtime_r(&t, &utc) == nullptr || utc.tm_year < 70 ||
        utc.tm_year > 9999 - 1900) {
        why = quoted + " names no moment this system can place";
        return {};
    }
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

// A count of the summary line: digits only, within the counts a run keeps.
std::optional<int32_t> SummaryCount(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long v = std::stoll(text);
    return v <= INT32_MAX ? std::optional<int32_t>(static_cast<int32_t>(v)) : std::nullopt;
}

bool IsTextReportName(const std::string& name)
{
    return EndsWith(ToLowerAscii(name), ".txt") && !EqualsNoCase(name, "datalog.txt");
}

}  // namespace

ReportLocale LocaleOf(Platform& platform)
{
    ReportLocale locale;
    locale.Numbers = platform.Numbers();
    locale.Dates = std::make_shared<ShortDateReader>([&platform](const LocalTime& t) { return platform.ShortDate(t); });
    // Where the year, month and day of a known date stand in the short date gives the order.
    const std::string probe = platform.ShortDate(LocalTime{2033, 11, 22, 0, 0, 0});
    const size_t y = probe.find("33"), m = probe.find("11"), d = probe.find("22");
    if (y != std::string::npos && m != std::string::npos && d != std::string::npos) {
        std::array<std::pair<size_t, char>, 3> at{{{y, 'Y'}, {m, 'M'}, {d, 'D'}}};
        std::sort(at.begin(), at.end());
        locale.DateOrder = {at[0].second, at[1].second, at[2].second};
    }
    return locale;
}

std::optional<RunRecord> RecordFromReport(const std::string& report, const ReportLocale& locale, std::string& why)
{
    const std::optional<ReportTable> table = ReadReportTable(report, why);
    if (!table)
        return std::nullopt;
    const std::vector<std::string>& head = table->HeadLines;
    if (head.empty()) {
        why = "it has no header";
        return std::nullopt;
    }
    RunRecord r;
    bool known = false;
    for (const TitleKind& t : kTitles) {
        if (head[0] == t.Title) {
            r.Kind = t.Kind;
            known = true;
        }
    }
    if (!known) {
        why = "its title \"" + head[0] + "\" is none of a saved report's";
        return std::nullopt;
    }
    // Title, description (one line, or two when it was long), two instrument lines, the comment
    // block, the date line.
    size_t i = 1;
    std::vector<std::string> description;
    while (i < head.size() && head[i].find(kSerialNumber) == std::string::npos) {
        if (!head[i].empty())
            description.push_back(head[i]);
        ++i;
    }
    for (size_t k = 0; k < description.size(); ++k)
        r.TestDescription += (k > 0 ? " " : "") + description[k];
    for (; i < head.size(); ++i) {
        const std::optional<Instrument> inst = ReadInstrumentLine(head[i]);
        if (!inst)
            break;
        if (inst->Kind == "Test Set") {
            // Once identified, the Test Set's line names its application ("R470 TA/LA (GSM/...)"),
            // which begins with the hardware model, and its revision text ("Revision A.07.15").
            r.TaName = inst->Model;
            r.TestSetModel = inst->Model.substr(0, inst->Model.find(' '));
            r.TestSetSerial = inst->Serial;
            r.TestSetRevision = StartsWith(inst->Revision, "Revision ") ? inst->Revision.substr(9) : inst->Revision;
            r.TestSet = {"", r.TestSetModel, r.TestSetSerial, r.TestSetRevision};
        } else if (inst->Kind == "Signal Generator") {
            r.Generator = {"", inst->Model, inst->Serial, inst->Revision};
        } else {
            r.Analyzer = {"", inst->Model, inst->Serial, inst->Revision};
        }
    }
    // The header's own line says the report was made on the simulated bench.
    r.SimulatedBench =
        std::find(head.begin() + static_cast<std::ptrdiff_t>(i), head.end(), kSimulatedBenchLine) != head.end();
    // The header names the decision rule when the bench had an uncertainty file.
    for (size_t k = i; k < head.size(); ++k) {
        if (head[k] == kGuardedAcceptanceLine)
            r.Rule = DecisionRule::Guarded;
        else if (head[k] == kSimpleAcceptanceLine)
            r.Rule = DecisionRule::Simple;
    }
    // The date line is the header's last; a report without one is not read by guess.
    for (size_t k = head.size(); k-- > i;) {
        if (TrimSpaces(head[k]).empty())
            continue;
        r.StartUtc = ReadDateLine(head[k], locale, why);
        if (r.StartUtc.empty())
            return std::nullopt;
        break;
    }
    if (r.StartUtc.empty()) {
        why = "its header has no date line (\"<date> at HH:MM:SS\")";
        return std::nullopt;
    }
    if (EqualsNoCase(head[0], "CABLE CALIBRATION") &&
        ToLowerAscii(r.TestDescription).find("custom") != std::string::npos)
        r.Kind = RunKind::CustomCalibration;

    bool invalid = false;
    int32_t failures = 0;
    for (const ReportRow& row : table->Rows) {
        if (!row.Cut)
            continue;
        const auto& f = row.Fields;
        const bool invalidLine = f[0] == TrimSpaces(kInvalidMeasurementLine.substr(0, 45)) && f[5] == "Fail";
        // A limit or reading past what a double holds is no value a run wrote: the file is refused.
        for (const std::string* text : {&f[1], &f[2], &f[3]}) {
            const std::optional<double> v = UserNumber(*text, locale.Numbers);
            if (v && !std::isfinite(*v)) {
                why = "its line \"" + f[0] + "\" holds \"" + *text + "\", which is no number a report can hold";
                return std::nullopt;
            }
        }
        const std::optional<double> reading = UserNumber(f[2], locale.Numbers);
        if (!reading && !invalidLine)
            continue;  // a note that happens to be long, not a measurement
        MeasurementRecord m;
        m.Order = static_cast<int32_t>(r.Measurements.size()) + 1;
        m.Name = f[0];
        m.Lower = UserNumber(f[1], locale.Numbers);
        m.Reading = reading;
        m.Upper = UserNumber(f[3], locale.Numbers);
        m.Unit = f[4];
        m.Passed = f[5] != "Fail";
        failures += m.Passed ? 0 : 1;
        invalid = invalid || invalidLine;
        r.Measurements.push_back(std::move(m));
    }
    r.MeasurementsMade = static_cast<int32_t>(r.Measurements.size());
    r.Failures = failures;
    // "Summary: N measurements made, F failures. (...)" holds the counts the run kept.
    const std::string& summary = table->Summary;
    if (const size_t made = summary.find(" measurements made, "); made != std::string::npos && made >= 8) {
        const std::string madeText = TrimSpaces(summary.substr(8, made - 8));
        const size_t fails = summary.find(" failures", made);
        const size_t from = made + std::string(" measurements made, ").size();
        const std::string failText = fails != std::string::npos ? TrimSpaces(summary.substr(from, fails - from)) : "";
        const auto n = SummaryCount(madeText);
        const auto f = SummaryCount(failText);
        // A count no run can have (negative, past what a run counts, not a number) is refused.
        if (!n || !f) {
            const size_t countsEnd = fails != std::string::npos ? fails + 9 : summary.size();
            why = "its summary \"" + TrimSpaces(summary.substr(8, countsEnd - 8)) + "\" holds " +
                  (!n ? "\"" + madeText + "\" as the count of measurements"
                      : "\"" + failText + "\" as the count of failures") +
                  ", which no run counts";
            return std::nullopt;
        }
        // Every failure but one (a failed write that stopped the test, or factors that could not be
        // stored) comes with a measurement.
        if (*f > *n + 1) {
            why = "its summary \"" +
                  TrimSpaces(summary.substr(8, (fails != std::string::npos ? fails + 9 : summary.size()) - 8)) +
                  "\" counts more failures than a run of " + madeText + " measurements can have";
            return std::nullopt;
        }
        r.MeasurementsMade = *n;
        r.Failures = *f;
    }
    if (summary.find("(Cable calibration factors were used.)") != std::string::npos)
        r.Calibration = CableCalibration::General;
    if (invalid) {
        r.Outcome = RunOutcome::Stopped;
        r.OutcomeReason = "Measurement invalid.";
    } else {
        r.Outcome = r.Failures > 0 ? RunOutcome::Fail : RunOutcome::Pass;
    }
    r.Saved = true;
    return r;
}

// Accepts either the folder that holds Data or the Data folder itself.
std::string DataFolderOf(const std::string& folder)
{
    const std::string data = ResolvePath(JoinPath(folder, "Data"));
    return FolderExists(data) ? data : folder;
}

std::string ImportStation(const std::string& folder, const std::string& appDir, const std::string& station)
{
    if (const char* set = std::getenv(kStationVariable); set != nullptr && *set != '\0')
        if (CheckStationName(set, true).empty())
            return Utf8ToCp1252(TrimSpaces(set));
    std::filesystem::path data = std::filesystem::path(DataFolderOf(folder)).lexically_normal();
    if (data.filename().empty())
        data = data.parent_path();
    std::error_code ec;
    const std::filesystem::path holder = data.parent_path();
    if (!std::filesystem::equivalent(holder, std::filesystem::path(appDir), ec))
        if (const std::string named = StationOfAppDir(holder.string());
            !named.empty() && CheckStationName(named, false).empty())
            return named;
    return station.empty() ? HostName() : station;
}

ImportSummary ImportReports(Database& db, const std::string& folder, const ReportLocale& locale,
                            const std::string& station)
{
    ImportSummary summary;
    summary.Station = station;
    std::filesystem::path dataPath = std::filesystem::path(DataFolderOf(folder)).lexically_normal();
    if (dataPath.filename().empty())
        dataPath = dataPath.parent_path();
    const std::string data = dataPath.string();
    // Paths are kept relative to the AppDir that holds the Data folder, "/" separated, as saved.
    const std::string dataName = dataPath.filename().string();
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(data, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        // Anything by a report's name that is no folder is read: a device or a pipe is then listed
        // as unreadable (the reader refuses it unread) rather than passed over without a word.
        if (!it->is_directory(ec) && IsTextReportName(it->path().filename().string()))
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());

    // Many reports go in one transaction, as one each would spend most of the time waiting for the disk.
    constexpr int kBatch = 500;
    int inBatch = 0, importedInBatch = 0;
    bool open = false;
    const auto commit = [&] {
        if (open && !db.Commit()) {
            summary.Failure = db.Error();
            db.Rollback();
            summary.Imported -= importedInBatch;
            open = false;
            return false;
        }
        open = false;
        inBatch = importedInBatch = 0;
        return true;
    };
    // Reports go to the database a group at a time: which of the group are there already is asked
    // with the batch that writes the group before, and the others are written with the batch that
    // asks about the next group (one round trip to a server for each group). The group after is
    // read, digested and parsed on a thread of its own meanwhile.
    constexpr size_t kGroup = 64;
    struct Pending
    {
        std::string file, rel, sha, readError, parseError;
        bool read = false;
        std::vector<Row> there, found;
        std::optional<RunRecord> record;
    };
    const auto fail = [&](const std::string& why) {
        summary.Failure = why;
        db.Rollback();
        summary.Imported -= importedInBatch;
        return summary;
    };
    // The files of the group from `from` on, read and parsed (a report found to be there already
    // is not looked at further, whatever its parsing found).
    const auto prepare = [&files, &data, &dataName, &locale, &station](size_t from) {
        std::vector<Pending> group(std::min(files.size(), from + kGroup) - from);
        for (size_t k = 0; k < group.size(); ++k) {
            Pending& p = group[k];
            p.file = files[from + k];
            const std::optional<std::string> text = ReadWholeFile(p.file, &p.readError, kResultFileLimit);
            if (!text)
                continue;
            p.read = true;
            p.rel = dataName + "/" +
                    std::filesystem::path(p.file).lexically_relative(std::filesystem::path(data)).generic_string();
            p.sha = Sha256Hex(*text);
            p.record = RecordFromReport(*text, locale, p.parseError);
            if (!p.record)
                continue;
            // A report this program recorded has its run's record beside it: the row is that run's,
            // under its own run id, and not a second one made from the text.
            std::string unused;
            if (std::optional<RunRecord> saved = ReadRecordFile(RecordPathOf(p.file), unused);
                saved && saved->ReportSha256 == p.sha) {
                p.record = std::move(saved);
            } else {
                p.record->RunId = RunIdFor(station, p.rel, p.sha);
            }
            RunRecord& record = *p.record;
            record.Station = station;
            record.ReportPath = p.rel;
            record.ReportSha256 = p.sha;
        }
        return group;
    };
    // Each batch writes one group and asks about the next: one round trip a group.
    const auto asksOf = [&station](std::vector<Pending>& group, std::vector<Statement>& batch) {
        for (Pending& p : group)
            if (p.read)
                batch.push_back(HasReportStatement(station, p.rel, p.sha, p.there));
    };
    const auto run = [&](std::vector<Statement>& batch) {
        if (batch.empty())
            return true;
        if (!open) {
            if (!db.Begin()) {
                summary.Failure = db.Error();
                return false;
            }
            open = true;
        }
        if (db.ExecAll(batch, true))
            return true;
        fail(db.Error());
        return false;
    };
    std::future<std::vector<Pending>> next;
    std::vector<Pending> group;
    if (!files.empty()) {
        group = prepare(0);
        if (kGroup < files.size())
            next = std::async(std::launch::async, prepare, kGroup);
        std::vector<Statement> asks;
        asksOf(group, asks);
        if (!run(asks))
            return summary;
    }
    for (size_t from = 0; from < files.size(); from += kGroup) {
        std::vector<Statement> batch;
        for (Pending& p : group)
            if (p.read && p.there.empty() && p.record)
                // Its id is made from its bench, path and digest, which are not there: nor is the run.
                AddWriteRunStatements(db, batch, *p.record, "import", p.found, false);
        std::vector<Pending> following;
        if (next.valid()) {
            following = next.get();
            if (from + 2 * kGroup < files.size())
                next = std::async(std::launch::async, prepare, from + 2 * kGroup);
            asksOf(following, batch);
        }
        if (!run(batch))
            return summary;
        for (const Pending& p : group) {
            if (!p.read)
                summary.Unreadable.push_back(p.file + ": " + p.readError);
            else if (!p.there.empty())
                ++summary.AlreadyThere;
            else if (!p.record)
                summary.Unreadable.push_back(p.file + ": " + p.parseError);
            else if (p.found.empty()) {
                ++summary.Imported;
                ++importedInBatch;
                ++inBatch;
            } else {
                ++summary.AlreadyThere;
                ++inBatch;
            }
        }
        if (inBatch >= kBatch && !commit())
            return summary;
        group = std::move(following);
    }
    commit();
    return summary;
}

std::string DescribeImport(const ImportSummary& s, const std::string& folder, const std::string& where)
{
    std::string text = "Imported " + std::to_string(s.Imported) + " saved report" + (s.Imported == 1 ? "" : "s") +
                       " from " + DataFolderOf(folder) + " into " + where + " as reports of the bench \"" + s.Station +
                       "\"; " + std::to_string(s.AlreadyThere) + " were there already.";
    if (!s.Unreadable.empty()) {
        text += "\n" + std::to_string(s.Unreadable.size()) + " file" + (s.Unreadable.size() == 1 ? " was" : "s were") +
                " skipped as unreadable:";
        for (const std::string& u : s.Unreadable)
            text += "\n  " + u;
    }
    if (!s.Failure.empty())
        text += "\nThe import stopped because the database did not take a report: " + s.Failure + ".";
    return text;
}

}  // namespace quillon::store
