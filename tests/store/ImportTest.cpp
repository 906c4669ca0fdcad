// Saved reports read into the store: reports of every kind made by real runs on the simulated bench,
// each read as the run record its text shows; a second import adds nothing; files that are no
// report are listed with the reason and nothing else is lost; numbers and dates written in the
// user's locale read back right.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "BenchRuns.hpp"
#include "MeasurementCounts.hpp"
#include "StoreFixtures.hpp"
#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "results/RecordJson.hpp"
#include "results/ReportLayout.hpp"
#include "results/ResultsBrowser.hpp"
#include "store/ReportImport.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using namespace store;
using testing::BenchRuns;

// Makes real reports with runs on the simulated bench, imports their folder into a freshly
// migrated database and compares the stored runs with the report text. The ImportTest cases do
// this on two database engines; the other two tests check reading under another locale and the
// Import button of the file selector. The bench has to be started before a run, and the database
// migrated before an import. File names and dates in the checks follow from the test platform's
// clock and the bench's Test Set serial number.
std::map<std::string, std::string> KindsByPath(Database& db)
{
    std::vector<Row> rows;
    EXPECT_TRUE(db.Exec("SELECT report_path, kind, outcome FROM runs ORDER BY report_path", {}, &rows)) << db.Error();
    std::map<std::string, std::string> kinds;
    // The path is the key, so two runs imported from one path would show as one entry here; the
    // number of runs is checked through the import's own counts.
    for (const Row& row : rows)
        kinds[AsText(row[0])] = AsText(row[1]) + " " + AsText(row[2]);
    return kinds;
}

class ImportTest : public testing::EngineTest
{
protected:
    // Reports of every kind: analyzer (passing, and failing on a bench whose generator is 3 dB
    // high), generator, general cable calibration, system test.
    void MakeReports()
    {
        // The order of the runs fixes the file names: the first analyzer run becomes 001A and the
        // one at the end 002A.
        ASSERT_TRUE(runs.Start("default.yaml"));
        runs.state.RunContext.TestNumber = "011";
        runs.rc->RunAnalyzerOnly();
        runs.rc->RunGeneratorOnly();
        runs.rc->RunGeneralCalibration();
        runs.rc->RunSystemTest();
        // The generator offset stays in force for whatever runs after this start, so the run that
        // should fail comes last and the four before it use an unaltered bench.
        ASSERT_TRUE(runs.Start("default.yaml", 3.0));
        runs.state.RunContext.TestNumber = "011";
        runs.rc->RunAnalyzerOnly();
    }

    static void RemoveRecordsBeside(const std::string& folder)
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.path().extension() == ".json")
                std::filesystem::remove(e.path());
    }

    // Made with the default "off" setting, so the runs leave saved reports but no stored records,
    // and what the tests find in the database got there by import.
    BenchRuns runs;
};

TEST_P(ImportTest, ReportsOfEveryKindBecomeTheRunsTheyShow)
{
    MakeReports();
    // The reports alone, as saved before the program wrote records beside them.
    RemoveRecordsBeside(runs.Data());
    auto db = Migrated("import");
    ASSERT_TRUE(db);
    const ImportSummary s = ImportReports(*db, runs.dir.Path(), LocaleOf(runs.platform), "bench-7");
    EXPECT_TRUE(s.Failure.empty()) << s.Failure;
    EXPECT_TRUE(s.Unreadable.empty()) << s.Unreadable.front();
    EXPECT_EQ(s.Imported, 5);

    const std::string anl = "Data/12_22_2026/AnlTest/GB44050123-";
    std::map<std::string, std::string> expected = {
        {anl + "001A.txt", "analyzer pass"},
        {anl + "002A.txt", "analyzer fail"},
        {"Data/12_22_2026/GenTest/GB44050123-001G.txt", "generator pass"},
        {"Data/12_22_2026/SysTest/001S.txt", "system-test pass"},
    };
    std::map<std::string, std::string> kinds = KindsByPath(*db);
    // The calibration's file name and outcome depend on the bench; it is there once, as a calibration.
    int calibrations = 0;
    for (auto it = kinds.begin(); it != kinds.end();) {
        if (it->first.find("/CableCal/") != std::string::npos) {
            EXPECT_EQ(it->second.substr(0, 20), "general-calibration ") << it->first;
            ++calibrations;
            it = kinds.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(calibrations, 1);
    EXPECT_EQ(kinds, expected);

    // The failing analyzer run, field by field against its own report.
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT run_id FROM runs WHERE report_path = $1", {anl + "002A.txt"}, &rows));
    const std::optional<RunRecord> r = ReadRun(*db, AsText(rows.at(0).at(0)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Station, "bench-7");
    EXPECT_EQ(r->TestSetSerial, "GB44050123");
    EXPECT_EQ(r->TestSetModel, "R470");
    EXPECT_EQ(r->TaName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(r->TestSetRevision, "A.07.15");
    EXPECT_EQ(r->Generator.Model, "QSG3000");
    EXPECT_EQ(r->Generator.Serial, "MY41230456");
    EXPECT_EQ(r->StartUtc.substr(0, 4), "2026");
    // Its header says it was made on the simulated bench.
    EXPECT_TRUE(r->SimulatedBench);
    const std::string report = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-002A.txt")).value_or("");
    EXPECT_EQ(r->ReportSha256, Sha256Hex(report));
    int failing = 0;
    for (const MeasurementRecord& m : r->Measurements) {
        failing += m.Passed ? 0 : 1;
        ASSERT_TRUE(m.Reading && (m.Lower || m.Upper)) << m.Name;
        EXPECT_EQ(m.Passed, (!m.Lower || *m.Lower <= *m.Reading) && (!m.Upper || *m.Reading <= *m.Upper)) << m.Name;
    }
    EXPECT_EQ(r->MeasurementsMade, 13);
    EXPECT_EQ(static_cast<int>(r->Measurements.size()), 13);
    EXPECT_EQ(r->Failures, failing);
    EXPECT_GT(failing, 0);
    EXPECT_EQ(r->Outcome, RunOutcome::Fail);
}

TEST_P(ImportTest, AReportWithItsRecordBesideIsImportedUnderItsOwnRunId)
{
    MakeReports();
    auto db = Migrated("beside");
    ASSERT_TRUE(db);
    const ImportSummary s = ImportReports(*db, runs.dir.Path(), LocaleOf(runs.platform), "bench-7");
    EXPECT_EQ(s.Imported, 5);
    int checked = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(runs.Data())) {
        if (e.path().extension() != ".json")
            continue;
        std::string why;
        const std::optional<RunRecord> beside = ReadRecordFile(e.path().string(), why);
        ASSERT_TRUE(beside) << why;
        const std::optional<RunRecord> row = ReadRun(*db, beside->RunId);
        ASSERT_TRUE(row) << "no row under the run id of " << e.path();
        EXPECT_EQ(row->StartUtc, beside->StartUtc);
        EXPECT_EQ(row->Measurements.size(), beside->Measurements.size());
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(CountRuns(*db), 5);
}

TEST_P(ImportTest, ASecondImportAddsNothingAndAChangedReportIsNew)
{
    MakeReports();
    auto db = Migrated("twice");
    ASSERT_TRUE(db);
    const ReportLocale locale = LocaleOf(runs.platform);
    ASSERT_EQ(ImportReports(*db, runs.Data(), locale, "bench-7").Imported, 5);  // the Data folder itself works too
    const ImportSummary again = ImportReports(*db, runs.dir.Path(), locale, "bench-7");
    EXPECT_EQ(again.Imported, 0);
    EXPECT_EQ(again.AlreadyThere, 5);
    EXPECT_EQ(CountRuns(*db), 5);

    ASSERT_TRUE(AppendToFile(runs.Data("12_22_2026/SysTest/001S.txt"), "edited by hand\r\n"));
    const ImportSummary edited = ImportReports(*db, runs.dir.Path(), locale, "bench-7");
    EXPECT_EQ(edited.Imported, 1);
    EXPECT_EQ(edited.AlreadyThere, 4);
}

// Two benches keep their reports under the same paths relative to their AppDirs: in one database
// a report is known by its bench and its path, so the second bench's reports are its own runs, and
// each bench's second import adds nothing. A row recorded before runs were named by their bench
// (no station) is any bench's.
TEST_P(ImportTest, AReportIsKnownByItsBenchAndItsPath)
{
    MakeReports();
    // Reports alone: one with its record beside it is its run's, whichever bench imports it.
    RemoveRecordsBeside(runs.Data());
    auto db = Migrated("benches");
    ASSERT_TRUE(db);
    const ReportLocale locale = LocaleOf(runs.platform);
    EXPECT_EQ(ImportReports(*db, runs.dir.Path(), locale, "bench-a").Imported, 5);
    EXPECT_EQ(ImportReports(*db, runs.dir.Path(), locale, "bench-b").Imported, 5);
    EXPECT_EQ(ImportReports(*db, runs.dir.Path(), locale, "bench-a").Imported, 0);
    std::vector<Row> rows;
    ASSERT_TRUE(
        db->Exec("SELECT station, COUNT(*), COUNT(DISTINCT report_path) FROM runs GROUP BY station ORDER BY "
                 "station",
                 {}, &rows))
        << db->Error();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(AsText(rows[0][0]) + " " + AsText(rows[0][1]) + " " + AsText(rows[0][2]), "bench-a 5 5");
    EXPECT_EQ(AsText(rows[1][0]) + " " + AsText(rows[1][1]) + " " + AsText(rows[1][2]), "bench-b 5 5");

    ASSERT_TRUE(db->Exec("UPDATE runs SET station = NULL WHERE station = 'bench-a'")) << db->Error();
    const ImportSummary again = ImportReports(*db, runs.dir.Path(), locale, "bench-c");
    EXPECT_EQ(again.Imported, 0);
    EXPECT_EQ(again.AlreadyThere, 5);
}

TEST_P(ImportTest, FilesThatAreNoReportAreListedAndTheRestIsImported)
{
    MakeReports();
    runs.dir.Write("Data/12_22_2026/AnlTest/notes.txt", "Bench 3 cable replaced.\r\n");
    runs.dir.Write("Data/12_22_2026/GenTest/empty.txt", "");
    std::string cut = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")).value_or("");
    cut.resize(cut.find("Summary"));
    runs.dir.Write("Data/12_22_2026/AnlTest/GB44050123-009A.txt", cut);
    std::string renamed = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")).value_or("");
    renamed.replace(renamed.find("ANALYZER VERIFICATION"), 21, "ANALYSER VERIFICATION");
    runs.dir.Write("Data/12_22_2026/AnlTest/GB44050123-010A.txt", renamed);
    auto db = Migrated("unreadable");
    ASSERT_TRUE(db);
    const ImportSummary s = ImportReports(*db, runs.dir.Path(), LocaleOf(runs.platform), "bench-7");
    EXPECT_EQ(s.Imported, 5);
    const std::string an = runs.Data("12_22_2026/AnlTest/"), gen = runs.Data("12_22_2026/GenTest/");
    const std::vector<std::string> expected = {
        an + "GB44050123-009A.txt: it has no summary line (no line beginning with \"Summary\" after the column heads)",
        an + "GB44050123-010A.txt: its title \"ANALYSER VERIFICATION TEST RESULTS\" is none of a saved report's",
        an + "notes.txt: it has no column heads (no line with \"Lower\" at character 46)",
        gen + "empty.txt: it has no column heads (no line with \"Lower\" at character 46)",
    };
    EXPECT_EQ(s.Unreadable, expected);
    const std::string told = DescribeImport(s, runs.dir.Path(), db->Where());
    EXPECT_NE(told.find("4 files were skipped as unreadable"), std::string::npos) << told;
    EXPECT_NE(told.find(an + "notes.txt"), std::string::npos) << told;
    // Nothing was touched.
    EXPECT_EQ(runs.dir.Read("Data/12_22_2026/AnlTest/notes.txt"), "Bench 3 cable replaced.\r\n");
}

// Reports go to the database many at a time and many to a transaction: what an import of more
// reports than either holds finds, skips and lists is what it is for a few, in the files' order.
TEST_P(ImportTest, ManyReportsAreImportedAsAFewAre)
{
    MakeReports();
    const std::string report = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")).value_or("");
    ASSERT_FALSE(report.empty());
    std::vector<std::string> unreadable;
    for (int n = 100; n < 700; ++n) {
        const std::string name = "Data/12_23_2026/AnlTest/GB44050123-" + std::to_string(n) + "A.txt";
        const bool spoilt = n == 163 || n == 164 || n == 611;
        runs.dir.Write(name, spoilt ? std::string("not a report\r\n") : report);
        if (spoilt)
            unreadable.push_back(runs.dir.Path() + "/" + name +
                                 ": it has no column heads (no line with \"Lower\" at character 46)");
    }
    auto db = Migrated("many");
    ASSERT_TRUE(db);
    const ReportLocale locale = LocaleOf(runs.platform);
    const ImportSummary first = ImportReports(*db, runs.dir.Path(), locale, "bench-7");
    EXPECT_EQ(first.Failure, "");
    EXPECT_EQ(first.Imported, 5 + 597);
    EXPECT_EQ(first.AlreadyThere, 0);
    EXPECT_EQ(first.Unreadable, unreadable);
    EXPECT_EQ(CountRuns(*db), 602);
    const ImportSummary second = ImportReports(*db, runs.dir.Path(), locale, "bench-7");
    EXPECT_EQ(second.Imported, 0);
    EXPECT_EQ(second.AlreadyThere, 602);
    EXPECT_EQ(second.Unreadable, unreadable);
    // Every copy with all 13 measurements of its report.
    std::vector<Row> rows;
    ASSERT_TRUE(
        db->Exec("SELECT COUNT(*), COUNT(DISTINCT m.run_id) FROM measurements m JOIN runs r ON r.run_id = "
                 "m.run_id WHERE r.report_path LIKE '%12_23_2026%'",
                 {}, &rows))
        << db->Error();
    EXPECT_EQ(AsInt(rows[0][0]), 597 * 13);
    EXPECT_EQ(AsInt(rows[0][1]), 597);
    EXPECT_TRUE(testing::CountsAgreeWithRows(*db));
}

// Runs each ImportTest case once per engine, with the engine's name in the test's name.
INSTANTIATE_TEST_SUITE_P(BothEngines, ImportTest, ::testing::Values(testing::Engine::Sqlite, testing::Engine::Postgres),
                         testing::EngineName);

TEST(ReportImport, NumbersAndDatesReadInTheLocaleThatWroteThem)
{
    BenchRuns runs;
    runs.platform.numbers = {',', '.', true};
    runs.platform.dateOrder = "DMY";
    runs.platform.dateSeparator = '.';
    ASSERT_TRUE(runs.Start("default.yaml"));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    const std::string path = runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt");
    const std::string report = ReadWholeFile(path).value_or("");
    ASSERT_NE(report.find("22.12.2026 at 09:30:00"), std::string::npos) << report;

    std::string why;
    const std::optional<RunRecord> r = RecordFromReport(report, LocaleOf(runs.platform), why);
    ASSERT_TRUE(r) << why;
    ASSERT_EQ(r->Measurements.size(), 13u);
    // Each reading is the number the report shows with a comma.
    for (const std::string& line : SplitLines(report)) {
        if (line.size() < 66 || line.find(',') == std::string::npos || line.rfind("Summary", 0) == 0)
            continue;
        const std::string shown = TrimSpaces(line.substr(55, 10));
        const auto as = ParseNumber(ReplaceAll(shown, ",", "."));
        if (!as)
            continue;
        bool found = false;
        for (const MeasurementRecord& m : r->Measurements)
            found = found || (m.Name == TrimSpaces(line.substr(0, 45)) && m.Reading == *as);
        EXPECT_TRUE(found) << line;
    }
    // 09:30 local time on 22 December, whatever the zone the test runs in.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    EXPECT_EQ(r->StartUtc, text);
    EXPECT_TRUE(r->SimulatedBench);

    // The same report without the header's simulated-bench line reads as one of a real bench, and
    // otherwise the same.
    const std::string line = std::string(13, ' ') + kSimulatedBenchLine + "\r\n";
    ASSERT_NE(report.find(line), std::string::npos) << report;
    const std::optional<RunRecord> real = RecordFromReport(ReplaceAll(report, line, ""), LocaleOf(runs.platform), why);
    ASSERT_TRUE(real) << why;
    EXPECT_FALSE(real->SimulatedBench);
    EXPECT_EQ(real->TestDescription, r->TestDescription);
    EXPECT_EQ(real->StartUtc, r->StartUtc);
    EXPECT_EQ(real->Measurements.size(), r->Measurements.size());
}

// A report whose date line or counts hold what no run can write is not imported: it is listed,
// named, with the reason, and nothing of it is guessed (the date is never taken from the file's
// modification time).
TEST(ReportImport, ImpossibleDatesAndCountsAreRefusedNamingTheFile)
{
    BenchRuns runs;
    ASSERT_TRUE(runs.Start("default.yaml"));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    const std::string report = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")).value_or("");
    const std::string dateLine = "12/22/2026 at 09:30:00", summary = "Summary: 13 measurements made, 0 failures.";
    ASSERT_NE(report.find(dateLine), std::string::npos) << report;
    ASSERT_NE(report.find(summary), std::string::npos) << report;
    ASSERT_TRUE(RemoveFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")));

    struct Case
    {
        const char* name;
        std::string from, to;  // the text of the sound report and what stands in its place
        std::string why;
    };
    const std::string dated = "its date line \"";
    const Case cases[] = {
        {"overflow", dateLine, "2147483648/22/2026 at 09:30:00",
         dated + "2147483648/22/2026 at 09:30:00\" holds no date as this system writes dates (such as 12/22/2026), "
                 "nor as 22 Dec 2026 or 2026-12-22"},
        {"year26", dateLine, "12/22/0026 at 09:30:00",
         dated + "12/22/0026 at 09:30:00\" names no moment this system can place"},
        {"feb31", dateLine, "2/31/2026 at 09:30:00", dated + "2/31/2026 at 09:30:00\" names no real day (2/31/2026)"},
        {"month13", dateLine, "13/22/2026 at 09:30:00",
         dated + "13/22/2026 at 09:30:00\" names no real day (13/22/2026)"},
        {"time", dateLine, "12/22/2026 at 99:99:99",
         dated + "12/22/2026 at 99:99:99\" holds 99:99:99, which is no time of day"},
        {"midnight", dateLine, "12/22/2026 at 24:00:00",
         dated + "12/22/2026 at 24:00:00\" holds 24:00:00, which is no time of day"},
        {"notime", dateLine, "12/22/2026", dated + "12/22/2026\" is not of the form \"<date> at HH:MM:SS\""},
        {"wraps", summary, "Summary: 99999999999 measurements made, 0 failures.",
         "its summary \"99999999999 measurements made, 0 failures\" holds \"99999999999\" as the "
         "count of measurements, which no run counts"},
        {"negative", summary, "Summary: -13 measurements made, 0 failures.",
         "its summary \"-13 measurements made, 0 failures\" holds \"-13\" as the count of "
         "measurements, which no run counts"},
        {"negativefailures", summary, "Summary: 13 measurements made, -1 failures.",
         "its summary \"13 measurements made, -1 failures\" holds \"-1\" as the count of failures, "
         "which no run counts"},
        {"morefailures", summary, "Summary: 13 measurements made, 15 failures.",
         "its summary \"13 measurements made, 15 failures\" counts more failures than a run of 13 measurements "
         "can have"},
        {"beyonddouble", "-20.02    -19", "-2e999    -19",
         "its line \"Level -20 dBm, 890.2 MHz\" holds \"-2e999\", which is no number a report can hold"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        std::string text = report;
        text.replace(text.find(c.from), c.from.size(), c.to);
        const std::string path = runs.Data(std::string("12_22_2026/AnlTest/") + c.name + ".txt");
        ASSERT_TRUE(WriteFileAtomic(path, text));
        expected.push_back(path + ": " + c.why);
    }
    std::sort(expected.begin(), expected.end());
    // A sound copy beside them is read, its date from its date line.
    ASSERT_TRUE(WriteFileAtomic(runs.Data("12_22_2026/AnlTest/sound.txt"), report));

    std::string error;
    auto db = SqliteDatabase::Open(runs.dir / "import.sqlite3", error);
    ASSERT_TRUE(db && Migrate(*db, error)) << error;
    const ImportSummary s = ImportReports(*db, runs.dir.Path(), LocaleOf(runs.platform), "bench-7");
    EXPECT_EQ(s.Unreadable, expected);
    EXPECT_EQ(s.Imported, 1);
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("SELECT report_path, measurements_made FROM runs", {}, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(AsText(rows[0][0]), "Data/12_22_2026/AnlTest/sound.txt");
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The file selector's Import button: asks for the folder (this AppDir at first), imports, tells.
TEST(ImportButton, AsksForTheFolderImportsAndTellsWhatItSkipped)
{
    testing::BenchRuns runs;
    ASSERT_TRUE(runs.Start("default.yaml"));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    runs.dir.Write("Data/12_22_2026/AnlTest/notes.txt", "not a report\r\n");
    // This store is created after the run and is not connected to the run driver, so the run can
    // reach it only through the import.
    store::ResultsStore results(runs.dir.Path(), store::ReadStoreSetting(nullptr, runs.dir.Path()), runs.platform);
    results.Start();

    frmResults selector(runs.state, runs.platform);
    selector.ImportFolder = [&results](const std::string& folder) { return results.ImportFolder(folder); };
    selector.Load();
    ASSERT_TRUE(selector.cmdImport.Enabled);
    EXPECT_FALSE(selector.cmdTrends.Enabled);  // no window to open here
    // Drops messages from the run and from loading the form, so the count of one below belongs to
    // the import.
    runs.platform.messages.clear();
    runs.platform.QueueInput(runs.dir.Path());
    selector.ImportClick();
    ASSERT_EQ(runs.platform.inputPrompts.size(), 1u);
    ASSERT_EQ(runs.platform.messages.size(), 1u);
    const std::string& told = runs.platform.messages[0].text;
    // The message names the Data folder although its parent was entered; Data() ends in a slash,
    // which is cut off for the comparison.
    EXPECT_NE(told.find("Imported 1 saved report from " + runs.Data().substr(0, runs.Data().size() - 1)),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("1 file was skipped as unreadable"), std::string::npos) << told;
    EXPECT_EQ(store::CountRuns(*results.Primary()), 1);

    // Cancel imports nothing; a folder that is not there is told.
    runs.platform.messages.clear();
    // An empty answer stands for Cancel: no message appears, whereas the missing folder after it
    // gives exactly one.
    runs.platform.QueueInput("");
    selector.ImportClick();
    EXPECT_TRUE(runs.platform.messages.empty());
    runs.platform.QueueInput(runs.dir / "nowhere");
    selector.ImportClick();
    ASSERT_EQ(runs.platform.messages.size(), 1u);
    EXPECT_NE(runs.platform.messages[0].text.find("does not exist. Nothing was imported."), std::string::npos);
    // Still the one run from the first import, so neither the cancelled nor the failed attempt
    // changed the store.
    EXPECT_EQ(store::CountRuns(*results.Primary()), 1);
}

}  // namespace
}  // namespace quillon
