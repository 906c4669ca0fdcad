// Start-up on each shipped bench, end to end: the VISA library found through the environment and
// loaded with dlopen, the bus scanned against the factory instrument list, the Test Set identified,
// with every message the bench calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "BusFixture.hpp"
#include "CaseName.hpp"
#include "FakeSelector.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "common/Files.hpp"

namespace quillon::testing {
namespace {

// One expected message and the reply it gets. Only a fragment of the text is held, so wording
// around the fragment can change without touching the table.
struct Answer
{
    MsgAnswer answer;
    std::string text;  // part of the message it answers
};

struct StartCase
{
    // File name inside QUILLON_BENCH_DIR. The part before the first dot also becomes the test's
    // name, so it has to differ from case to case.
    const char* bench;
    // Empty when no name is expected. A name does not imply that the Test Set counts as present:
    // two cases expect "R470" with p of 3.
    const char* name;  // TestSetName
    // A sum of bits: 5 is analyzer plus Test Set (1 + 4), and 3 is analyzer plus generator with no
    // Test Set.
    int p;             // 1 analyzer + 2 generator + 4 Test Set
    std::vector<Answer> answers;
    // Text typed at input prompts, queued in this order. The no-serial case types gb12345678 and
    // then expects the confirmation to show GB12345678, so it also covers the change to upper
    // case.
    std::vector<std::string> inputs;
};
QUILLON_PRINT_CASE_AS(StartCase, c.bench)

const std::string kList = "Quillon currently recognizes the following Applications:";
// Expected twice in the service-app case, before and after the "Keep waiting?" question is
// answered Yes.
const std::string kLoading = "Loading R470 Service Application.";
const std::string kServiceQuestion = "The R470 Service Application has been detected.\r\n";
const std::string kContinue = "Do you want to continue?";

// Each test gets its own AppDir holding a copy of the shipped InstrInfo.txt, and reaches the
// simulated VISA library through the environment, the same route a real library would take. The
// bench itself is chosen in the test body, because it depends on the parameter.
class Startup : public BusTest, public ::testing::WithParamInterface<StartCase>
{
protected:
    Startup()
    {
        setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
        state.AppDir = dir.Path();
        dir.Write("InstrInfo.txt", *ReadWholeFile(std::string(QUILLON_INSTALL_DATA_DIR) + "/InstrInfo.txt"));
    }
    // The environment belongs to the whole process, so both variables are removed here to keep one
    // case's bench from leaking into the next test.
    ~Startup() override
    {
        unsetenv("QUILLON_VISA_LIBRARY");
        unsetenv("QUILLON_BENCH");
    }
    TempDir dir;
    FakeSelector selector;
};

TEST_P(Startup, ScanAndIdentify)
{
    const StartCase& c = GetParam();
    // The bench has to be in the environment before FollowEnvironment is called and before the
    // library is loaded and scanned.
    setenv("QUILLON_BENCH", (std::string(QUILLON_BENCH_DIR) + "/" + c.bench).c_str(), 1);
    sim::FollowEnvironment();
    // Replies and inputs are queued before start-up begins, since the calls below ask for them
    // while they run.
    for (const auto& a : c.answers)
        platform.ExpectMessage(a.answer, a.text);
    for (const auto& i : c.inputs)
        platform.QueueInput(i);

    // The order matters: the scan needs the loaded library, and identification works on what the
    // scan left in the shared state. The ASSERT stops the case when no library was loaded, as the
    // later steps would then only add misleading failures.
    CheckVisaLibrary(state, platform);
    ASSERT_TRUE(state.Visa);
    FindInstruments(state, platform);
    IdentifyTestSet(state, platform, selector);
    // Fails the case when a queued message or input was never asked for, so a question that
    // silently disappears is noticed.
    platform.VerifyAllUsed();

    EXPECT_EQ(state.RunContext.TestSetName, c.name);
    // Rebuilds the sum with the same weights as StartCase::p, so one comparison checks the
    // presence of all three instruments.
    const int p = (state.InstrumentTable[kSpectrumAnalyzer].Present ? 1 : 0) +
                  (state.InstrumentTable[kSignalGenerator].Present ? 2 : 0) +
                  (state.InstrumentTable[kTestSet].Present ? 4 : 0);
    EXPECT_EQ(p, c.p);
    // Single and sequence runs need the Test Set and at least one other instrument, which is p of
    // 5, 6 or 7. A Test Set alone gives 4 and three or less means no Test Set, so both flags must
    // then stay false.
    EXPECT_EQ(selector.runSingle, c.p >= 5);
    EXPECT_EQ(selector.runSequence, c.p >= 5);
    EXPECT_FALSE(state.NoBusFlag);
}

// The two w2142 rows sit on either side of a version limit: b0210 expects the "lower than B.02.11"
// message and p of 3, while b0211 expects no message and p of 7. The summary-p0 to summary-p7 rows
// walk through all eight combinations of instruments.
const StartCase kStartCases[] = {
    {"default.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"faulted.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"generator-vanishes.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"generator-refuses.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"integrity-lost.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"scan-30.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"low-range.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"no-serial.yaml",
     "R470 TA/LA (GSM/GPRS/EGPRS)",
     7,
     {{MsgAnswer::Yes, "Confirm that the serial number is correct:  GB12345678"}},
     {"gb12345678"}},
    {"service-app.yaml",
     "R470 Service Application",
     7,
     {{MsgAnswer::No, kServiceQuestion},
      {MsgAnswer::Ok, kLoading},
      {MsgAnswer::Yes, "Keep waiting?"},
      {MsgAnswer::Ok, kLoading}},
     {}},
    {"service-app-running.yaml", "R470 Service Application", 7, {{MsgAnswer::No, kServiceQuestion}}, {}},
    {"r470-w2140.yaml", "R470 W2140 TA (GSM)", 7, {}, {}},
    {"r470-w2141.yaml", "R470 TA/LA (AMPS/136)", 7, {}, {}},
    {"r470-w2143.yaml", "R470 TA/LA (WCDMA/FDD)", 7, {}, {}},
    {"r470-w2146.yaml", "R470 TA/LA (1xEVDO)", 7, {}, {}},
    {"r470-w2175.yaml", "R470 FS (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"r470-w2177.yaml", "R470 FS (WCDMA/FDD)", 7, {}, {}},
    {"r470-w3850.yaml", "Corvel (GSM/GPRS/EGPRS)", 7, {}, {}},
    {"r470-w3302-x0010.yaml",
     "R470",
     3,
     {{MsgAnswer::Ok, "lower than X.00.10"}, {MsgAnswer::Ok, kList}, {MsgAnswer::Yes, kContinue}},
     {}},
    {"w2142-b0210.yaml",
     "R470",
     3,
     {{MsgAnswer::Ok, "lower than B.02.11"}, {MsgAnswer::Ok, kList}, {MsgAnswer::Yes, kContinue}},
     {}},
    {"w2142-b0211.yaml", "R470 TA/LA (CDMA 2000)", 7, {}, {}},
    {"cdma2000-sa-cdma-only.yaml",
     "R470 TA/LA (CDMA)",
     7,
     {{MsgAnswer::Yes, "Press YES to run the R470 in (CDMA)"}},
     {}},
    {"r5850a.yaml", "R5850A (CDMA)", 7, {}, {}},
    {"r6100a.yaml", "6100 R6100A (GSM)", 7, {}, {}},
    {"r6107a.yaml", "R6107A IQAnalyzer", 7, {}, {}},
    {"r320b.yaml", "R320B Opt 800 (AMPS/136)", 7, {}, {}},
    {"r322m.yaml", "R322M (GSM)", 7, {}, {}},
    {"r322p.yaml", "R322P (GSM)", 7, {}, {}},
    {"r324c.yaml", "R324C/R7701 (CDMA)", 7, {}, {}},
    {"r324c-unquoted.yaml", "R324C (CDMA)", 7, {}, {}},
    {"r324e.yaml", "R324E (CDMA)", 7, {}, {}},
    {"summary-p0.yaml", "", 0, {{MsgAnswer::Yes, "In order to start and run tests"}}, {}},
    {"summary-p1.yaml", "", 1, {{MsgAnswer::Yes, "Unable to find the Signal Generator with the correct"}}, {}},
    {"summary-p2.yaml", "", 2, {{MsgAnswer::Yes, "sequences\r\n.Do you want to continue?"}}, {}},
    {"summary-p3.yaml", "", 3, {{MsgAnswer::Yes, "Unable to find the Test Set that matches"}}, {}},
    {"summary-p4.yaml",
     "R470 TA/LA (GSM/GPRS/EGPRS)",
     4,
     {{MsgAnswer::Yes, "Unable to find the Spectrum Analyzer with"}},
     {}},
    {"summary-p5.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 5, {{MsgAnswer::Yes, "or Analyzer test."}}, {}},
    {"summary-p6.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 6, {{MsgAnswer::Yes, "or Generator test."}}, {}},
    {"summary-p7.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", 7, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Benches, Startup, ::testing::ValuesIn(kStartCases), [](const auto& p) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
    // extension is dropped and the rest goes through TestNameOf.
    const std::string bench = p.param.bench;
    return TestNameOf(bench.substr(0, bench.find('.')));
});

// Keeps the table and the bench folder in step, so that a new bench file without a case fails
// here.
TEST(StartupBenches, EveryShippedBenchIsCovered)
{
    std::vector<std::string> covered;
    for (const auto& c : kStartCases)
        covered.emplace_back(c.bench);
    size_t benches = 0;
    for (const auto& f : ListFolder(QUILLON_BENCH_DIR)) {
        // The size check keeps the substr offset from wrapping on short names, and also skips a
        // file called just ".yaml".
        if (f.size() > 5 && f.substr(f.size() - 5) == ".yaml") {
            ++benches;
            EXPECT_NE(std::find(covered.begin(), covered.end(), f), covered.end()) << f;
        }
    }
    // The loop finds files without a case; this count finds the reverse. With every file covered,
    // a case whose file is gone, or a bench listed twice, makes covered larger than benches.
    EXPECT_GE(benches, covered.size());
}

}  // namespace
}  // namespace quillon::testing
