/*
 * Checks the loopback integrity calculation, first as pure functions on hand-written replies and
 * then over a simulated VISA bench. The pure tests build a test-point reply with Raw and a
 * hardware reply with Hardware, and compare the difference or the reason text. The bench tests
 * need UseBench first, which points the simulator at a fixture, loads its library and fills the
 * Test Set's slot; RawReply then fetches the test-point reply that CheckLoopbackIntegrity takes.
 * Both halves cover the refusals as well: bad elements, applications without the check and an
 * absent Test Set give no value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/CommandLayer.hpp"
#include "bus/Visa.hpp"
#include "common/Numbers.hpp"
#include "script/Loopback.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

// Twelve raw test-point values with element 1 = a and element 9 = b.
std::string Raw(const std::string& a, const std::string& b)
{
    // Elements count from 0, so the leading "+0" is element 0, the integrity indicator, and a and
    // b land on 1 and 9.
    return "+0," + a + ",-1,-2,-3,-4,-5,-6,-7," + b + ",-10,-11";
}

// Eight hardware values with x at element `at`.
std::string Hardware(size_t at, const std::string& x)
{
    // The filler 5 is a usable gain, so code that read the wrong element would give about 6.99 dB
    // and miss the expected value instead of failing with an error.
    std::string out;
    for (size_t i = 0; i < 8; ++i) {
        if (i > 0)
            out += ",";
        out += i == at ? x : "5";
    }
    return out;
}

// The expected value is 10*log10(gain) minus the test-point level. WCDMA takes element 1 as that
// level: gain 100 gives 20, and 20 - 3.5 = 16.5, with the 99 in element 9 ignored. The other
// applications take element 1 minus element 9: gain 10 gives 10, and 10 - (-2 - 1) = 13. The gain
// is element 2 for GSM/GPRS/EGPRS and element 7 for the rest.
TEST(Loopback, DifferencePerApplication)
{
    struct Case
    {
        const char* model;
        std::string raw;
        std::string hardware;
        double expected;
    };
    const Case cases[] = {
        {"R470 FS (WCDMA/FDD)", Raw("3.5", "99"), Hardware(7, "100"), 16.5},
        {"R470 TA/LA (WCDMA/FDD)", Raw("-12.4", "-19.9"), Hardware(7, "1"), 12.4},
        {"R470 TA/LA (GSM/GPRS/EGPRS)", Raw("-2", "1"), Hardware(2, "10"), 13},
        {"R470 FS (GSM/GPRS/EGPRS)", Raw("-2", "1"), Hardware(2, "10"), 13},
        {"R470 TA/LA (CDMA 2000)", Raw("-12.40", "-19.90"), Hardware(7, "1000"), 30 - 7.5},
        {"R470 TA/LA (1xEVDO)", Raw("1", "1"), Hardware(7, "10"), 10},
        {"R470 FS (CDMA 2000)", Raw("1", "1"), Hardware(7, "0.1"), -10},
        {"R470 FS (1xEVDO)", Raw("0", "0"), Hardware(7, "1e3"), 30},
        // "Number of" is the leading number.
        {"R470 FS (GSM/GPRS/EGPRS)", Raw("-2 dB", "1 dB"), Hardware(2, "10"), 13},
        // WCDMA needs element 1 alone.
        {"R470 FS (WCDMA/FDD)", "+0,3.5", Hardware(7, "100"), 16.5},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto d = LoopbackDifference(c.model, c.raw, c.hardware, &why);
        ASSERT_TRUE(d.has_value()) << c.model << ": " << why;
        EXPECT_NEAR(*d, c.expected, 1e-9) << c.model;
    }
}

// The logarithm needs a gain above zero, so zero, negative zero and negative gains are refused
// with the text as received. Missing, non-numeric and non-finite elements each have their own
// reason. The test-point levels are good in every case of the table, so the refusal can come only
// from the hardware reply.
TEST(Loopback, UnusableHardwareElementGivesNoDifference)
{
    struct Case
    {
        std::string hardware;
        const char* why;
    };
    // The seven-element reply ends at element 6, which makes element 7 missing; an empty reply is
    // reported the same way.
    const Case cases[] = {
        {Hardware(7, "0"), "element 7 of the hardware reply is 0, not a positive gain."},
        {Hardware(7, "-4.5"), "element 7 of the hardware reply is -4.5, not a positive gain."},
        {Hardware(7, "-0"), "is -0, not a positive gain."},
        {"1,2,3,4,5,6,7", "element 7 of the hardware reply is missing."},
        {"", "element 7 of the hardware reply is missing."},
        {Hardware(7, "abc"), "element 7 of the hardware reply is not a number."},
        {Hardware(7, "inf"), "element 7 of the hardware reply is not a finite number."},
        {Hardware(7, "nan"), "element 7 of the hardware reply is not a finite number."},
        {Hardware(7, "1e999"), "element 7 of the hardware reply is not a finite number."},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(LoopbackDifference("R470 FS (WCDMA/FDD)", Raw("1", "2"), c.hardware, &why).has_value())
            << c.hardware;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // The text goes into the report, which never shows a NaN or an infinity.
        EXPECT_EQ(why.find("nan"), std::string::npos) << why;
        // The input "inf" must not be echoed. The word "finite" in the reason does not contain
        // that sequence, so this search does not trip over the expected text.
        EXPECT_EQ(why.find("inf"), std::string::npos) << why;
    }
    // Test-point levels that overflow the difference.
    std::string why;
    // Each level fits a double, but 1e308 - (-1e308) exceeds its largest value of about 1.8e308.
    // The result therefore has to be checked after the subtraction, not just the inputs.
    EXPECT_FALSE(LoopbackDifference("R470 FS (GSM/GPRS/EGPRS)", Raw("1e308", "-1e308"), Hardware(2, "10"), &why));
    EXPECT_NE(why.find("no finite difference"), std::string::npos);
}

// A test-point reply with a bad integrity indicator or without a level the check needs gives no
// difference: a made-up 0 would be judged as a reading.
TEST(Loopback, UnusableTestPointReplyGivesNoDifference)
{
    struct Case
    {
        const char* model;
        std::string raw;
        const char* why;
        bool badIndicator;
    };
    // Element 0 has to be exactly "+0" before a level is read. A reply without an indicator, such
    // as "-12.4,3.5", has its first level taken for one and is refused. An empty element between
    // commas counts as "not a number", while "missing" means that the reply ended too early.
    const Case cases[] = {
        {"R470 TA/LA (GSM/GPRS/EGPRS)", "+1", "integrity indicator of the test-point reply is \"+1\", not \"+0\".",
         true},
        {"R470 TA/LA (GSM/GPRS/EGPRS)", "+1" + Raw("-2", "1").substr(2), "is \"+1\", not \"+0\".", true},
        {"R470 FS (WCDMA/FDD)", "-12.4,3.5", "is \"-12.4\", not \"+0\".", true},
        {"R470 TA/LA (GSM/GPRS/EGPRS)", "+0", "element 1 of the test-point reply is missing.", false},
        {"R470 FS (WCDMA/FDD)", "+0", "element 1 of the test-point reply is missing.", false},
        {"R470 TA/LA (GSM/GPRS/EGPRS)", "+0,-2", "element 9 of the test-point reply is missing.", false},
        {"R470 TA/LA (CDMA 2000)", "+0,-12.4,1,2,3,4,5,6,7", "element 9 of the test-point reply is missing.", false},
        {"R470 TA/LA (GSM/GPRS/EGPRS)", Raw("-2", "junk"), "element 9 of the test-point reply is not a number.", false},
        {"R470 FS (WCDMA/FDD)", Raw("", "1"), "element 1 of the test-point reply is not a number.", false},
        {"R470 FS (WCDMA/FDD)", Raw("nan", "1"), "element 1 of the test-point reply is not a number.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string why;
        // Preset to the opposite of the expected flag, so the function has to write it in both
        // outcomes; a flag left untouched fails the test.
        bool bad = !c.badIndicator;
        EXPECT_FALSE(LoopbackTestPoints(c.model, c.raw, &why, &bad).has_value());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(bad, c.badIndicator);
        // The hardware reply is usable for all these models, with 10 in element 7 and 5 in element
        // 2, so the missing difference comes from the test points alone.
        EXPECT_FALSE(LoopbackDifference(c.model, c.raw, Hardware(7, "10")).has_value());
    }
}

// The model text is matched whole and with its case: a trailing space or lower-case letters
// already give an empty query and no difference. An empty query is how an application without the
// check is recognised.
TEST(Loopback, OnlyTheEightApplicationsHaveTheCheck)
{
    EXPECT_EQ(LoopbackHardwareQuery("R470 FS (WCDMA/FDD)"), "pl13:link:hwi:func? 1,0,9,4000000,4000000,0");
    EXPECT_EQ(LoopbackHardwareQuery("R470 TA/LA (GSM/GPRS/EGPRS)"), "pl13:link:hwi:func? 1,2,9,4000000,4000000,0");
    EXPECT_EQ(LoopbackHardwareQuery("R470 TA/LA (CDMA 2000)"), "pl13:link:hwi:func? 1,2,9,4000000,4000000,0");
    for (const char* other : {"R470 QLN", "R470 FS (WCDMA/FDD) ", "r470 fs (wcdma/fdd)", "R6100A", ""}) {
        EXPECT_EQ(LoopbackHardwareQuery(other), "") << other;
        EXPECT_FALSE(LoopbackDifference(other, Raw("1", "1"), Hardware(7, "10")).has_value()) << other;
    }
    EXPECT_DOUBLE_EQ(Log10(1000), 3.0);
}

// The presence of the Test Set has to be tested before anything is changed. The selected
// instrument and the time-out stay as they were, and the user gets no message.
TEST(Loopback, NoTestSetSendsNothing)
{
    AppState state;
    FakePlatform platform;
    state.InstrumentTable[kTestSet].Model = "R470 FS (WCDMA/FDD)";
    state.InstrumentTable[kTestSet].Present = false;
    state.InstrumentTable[kTestSet].TimeoutMs = 5000;
    state.CurrentInstrument = kSpectrumAnalyzer;
    EXPECT_EQ(CheckLoopbackIntegrity(state, platform, Raw("1", "2")), "");
    EXPECT_EQ(state.CurrentInstrument, kSpectrumAnalyzer);
    EXPECT_EQ(state.InstrumentTable[kTestSet].TimeoutMs, 5000);
    EXPECT_TRUE(platform.messages.empty());
}

// Through the simulated bench: the raw reply is read as the measurement step reads it, then the check
// sends its hardware query to the Test Set.
class LoopbackBenchTest : public ::testing::Test
{
protected:
    // The variable belongs to the whole process, so leaving it set would carry this bench into
    // later tests.
    ~LoopbackBenchTest() override { unsetenv("QUILLON_BENCH"); }

    // Can be called repeatedly in one test, as the loops below do. The ASSERT inside ends only
    // this helper, not the calling test, which would go on without a loaded library.
    void UseBench(const std::string& name, const std::string& model)
    {
        const std::string path = std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/script/" + name;
        setenv("QUILLON_BENCH", path.c_str(), 1);
        // Must come after setenv, because the simulator takes its bench from the variable.
        sim::FollowEnvironment();
        auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
        ASSERT_TRUE(loaded.library) << loaded.error;
        state.Visa = loaded.library;
        InstrumentSlot& ts = state.InstrumentTable[kTestSet];
        // Address 14 is the one the tests pass to sim::Received.
        ts.Resource = "GPIB0::14::INSTR";
        ts.Kind = "Test Set";
        ts.Model = model;
        ts.Present = true;
        ts.TimeoutMs = 5000;
        state.CurrentInstrument = kTestSet;
        // Cleared last, so the logs hold just the traffic the test itself causes.
        sim::ClearLogs();
    }

    std::string RawReply()
    {
        state.CurrentInstrument = kTestSet;
        return QueryInstrument(state, platform, "pl13:stat:ddc:cal:tpt?", "", 1);
    }

    AppState state;
    FakePlatform platform;
};

TEST_F(LoopbackBenchTest, DifferenceIsTheLoopbackError)
{
    for (const char* model : {"R470 TA/LA (GSM/GPRS/EGPRS)", "R470 FS (WCDMA/FDD)", "R470 TA/LA (CDMA 2000)"}) {
        UseBench("bench-loopback.yaml", model);
        const std::string raw = RawReply();
        ASSERT_FALSE(raw.empty());
        // Another instrument is selected on purpose: the check has to switch to the Test Set
        // itself, and it leaves the Test Set selected.
        state.CurrentInstrument = kSpectrumAnalyzer;
        const std::string reply = CheckLoopbackIntegrity(state, platform, raw);
        ASSERT_EQ(reply.rfind("0,", 0), 0u) << model << ": " << reply;
        const auto d = ParseNumber(reply.substr(2));
        ASSERT_TRUE(d.has_value()) << reply;
        EXPECT_NEAR(*d, 0.25, 0.01) << model;
        EXPECT_EQ(state.CurrentInstrument, kTestSet);
        // The Test Set gets back the time-out it had before the check.
        EXPECT_EQ(state.InstrumentTable[kTestSet].TimeoutMs, 5000);
        const auto received = sim::Received(14);
        EXPECT_NE(std::find(received.begin(), received.end(), LoopbackHardwareQuery(model)), received.end());
    }
    EXPECT_TRUE(platform.messages.empty());
}

// An unusable hardware reply returns an empty string, which the caller treats as an invalid
// reading. The reason goes into the report as a line of its own and not into a message box.
TEST_F(LoopbackBenchTest, DeadPathIsAnInvalidReadingWithAReason)
{
    struct Case
    {
        const char* model;
        const char* why;
    };
    const Case cases[] = {
        {"R470 TA/LA (GSM/GPRS/EGPRS)",
         "Loopback check: element 2 of the hardware reply is 0, not a positive gain.\r\n"},
        {"R470 FS (WCDMA/FDD)", "Loopback check: element 7 of the hardware reply is missing.\r\n"},
    };
    for (const Case& c : cases) {
        UseBench("bench-loopback-dead.yaml", c.model);
        // The fixture's state lives through the loop, so the first case's line would otherwise
        // still be there.
        state.ResultText.clear();
        EXPECT_EQ(CheckLoopbackIntegrity(state, platform, RawReply()), "") << c.model;
        EXPECT_EQ(state.ResultText, c.why);
    }
    EXPECT_TRUE(platform.messages.empty());
}

// The model begins like a supported one but has no hardware query. The test-point reply passed in
// is well formed, so the empty result, the empty log and the empty report come from the model
// alone.
TEST_F(LoopbackBenchTest, ApplicationWithoutTheCheckSendsNoQuery)
{
    UseBench("bench-loopback.yaml", "R470 QLN Service");
    EXPECT_EQ(CheckLoopbackIntegrity(state, platform, "+0,1,2,3"), "");
    EXPECT_TRUE(sim::Received(14).empty());
    EXPECT_TRUE(state.ResultText.empty());
}

}  // namespace
}  // namespace quillon
