/*
 * These tests write small script files into a temporary program directory, run PrepareScript on
 * them and compare the lines it leaves in the state's PreparedScript. The fixture fills the state
 * with three instruments, a band and two channels, and each test changes only what its case turns
 * on. Conditions that depend on instrument answers need a simulated bench, so UseBench has to run
 * before the preparation in those tests. Failures are checked from three sides: the message shown
 * on the fake platform, the returned outcome or the ProcessEnded exception, and what remains in
 * the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "script/PrepareScript.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using testing::FakePlatform;
using testing::ProcessEnded;
using testing::TempDir;
using Lines = std::vector<std::string>;

// These have to agree with the resource strings set in the fixture's constructor, because Sent
// looks up the simulator's log by the bare address.
constexpr int kTestSetAddress = 14;
constexpr int kAnalyzerAddress = 18;

std::string FixturePath(const std::string& name)
{
    return std::string(QUILLON_TEST_DATA_DIR) + "/fixtures/script/" + name;
}

// An unreadable fixture becomes empty text, so the mistake shows up later, when the test prepares
// the script.
std::string Fixture(const std::string& name)
{
    return ReadWholeFile(FixturePath(name)).value_or("");
}

// Joins script lines with CR LF, as script files are stored.
std::string Script(const Lines& lines)
{
    // The last line gets its CR LF as well, so no text built here ends in the middle of a line.
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

class PrepareScriptTest : public ::testing::Test
{
protected:
    // Puts the state into the condition most tests start from. The order of the two arrays
    // matters: the slot number is the instrument's role, with the analyzer in 0, the generator in
    // 1 and the Test Set in 2.
    PrepareScriptTest()
    {
        state.AppDir = dir.Path();
        const char* resources[] = {"GPIB0::18::INSTR", "GPIB0::19::INSTR", "GPIB0::14::INSTR"};
        const char* kinds[] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
        for (size_t i = 0; i < 3; ++i) {
            state.InstrumentTable[i].Resource = resources[i];
            state.InstrumentTable[i].Kind = kinds[i];
            state.InstrumentTable[i].Present = true;
            // Differs on purpose from the 5000 that preparation leaves behind, so a test can tell
            // that the timeouts were really set.
            state.InstrumentTable[i].TimeoutMs = 200;
        }
        state.InstrumentTable[kTestSet].Model = "R470 TA/LA (GSM/GPRS/EGPRS)";
        state.ChanData.TestSet = "R470 TA/LA (GSM/GPRS/EGPRS)";
        state.ChanData.BandCode = "pgsm";
        // Slot 0 is a blank and the channels count from 1, so this is a list of two channels, 10
        // and 20.
        state.ChanData.Channels = {"", "10", "20"};
    }

    // The variable belongs to the whole process, so without this a later test would still see the
    // bench of an earlier one.
    ~PrepareScriptTest() override { unsetenv("QUILLON_BENCH"); }

    // Selects a bench the way the program does (QUILLON_BENCH) and loads the VISA library through
    // the real dlopen path.
    void UseBench(const std::string& path)
    {
        // The last argument lets a second call replace the first bench, which the test that loops
        // over several benches depends on. The variable has to be set before FollowEnvironment is
        // called.
        setenv("QUILLON_BENCH", path.c_str(), 1);
        sim::FollowEnvironment();
        auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on with no
        // library stored in the state.
        ASSERT_TRUE(loaded.library) << loaded.error;
        state.Visa = loaded.library;
        // Clearing comes last, so that Sent sees only what the test itself causes and not traffic
        // from loading the library or from an earlier bench.
        sim::ClearLogs();
    }

    // Takes the bare name that is also passed to PrepareScript: "101" is written to
    // Scripts/Script101.txt below the program directory.
    void WriteScript(const std::string& name, const std::string& text)
    {
        dir.Write("Scripts/Script" + name + ".txt", text);
    }

    // PreparedScript without its empty slot 0.
    Lines Prepared() const
    {
        // The check is made twice because a fatal assertion cannot be used in a function that
        // returns a value, and stepping past slot 0 of an empty list would run beyond its end.
        EXPECT_FALSE(state.PreparedScript.empty());
        if (state.PreparedScript.empty())
            return {};
        EXPECT_EQ(state.PreparedScript[0], "");
        return Lines(state.PreparedScript.begin() + 1, state.PreparedScript.end());
    }

    // True when the instrument at the address received exactly this message, at any place in its
    // log since the last UseBench. Part of a longer message does not count.
    static bool Sent(int address, const std::string& message)
    {
        const auto received = sim::Received(address);
        return std::find(received.begin(), received.end(), message) != received.end();
    }

    TempDir dir;
    AppState state;
    FakePlatform platform;
};

// The section starts after its marker line, whatever text follows the number there, and runs to
// its first end= line, which is kept. For procedure 3 this drops B2 before the marker, the two
// empty lines inside it, and D after the end line.
TEST_F(PrepareScriptTest, SectionLinesUpToEndAreKeptWithoutBlankLines)
{
    WriteScript("101", Script({"@Procedure=2 other", "B2", "end=", "@Procedure=3 analyzer", "A", "", "", "B", "  ",
                               "end=", "D", "@Procedure=4", "C", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 3));
    // A line of spaces is not blank.
    EXPECT_EQ(Prepared(), (Lines{"A", "B", "  ", "end="}));
    // Every slot started at 200, so 5000 here can only come from the preparation.
    for (const auto& slot : state.InstrumentTable)
        EXPECT_EQ(slot.TimeoutMs, 5000);
    EXPECT_TRUE(platform.messages.empty());

    // Preparing again starts from an empty list.
    ASSERT_TRUE(PrepareScript(state, platform, "101", 4));
    EXPECT_EQ(Prepared(), (Lines{"C", "end="}));
}

// With channels 10 and 20 the first body of two lines becomes four: both lines for 10, then both
// for 20, not each line twice. Outside a loop {n} stands for the first channel, which is why the
// title and the "after" line both read 10. The loop markers themselves do not reach the list.
TEST_F(PrepareScriptTest, ChannelLoopsRepeatTheirBodyPerChannel)
{
    WriteScript("101", Script({"@Procedure=3", "title={n}", "@BeginLoop", "X {n} {isg}", "Y {n}", "@EndLoop",
                               "after {n}", "@BeginLoop", "Z {isa}", "@EndLoop", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 3));
    EXPECT_EQ(Prepared(), (Lines{"title=10", "X 10 1", "Y 10", "X 20 2", "Y 20", "after 10", "Z 3", "Z 4", "end="}));

    // Without channels a loop body is dropped.
    state.ChanData.Channels = {""};
    // Only the unused slot 0 is left in the channel list, so the loop makes no passes; the lines
    // around it stay and no message is needed.
    WriteScript("102", Script({"@Procedure=3", "A", "@BeginLoop", "X", "@EndLoop", "B", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "102", 3));
    EXPECT_EQ(Prepared(), (Lines{"A", "B", "end="}));
}

// A loop line whose braces cannot be expanded for a channel ends the program with the text as far as
// it was expanded; the lines before it stay whole and nothing of the bad line is left in the script.
TEST_F(PrepareScriptTest, ABadExpressionInALoopEndsTheProgramAndLeavesNoHalfLine)
{
    // A loop line that fails, the text the message has to show for it, and the lines that must be
    // in the list when the program ends.
    struct Case
    {
        const char* line;
        const char* shown;
        Lines before;
    };
    // In the second case channel 10 gives 933.2 + (10 - 1) * 0.2 = 935, so its line is complete.
    // For "2x" the {n} is still replaced, since that only copies text, while {fsg} needs a number
    // and stays in the message as written.
    const Case cases[] = {
        {"X {n} {FTS}", "X 10 {FTS}", {"A", "ok 10"}},
        // The channel's number is read only for the second channel: the first is expanded whole.
        {"X {n} {fsg}", "X 2x {fsg}", {"A", "ok 10", "X 10 935", "ok 2x"}},
    };
    for (const Case& c : cases) {
        // All inputs are set again for each case. The band values sit in slot 1 behind a blank
        // slot 0, as the channels do.
        state.ChanData.Channels = {"", "10", "2x"};
        state.ChanData.MinChan = {"", "1"};
        state.ChanData.MaxChan = {"", "124"};
        state.ChanData.ChanSpacing = {"", "0.2"};
        state.ChanData.MinSGFreq = {"", "933.2"};
        state.ChanData.OffsetFreq = "45";
        WriteScript("103", Script({"@Procedure=3", "A", "@BeginLoop", "ok {n}", c.line, "@EndLoop", "end="}));
        // Hides the fixture's platform for this case, so the message count below starts from zero
        // each time.
        FakePlatform platform;
        platform.ExpectMessage(MsgAnswer::Ok);
        // The end of the program arrives as an exception, which lets the test go on and look at
        // the state it left.
        EXPECT_THROW(PrepareScript(state, platform, "103", 3), ProcessEnded) << c.line;
        ASSERT_EQ(platform.messages.size(), 1u) << c.line;
        EXPECT_EQ(platform.messages[0].text,
                  std::string("Expression in braces incorrect or right brace not found. Line is: \r\n") + c.shown);
        // Prepared is not used here because the list is expected to stop without an end= line;
        // slot 0 is skipped by hand.
        Lines all = state.PreparedScript.ToVector();
        EXPECT_EQ(Lines(all.begin() + 1, all.end()), c.before) << c.line;
    }
}

TEST_F(PrepareScriptTest, MarkerIsFoundAsPlainText)
{
    // "@Procedure=3" also begins "@Procedure=31": the first occurrence wins, the "1" is line 0.
    WriteScript("101", Script({"@Procedure=31", "thirty-one", "end=", "@Procedure=3", "three", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 3));
    EXPECT_EQ(Prepared(), (Lines{"thirty-one", "end="}));

    // With the shorter number first both sections can be reached: a search for 3 stops at the
    // first marker, and a search for 31 cannot match it because a line end follows the 3.
    WriteScript("102", Script({"@Procedure=3", "three", "end=", "@Procedure=31", "thirty-one", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "102", 3));
    EXPECT_EQ(Prepared(), (Lines{"three", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "102", 31));
    EXPECT_EQ(Prepared(), (Lines{"thirty-one", "end="}));

    // Sequence set-up procedures are negative; the section ends at the next marker of any number.
    WriteScript("103", Script({"@Procedure=-3 set-up", "setup", "end=", "@Procedure=3", "three", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "103", -3));
    EXPECT_EQ(Prepared(), (Lines{"setup", "end="}));
}

// Procedures 1 and 2 do not use the script name they are given. Procedure 1 reads ScriptCC and
// procedure 2 reads the script that PlatformData.txt names for the current Test Set. No Script101
// is written here, so a preparation that used the name "101" would fail.
TEST_F(PrepareScriptTest, ScriptNameByProcedure)
{
    WriteScript("CC", Script({"@Procedure=1", "cable cal", "end="}));
    WriteScript("205", Script({"@Procedure=2", "system test 205", "end="}));
    // The first block belongs to another Test Set and names Script209, which does not exist.
    // Taking the first SysTest line in the file, instead of the one under the matching @TestSet
    // line, would therefore fail.
    dir.Write("PlatformData.txt",
              Script({"@TestSet=R470 TA/LA (WCDMA/FDD)", "x=1", "SysTest=Script209",
                      "@TestSet=" + state.ChanData.TestSet, "x=1", "SysTest=Script205", "@Band=PGSM", "@End"}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 1));
    EXPECT_EQ(Prepared(), (Lines{"cable cal", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 2));
    EXPECT_EQ(Prepared(), (Lines{"system test 205", "end="}));

    // A Test Set without an entry is an ordinary failure: a message, a false outcome and a list
    // that holds only its blank slot 0. The program is not ended.
    state.ChanData.TestSet = "R470 FS (Unknown)";
    platform.ExpectMessage(MsgAnswer::Ok, "names no system-test script for the Test Set R470 FS (Unknown)");
    EXPECT_FALSE(PrepareScript(state, platform, "101", 2));
    EXPECT_EQ(state.PreparedScript, Lines{""});
    // Fails if the expected message was never shown, which the outcome alone would not reveal.
    platform.VerifyAllUsed();
}

// Faults in the layout of a script stop the test but not the program: the call returns, the
// outcome is false, and its problem text holds the same words the operator was shown.
TEST_F(PrepareScriptTest, BrokenScriptsEndTheTestWithAMessage)
{
    struct Case
    {
        const char* name;
        std::string text;  // empty: no script file
        std::string message;
    };
    const std::string path = dir / "Scripts/Script101.txt";
    // The first message is checked only up to the opening bracket, because the reason that follows
    // is not part of this test. In the third case "end" without the equals sign does not count as
    // an end line, and in the fourth and last ones an end= or @EndLoop outside the section does
    // not help it.
    const Case cases[] = {
        {"no file", "", "The script file " + path + " could not be read ("},
        {"no procedure", Script({"@Procedure=4", "A", "end="}),
         "The script file " + path + " has no section @Procedure=3; the test ends."},
        {"no end line", Script({"@Procedure=3", "A", "end", "B"}),
         "Procedure 3 of the script file " + path + " has no end= line; the test ends."},
        {"end line only in the next section", Script({"@Procedure=3", "A", "@Procedure=4", "end="}),
         "Procedure 3 of the script file " + path + " has no end= line; the test ends."},
        {"unclosed loop", Script({"@Procedure=3", "A", "@BeginLoop", "X", "end="}),
         "Procedure 3 of the script file " + path + " has an @BeginLoop without an @EndLoop; the test ends."},
        {"loop closed after the end line", Script({"@Procedure=3", "@BeginLoop", "X", "end=", "@EndLoop"}),
         "has an @BeginLoop without an @EndLoop"},
    };
    for (const Case& c : cases) {
        // All cases share one path. Removing the file of the case before makes sure that a case
        // with empty text really finds no file.
        RemoveFile(path);
        if (!c.text.empty())
            WriteScript("101", c.text);
        // Stands for an earlier test's script. It has to be gone after a failure, so that the
        // runner cannot carry out stale lines.
        state.PreparedScript = {"", "left over"};
        platform.ExpectMessage(MsgAnswer::Ok, c.message);
        const PrepareOutcome outcome = PrepareScript(state, platform, "101", 3);
        EXPECT_FALSE(outcome) << c.name;
        EXPECT_NE(outcome.problem.find(c.message), std::string::npos) << c.name << ": " << outcome.problem;
        EXPECT_EQ(state.PreparedScript, Lines{""}) << c.name;
        platform.VerifyAllUsed();
    }
    // The platform is shared by all cases here, so its messages add up to one for each case.
    ASSERT_EQ(platform.messages.size(), std::size(cases));
    EXPECT_EQ(platform.messages[0].title, "Notification");
}

// Unlike the faults in the section's layout above, this one ends the program and has its own
// message title.
TEST_F(PrepareScriptTest, SkippedBlockWithoutItsEndLineEndsTheProgram)
{
    // Makes the condition "pcs" true, with the case of the letters ignored, so the block has to be
    // skipped and its closing line is searched for.
    state.ChanData.BandCode = "PCS";
    // The block ends at "@EndSkip"; "@EndSASkip" does not close it.
    WriteScript("101", Script({"@Procedure=3", "@IfTrueSkip=pcs", "A", "@EndSASkip", "end="}));
    platform.ExpectMessage(MsgAnswer::Ok, "There is an @IfTrueSkip without an @EndSkip.");
    EXPECT_THROW(PrepareScript(state, platform, "101", 3), ProcessEnded);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Developer Notification");
}

// These conditions are decided from the band code and the Test Set's model alone, so no bench is
// loaded and nothing is asked of an instrument.
TEST_F(PrepareScriptTest, BlocksWithoutProbes)
{
    struct Case
    {
        const char* band;
        const char* model;
        Lines expected;
    };
    // A true condition removes the block, so the line reading "pcs only" is the one that goes for
    // PCS and stays for other bands. The band is compared as a whole, so "pcs1900" is not "pcs".
    // The model only has to contain the name, so "R324E (AMPS)" counts as R324E while "R324C" does
    // not.
    const Case cases[] = {
        {"pgsm", "R470 TA/LA (GSM/GPRS/EGPRS)", {"pcs only", "not R324E", "end="}},
        {"PCS", "R470 TA/LA (GSM/GPRS/EGPRS)", {"not R324E", "end="}},
        {"pcs", "R324E", {"end="}},
        {"pcs1900", "R324E (AMPS)", {"pcs only", "end="}},
        {"dcs", "R324C", {"pcs only", "not R324E", "end="}},
    };
    WriteScript("101", Script({"@Procedure=3", "@IfTrueSkip=pcs", "pcs only", "@EndSkip", "@IfTrueSkip=R324E",
                               "not R324E", "@EndSkip", "end="}));
    for (const Case& c : cases) {
        state.ChanData.BandCode = c.band;
        state.InstrumentTable[kTestSet].Model = c.model;
        ASSERT_TRUE(PrepareScript(state, platform, "101", 3));
        EXPECT_EQ(Prepared(), c.expected) << c.band << " " << c.model;
    }
    EXPECT_TRUE(platform.messages.empty());
}

// On this bench the probed conditions come out false, so their blocks stay. A kept analyzer block
// leaves its @EndSASkip line in the list, which the runner passes over. A condition that is not
// known is left in the list as an ordinary line, together with the line it was meant to guard.
TEST_F(PrepareScriptTest, EveryConditionOnACapableBench)
{
    UseBench(FixturePath("bench-capable.yaml"));
    dir.Write("Scripts/Script901.txt", Fixture("Script901.txt"));
    ASSERT_TRUE(PrepareScript(state, platform, "901", 3));
    EXPECT_EQ(Prepared(), (Lines{"first",
                                 "gsm",
                                 "wcdma",
                                 "sa cdma",
                                 "@EndSASkip",
                                 "cdma2000",
                                 "sa cdma2k",
                                 "@EndSASkip",
                                 "evdo",
                                 "sa evdo",
                                 "@EndSASkip",
                                 "sa wcdma",
                                 "@EndSASkip",
                                 "tdscdma",
                                 "egprs",
                                 "amps",
                                 "sa nadc",
                                 "@EndSASkip",
                                 "rfs2",
                                 "spectrum monitor",
                                 "sa edgegsm",
                                 "@EndSASkip",
                                 "sa gsm",
                                 "@EndSASkip",
                                 "not pcs",
                                 "rf out only",
                                 "not r324e",
                                 "@IfTrueSkip=no LTE",
                                 "unknown condition stays",
                                 "last",
                                 "end="}));
    EXPECT_TRUE(platform.messages.empty());

    // The probes went to the instruments; the last one (RF out only) was the Test Set's.
    EXPECT_TRUE(Sent(kTestSetAddress, "syst:appl:cat:form?"));
    // The mode change is tried only when the licence query allows it; the bare bench below checks
    // the opposite.
    EXPECT_TRUE(Sent(kTestSetAddress, "call:oper:mode ebpt"));
    EXPECT_TRUE(Sent(kTestSetAddress, "pl13:vers:calf:name? 2"));
    // The names of the calibration files are asked for one by one, and the search stops at the
    // first match, here the second.
    EXPECT_FALSE(Sent(kTestSetAddress, "pl13:vers:calf:name? 3"));
    EXPECT_TRUE(Sent(kAnalyzerAddress, "inst:sel CDMA1XEV"));
    EXPECT_EQ(state.CurrentInstrument, kTestSet);
    for (const auto& slot : state.InstrumentTable)
        EXPECT_EQ(slot.TimeoutMs, 5000);
}

// The same script as on the capable bench, with most answers turned round. The blocks that remain
// are those this bench can still support, and the unknown condition is kept here too.
TEST_F(PrepareScriptTest, EveryConditionOnABareBench)
{
    UseBench(FixturePath("bench-bare.yaml"));
    dir.Write("Scripts/Script901.txt", Fixture("Script901.txt"));
    state.ChanData.BandCode = "PCS";
    // Each skipped analyzer block shows a message, so the platform is told to answer them all;
    // their texts are examined afterwards.
    platform.acceptAllOk = true;
    ASSERT_TRUE(PrepareScript(state, platform, "901", 3));
    EXPECT_EQ(Prepared(), (Lines{"first", "gsm", "sa gsm", "@EndSASkip", "not r324e", "@IfTrueSkip=no LTE",
                                 "unknown condition stays", "last", "end="}));

    // One notification per skipped analyzer block, each naming its format.
    Lines formats;
    // Cuts the format's name out of each message by removing the fixed text before and after it.
    // Comparing the collected names then checks the number of messages and their order as well.
    for (const auto& m : platform.messages) {
        EXPECT_EQ(m.title, "Notification");
        const std::string head = "Spectrum Analyzer Format License not Detected\r\nThe License is: ";
        const std::string tail = "\r\nA Test will be Skipped";
        ASSERT_EQ(m.text.rfind(head, 0), 0u) << m.text;
        // Guards the lengths computed below: they are unsigned, and a text shorter than both fixed
        // parts would wrap round to a huge count.
        ASSERT_GT(m.text.size(), head.size() + tail.size());
        EXPECT_EQ(m.text.substr(m.text.size() - tail.size()), tail);
        formats.push_back(m.text.substr(head.size(), m.text.size() - head.size() - tail.size()));
    }
    EXPECT_EQ(formats, (Lines{"CDMA", "CDMA2K", "CDMA1XEV", "WCDMA", "NADC", "EDGEGSM"}));
    // The unlicensed GSM/GPRS format answers NLIC: no mode change is tried.
    EXPECT_FALSE(Sent(kTestSetAddress, "call:oper:mode ebpt"));
}

// Benches that answer the two many-step probes differently.
TEST_F(PrepareScriptTest, EgprsAndRfOutOnlyProbes)
{
    // The test set's lines describe what the simulated instrument has; the two flags say which
    // blocks have to survive.
    struct Case
    {
        const char* name;
        std::string testSet;  // YAML of the Test Set's own lines
        bool egprs;
        bool rfOutOnly;
    };
    // The indentation is part of the YAML: these lines continue the device entry that is opened
    // where the bench file is written.
    const std::string common =
        "    type: test_set\n    model: R470\n    idn: \"Simulated Bench Inc.,R470,GB44050125,A.07.15\"\n";
    // The EGPRS block needs both the GSM/GPRS licence and the EGPRS option: the second case lacks
    // the option and the third the licence. The RF-out block needs a high enough module revision
    // and the calibration file: revision 8 with the file fails, 9 with no files fails, and 9 or 12
    // with the file passes, wherever the file stands in the list.
    const Case cases[] = {
        {"licensed with EGPRS, module 9 with the file",
         "    options: [EGPRS]\n    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"], licensed: "
         "[\"GSM/GPRS\"]}\n    module_revision: 9\n    cal_files: [\"a\", \"rfsrc1_aux_level_sys_loss\"]\n",
         true, true},
        {"licensed without the EGPRS option, module 8 with the file",
         "    options: []\n    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"], licensed: "
         "[\"GSM/GPRS\"]}\n    module_revision: 8\n    cal_files: [\"rfsrc1_aux_level_sys_loss\"]\n",
         false, false},
        {"catalog without licence (NLIC), module 9 without calibration files",
         "    options: [EGPRS]\n    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\", \"IS-95\"], "
         "licensed: [\"IS-95\"]}\n    module_revision: 9\n    cal_files: []\n",
         false, false},
        {"module 12 with the file last",
         "    options: [EGPRS]\n    ta: {model: W2148A, revision: A.07.15, formats: [\"GSM/GPRS\"], licensed: "
         "[\"GSM/GPRS\"]}\n    module_revision: 12\n    cal_files: [\"a\", \"b\", \"c\", "
         "\"rfsrc1_aux_level_sys_loss\"]\n",
         true, true},
    };
    // Both conditions are worded with "no", so a capability that is present makes the condition
    // false and keeps the block.
    WriteScript("101", Script({"@Procedure=3", "@IfTrueSkip=no EGPRS", "egprs", "@EndSkip",
                               "@IfTrueSkip=no RF OUT ONLY", "rf out only", "@EndSkip", "end="}));
    for (const Case& c : cases) {
        // A fresh directory for each case, which lives until the end of the pass and so outlasts
        // the preparation that uses the bench.
        TempDir benchDir;
        benchDir.Write("bench.yaml", "seed: 1\ndevices:\n  - address: 14\n" + common + c.testSet);
        UseBench(benchDir / "bench.yaml");
        ASSERT_TRUE(PrepareScript(state, platform, "101", 3)) << c.name;
        Lines expected;
        if (c.egprs)
            expected.push_back("egprs");
        if (c.rfOutOnly)
            expected.push_back("rf out only");
        expected.push_back("end=");
        EXPECT_EQ(Prepared(), expected) << c.name;
    }
}

TEST_F(PrepareScriptTest, FailedProbeSkipsTheBlock)
{
    // No instrument answers at all: every query fails, so every "contains" test fails.
    UseBench(FixturePath("bench-capable.yaml"));
    // Moves the Test Set away from address 14, where the bench has it, so its queries go to an
    // address that does not answer.
    state.InstrumentTable[kTestSet].Resource = "GPIB0::7::INSTR";
    platform.acceptAllOk = true;
    WriteScript("101", Script({"@Procedure=3", "@IfTrueSkip=no GSM", "gsm", "@EndSkip", "@IfTrueSkip=no EGPRS", "egprs",
                               "@EndSkip", "end="}));
    ASSERT_TRUE(PrepareScript(state, platform, "101", 3));
    // An empty licence reply is neither "NLIC" nor "LIC": that block stays.
    EXPECT_EQ(Prepared(), (Lines{"egprs", "end="}));
    ASSERT_FALSE(platform.messages.empty());
    // Only the first message is examined; it shows that the operator hears of the failed reading
    // and not just of a shorter script.
    EXPECT_NE(platform.messages[0].text.find("Encountered an error while making a reading with the Test Set."),
              std::string::npos);
}

}  // namespace
}  // namespace quillon
