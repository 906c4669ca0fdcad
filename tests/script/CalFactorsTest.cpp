#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "FakePlatform.hpp"
#include "TempDir.hpp"
#include "Unwrapped.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "script/CalFactors.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::TempDir;

std::string Fixture(const std::string& name)
{
    const auto data = ReadWholeFile(std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/script/" + name);
    EXPECT_TRUE(data.has_value()) << name;
    return data.value_or("");
}

// A test file with the given CalFactor values, record by record (n channels, 2n records).
std::string TestFileText(const std::vector<std::string>& factors)
{
    std::string text =
        "@GeneralInformation\r\nTestFile=Test600.txt\r\nScriptFile=Script101.txt\r\n"
        "SeqSetupFile=Script101.txt\r\nTestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\nBand=PGSM\r\n"
        "Description=Check\r\n\r\n";
    const size_t n = factors.size() / 2;
    for (size_t i = 0; i < factors.size(); ++i) {
        text += "@Index=" + std::to_string(i + 1) + "\r\nOffset=" + (i < n ? "0" : "1") +
                "\r\nChannel=" + std::to_string(10 * (i % n + 1)) + "\r\nCalFactor=" + factors[i] + "\r\n\r\n";
    }
    return text + "@End\r\n\r\n";
}

class CalFactorsTest : public ::testing::Test
{
protected:
    CalFactorsTest()
    {
        state.AppDir = dir.Path();
        dir.Write("Tests/Test498.txt", Fixture("Test498.txt"));
        dir.Write("Tests/Test499.txt", Fixture("Test499.txt"));
        dir.Write("Tests/Test512.txt", Fixture("Test512.txt"));
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
};

// Fixture grids: block k of Test498 holds k dB, of Test499 -(k + 0.5) dB.
TEST_F(CalFactorsTest, InterpolatesBetweenGridPoints)
{
    struct Case
    {
        float freq;
        bool wide;
        float expected;
    };
    const Case cases[] = {
        {425, false, 1.5f},   {400, false, 1.0f},  {450, false, 2.0f},   {500, false, 3.0f},      {800, false, 4.0f},
        {825, false, 4.5f},   {1000, false, 8.0f}, {1700, false, 9.0f},  {1725, false, 9.5f},     {2200, false, 19.0f},
        {2190, false, 18.8f}, {425, true, -2.0f},  {2200, true, -19.5f}, {935.2f, false, 6.704f},
    };
    clsInterpolateCF interpolate(state, platform);
    for (const Case& c : cases) {
        EXPECT_NEAR(interpolate.GetInterpolatedCF(c.freq, c.wide), c.expected, 1e-4) << c.freq << " wide " << c.wide;
    }
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(state.ResultText.empty());
}

// Cable factors are kept read between lookups, but a test file or general file that changes on
// disk, in place with the same size or replaced, is read afresh, and one that goes away is missed.
TEST_F(CalFactorsTest, AFileThatChangesOnDiskIsReadAfresh)
{
    state.ChanData.Test = "512";
    const std::string test = Fixture("Test512.txt");
    ASSERT_NE(test.find("CalFactor=1.25\r\n"), std::string::npos);
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    auto custom = [&] { return CalFactorForBlock(state, platform, kCalCustom, "3"); };
    clsInterpolateCF interpolate(state, platform);

    EXPECT_FLOAT_EQ(custom().dB, 1.25f);
    EXPECT_FLOAT_EQ(interpolate.GetInterpolatedCF(425, false), 1.5f);
    settle();
    EXPECT_FLOAT_EQ(custom().dB, 1.25f);
    EXPECT_FLOAT_EQ(interpolate.GetInterpolatedCF(425, false), 1.5f);

    // Rewritten in place, the same number of bytes.
    dir.Write("Tests/Test512.txt", ReplaceAll(test, "CalFactor=1.25\r\n", "CalFactor=2.50\r\n"));
    const std::string grid = Fixture("Test498.txt");
    ASSERT_NE(grid.find("CalFactor=2.0\r\n"), std::string::npos);
    dir.Write("Tests/Test498.txt", ReplaceAll(grid, "CalFactor=2.0\r\n", "CalFactor=4.0\r\n"));
    EXPECT_FLOAT_EQ(custom().dB, 2.5f);
    EXPECT_FLOAT_EQ(interpolate.GetInterpolatedCF(425, false), 2.5f);
    settle();
    EXPECT_FLOAT_EQ(custom().dB, 2.5f);
    dir.Write("Tests/Test512.txt", ReplaceAll(test, "CalFactor=1.25\r\n", "CalFactor=7.75\r\n"));
    EXPECT_FLOAT_EQ(custom().dB, 7.75f);

    // Replaced by a new file, as a store does.
    settle();
    ASSERT_TRUE(WriteFileAtomic(dir / "Tests/Test512.txt", ReplaceAll(test, "CalFactor=1.25\r\n", "CalFactor=-3\r\n")));
    EXPECT_FLOAT_EQ(custom().dB, -3.0f);
    settle();
    ASSERT_TRUE(clsStoreCF(state, platform).StoreCF("512", "-0.5", "store=cf3"));
    EXPECT_FLOAT_EQ(custom().dB, -0.5f);

    // Gone.
    settle();
    std::filesystem::remove(dir / "Tests/Test512.txt");
    platform.ExpectMessage(MsgAnswer::Ok, "could not be read");
    EXPECT_NE(custom().invalid.find("does not exist"), std::string::npos);
    platform.VerifyAllUsed();
}

// Averages of readings with two decimals were written with the noise of their single-precision
// sum ("-0.96500003"); a factor is written with the digits a single holds, and reads back to within
// one step of a single of what was measured.
TEST(CalFactorText, TheDigitsASingleHolds)
{
    auto average = [](float a, float b) { return 0.0f + a / 2.0f + b / 2.0f; };
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {average(-0.96f, -0.97f), "-0.965"},
        {-1.8199999f, "-1.82"},
        {-1.3050001f, "-1.305"},
        {-0.96500003f, "-0.965"},
        {0.5f, "0.5"},
        {0.0f, "0.0"},  // "0" would read as a block never measured
        {-0.0f, "-0"},
        {-12.34567f, "-12.34567"},
        {100.0f, "100"},
        {-0.0001234567f, "-0.0001234567"},
    };
    for (const Case& c : cases) {
        const std::string text = CalFactorText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        const auto back = ParseLeadingNumber(text);
        ASSERT_TRUE(back) << text;
        const float f = static_cast<float>(*back);
        EXPECT_LE(std::fabs(f - c.value), std::fabs(std::nextafter(c.value, 2 * c.value + 1) - c.value) * 1.01f)
            << text;
    }
}

TEST_F(CalFactorsTest, OutOfBandGivesMessageAndZero)
{
    const float cases[] = {650, 2300, 399.9f, 500.5f, 799, 1001, 1699, -5};
    clsInterpolateCF interpolate(state, platform);
    for (float f : cases) {
        platform.ExpectMessage(MsgAnswer::Ok, " MHz) is out of band. 0 dB will be used.");
        EXPECT_EQ(interpolate.GetInterpolatedCF(f, false), 0.0f) << f;
    }
    ASSERT_EQ(platform.messages.size(), std::size(cases));
    EXPECT_EQ(platform.messages[0].text, "This frequency (650 MHz) is out of band. 0 dB will be used.");
    EXPECT_EQ(platform.messages[0].title, "Quillon");
    EXPECT_EQ(platform.messages[2].text, "This frequency (399.9 MHz) is out of band. 0 dB will be used.");
    // The report says that these frequencies had no factor.
    EXPECT_EQ(SplitLines(testing::Unwrapped(state.ResultText))[0],
              "General cable calibration factor missing (650 MHz is outside the calibration grid): 0 dB was used.");
}

TEST_F(CalFactorsTest, MissingGridDataNamesFileAndBlockAndUsesZero)
{
    // Block 5 (850 MHz) cut out of the general file: 825 MHz needs blocks 4 and 5.
    std::string text = Fixture("Test498.txt");
    const size_t at = text.find("@Index=5\r\n");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find("@Index=6\r\n") - at);
    dir.Write("Tests/Test498.txt", text);

    clsInterpolateCF interpolate(state, platform);
    platform.ExpectMessage(MsgAnswer::Ok, "Test498.txt has no usable grid block @Index=5. 0 dB will be used.");
    const CalFactorValue v = interpolate.Interpolate(825, false);
    EXPECT_EQ(v.dB, 0.0f);
    EXPECT_FALSE(v.ok());
    EXPECT_NE(testing::Unwrapped(state.ResultText).find("block @Index=5): 0 dB was used at 825 MHz."),
              std::string::npos);
    EXPECT_EQ(state.ResultText.find("nan"), std::string::npos);

    // Blocks that are still there interpolate as before.
    EXPECT_FLOAT_EQ(interpolate.GetInterpolatedCF(425, false), 1.5f);

    RemoveFile(dir / "Tests/Test499.txt");
    platform.ExpectMessage(MsgAnswer::Ok, "Test499.txt could not be read");
    EXPECT_EQ(interpolate.GetInterpolatedCF(425, true), 0.0f);
    platform.VerifyAllUsed();
}

TEST_F(CalFactorsTest, StoreChangesOnlyTheNamedCalFactorLine)
{
    const std::string before = Fixture("Test512.txt");
    clsStoreCF store(state, platform);
    // Block 12 of a ten-channel test: the analyzer path of channel 2.
    EXPECT_TRUE(store.StoreCF("512", "-1.37", "store=cf12"));

    std::string expected = before;
    const std::string block12 = "@Index=12\r\nOffset=1\r\nChannel=20\r\nCalFactor=0\r\n";
    const size_t at = expected.find(block12);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, block12.size(), "@Index=12\r\nOffset=1\r\nChannel=20\r\nCalFactor=-1.37\r\n");
    EXPECT_EQ(dir.Read("Tests/Test512.txt"), expected);
    EXPECT_TRUE(platform.messages.empty());

    // Storing again replaces the same line; the file does not grow by anything else.
    EXPECT_TRUE(store.StoreCF("512", "0.5", "store=xx12"));
    EXPECT_EQ(dir.Read("Tests/Test512.txt").size(), before.size() + 2);
    // No temporary file is left beside it.
    EXPECT_EQ(ListFolder(dir / "Tests"), (std::vector<std::string>{"Test498.txt", "Test499.txt", "Test512.txt"}));
}

// Factors kept aside by a running test are written together, or not at all.
TEST_F(CalFactorsTest, PendingFactorsAreWrittenTogetherOrNotAtAll)
{
    dir.Write("Tests/Test600.txt", TestFileText({"0", "0", "0", "0"}));
    const std::string before = dir.Read("Tests/Test600.txt");
    PendingCalFactors pending;
    pending.Add("600", "-1.1", "store=cf1");
    pending.Add("600", "-2,2", "store=cf4");
    pending.Add("600", "-1.3", "store=cf1");  // measured again: the later value counts
    EXPECT_EQ(pending.Tests(), std::vector<std::string>{"600"});
    EXPECT_EQ(dir.Read("Tests/Test600.txt"), before) << "nothing is written before the commit";
    EXPECT_TRUE(pending.Commit(state, platform));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(dir.Read("Tests/Test600.txt"), TestFileText({"-1.3", "0", "0", "-2.2"}));
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(state.ResultText.empty());

    // One block the file lacks: none of the file's factors is written, and the report says so.
    const std::string calibrated = dir.Read("Tests/Test600.txt");
    pending.Add("600", "-5", "store=cf2");
    pending.Add("600", "-5", "store=cf9");
    platform.ExpectMessage(MsgAnswer::Ok,
                           "has no calibration block @Index=9. No calibration factor of the test was stored.");
    EXPECT_FALSE(pending.Commit(state, platform));
    platform.VerifyAllUsed();
    EXPECT_EQ(dir.Read("Tests/Test600.txt"), calibrated);
    EXPECT_NE(testing::Unwrapped(state.ResultText)
                  .find("The cable calibration factors measured for test 600 were not stored ("),
              std::string::npos)
        << state.ResultText;
    EXPECT_NE(testing::Unwrapped(state.ResultText).find("): its factors are kept as they were."), std::string::npos)
        << state.ResultText;
    EXPECT_TRUE(pending.empty());

    // Discarded factors leave the file as it was.
    pending.Add("600", "-7", "store=cf3");
    pending.Discard();
    EXPECT_TRUE(pending.Commit(state, platform));
    EXPECT_EQ(dir.Read("Tests/Test600.txt"), calibrated);
}

TEST_F(CalFactorsTest, StoreKeepsBareLineFeedsAndAFinalLineWithoutEnd)
{
    // A file edited on Linux: bare LF ends, and no line end after "@End".
    const std::string before = "ScriptFile=Script101.txt\n@Index=1\nOffset=0\nChannel=10\nCalFactor=0\n\n@End";
    dir.Write("Tests/Test600.txt", before);
    clsStoreCF store(state, platform);
    EXPECT_TRUE(store.StoreCF("600", "2,5", "store=cf1"));
    EXPECT_EQ(dir.Read("Tests/Test600.txt"),
              "ScriptFile=Script101.txt\n@Index=1\nOffset=0\nChannel=10\nCalFactor=2.5\n\n@End");
}

TEST_F(CalFactorsTest, StoreIntoMissingBlockOrFileChangesNothing)
{
    const std::string before = Fixture("Test512.txt");
    clsStoreCF store(state, platform);

    platform.ExpectMessage(MsgAnswer::Ok,
                           "Test512.txt has no calibration block @Index=21. The calibration factor "
                           "was not stored.");
    EXPECT_FALSE(store.StoreCF("512", "1.5", "store=cf21"));
    EXPECT_EQ(dir.Read("Tests/Test512.txt"), before);
    EXPECT_NE(state.ResultText.find("Cable calibration factor 1.5 not stored"), std::string::npos);

    // A block cut short before its CalFactor line is not written into (that would overwrite "@End").
    dir.Write("Tests/Test601.txt", "@Index=1\r\nOffset=0\r\n@End\r\n");
    platform.ExpectMessage(MsgAnswer::Ok, "@Index=1 of the test file");
    EXPECT_FALSE(store.StoreCF("601", "1.5", "store=cf1"));
    EXPECT_EQ(dir.Read("Tests/Test601.txt"), "@Index=1\r\nOffset=0\r\n@End\r\n");

    platform.ExpectMessage(MsgAnswer::Ok, "Test777.txt could not be read");
    EXPECT_FALSE(store.StoreCF("777", "1.5", "store=cf1"));
    EXPECT_FALSE(FileExists(dir / "Tests/Test777.txt"));
    platform.VerifyAllUsed();
}

TEST_F(CalFactorsTest, BlockOfATestFile)
{
    const CalBlock block = FindCalBlock(state, platform, "512", "12");
    EXPECT_TRUE(block.found);
    EXPECT_EQ(block.Offset, "1");
    EXPECT_EQ(block.Channel, "20");
    EXPECT_EQ(block.CalFactor, "0");

    platform.ExpectMessage(MsgAnswer::Ok, "Test512.txt has no calibration block @Index=40.");
    EXPECT_FALSE(FindCalBlock(state, platform, "512", "40").found);
    platform.VerifyAllUsed();
}

TEST_F(CalFactorsTest, FactorOfACalcLineByCalibrationType)
{
    // Test512: ten channels 10..100; channel 10 is at 892 MHz (generator) and 937 MHz (analyzer).
    state.ChanData.Test = "512";
    state.ChanData.Channels = {""};
    for (int c = 10; c <= 100; c += 10)
        state.ChanData.Channels.push_back(std::to_string(c));
    state.ChanData.OffsetFreq = "45";
    state.ChanData.ChanSpacing = {"", "0.2"};
    state.ChanData.MinChan = {"", "1"};
    state.ChanData.MaxChan = {"", "124"};
    state.ChanData.MinSGFreq = {"", "890.2"};
    struct Case
    {
        int32_t type;
        const char* block;
        bool wide;
        float expected;
    };
    const Case cases[] = {
        {kCalNone, "12", false, 0},         // nothing subtracted, nothing read
        {kCalCustom, "3", false, 1.25f},    // the block's own factor
        {kCalCustom, "11", false, -0.5f},   //
        {kCalGeneral, "1", false, 5.84f},   // Offset 0: FreqSG of channel 1, 892 MHz
        {kCalGeneral, "11", false, 6.74f},  // Offset 1: FreqSA of channel 11 - 10 = 1, 937 MHz
        {kCalNotDetermined, "11", false, 6.74f},
        {kCalGeneral, "1", true, -6.34f},  // Test499 with the generator's high range
    };
    for (const Case& c : cases) {
        state.GeneratorHighRange = c.wide;
        const CalFactorValue v = CalFactorForBlock(state, platform, c.type, c.block);
        EXPECT_TRUE(v.ok()) << c.block << ": " << v.problem;
        EXPECT_NEAR(v.dB, c.expected, 1e-4) << "type " << c.type << " block " << c.block;
    }
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_TRUE(state.ResultText.empty());

    // A factor that cannot be had makes the measurement invalid; a missing block is shown first.
    for (int32_t type : {kCalGeneral, kCalCustom}) {
        platform.ExpectMessage(MsgAnswer::Ok, "Test512.txt has no calibration block @Index=40.");
        const CalFactorValue v = CalFactorForBlock(state, platform, type, "40");
        EXPECT_EQ(v.invalid, "Calibration block \"40\" of test 512 does not exist (The test file " +
                                 (dir / "Tests/Test512.txt") + " has no calibration block @Index=40.).");
    }
    // A general block whose channel index lies outside the test's channels.
    dir.Write("Tests/Test513.txt", "@Index=30\r\nOffset=1\r\nChannel=10\r\nCalFactor=abc\r\n\r\n@End\r\n");
    state.ChanData.Test = "513";
    EXPECT_EQ(CalFactorForBlock(state, platform, kCalGeneral, "30").invalid,
              "Calibration block 30 of test 513 names no channel of the test.");
    EXPECT_EQ(CalFactorForBlock(state, platform, kCalCustom, "30").invalid,
              "The calibration factor \"abc\" of block 30 of test 513 is not a number.");
    EXPECT_TRUE(state.ResultText.empty());
    platform.VerifyAllUsed();
}

TEST_F(CalFactorsTest, CalibrationTypeOfATest)
{
    struct Case
    {
        const char* name;
        std::string test;
        std::vector<std::string> own;      // factors of the test's file (none: no file)
        std::vector<std::string> general;  // factors of Test498 (none: no file)
        bool wide;
        int32_t type;
        int lamp;  // -1: none lit
    };
    const std::vector<std::string> zeros{"0", "0", "0", "0"};
    const Case cases[] = {
        {"no test", "", zeros, zeros, false, kCalNotDetermined, -1},
        {"factory test ending in 0", "010", {"1.5", "0", "0", "0"}, {"0.45", "0"}, false, kCalNotDetermined, -1},
        {"user test ending in 0", "510", {"0", "0", "0", "0"}, {"0.45", "0"}, false, kCalGeneral, 1},
        {"custom factor", "511", {"0", "0", "0.2", "0"}, {"0.45", "0"}, false, kCalCustom, 2},
        {"0.0 counts as a factor", "511", {"0", "0.0", "0", "0"}, zeros, false, kCalCustom, 2},
        {"general factor", "001", zeros, {"0", "0", "0.45", "0"}, false, kCalGeneral, 1},
        {"nothing anywhere", "001", zeros, zeros, false, kCalNone, 0},
        {"general file missing", "001", zeros, {}, false, kCalNone, 0},
        {"wide range reads 499", "001", zeros, {"0.45", "0"}, true, kCalGeneral, 1},
    };
    for (const Case& c : cases) {
        TempDir appDir;
        AppState s;
        s.AppDir = appDir.Path();
        if (!c.test.empty())
            appDir.Write("Tests/Test" + c.test + ".txt", TestFileText(c.own));
        if (!c.general.empty()) {
            appDir.Write(std::string("Tests/Test") + (c.wide ? "499" : "498") + ".txt", TestFileText(c.general));
        }
        ucCalFac cal;
        int changes = 0;
        cal.Changed = [&] { ++changes; };
        // A lamp left lit by the previous test must go dark.
        appDir.Write("Tests/Test999.txt", TestFileText({"0", "1.5"}));
        cal.CheckCalFactors(s, "999", false);
        ASSERT_TRUE(IsLit(cal.shpCal()[2].Lamp));
        cal.CheckCalFactors(s, c.test, c.wide);
        EXPECT_EQ(cal.CalFacType(), c.type) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(IsLit(cal.shpCal()[static_cast<size_t>(i)].Lamp), i == c.lamp) << c.name << " lamp " << i;
        }
        EXPECT_EQ(changes, 2) << c.name;
    }
    EXPECT_TRUE(platform.messages.empty());
}

TEST(CalFacLayout, FrameAndLabels)
{
    ucCalFac cal;
    EXPECT_STREQ(ucCalFac::kCaption, "Cable Calibration Factors");
    EXPECT_STREQ(ucCalFac::kToolTip, "Indicates which calibration type is being used");
    EXPECT_EQ(cal.shpCal()[0].Label, "None");
    EXPECT_EQ(cal.shpCal()[1].Label, "General");
    EXPECT_EQ(cal.shpCal()[2].Label, "Custom Channels");
    for (const auto& ind : cal.shpCal())
        EXPECT_FALSE(IsLit(ind.Lamp));
    EXPECT_EQ(cal.CalFacType(), kCalNotDetermined);
}

}  // namespace
}  // namespace quillon
