#pragma once
// Saved text reports read into the results store, so that a lab's history is there from the first
// day. Reports are read the way the CSV conversion reads them; a report already recorded (by its
// path relative to AppDir and its SHA-256) is skipped, and what cannot be read is listed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Numbers.hpp"
#include "results/RunRecord.hpp"
#include "store/Database.hpp"

namespace quillon {
class Platform;
class ShortDateReader;
}  // namespace quillon

namespace quillon::store {

// How the reports wrote dates and numbers (the user's locale when they were saved).
struct ReportLocale
{
    // The short dates of the locale, learnt from its writer; when not set, numeric dates in the
    // order DateOrder gives.
    std::shared_ptr<const ShortDateReader> Dates;
    std::string DateOrder = "MDY";  // the order of day, month and year in the short date
    NumberLocale Numbers;
};
// The present user's locale, learnt from the platform.
ReportLocale LocaleOf(Platform& platform);

// A report as a run record: kind, instruments, date, measurements and outcome as the text shows
// them. nullopt with `why` set when it is not a report this program wrote.
std::optional<RunRecord> RecordFromReport(const std::string& report, const ReportLocale& locale, std::string& why);

struct ImportSummary
{
    int Imported = 0;
    int AlreadyThere = 0;
    std::string Station;                  // the bench the reports were recorded as
    std::vector<std::string> Unreadable;  // "<path>: <why>"
    std::string Failure;                  // the database stopped taking records; empty when it did not
};

// The Data folder that `folder` names: its own Data subfolder when it is an AppDir, else itself.
std::string DataFolderOf(const std::string& folder);

// The bench whose reports an import of `folder` records: QUILLON_STATION (which --station sets)
// when it is set, else the Station.txt of the AppDir that holds the folder when that is not
// `appDir`, else `station` (this bench's name; the host name when empty).
std::string ImportStation(const std::string& folder, const std::string& appDir, const std::string& station);

// Reads every saved report under the Data folder of `folder` (an AppDir or its Data folder) into
// the database, as reports of the bench `station`. A report is known by its bench, its path
// relative to AppDir and its SHA-256 (a row of an older database, which has no bench, by the two).
ImportSummary ImportReports(Database& db, const std::string& folder, const ReportLocale& locale,
                            const std::string& station);

// What an import did, in a few lines for the user.
std::string DescribeImport(const ImportSummary& summary, const std::string& folder, const std::string& where);

}  // namespace quillon::store
