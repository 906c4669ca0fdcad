#include "store/ReportImport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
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
    if (!locale.minusBefore && text.back() == '-') {
        negative = true;
        text.pop_back();
    }
    std::string plain;
    for (char c : text) {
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
    i.Serial = right.substr(0, space);
    if (space != std::string::npos)
        i.Revision = TrimSpaces(right.substr(space + 1));
    return i;
}

// The header's date line, "<short date> at HH:mm:ss", as UTC text; empty when it cannot be read.
std::string ReadDateLine(const std::string& line, const std::string& order)
{
    const size_t at = line.rfind(" at ");
    if (at == std::string::npos || line.size() - at != 12)
        return {};
    const std::string time = line.substr(at + 4);
    std::vector<int> parts;
    std::string digits;
    for (char c : line.substr(0, at) + " ") {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            parts.push_back(static_cast<int>(ParseInteger(digits).value_or(-1)));
            digits.clear();
        }
    }
    if (parts.size() != 3 || order.size() != 3 || time[2] != ':' || time[5] != ':')
        return {};
    std::tm tm{};
    for (size_t i = 0; i < 3; ++i) {
        if (order[i] == 'Y')
            tm.tm_year = (parts[i] < 100 ? parts[i] + 2000 : parts[i]) - 1900;
        else if (order[i] == 'M')
            tm.tm_mon = parts[i] - 1;
        else
            tm.tm_mday = parts[i];
    }
    const auto h = ParseInteger(time.substr(0, 2)), m = ParseInteger(time.substr(3, 2)),
               s = ParseInteger(time.substr(6, 2));
    if (!h || !m || !s || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31)
        return {};
    tm.tm_hour = static_cast<int>(*h);
    tm.tm_min = static_cast<int>(*m);
    tm.tm_sec = static_cast<int>(*s);
    tm.tm_isdst = -1;
    // The report shows the bench's local time.
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return {};
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

std::string ModifiedUtc(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return "1970-01-01T00:00:00.000Z";
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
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
    for (size_t k = head.size(); k-- > i;) {
        if (head[k].empty())
            continue;
        r.StartUtc = ReadDateLine(head[k], locale.DateOrder);
        break;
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
    if (const size_t made = summary.find(" measurements made, "); made != std::string::npos) {
        const auto n = ParseInteger(TrimSpaces(summary.substr(8, made - 8)));
        const size_t fails = summary.find(" failures", made);
        const size_t from = made + std::string(" measurements made, ").size();
        const auto f = fails != std::string::npos ? ParseInteger(summary.substr(from, fails - from)) : std::nullopt;
        if (n && f) {
            r.MeasurementsMade = static_cast<int32_t>(*n);
            r.Failures = static_cast<int32_t>(*f);
        }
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
    for (const std::string& file : files) {
        std::string error;
        const std::optional<std::string> text = ReadWholeFile(file, &error, kResultFileLimit);
        if (!text) {
            summary.Unreadable.push_back(file + ": " + error);
            continue;
        }
        const std::string rel =
            dataName + "/" +
            std::filesystem::path(file).lexically_relative(std::filesystem::path(data)).generic_string();
        const std::string sha = Sha256Hex(*text);
        if (!open) {
            if (!db.Begin()) {
                summary.Failure = db.Error();
                return summary;
            }
            open = true;
        }
        const std::optional<bool> there = HasReport(db, station, rel, sha);
        if (!there) {
            summary.Failure = db.Error();
            db.Rollback();
            summary.Imported -= importedInBatch;
            return summary;
        }
        if (*there) {
            ++summary.AlreadyThere;
            continue;
        }
        std::string why;
        std::optional<RunRecord> record = RecordFromReport(*text, locale, why);
        if (!record) {
            summary.Unreadable.push_back(file + ": " + why);
            continue;
        }
        record->RunId = RunIdFor(station, rel, sha);
        record->Station = station;
        record->ReportPath = rel;
        record->ReportSha256 = sha;
        if (record->StartUtc.empty())
            record->StartUtc = ModifiedUtc(file);
        switch (WriteRun(db, *record, "import", true)) {
            case WriteResult::Written:
                ++summary.Imported;
                ++importedInBatch;
                break;
            case WriteResult::Replaced:
                ++summary.AlreadyThere;
                break;
            case WriteResult::Failed:
                summary.Failure = db.Error();
                db.Rollback();
                summary.Imported -= importedInBatch;
                return summary;
        }
        if (++inBatch >= kBatch && !commit())
            return summary;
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
