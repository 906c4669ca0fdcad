#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Visa.hpp"
#include "common/AppState.hpp"
#include "common/Numbers.hpp"
#include "script/Loopback.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;

// Twelve raw test-point values with element 1 = a and element 9 = b.
std::string Raw(const std::string& a, const std::string& b)
{
    return "+0," + a + ",-1,-2,-3,-4,-5,-6,-7," + b + ",-10,-11";
}

// Eight hardware values with x at element `at`.
std::string Hardware(size_t at, const std::string& x)
{
    std::string out;
    for (size_t i = 0; i < 8; ++i) {
        if (i > 0)
            out += ",";
        out += i == at ? x : "5";
    }
    return out;
}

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
        // "Number of" is the leading number; text without one counts as 0.
        {"R470 FS (GSM/GPRS/EGPRS)", Raw("-2 dB", "junk"), Hardware(2, "10"), 12},
        {"R470 FS (GSM/GPRS/EGPRS)", "+0,-2", Hardware(2, "10"), 12},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto d = LoopbackDifference(c.model, c.raw, c.hardware, &why);
        ASSERT_TRUE(d.has_value()) << c.model << ": " << why;
        EXPECT_NEAR(*d, c.expected, 1e-9) << c.model;
    }
}

TEST(Loopback, UnusableHardwareElementGivesNoDifference)
{
    struct Case
    {
        std::string hardware;
        const char* why;
    };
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
        EXPECT_EQ(why.find("inf"), std::string::npos) << why;
    }
    // Test-point levels that overflow the difference.
    std::string why;
    EXPECT_FALSE(LoopbackDifference("R470 FS (GSM/GPRS/EGPRS)", Raw("1e308", "-1e308"), Hardware(2, "10"), &why));
    EXPECT_NE(why.find("no finite difference"), std::string::npos);
}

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

}  // namespace
}  // namespace quillon
