// Saved reports imported into the results database (SQLite): any report texts through the import
// the command line's "results import" runs. Every file is accounted for (imported, already there,
// or listed as unreadable with its reason), and every stored run is read back and checked against
// the ranges of what a report can say: a real date and time, counts of at least 0 with at most one
// failure more than measurements (a test stopped by a failed write), finite numbers, measurements numbered from 1, and
// an outcome that follows from the failures. Input: up to three reports, cut at lines "%%".
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "store/ReportImport.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

using namespace quillon;

namespace {

bool LeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ" naming a moment that exists.
bool RealUtcText(const std::string& t)
{
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.' ||
        t[23] != 'Z')
        return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22})
        if (t[i] < '0' || t[i] > '9')
            return false;
    const int y = std::stoi(t.substr(0, 4)), mo = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
    const int h = std::stoi(t.substr(11, 2)), mi = std::stoi(t.substr(14, 2)), s = std::stoi(t.substr(17, 2));
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1)
        return false;
    const int days = kDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0);
    return d <= days && h <= 23 && mi <= 59 && s <= 59;
}

bool Finite(const std::optional<double>& v)
{
    return !v || std::isfinite(*v);
}

void CheckStored(const RunRecord& r)
{
    if (r.Station != "bench-1")
        fuzz::Broken("an imported run is not recorded as the importing bench's: \"" + r.Station + "\"");
    if (!RealUtcText(r.StartUtc))
        fuzz::Broken("an imported run starts at \"" + r.StartUtc + "\"");
    // A test stopped by a failed write, or a calibration whose factors could not be stored, counts
    // one failure that no measurement made: never more than one.
    if (r.MeasurementsMade < 0 || r.Failures < 0 || r.Failures > r.MeasurementsMade + 1)
        fuzz::Broken("an imported run has " + std::to_string(r.MeasurementsMade) + " measurements and " +
                     std::to_string(r.Failures) + " failures");
    for (size_t i = 0; i < r.Measurements.size(); ++i) {
        const MeasurementRecord& m = r.Measurements[i];
        if (m.Order != static_cast<int32_t>(i) + 1)
            fuzz::Broken("imported measurements are not numbered in order");
        if (!Finite(m.Lower) || !Finite(m.Reading) || !Finite(m.Upper) || !Finite(m.FrequencyMHz) ||
            !Finite(m.CableFactorDb))
            fuzz::Broken("an imported measurement holds a number that is not finite");
    }
    // The summary line's counts are those the run kept; the outcome follows them.
    if (r.Outcome == RunOutcome::Pass && r.Failures > 0)
        fuzz::Broken("an imported run with failures passed");
    if (r.Outcome == RunOutcome::Fail && r.Failures == 0)
        fuzz::Broken("an imported run without failures failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder scratch;
    static std::unique_ptr<store::SqliteDatabase> db = [] {
        std::string error;
        auto opened = store::SqliteDatabase::Open(scratch / "results.sqlite3", error);
        if (!opened || !store::Migrate(*opened, error))
            fuzz::Broken("cannot make the results database: " + error);
        return opened;
    }();
    const std::string app = scratch / "App";
    std::error_code ec;
    std::filesystem::remove_all(app, ec);
    const auto parts = fuzz::Parts(data, size, 3);
    size_t files = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() && i > 0)
            continue;
        scratch.Write("App/Data/2026_12_22/Report" + std::to_string(i) + ".txt", parts[i]);
        ++files;
    }
    scratch.Write("App/Data/datalog.txt", "R470^GB44050123^Analyzer^Pass^12/22/2026^09:41:07^\r\n");
    store::ReportLocale locale;
    const store::ImportSummary summary = store::ImportReports(*db, app, locale, "bench-1");
    if (!summary.Failure.empty())
        fuzz::Broken("the database stopped taking reports: " + summary.Failure);
    if (static_cast<size_t>(summary.Imported + summary.AlreadyThere) + summary.Unreadable.size() != files)
        fuzz::Broken("an imported report is not accounted for");
    for (const auto& u : summary.Unreadable)
        if (u.find("/Report") == std::string::npos || u.find(": ") == std::string::npos)
            fuzz::Broken("a refused report listed without its name and reason: " + u);
    const auto ids = store::RunIdsInOrder(*db);
    if (!ids)
        fuzz::Broken("the imported runs cannot be listed: " + db->Error());
    if (ids->size() != static_cast<size_t>(summary.Imported))
        fuzz::Broken("the database holds other runs than were imported");
    for (const auto& id : *ids) {
        const auto run = store::ReadRun(*db, id);
        if (!run)
            fuzz::Broken("an imported run cannot be read back: " + db->Error());
        CheckStored(*run);
        store::DeleteRun(*db, id);
    }
    return 0;
}
