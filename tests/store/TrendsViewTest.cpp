// What the trends window shows of a Test Set: measurement names in number order, the one with the
// most points chosen first, each run's bench and kind in words, "No failing measurements" where no
// measurement failed, and buttons whose Alt keys are all different.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "FakePlatform.hpp"
#include "StoreFixtures.hpp"
#include "TempDir.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/Trends.hpp"

namespace quillon {
namespace {

using namespace store;

// Checks the order that the window's measurement list relies on, pair by pair and in both
// directions.
TEST(NaturalLess, ComparesTheNumbersInNamesByValue)
{
    struct Case
    {
        const char* name;
        std::string first;
        std::string second;
    };
    // Each pair is in its expected order. Plain text order would put 1710.2 before 824.2 and 124
    // before 9, while comparing the decimals as whole numbers would put 1.5 before 1.25, as 5 is
    // less than 25. Names of equal value, such as 5 and 5.0, still need a fixed order, or two
    // different names would count as the same.
    const Case cases[] = {
        {"frequencies by value", "Level -20 dBm, 824.2 MHz", "Level -20 dBm, 1710.2 MHz"},
        {"decimals by value", "Offset 1.25 dB", "Offset 1.5 dB"},
        {"whole numbers of different lengths", "Channel 9", "Channel 124"},
        {"the text before the number first", "Frequency error, 1710.2 MHz", "Level -20 dBm, 824.2 MHz"},
        {"a second number when the first is equal", "Level -20 dBm, 890.2 MHz", "Level -20 dBm, 902.4 MHz"},
        {"a name before the same name with more", "Level", "Level 2"},
        {"equal values written differently", "Gain 5 dB", "Gain 5.0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // True one way, false the other, and false for a name against itself: sorting needs such a
        // strict order to be well defined.
        EXPECT_TRUE(NaturalLess(c.first, c.second));
        EXPECT_FALSE(NaturalLess(c.second, c.first));
        EXPECT_FALSE(NaturalLess(c.first, c.first));
    }
}

// Gives each test an empty migrated SQLite file and a helper that writes small runs of one Test
// Set. These tests look at what is shown, so one engine is enough for them.
class TrendsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        db_ = SqliteDatabase::Open(dir_.Path() + "/trends.sqlite3", error);
        ASSERT_TRUE(db_ && Migrate(*db_, error)) << error;
    }

    // A run of GB1 at day `day` with one reading of each of `names`; `failing` fails the last.
    void Write(int day, const std::vector<std::string>& names, bool failing = false,
               const std::function<void(RunRecord&)>& more = {})
    {
        // Adding 10 keeps both the id's suffix and the day of the month at two digits: day 1 gives
        // an id ending in 0311 and a start on 2026-12-11. Days must differ within a test to give
        // different ids.
        RunRecord r = testing::SampleRecord("00000000-0000-4000-8000-0000000003" + std::to_string(10 + day), 0, "GB1");
        r.StartUtc = "2026-12-" + std::to_string(10 + day) + "T09:00:00.000Z";
        r.Failures = 0;
        int order = 0;
        for (const std::string& name : names) {
            MeasurementRecord m;
            m.Order = ++order;
            m.Name = name;
            m.Lower = -1;
            m.Reading = 0;
            m.Upper = 1;
            m.Unit = "dB";
            // The reading of 0 lies within the limits in any case. Only this flag makes the last
            // name fail.
            m.Passed = !(failing && name == names.back());
            r.Failures += m.Passed ? 0 : 1;
            r.Measurements.push_back(m);
        }
        r.MeasurementsMade = order;
        // Worked out before the caller's changes are applied, so these can still replace the
        // outcome or any other field.
        r.Outcome = r.Failures > 0 ? RunOutcome::Fail : RunOutcome::Pass;
        // The default is an empty function, and calling that would throw.
        if (more)
            more(r);
        // A failed ASSERT returns from this helper only, so the test that called it goes on.
        ASSERT_EQ(WriteRun(*db_, r), WriteResult::Written);
    }

    // Members are destroyed in reverse order, so the connection declared last closes before the
    // folder goes.
    testing::TempDir dir_;
    testing::FakePlatform platform_;
    std::unique_ptr<SqliteDatabase> db_;
};

// Names sort with their frequencies by value, and the window opens on the measurement with the most
// points, not on the first name (which has one point only).
TEST_F(TrendsViewTest, OpensOnTheMeasurementWithTheMostPointsAmongNamesInNumberOrder)
{
    // The three runs give these names two, three and one points in the order declared here. By
    // plain text the high frequency would sort before the low one, as 1 comes before 8.
    const std::string low = "Level -20 dBm, 824.2 MHz", high = "Level -20 dBm, 1710.2 MHz",
                      error = "Frequency error, 1710.2 MHz";
    Write(1, {error, low, high});
    Write(2, {low, high});
    Write(3, {high});
    frmTrends trends(*db_, platform_);
    trends.Load("GB1");
    EXPECT_EQ(trends.Measurements, (std::vector<std::string>{error, low, high}));
    EXPECT_EQ(trends.Measurement, high);
    EXPECT_EQ(trends.Points.size(), 3u);
    // A measurement asked for by name is shown as asked.
    trends.SelectMeasurement(low);
    // The choice by most points applies only on opening. An explicit choice stands although this
    // name has two points and the other three.
    EXPECT_EQ(trends.Measurement, low);
    EXPECT_EQ(trends.Points.size(), 2u);
}

// Covers a bench with both instruments, with one, and with neither. The analyzer comes before the
// generator, and an empty instrument leaves no stray comma.
TEST_F(TrendsViewTest, EachRunShowsItsBenchAndItsKindInWords)
{
    Write(1, {"Level"}, false, [](RunRecord& r) {
        r.Station = "bench-a";
        r.SimulatedBench = true;
        r.Kind = RunKind::Analyzer;
        r.Analyzer = {"GPIB0::18::INSTR", "QSA3000", "JP1", "A.01"};
        r.Generator = {"GPIB0::19::INSTR", "QSG3000", "MY2", "B.02"};
    });
    Write(2, {"Level"}, false, [](RunRecord& r) {
        r.Station = "bench-b";
        r.SimulatedBench = false;
        r.Kind = RunKind::GeneralCalibration;
        r.Analyzer = {};
        r.Generator = {"GPIB0::19::INSTR", "QSG3000", "MY9", "B.02"};
    });
    Write(3, {"Level"}, false, [](RunRecord& r) {
        // With no station and no instruments the text is only "unknown station", without a colon
        // after it.
        r.Station.clear();
        r.SimulatedBench = false;
        r.Kind = RunKind::InternalLoopback;
        r.Analyzer = {};
        r.Generator = {};
    });
    frmTrends trends(*db_, platform_);
    trends.Load("GB1");
    ASSERT_EQ(trends.Runs.size(), 3u);
    EXPECT_EQ(trends.Runs[0].Bench, "bench-a, simulated: QSA3000 JP1, QSG3000 MY2");
    EXPECT_EQ(trends.Runs[1].Bench, "bench-b: QSG3000 MY9");
    EXPECT_EQ(trends.Runs[2].Bench, "unknown station");
    EXPECT_EQ(trends.Runs[0].KindText, "Analyzer");
    EXPECT_EQ(trends.Runs[1].KindText, "General cable calibration");
    EXPECT_EQ(trends.Runs[2].KindText, "Internal loopback");
    // A kind without words of its own is shown as it is stored, so such a run still has a readable
    // entry.
    EXPECT_EQ(KindInWords("some-new-kind"), "some-new-kind");
}

// Goes from no failures to one in the same window, to see that the label is set and also cleared
// again.
TEST_F(TrendsViewTest, TheMostFailingViewSaysSoWhenNothingFailed)
{
    Write(1, {"Level", "Power"});
    frmTrends trends(*db_, platform_);
    trends.Load("GB1");
    trends.ShowMostFailing();
    EXPECT_TRUE(trends.MostFailing.empty());
    EXPECT_EQ(trends.lblFailing, "No failing measurements");

    // The second run fails its last name, Power, so the list gets that one entry and the label
    // must be empty again.
    Write(2, {"Level", "Power"}, true);
    trends.ShowMostFailing();
    ASSERT_EQ(trends.MostFailing.size(), 1u);
    EXPECT_EQ(trends.MostFailing[0].Name, "Power");
    EXPECT_EQ(trends.lblFailing, "");
}

TEST(TrendsCaptions, EveryButtonHasAnAltKeyOfItsOwn)
{
    // Keys are collected in lower case, because Alt keys do not tell upper from lower case.
    // Inserting a letter that is already there reports false and fails the check.
    std::set<char> keys;
    for (const char* caption : {frmTrends::kSavePngCaption, frmTrends::kSaveCsvCaption, frmTrends::kCloseCaption}) {
        const std::string text = caption;
        const size_t amp = text.find('&');
        // Makes sure that a letter follows the ampersand before it is read below.
        ASSERT_TRUE(amp != std::string::npos && amp + 1 < text.size()) << text;
        // tolower is undefined for negative values, so the character is made unsigned first.
        EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])))).second)
            << text;
    }
}

}  // namespace
}  // namespace quillon
