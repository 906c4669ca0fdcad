// The cable calibration and the measurement rules around it, on simulated benches written for each
// case, through the real VISA library, command layer, factory data and run driver: which grid the
// factors come from, what a calibration that fails keeps, the integrity indicator, factors that are
// not there, the loopback check, the script's time-outs and references.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CaseName.hpp"
#include "FakePlatform.hpp"
#include "RunFixtures.hpp"
#include "SimApi.hpp"
#include "Unwrapped.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/TestFile.hpp"
#include "run/RunControl.hpp"

namespace quillon {
namespace {

constexpr int kTestSetAddress = 14;
constexpr int kGeneratorAddress = 19;

// The default bench, with `testSetExtra` and `generatorExtra` added to the Test Set's and the
// signal generator's entries (indented YAML lines) and `top` before the devices.
std::string DefaultBench(const std::string& testSetExtra = "", const std::string& generatorExtra = "",
                         const std::string& top = "")
{
    return "seed: 1\n" + top +
           "devices:\n"
           "  - address: 14\n"
           "    type: test_set\n"
           "    model: R470\n"
           "    idn: \"Simulated Bench Inc.,R470,GB44050123,A.07.15\"\n"
           "    options: [SPECTRUM, EGPRS]\n"
           "    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"]}\n" +
           testSetExtra +
           "  - address: 19\n"
           "    type: signal_generator\n"
           "    idn: \"Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\"\n"
           "    max_mhz: 3000\n" +
           generatorExtra +
           "  - address: 18\n"
           "    type: spectrum_analyzer\n"
           "    idn: \"Simulated Bench Inc.,QSA3000,JP43210789,A.10.05\"\n"
           "    max_mhz: 3000\n";
}

class CalibrationRules : public testing::SimBenchRun
{
protected:
    CalibrationRules()
    {
        rc.StopOnFailureClicked();  // failures are counted, the run goes on
        platform.onDoEvents = [this] {
            if (rc.Paused())
                rc.PauseClicked();
        };
    }

    // A bench given as YAML text, found and identified as at start-up.
    void StartText(const std::string& yaml)
    {
        ASSERT_TRUE(sim::LoadBenchText(yaml)) << sim::LastError();
        platform.acceptAllOk = true;
        FindInstruments(state, platform);
        testing::NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        platform.acceptAllOk = false;
        platform.messages.clear();
    }

    std::string TestPath(const std::string& number) const { return TestFilePath(dir.Path(), number); }
    std::string Read(const std::string& path) const { return ReadWholeFile(path).value_or(""); }

    // Every CalFactor line of a test file set to `factor(block)`.
    template <typename F>
    void SetFactors(const std::string& number, F factor)
    {
        std::vector<std::string> lines = SplitLines(Read(TestPath(number)));
        std::string block;
        std::string text;
        for (std::string& line : lines) {
            if (KeyOf(line) == "@Index")
                block = ValueOf(line);
            if (KeyOf(line) == "CalFactor")
                line = "CalFactor=" + std::string(factor(block));
            text += line + "\r\n";
        }
        ASSERT_TRUE(WriteFileAtomic(TestPath(number), text).ok);
    }

    // Test `number` of the default Test Set on GSM 900 channel 62, whose script `script` holds
    // `procedure3` as its analyzer procedure.
    void WriteScriptTest(const std::string& number, const std::string& script, const std::string& procedure3)
    {
        ASSERT_TRUE(WriteTestFile(
            dir.Path(), MakeTestFile(number, script, state.RunContext.TestSetName, "GSM 900", "Rules", {"62"}),
            platform));
        ASSERT_TRUE(WriteFileAtomic(dir.Path() + "/Scripts/Script" + script + ".txt",
                                    ReplaceAll("@Procedure=3 Rules\n" + procedure3 + "end=\n", "\n", "\r\n"))
                        .ok);
        state.RunContext.TestNumber = number;
    }

    // The report's lines that begin with `prefix`, a wrapped note as one line.
    std::vector<std::string> LinesStarting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : SplitLines(testing::Unwrapped(state.ResultText)))
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    // The result lines under the column rule that are marked as failed.
    std::vector<std::string> FailedLines() const
    {
        std::vector<std::string> failed;
        bool underRule = false;
        for (const std::string& line : SplitLines(state.ResultText)) {
            if (underRule && line.size() >= 82 && EndsWith(line, "Fail"))
                failed.push_back(line);
            underRule = underRule || line.rfind("=====", 0) == 0;
        }
        return failed;
    }
    std::string Summary() const
    {
        const auto lines = LinesStarting("Summary: ");
        return lines.empty() ? std::string("(no summary)") : lines.back();
    }
};

// On a bench whose generator stops below 2180 MHz the general calibration writes test 498; the
// measurements then subtract 498's factors, not the stale ones of 499 (every factor -5 dB).
TEST_F(CalibrationRules, MeasurementsUseTheGridTheGeneralCalibrationWritesForThisBench)
{
    Start("low-range.yaml");
    ASSERT_FALSE(state.GeneratorHighRange);
    SetFactors("499", [](const std::string&) { return "-5"; });
    const std::string stale = Read(TestPath("499"));
    state.RunContext.TestNumber = "011";

    rc.RunGeneralCalibration();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    EXPECT_EQ(Read(TestPath("499")), stale);

    rc.RunAnalyzerOnly();
    EXPECT_TRUE(FailedLines().empty()) << state.ResultText;
    EXPECT_EQ(Summary(), "Summary: 13 measurements made, 0 failures. (Cable calibration factors were used.)");
    const auto level = LinesStarting("Level -20 dBm, 890.2 MHz");
    ASSERT_EQ(level.size(), 1u) << state.ResultText;
    EXPECT_NEAR(ParseNumber(level[0].substr(55, 10)).value_or(0), -20.0, 0.2) << level[0];
}

// A calibration that does not pass changes no stored factor, and its report says what was kept.
struct FailedCalibration
{
    std::string name;
    std::string bench;  // YAML
    bool general;
    int vanishAfter;  // the generator is gone after this many more messages; 0: it stays
    std::string why;  // the reason the report gives
};
QUILLON_PRINT_CASE_AS(FailedCalibration, c.name)

class FailedCalibrationTest : public CalibrationRules, public ::testing::WithParamInterface<FailedCalibration>
{
};

TEST_P(FailedCalibrationTest, ChangesNoStoredFactorAndSaysWhatWasKept)
{
    const FailedCalibration& c = GetParam();
    StartText(c.bench);
    ASSERT_TRUE(state.GeneratorHighRange);
    state.RunContext.TestNumber = "011";
    const std::string written = c.general ? "499" : "011";
    const std::string before = Read(TestPath(written));
    ASSERT_FALSE(before.empty());
    if (c.vanishAfter > 0) {
        sim::Fault vanish;
        vanish.kind = "vanish";
        vanish.after = c.vanishAfter + static_cast<int>(sim::Received(kGeneratorAddress).size());
        ASSERT_TRUE(sim::AddFault(kGeneratorAddress, vanish));
    }

    if (c.general)
        rc.RunGeneralCalibration();
    else
        rc.RunCustomChannelCalibration();
    EXPECT_FALSE(LinesStarting("Cable factor ").empty()) << "nothing was measured:\n" << state.ResultText;
    EXPECT_EQ(Read(TestPath(written)), before) << "a failed calibration stored factors";
    EXPECT_EQ(LinesStarting("No cable calibration factor was stored: " + c.why),
              std::vector<std::string>{"No cable calibration factor was stored: " + c.why +
                                       " The stored factors of test " + written + " are kept as they were."})
        << state.ResultText;
    EXPECT_EQ(testing::LinesPastTheWidth(state.ResultText), std::vector<std::string>{});

    // The next verification still uses the general factors of the factory files and passes.
    if (c.vanishAfter > 0) {
        ASSERT_TRUE(sim::LoadBenchText(c.bench)) << sim::LastError();  // the generator is back
    }
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(FailedLines().empty()) << state.ResultText;
}

std::vector<FailedCalibration> FailedCalibrations()
{
    // A calibration cable 8 dB lossier than the others: every point fails its limits (-6 .. 0.5 dB).
    const std::string lossy =
        DefaultBench("", "", "cables:\n  sg_to_sa: {base_db: 8.3, sqrt_db: 0.9, linear_db: 0.1}\n");
    const std::string sound = DefaultBench();
    return {
        // Set-up takes 7 messages, each point 3: gone after the second of six points.
        {"CustomGeneratorVanishesPartWay", sound, false, 13, "the test was stopped before its end."},
        // Gone after 11 of 38 points.
        {"GeneralGeneratorVanishesPartWay", sound, true, 40, "the test was stopped before its end."},
        {"CustomPointsFailTheirLimits", lossy, false, 0, "6 measurements failed their limits."},
        {"GeneralPointsFailTheirLimits", lossy, true, 0, "38 measurements failed their limits."},
    };
}

INSTANTIATE_TEST_SUITE_P(CalibrationRules, FailedCalibrationTest, ::testing::ValuesIn(FailedCalibrations()),
                         testing::CaseName<FailedCalibration>);

// A calibration whose points all pass but whose factors the test file cannot take (the script
// stores the analyzer path into blocks the file lacks) stores none of them and is logged Fail.
TEST_F(CalibrationRules, ACalibrationWhoseFactorsCannotBeStoredKeepsThemAllAndFails)
{
    Start("default.yaml");
    state.RunContext.TestNumber = "011";
    const std::string script = dir.Path() + "/Scripts/ScriptCC.txt";
    ASSERT_TRUE(WriteFileAtomic(script, ReplaceAll(Read(script), "store=cf{isa}", "store=cf9{isa}")).ok);
    const std::string text = Read(TestPath("011"));

    platform.ExpectMessage(MsgAnswer::Ok,
                           "has no calibration block @Index=94. No calibration factor of the test was stored.");
    rc.RunCustomChannelCalibration();
    platform.VerifyAllUsed();
    EXPECT_EQ(Read(TestPath("011")), text);
    EXPECT_EQ(LinesStarting("The cable calibration factors measured for test 011 were not stored (").size(), 1u)
        << state.ResultText;
    EXPECT_TRUE(FailedLines().empty()) << state.ResultText;
    EXPECT_EQ(Summary(), "Summary: 6 measurements made, 1 failures.");
    const auto log = testing::DataLogRecords(dir.Path());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("^Fail^"), std::string::npos) << log[0];
}

// A custom calibration that passes replaces the test's factors, all of them; a block whose factor
// was never measured ("0") is then named in the report where a measurement needed it, and the
// summary does not claim that factors were used for it.
TEST_F(CalibrationRules, ACustomBlockNeverMeasuredIsNamedAndNotCountedAsAFactor)
{
    Start("default.yaml");
    state.RunContext.TestNumber = "011";
    rc.RunCustomChannelCalibration();
    ASSERT_EQ(rc.ucStatusLabel1.Text(), "Done with test.");
    const std::string calibrated = Read(TestPath("011"));
    EXPECT_EQ(calibrated.find("CalFactor=0\r\n"), std::string::npos) << calibrated;

    // Block 3, the generator path of channel 124, as if it had never been measured.
    SetFactors("011", [&](const std::string& block) { return block == "3" ? std::string("0") : std::string("-1.3"); });
    platform.acceptAllOk = true;
    rc.RunAnalyzerOnly();
    const auto notes = LinesStarting("No cable calibration factor for ");
    ASSERT_EQ(notes.size(), 2u) << state.ResultText;
    EXPECT_EQ(notes[0].rfind("No cable calibration factor for \"Level -20 dBm, 914.8 MHz\": The calibration block "
                             "@Index=3 of the test file ",
                             0),
              0u)
        << notes[0];
    EXPECT_TRUE(EndsWith(notes[0], " holds no measured factor (CalFactor=0). The reading is not corrected."))
        << notes[0];
    EXPECT_NE(notes[1].find("\"Spectrum monitor level, 914.8 MHz\""), std::string::npos) << notes[1];
    EXPECT_TRUE(EndsWith(Summary(), " (Cable calibration factors were used, except for 2 measurements that had none.)"))
        << Summary();
}

// Frequencies outside the calibration grid: each measurement without a factor is named, and the
// summary says so.
TEST_F(CalibrationRules, FrequenciesOutsideTheGridAreNamedAsHavingNoFactor)
{
    // GSM 900 moved to 1100 MHz, between the grid's 1000 and 1700 MHz.
    const std::string path = dir.Path() + "/PlatformData.txt";
    std::string text = Read(path);
    const std::string from = "MinSGFreq=890.2\r\n";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "MinSGFreq=1090.2\r\n");
    ASSERT_TRUE(WriteFileAtomic(path, text).ok);
    Start("default.yaml");
    state.RunContext.TestNumber = "011";
    platform.acceptAllOk = true;
    rc.RunAnalyzerOnly();

    const auto notes = LinesStarting("No cable calibration factor for ");
    ASSERT_EQ(notes.size(), 6u) << state.ResultText;  // level and spectrum monitor, three channels
    EXPECT_EQ(notes[0],
              "No cable calibration factor for \"Level -20 dBm, 1090.2 MHz\": The frequency 1090.2 MHz is "
              "outside the calibration grid. The reading is not corrected.");
    EXPECT_EQ(testing::LinesPastTheWidth(state.ResultText), std::vector<std::string>{});
    EXPECT_TRUE(EndsWith(Summary(), " (Cable calibration factors were used, except for 6 measurements that had none.)"))
        << Summary();
    EXPECT_EQ(state.ResultText.find("(Cable calibration factors were used.)"), std::string::npos);
    const auto outOfBand = std::count_if(platform.messages.begin(), platform.messages.end(), [](const auto& m) {
        return m.text.find("MHz) is out of band. 0 dB will be used.") != std::string::npos;
    });
    EXPECT_EQ(outOfBand, 6);

    // The record gives those measurements no cable factor.
    const auto record =
        nlohmann::json::parse(Read(dir.Path() + "/Data/12_22_2026/AnlTest/GB44050123-001A.json"), nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    int withoutFactor = 0;
    for (const auto& m : record["measurements"]) {
        const std::string name = m["name"];
        const bool named = name.rfind("Level -20 dBm", 0) == 0 || name.rfind("Spectrum monitor level", 0) == 0;
        if (named) {
            EXPECT_TRUE(m["cable_factor_db"].is_null()) << name;
            ++withoutFactor;
        }
    }
    EXPECT_EQ(withoutFactor, 6);
}

// A Test Set identified by its application ("Corvel (...)" on an R470) has its replies' integrity
// indicator checked all the same.
TEST_F(CalibrationRules, TheIntegrityOfAnR470IsCheckedWhateverApplicationItRuns)
{
    Start("r470-w3850.yaml");
    ASSERT_EQ(state.RunContext.TestSetName, "Corvel (GSM/GPRS/EGPRS)");
    state.RunContext.TestNumber = "141";
    rc.RunAnalyzerOnly();
    ASSERT_EQ(rc.ucStatusLabel1.Text(), "Done with test.") << state.ResultText;
    EXPECT_TRUE(FailedLines().empty()) << state.ResultText;

    sim::Fault bad;
    bad.kind = "bad_integrity";
    bad.command = "read:pow?";
    ASSERT_TRUE(sim::AddFault(kTestSetAddress, bad));
    platform.ExpectMessage(MsgAnswer::Ok,
                           "The Test Set's integrity is not valid. Check the setup. The test will stop.");
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    EXPECT_EQ(rc.Runner().LastEnd().Kind, TestEndKind::InvalidMeasurement);
}

// The loopback check's raw reply: its indicator and the levels it needs.
struct LoopbackReply
{
    std::string name;
    std::string reply;  // what the Test Set answers to the test-point query
    std::string why;    // the line the report gives
    bool integrity;     // the integrity message is shown
};
QUILLON_PRINT_CASE_AS(LoopbackReply, c.name)

class LoopbackReplyTest : public CalibrationRules, public ::testing::WithParamInterface<LoopbackReply>
{
};

TEST_P(LoopbackReplyTest, IsAnInvalidMeasurementWithItsReason)
{
    const LoopbackReply& c = GetParam();
    StartText(DefaultBench("    replies: {\"pl13:stat:ddc:cal:tpt?\": \"" + c.reply + "\"}\n"));
    ASSERT_EQ(state.RunContext.TestSetName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    WriteScriptTest("600", "900",
                    "ts=pl13:stat:ddc:cal:tpt?\nskip=1\nformat=0.00\nlower=-0.5\nupper=0.5\nunit=dB\n"
                    "name=Loopback gain error\n");
    if (c.integrity)
        platform.ExpectMessage(MsgAnswer::Ok,
                               "The Test Set's integrity is not valid. Check the setup. The test will stop.");
    rc.RunAnalyzerOnly();
    platform.VerifyAllUsed();
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
    EXPECT_EQ(LinesStarting("Loopback check: "), std::vector<std::string>{c.why}) << state.ResultText;
    EXPECT_TRUE(LinesStarting("Loopback gain error").empty()) << state.ResultText;
    // Nothing was asked of the hardware for a reply that cannot be used.
    const auto received = sim::Received(kTestSetAddress);
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const std::string& line) { return line.rfind("pl13:link:hwi:func?", 0) == 0; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    CalibrationRules, LoopbackReplyTest,
    ::testing::Values(
        LoopbackReply{"IndicatorAlone", "+1",
                      "Loopback check: the integrity indicator of the test-point reply is \"+1\", not \"+0\".", true},
        LoopbackReply{"BadIndicator", "+1,-12.40,-8.10,-9.70,-10.20,-14.60,-15.30,-16.80,-18.20,-19.90,-21.40,-23.00",
                      "Loopback check: the integrity indicator of the test-point reply is \"+1\", not \"+0\".", true},
        LoopbackReply{"LevelsMissing", "+0", "Loopback check: element 1 of the test-point reply is missing.", false},
        LoopbackReply{"SecondLevelMissing", "+0,-12.40",
                      "Loopback check: element 9 of the test-point reply is missing.", false}),
    testing::CaseName<LoopbackReply>);

// A time-out the script sets holds after the loopback check's hardware query (2000 ms): a reply
// that takes 2.3 s then still arrives.
TEST_F(CalibrationRules, TheScriptsTimeOutHoldsAfterTheLoopbackCheck)
{
    StartText(DefaultBench("    faults:\n      - {kind: slow, command: \"read:freq?\", delay_ms: 2300}\n"));
    WriteScriptTest("600", "900",
                    "tmo=ts 2800\n"
                    "ts=pl13:stat:ddc:cal:tpt?\nskip=1\nformat=0.00\nlower=-0.5\nupper=0.5\nunit=dB\n"
                    "name=Loopback gain error\n"
                    "ts=read:freq?\nformat=0.0\nlower=*\nupper=*\nunit=Hz\nname=Slow reading\n");
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.") << state.ResultText;
    EXPECT_EQ(LinesStarting("Slow reading").size(), 1u) << state.ResultText;
    EXPECT_EQ(state.InstrumentTable[kTestSet].TimeoutMs, 2800);
}

// The special voltage queries leave the script's time-out as it is: a short one still cuts a slow
// reply after them.
TEST_F(CalibrationRules, TheScriptsTimeOutHoldsAfterTheSpecialQueries)
{
    StartText(DefaultBench("    faults:\n      - {kind: slow, command: \"read:freq?\", delay_ms: 900}\n"));
    for (const std::string query : {"rfi_null_err", "mdc_temp_abs"}) {
        SCOPED_TRACE(query);
        WriteScriptTest("600", "900",
                        "tmo=ts 400\n"
                        "ts=pl13:stat:ivol:volt:auto? " +
                            query +
                            ",dc\nformat=0.0000\nlower=*\nupper=*\nunit=V\nname=Voltage\n"
                            "ts=read:freq?\nformat=0.0\nlower=*\nupper=*\nunit=Hz\nname=Slow reading\n");
        platform.ExpectMessage(MsgAnswer::Ok, "Encountered an error while making a reading with the Test Set.");
        rc.RunAnalyzerOnly();
        platform.VerifyAllUsed();
        EXPECT_EQ(LinesStarting("Voltage").size(), 1u) << state.ResultText;
        EXPECT_TRUE(LinesStarting("Slow reading").empty()) << state.ResultText;
        EXPECT_EQ(rc.ucStatusLabel1.Text(), "Test stopped.");
        platform.messages.clear();
    }
}

// "ref=0" stores the default reference, which "calc=0" and "calc=" subtract.
TEST_F(CalibrationRules, ReferenceZeroIsTheDefaultReference)
{
    Start("default.yaml");
    WriteScriptTest("600", "900",
                    "sg=pow -20 dbm\nsg=freq 935.2 mhz\nsg=outp on\nts=rfan:freq 935.2 mhz\n"
                    "ts=read:pow?\nref=0\nformat=0.00\nlower=*\nupper=*\nunit=dBm\nname=Reference level\n"
                    "sg=pow -30 dbm\n"
                    "ts=read:pow?\ncalc=0\nformat=0.00\nlower=-10.5\nupper=-9.5\nunit=dB\nname=Step by calc=0\n"
                    "ts=read:pow?\ncalc=\nformat=0.00\nlower=-10.5\nupper=-9.5\nunit=dB\nname=Step by calc=\n");
    rc.RunAnalyzerOnly();
    EXPECT_TRUE(platform.messages.empty()) << platform.messages.front().text;
    EXPECT_EQ(rc.ucStatusLabel1.Text(), "Done with test.") << state.ResultText;
    EXPECT_EQ(LinesStarting("Step by calc").size(), 2u) << state.ResultText;
    EXPECT_TRUE(FailedLines().empty()) << state.ResultText;
}

}  // namespace
}  // namespace quillon
