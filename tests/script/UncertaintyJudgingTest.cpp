// Judging a reading with a stated uncertainty, in the measurement step: the four-way verdict in the
// record under both decision rules, and the report's Fail mark, the failure count and the step's
// result following the rule in force. Readings stand at, inside and outside each limit and each
// limit +- U.
#include <gtest/gtest.h>

#include "FakePlatform.hpp"
#include "RunnerTestParts.hpp"
#include "common/Text.hpp"
#include "script/MeasureStep.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::RecordingCallbacks;
using testing::TableBus;

class UncertaintyJudgingTest : public ::testing::Test
{
protected:
    UncertaintyJudgingTest() : bus(state, platform)
    {
        state.InstrumentTable[kTestSet].Model = "R3000";
        state.InstrumentTable[kTestSet].Present = true;
        state.InstrumentTable[kTestSet].TimeoutMs = 5000;
        state.CurrentInstrument = kTestSet;
        state.ReferenceValues.assign(1, 0.0);
        state.RunContext.CurrentProcedure = 3;
    }

    // The bench states U (k = 2) for every dBm reading of an analyzer test.
    void State(double u, DecisionRule rule)
    {
        state.Uncertainty = UncertaintyTable{};
        state.Uncertainty.Present = true;
        state.Uncertainty.Rule = rule;
        UncertaintyEntry e;
        e.Test = "analyzer";
        e.Unit = "dBm";
        e.Stated = {u, 2};
        state.Uncertainty.Entries.push_back(e);
    }

    // Judges one reply against the limits; true when the step passed.
    bool Measure(const std::string& reply, const std::string& lower, const std::string& upper,
                 const std::string& unit = "dBm")
    {
        bus.replies["read:pow?"] = {reply};
        state.PreparedScript = {
            "", "ts=read:pow?", "format=0.00", "lower=" + lower, "upper=" + upper, "unit=" + unit, "name=Level"};
        state.ResultText.clear();
        run.measurements.clear();
        size_t index = 1;
        ScriptContext ctx{state, platform, bus, run};
        return MeasureStep(ctx, index, "read:pow?");
    }

    bool FailMarked() const
    {
        const std::vector<std::string> lines = SplitLines(state.ResultText);
        return lines.size() == 1 && EndsWith(lines[0], "Fail");
    }

    AppState state;
    FakePlatform platform;
    TableBus bus;
    RecordingCallbacks run;
};

struct VerdictCase
{
    const char* what;
    const char* lower;
    const char* upper;
    double u;
    const char* reading;
    Verdict verdict;
    bool simplePasses;
    bool guardedPasses;
};

constexpr Verdict kPass = Verdict::Pass;
constexpr Verdict kCondPass = Verdict::ConditionalPass;
constexpr Verdict kCondFail = Verdict::ConditionalFail;
constexpr Verdict kFail = Verdict::Fail;

// Limits -21 and -19 with U = 0.35 put the acceptance limits at -20.65 and -19.35 and the
// rejection limits at -21.35 and -18.65. A reading exactly U inside a limit passes; exactly on a
// limit is a conditional pass; exactly U outside one is a conditional fail.
const VerdictCase kCases[] = {
    {"far below", "-21", "-19", 0.35, "-21.36", kFail, false, false},
    {"at lower - U", "-21", "-19", 0.35, "-21.35", kCondFail, false, false},
    {"just below lower", "-21", "-19", 0.35, "-21.01", kCondFail, false, false},
    {"at lower", "-21", "-19", 0.35, "-21", kCondPass, true, false},
    {"just above lower", "-21", "-19", 0.35, "-20.99", kCondPass, true, false},
    {"just inside lower + U", "-21", "-19", 0.35, "-20.66", kCondPass, true, false},
    {"at lower + U", "-21", "-19", 0.35, "-20.65", kPass, true, true},
    {"middle", "-21", "-19", 0.35, "-20", kPass, true, true},
    {"at upper - U", "-21", "-19", 0.35, "-19.35", kPass, true, true},
    {"just past upper - U", "-21", "-19", 0.35, "-19.34", kCondPass, true, false},
    {"at upper", "-21", "-19", 0.35, "-19", kCondPass, true, false},
    {"just above upper", "-21", "-19", 0.35, "-18.99", kCondFail, false, false},
    {"at upper + U", "-21", "-19", 0.35, "-18.65", kCondFail, false, false},
    {"far above", "-21", "-19", 0.35, "-18.64", kFail, false, false},
    // Decimal sums meet as written: 0.1 + 0.2 is the acceptance limit 0.3, not just below it.
    {"acceptance limit of a decimal sum", "0.1", "5", 0.2, "0.3", kPass, true, true},
    // U = 0: both rules are simple acceptance, a reading on a limit passes.
    {"U 0 at lower", "-21", "-19", 0, "-21", kPass, true, true},
    {"U 0 below lower", "-21", "-19", 0, "-21.01", kFail, false, false},
    {"U 0 at upper", "-21", "-19", 0, "-19", kPass, true, true},
    {"U 0 above upper", "-21", "-19", 0, "-18.99", kFail, false, false},
    // No lower limit: only the upper one has a guard band.
    {"upper only, far below", "*", "3", 0.5, "-1000", kPass, true, true},
    {"upper only, at upper - U", "*", "3", 0.5, "2.5", kPass, true, true},
    {"upper only, inside the band", "*", "3", 0.5, "2.75", kCondPass, true, false},
    {"upper only, at upper", "*", "3", 0.5, "3", kCondPass, true, false},
    {"upper only, at upper + U", "*", "3", 0.5, "3.5", kCondFail, false, false},
    {"upper only, past upper + U", "*", "3", 0.5, "3.51", kFail, false, false},
    // No upper limit.
    {"lower only, at lower + U", "10", "*", 1, "11", kPass, true, true},
    {"lower only, far above", "10", "*", 1, "1000000", kPass, true, true},
    {"lower only, inside the band", "10", "*", 1, "10.5", kCondPass, true, false},
    {"lower only, at lower - U", "10", "*", 1, "9", kCondFail, false, false},
    {"lower only, past lower - U", "10", "*", 1, "8.99", kFail, false, false},
    // A far-away other limit does not widen the tolerance of the near one (found by fuzzing: a lower
    // limit of -2.1e29 made a reading 660 above an upper limit of 1 a conditional fail).
    {"far-away lower, far above upper", "-2.1e29", "1", 3, "661", kFail, false, false},
    {"far-away lower, at upper + U", "-2.1e29", "1", 3, "4", kCondFail, false, false},
    {"far-away lower, inside the band", "-2.1e29", "1", 3, "-1", kCondPass, true, false},
    {"far-away lower, at upper - U", "-2.1e29", "1", 3, "-2", kPass, true, true},
    // No limits at all: nothing to be near.
    {"no limits", "*", "*", 1, "5", kPass, true, true},
    // U wider than the limits allow: no reading can pass guarded acceptance.
    {"U beyond the span, middle", "-1", "1", 3, "0", kCondPass, true, false},
    {"U beyond the span, on a limit", "-1", "1", 3, "-1", kCondPass, true, false},
    {"U beyond the span, just outside", "-1", "1", 3, "1.5", kCondFail, false, false},
    {"U beyond the span, at upper + U", "-1", "1", 3, "4", kCondFail, false, false},
    {"U beyond the span, past upper + U", "-1", "1", 3, "4.01", kFail, false, false},
    {"U beyond the span, past lower - U", "-1", "1", 3, "-4.01", kFail, false, false},
};

TEST_F(UncertaintyJudgingTest, EveryReadingGetsItsVerdictAndTheRuleDecidesTheReport)
{
    for (const VerdictCase& c : kCases) {
        for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded}) {
            SCOPED_TRACE(std::string(c.what) + ", " + DecisionRuleName(rule));
            State(c.u, rule);
            const bool passes = rule == DecisionRule::Guarded ? c.guardedPasses : c.simplePasses;
            const long failuresBefore = state.MeasurementCounters.TestFailures;
            EXPECT_EQ(Measure(c.reading, c.lower, c.upper), passes);
            EXPECT_EQ(FailMarked(), !passes) << state.ResultText;
            EXPECT_EQ(state.MeasurementCounters.TestFailures - failuresBefore, passes ? 0 : 1);
            ASSERT_EQ(run.measurements.size(), 1u);
            const MeasurementRecord& m = run.measurements[0];
            EXPECT_EQ(m.Passed, passes);
            ASSERT_TRUE(m.UncertaintyVerdict);
            EXPECT_STREQ(VerdictName(*m.UncertaintyVerdict), VerdictName(c.verdict));
            EXPECT_EQ(m.Uncertainty, c.u);
            EXPECT_EQ(m.CoverageFactor, 2.0);
        }
    }
}

TEST_F(UncertaintyJudgingTest, AReadingWithoutAStatedUncertaintyIsJudgedAsAlways)
{
    struct Case
    {
        const char* what;
        const char* unit;
        int procedure;
    };
    const Case cases[] = {
        {"another unit", "dB", 3},
        {"another kind of test", "dBm", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State(0.35, DecisionRule::Guarded);
        state.RunContext.CurrentProcedure = c.procedure;
        // On the limit: a conditional pass had the uncertainty been stated, a pass without it.
        EXPECT_TRUE(Measure("-21", "-21", "-19", c.unit));
        EXPECT_FALSE(FailMarked());
        ASSERT_EQ(run.measurements.size(), 1u);
        EXPECT_FALSE(run.measurements[0].UncertaintyVerdict);
        EXPECT_FALSE(run.measurements[0].Uncertainty);
        EXPECT_FALSE(run.measurements[0].CoverageFactor);
        EXPECT_FALSE(Measure("-18.99", "-21", "-19", c.unit));
        EXPECT_TRUE(FailMarked());
    }
}

}  // namespace
}  // namespace quillon
