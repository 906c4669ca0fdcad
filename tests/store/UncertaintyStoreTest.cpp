// The decision rule of a run and each measurement's stated uncertainty and verdict in the results
// database, on both engines: written and read back, absent for runs without them, kept for runs
// recorded before the database held them, and the trends window's guard band.
#include <gtest/gtest.h>

#include "BenchRuns.hpp"
#include "FakePlatform.hpp"
#include "StoreFixtures.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/ReportLayout.hpp"
#include "store/ReportImport.hpp"
#include "store/Schema.hpp"
#include "store/Trends.hpp"

namespace quillon {
namespace {

using namespace store;
using testing::SampleRecord;

class UncertaintyStoreTest : public testing::EngineTest
{
};

// A run judged by guarded acceptance: the first measurement has no stated uncertainty, the
// others one each, with every verdict but a plain fail among them.
RunRecord GuardedRun(const std::string& runId)
{
    RunRecord r = SampleRecord(runId, 4);
    r.Rule = DecisionRule::Guarded;
    const Verdict verdicts[] = {Verdict::ConditionalPass, Verdict::ConditionalFail, Verdict::Fail};
    for (size_t i = 1; i < r.Measurements.size(); ++i) {
        r.Measurements[i].Uncertainty = 0.25 * static_cast<double>(i);
        r.Measurements[i].CoverageFactor = i == 2 ? 1.96 : 2.0;
        r.Measurements[i].UncertaintyVerdict = verdicts[i - 1];
    }
    return r;
}

std::string Stated(const MeasurementRecord& m)
{
    const auto number = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("none"); };
    return number(m.Uncertainty) + " " + number(m.CoverageFactor) + " " +
           (m.UncertaintyVerdict ? VerdictName(*m.UncertaintyVerdict) : "none");
}

TEST_P(UncertaintyStoreTest, UncertaintiesAndTheRuleComeBackAsWritten)
{
    auto db = Migrated("uncertainty");
    ASSERT_TRUE(db);
    RunRecord simple = GuardedRun("00000000-0000-4000-8000-0000000000a2");
    simple.Rule = DecisionRule::Simple;
    RunRecord none = SampleRecord("00000000-0000-4000-8000-0000000000a3", 2);
    for (const RunRecord* record : {&simple, &none}) {
        SCOPED_TRACE(record->RunId);
        ASSERT_EQ(WriteRun(*db, *record), WriteResult::Written) << db->Error();
        const std::optional<RunRecord> back = ReadRun(*db, record->RunId);
        ASSERT_TRUE(back) << db->Error();
        EXPECT_EQ(back->Rule, record->Rule);
        ASSERT_EQ(back->Measurements.size(), record->Measurements.size());
        for (size_t i = 0; i < record->Measurements.size(); ++i)
            EXPECT_EQ(Stated(back->Measurements[i]), Stated(record->Measurements[i])) << i;
    }
    // A run sent again (Save Current Results) keeps them too.
    const RunRecord guarded = GuardedRun("00000000-0000-4000-8000-0000000000a2");
    ASSERT_EQ(WriteRun(*db, guarded), WriteResult::Replaced) << db->Error();
    const std::optional<RunRecord> back = ReadRun(*db, guarded.RunId);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Rule, DecisionRule::Guarded);
    EXPECT_EQ(Stated(back->Measurements[3]), Stated(guarded.Measurements[3]));
    EXPECT_EQ(Stated(back->Measurements[0]), "none none none");
}

TEST_P(UncertaintyStoreTest, RunsRecordedBeforeUncertaintiesKeepTheirMeasurements)
{
    auto db = Fresh("before_uncertainty");
    ASSERT_TRUE(db);
    std::string error;
    // The schema before the step that added them.
    ASSERT_TRUE(Migrate(*db, error, 6)) << error;
    const std::string old = "00000000-0000-4000-8000-0000000000b1";
    // As schema 6 numbers a run: the database's sequence on PostgreSQL, the writer on SQLite.
    const bool sqlite = std::string(db->Engine()) == "SQLite";
    ASSERT_TRUE(db->Exec(std::string("INSERT INTO runs (run_id, source, start_utc, test_set_serial, test_number, kind, "
                                     "cable_calibration, outcome, measurements_made, failures, saved") +
                             (sqlite ? ", seq" : "") +
                             ") VALUES ($1, 'run', '2026-12-20T09:00:00.000Z', '1234567', '011', 'analyzer', 'none', "
                             "'pass', 1, 0, 0" +
                             (sqlite ? ", 1" : "") + ")",
                         {old}))
        << db->Error();
    ASSERT_TRUE(
        db->Exec("INSERT INTO measurements (run_id, ord, channel, name, lower_limit, reading, upper_limit, "
                 "unit, passed) VALUES ($1, 1, 62, 'Level', -21, -20.5, -19, 'dBm', 1)",
                 {old}))
        << db->Error();

    ASSERT_TRUE(Migrate(*db, error)) << error;
    EXPECT_EQ(SchemaVersion(*db), kSchemaVersion);
    const std::optional<RunRecord> back = ReadRun(*db, old);
    ASSERT_TRUE(back) << db->Error();
    EXPECT_FALSE(back->Rule);
    ASSERT_EQ(back->Measurements.size(), 1u);
    EXPECT_EQ(back->Measurements[0].Reading, -20.5);
    EXPECT_TRUE(back->Measurements[0].Passed);
    EXPECT_EQ(Stated(back->Measurements[0]), "none none none");

    // A run of the same Test Set judged with uncertainties: the trends window gets each point's U
    // and the guard band U inside each limit, and none for the older run.
    RunRecord guarded = GuardedRun("00000000-0000-4000-8000-0000000000b2");
    for (MeasurementRecord& m : guarded.Measurements)
        m.Name = "Level";
    guarded.Measurements[1].Lower = -21;
    guarded.Measurements[1].Upper = std::nullopt;
    ASSERT_EQ(WriteRun(*db, guarded), WriteResult::Written) << db->Error();
    testing::FakePlatform platform;
    frmTrends trends(*db, platform);
    trends.Load("1234567");
    trends.SelectMeasurement("Level");
    ASSERT_EQ(trends.Points.size(), 5u) << trends.lblStatus;
    EXPECT_FALSE(trends.Points[0].Uncertainty);
    EXPECT_FALSE(LowerGuard(trends.Points[0]));
    EXPECT_FALSE(trends.Points[1].Uncertainty);  // the new run's first measurement states none
    const TrendPoint& lowerOnly = trends.Points[2];
    EXPECT_EQ(lowerOnly.Uncertainty, 0.25);
    EXPECT_EQ(LowerGuard(lowerOnly), -20.75);
    EXPECT_FALSE(UpperGuard(lowerOnly));
    const TrendPoint& both = trends.Points[3];
    EXPECT_EQ(LowerGuard(both), -10.5 + 0.5);
    EXPECT_EQ(UpperGuard(both), -8.5 - 0.5);
    EXPECT_NE(trends.PointsCsv().find(",\"0.5\"\r\n"), std::string::npos) << trends.PointsCsv();
}

// A saved report imported without its record: the header's rule line gives the rule, and each
// measurement's pass is its Fail column, the rule's decision.
TEST(UncertaintyImport, AReportNamesItsRuleInItsHeader)
{
    testing::BenchRuns runs;
    ASSERT_TRUE(runs.Start("default.yaml"));
    ASSERT_TRUE(WriteFileAtomic(runs.state.AppDir + "/Uncertainty.txt",
                                "DecisionRule=guarded\r\n@Uncertainty=Relative level\r\nUnit=dB\r\nU=0.6\r\nk=2\r\n"));
    runs.state.RunContext.TestNumber = "011";
    runs.rc->RunAnalyzerOnly();
    const std::string report = ReadWholeFile(runs.Data("12_22_2026/AnlTest/GB44050123-001A.txt")).value_or("");
    ASSERT_NE(report.find(kGuardedAcceptanceLine), std::string::npos) << report;
    std::string why;
    const std::optional<RunRecord> r = RecordFromReport(report, LocaleOf(runs.platform), why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->Rule, DecisionRule::Guarded);
    EXPECT_EQ(r->Failures, 3);
    for (const MeasurementRecord& m : r->Measurements)
        EXPECT_EQ(m.Passed, !StartsWith(m.Name, "Relative level")) << m.Name;

    const std::string simple = ReplaceAll(report, kGuardedAcceptanceLine, kSimpleAcceptanceLine);
    EXPECT_EQ(RecordFromReport(simple, LocaleOf(runs.platform), why)->Rule, DecisionRule::Simple);
    const std::string none = ReplaceAll(report, kGuardedAcceptanceLine, "");
    EXPECT_FALSE(RecordFromReport(none, LocaleOf(runs.platform), why)->Rule);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, UncertaintyStoreTest,
                         ::testing::Values(testing::Engine::Sqlite, testing::Engine::Postgres), testing::EngineName);

}  // namespace
}  // namespace quillon
