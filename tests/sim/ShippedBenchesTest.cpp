// Every bench shipped in sim/benches, scanned and identified by the program itself (discovery and
// identification over the real dlopen path, with the factory instrument list): each gives the case
// its comment and docs/simulated-bench.md promise.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.hpp"
#include "FakeSelector.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"

namespace quillon::testing {
namespace {

// Answers Yes to every question and OK to every notice, and types a serial number when asked;
// what was shown is recorded for the test to compare.
class AnsweringPlatform : public FakePlatform
{
public:
    // Yes goes only to a YesNo box; any other set of buttons gets Ok. Identification therefore
    // takes the agreeing branch at each question, and the expected messages in the table depend on
    // that.
    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons, MsgIcon) override
    {
        messages.push_back({text, title, buttons});
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    // Returns the same text whatever the prompt, so a bench without a serial number can run
    // unattended. The prompt is kept apart from messages and doesn't count towards the expected
    // list.
    std::string InputBox(const std::string& prompt, const std::string&, const std::string&) override
    {
        inputPrompts.push_back(prompt);
        return "AB12345678";
    }
};

// One bench and the result expected from scanning and identifying it. In found, each digit is 1
// for present and 0 for absent, so "101" is an analyzer and a Test Set without a generator. The
// name is empty where no Test Set was recognised.
struct Case
{
    const char* bench;
    const char* name;   // TestSetName
    const char* found;  // presence of analyzer, generator, Test Set
    bool runButtons;
    std::vector<std::string> messages;  // the start of each message shown, in order
};

TEST(ShippedBenches, IdentifyAsDocumented)
{
    const std::string unrecognised = "An R470 Test Set with an unrecognized TA has been found. ";
    // The summary-p benches cover the eight combinations of presence, numbered analyzer 1,
    // generator 2, Test Set 4: p5 is 1 + 4, hence "101". The run buttons need the Test Set and at
    // least one of the other two, so p4 has them off while p5 and p6 have them on. Two benches
    // with an R470 of too low a revision keep the name "R470" yet count the Test Set as absent. A
    // text ending in "\r\n" tells "not found" from the longer "with the correct" wording.
    const Case cases[] = {
        {"default.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"summary-p7.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"scan-30.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"faulted.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"generator-vanishes.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"generator-refuses.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"integrity-lost.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"low-range.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {}},
        {"service-app.yaml",
         "R470 TA/LA (GSM/GPRS/EGPRS)",
         "111",
         true,
         {"The R470 Service Application has been detected."}},
        {"service-app-running.yaml",
         "R470 Service Application",
         "111",
         true,
         {"The R470 Service Application has been detected."}},
        {"r6100a.yaml", "6100 R6100A (GSM)", "111", true, {}},
        {"r6107a.yaml", "R6107A IQAnalyzer", "111", true, {}},
        {"r5850a.yaml", "R5850A (CDMA)", "111", true, {}},
        {"r324c.yaml", "R324C/R7701 (CDMA)", "111", true, {}},
        {"r324c-unquoted.yaml", "R324C (CDMA)", "111", true, {}},
        {"r324e.yaml", "R324E (CDMA)", "111", true, {}},
        {"r320b.yaml", "R320B Opt 800 (AMPS/136)", "111", true, {}},
        {"r322m.yaml", "R322M (GSM)", "111", true, {}},
        {"r322p.yaml", "R322P (GSM)", "111", true, {}},
        {"r470-w2140.yaml", "R470 W2140 TA (GSM)", "111", true, {}},
        {"r470-w2141.yaml", "R470 TA/LA (AMPS/136)", "111", true, {}},
        {"r470-w2143.yaml", "R470 TA/LA (WCDMA/FDD)", "111", true, {}},
        {"r470-w2146.yaml", "R470 TA/LA (1xEVDO)", "111", true, {}},
        {"r470-w2175.yaml", "R470 FS (GSM/GPRS/EGPRS)", "111", true, {}},
        {"r470-w2177.yaml", "R470 FS (WCDMA/FDD)", "111", true, {}},
        {"r470-w3850.yaml", "Corvel (GSM/GPRS/EGPRS)", "111", true, {}},
        {"r470-w3302-x0010.yaml",
         "R470",
         "110",
         false,
         {"An R470 W3302X Test Set with a revision lower than X.00.10", unrecognised,
          "Unable to find the Test Set that matches the test selected."}},
        {"w2142-b0210.yaml",
         "R470",
         "110",
         false,
         {"An R470 W2142B Test Set with a revision lower than B.02.11", unrecognised,
          "Unable to find the Test Set that matches the test selected."}},
        {"w2142-b0211.yaml", "R470 TA/LA (CDMA 2000)", "111", true, {}},
        {"cdma2000-sa-cdma-only.yaml",
         "R470 TA/LA (CDMA)",
         "111",
         true,
         {"An R470 Test Set running (CDMA 2000) has been sensed."}},
        {"no-serial.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "111", true, {"Confirm that the serial number is correct:"}},
        {"summary-p0.yaml", "", "000", false, {"Unable to find the Spectrum Analyzer.\r\n"}},
        {"summary-p1.yaml", "", "100", false, {"Unable to find the Signal Generator with the correct"}},
        {"summary-p2.yaml", "", "010", false, {"Unable to find the Spectrum Analyzer with the correct"}},
        {"summary-p3.yaml", "", "110", false, {"Unable to find the Test Set that matches"}},
        {"summary-p4.yaml",
         "R470 TA/LA (GSM/GPRS/EGPRS)",
         "001",
         false,
         {"Unable to find the Spectrum Analyzer with the correct"}},
        {"summary-p5.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "101", true, {"Unable to find the Signal Generator.\r\n"}},
        {"summary-p6.yaml", "R470 TA/LA (GSM/GPRS/EGPRS)", "011", true, {"Unable to find the Spectrum Analyzer.\r\n"}},
    };
    // Adding the comparison counts 1 for each .yaml file and 0 for anything else. A bench added to
    // the directory without a row in the table makes the numbers differ; being an EXPECT, that
    // still lets the cases run.
    size_t shipped = 0;
    for (const auto& e : std::filesystem::directory_iterator(QUILLON_BENCH_DIR))
        shipped += e.path().extension() == ".yaml";
    EXPECT_EQ(shipped, std::size(cases)) << "every shipped bench has its case here";

    // Loaded once and shared by all the cases; the bench inside the simulator is what changes from
    // one to the next.
    auto lib = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
    ASSERT_TRUE(lib);
    for (const auto& c : cases) {
        // The checks below don't name the bench themselves; this adds it to the output of each
        // failure.
        SCOPED_TRACE(c.bench);
        ASSERT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + c.bench)) << sim::LastError();
        // Every case gets its own directory with a new copy of InstrInfo.txt, along with a new
        // state, platform and selector. Whatever one case writes there can't alter the installed
        // list or the next case's result.
        TempDir dir;
        std::filesystem::copy_file(std::string(QUILLON_INSTALL_DATA_DIR) + "/InstrInfo.txt", dir / "InstrInfo.txt");
        AppState state;
        state.AppDir = dir.Path();
        state.Visa = lib;
        AnsweringPlatform platform;
        FakeSelector selector;
        // Scanning comes before identification, and both work on the same state and platform. The
        // expected messages are therefore those of the two steps together, in the order shown.
        FindInstruments(state, platform);
        IdentifyTestSet(state, platform, selector);
        EXPECT_EQ(state.RunContext.TestSetName, c.name);
        std::string found;
        // Builds the three digits in the order of InstrumentTable: 0 analyzer, 1 generator, 2 Test
        // Set. The same order has to be kept in the found column.
        for (int role = 0; role < 3; ++role)
            found += state.InstrumentTable[static_cast<size_t>(role)].Present ? '1' : '0';
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(selector.runSingle, c.runButtons);
        EXPECT_EQ(selector.runSequence, c.runButtons);
        // An ASSERT, since the loop below indexes platform.messages by the length of the expected
        // list.
        ASSERT_EQ(platform.messages.size(), c.messages.size());
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means that the message starts with the expected text. The rest of the message may
        // differ.
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(platform.messages[i].text.rfind(c.messages[i], 0), 0u) << platform.messages[i].text;
        // Checked while state is still alive, so the two calls themselves must have closed each
        // session they opened.
        EXPECT_EQ(sim::OpenSessions(), 0);
    }
    sim::FollowEnvironment();
}

}  // namespace
}  // namespace quillon::testing
