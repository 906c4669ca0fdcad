// The dashboard over runs judged with stated uncertainties, on both engines: a run's decision rule,
// each reading's U, k and verdict in the run's JSON and page, and a Test Set's points with their U
// and verdicts; a run without them shows none.
#include "ServeFixtures.hpp"

namespace quillon::testing {
namespace {

// Puts two runs of Test Set S1 into the store: one that states no uncertainty at all, and one
// judged with a guard band in which a single reading carries U, k and a verdict. The tests read
// both back as JSON and as HTML.
class UncertaintyPagesTest : public ServedTest
{
protected:
    void SetUp() override
    {
        ServedTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it has to be
        // checked here before anything is written.
        if (IsSkipped() || HasFatalFailure())
            return;
        Write(BenchRun("plain", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
        // Starts an hour after the plain run, which makes its first reading the later point of
        // S1's series. The second reading, -9, gets no uncertainty, so one run shows both cases.
        RunRecord guarded = BenchRun("guarded", "A", "S1", "2027-01-03T09:00:00.000Z", {-9.8, -9});
        guarded.Rule = DecisionRule::Guarded;
        // -9.8 lies inside -10 .. -8 but within U of -10: guarded acceptance fails it.
        guarded.Measurements[0].Uncertainty = 0.25;
        guarded.Measurements[0].CoverageFactor = 2;
        // With w = U = 0.25 the lower acceptance limit is -10 + 0.25 = -9.75. The reading -9.8 is
        // below that but still above -10, hence conditional and not a plain fail.
        guarded.Measurements[0].UncertaintyVerdict = Verdict::ConditionalPass;
        // The record is filled in by hand, so the flag, the failure count and the outcome must be
        // changed together to agree with the verdict.
        guarded.Measurements[0].Passed = false;
        guarded.Failures = 1;
        guarded.Outcome = RunOutcome::Fail;
        Write(guarded);
        Serve();
    }
};

TEST_P(UncertaintyPagesTest, ARunShowsItsRuleAndEachStatedUncertainty)
{
    const json data = Api("/api/runs/guarded");
    EXPECT_EQ(data["run"]["decision_rule"], "guarded");
    ASSERT_EQ(data["measurements"].size(), 2u);
    const json& stated = data["measurements"][0];
    EXPECT_EQ(stated["uncertainty"], 0.25);
    EXPECT_EQ(stated["coverage_factor"], 2.0);
    EXPECT_EQ(stated["verdict"], "conditional-pass");
    EXPECT_EQ(stated["passed"], false);
    // A reading without a statement must give null, since 0 would claim a perfectly known value.
    const json& none = data["measurements"][1];
    EXPECT_TRUE(none["uncertainty"].is_null());
    EXPECT_TRUE(none["verdict"].is_null());

    const auto [status, html] = Get("/runs/guarded");
    EXPECT_EQ(status, 200);
    EXPECT_NE(html.find("<dt>Decision rule</dt><dd>guarded acceptance, guard band w = U</dd>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<td class=\"n\">0.25 (k = 2)</td><td class=\"verdict verdict-conditional-pass\">conditional "
                        "pass</td></tr>"),
              std::string::npos)
        << html;

    const json plain = Api("/api/runs/plain");
    EXPECT_TRUE(plain["run"]["decision_rule"].is_null());
    EXPECT_EQ(Get("/runs/plain").second.find("Decision rule"), std::string::npos);
    // The quote is left open so that the search catches a class attribute beginning with verdict,
    // whichever verdict follows.
    EXPECT_EQ(Get("/runs/plain").second.find("class=\"verdict"), std::string::npos);
}

TEST_P(UncertaintyPagesTest, ATestSetsPointsCarryTheirUncertainty)
{
    const json s1 = Api("/api/testsets/S1?measurement=Output%20power");
    // One point from each run: the guarded run's second reading is not part of this measurement's
    // series.
    ASSERT_EQ(s1["points"].size(), 2u);
    EXPECT_TRUE(s1["points"][0]["uncertainty"].is_null());
    EXPECT_TRUE(s1["points"][0]["verdict"].is_null());
    EXPECT_EQ(s1["points"][1]["uncertainty"], 0.25);
    EXPECT_EQ(s1["points"][1]["verdict"], "conditional-pass");
    const auto [status, html] = Get("/testsets/S1?measurement=Output%20power");
    EXPECT_EQ(status, 200);
    // The Test Set page gives U without its k, unlike the run page.
    EXPECT_NE(
        html.find("<td class=\"n\">0.25</td><td class=\"verdict verdict-conditional-pass\">conditional pass</td>"),
        std::string::npos)
        << html;
}

INSTANTIATE_TEST_SUITE_P(Engines, UncertaintyPagesTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineName);

}  // namespace
}  // namespace quillon::testing
