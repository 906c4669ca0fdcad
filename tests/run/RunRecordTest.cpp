// The record of each finished test, as the run driver builds it on the simulated bench through the
// real VISA library, command layer and factory data.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>

#include "FakePlatform.hpp"
#include "JsonSchema.hpp"
#include "RunFixtures.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "common/TranscriptFormat.hpp"
#include "results/ReportFiles.hpp"
#include "run/RunControl.hpp"
#include "state/BusTranscript.hpp"

namespace quillon {
namespace {

// A transcript's quoted text read back, as a reader of transcripts would: nullopt when it is not
// one quoted text of the transcript's escapes.
std::optional<std::string> Unquote(const std::string& quoted)
{
    // The length test comes first because front and back need a character to look at, and because
    // a lone quote would otherwise pass as both the opening and the closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char c = quoted[i];
        // Quotes inside the text are written with a backslash, so a bare one before the last
        // character means that the text ended early.
        if (c == '"')
            return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash. In the four characters "a\" the backslash
        // is at 2, so i becomes 3 and 3 + 1 reaches the size: the last quote belongs to the escape
        // and nothing closes the text.
        if (++i + 1 >= quoted.size())
            return std::nullopt;  // a backslash just before the closing quote
        switch (quoted[i]) {
            case '\\':
            case '"':
                out += quoted[i];
                break;
            // Takes no digits after the 0, unlike a C++ octal escape, so \01 reads back as a NUL
            // followed by the character 1.
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
                if (i + 2 >= quoted.size())
                    return std::nullopt;
                // Takes exactly two hex digits, so \x411 gives A and then 1. Adding 2 to i leaves
                // it on the last digit, and the loop's own step moves past it.
                out += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            // An escape this reader does not know is refused rather than copied, so a new one in
            // the writer fails the test until it is added here too.
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Every byte an instrument can send, control characters and NUL included, is written in the
// transcript as a printable escape and reads back as the very byte; runs of escapes and of the
// characters they are made of (a NUL before a digit, a backslash before "x41") stay apart.
TEST(TranscriptQuote, EveryByteIsPrintableAndReadsBackUnambiguously)
{
    // The counter is an int because an unsigned char could not reach 256 and the loop would not
    // end.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // Texts holding a NUL are built with their length, as a plain literal would be cut at the NUL.
    // The digit 1 is appended separately because "\01" in one literal would be a single octal
    // character. "\\x41" is four characters, which must not come back as A.
    const std::vector<std::string> texts = {
        all, std::string("\0", 1) + "1", "\\x41", "\\0", "\x1b[2J\r\n+0,\"No error\"\n", std::string("a\0\0b", 4), "",
    };
    for (const std::string& text : texts) {
        const std::string quoted = TranscriptQuote(text);
        // The cast keeps bytes from 0x80 up from being passed as negative numbers where char is
        // signed.
        for (const char c : quoted)
            EXPECT_FALSE(IsControlByte(static_cast<unsigned char>(c))) << quoted;
        EXPECT_EQ(Unquote(quoted), text) << quoted;
    }
    // Pins the spelling itself. Reading back alone would also accept \x0d for a carriage return,
    // since Unquote takes both forms.
    EXPECT_EQ(TranscriptQuote(std::string("\x1b\r\n\0\\", 5)), "\"\\x1b\\r\\n\\0\\\\\"");
}

using testing::FakePlatform;

// Keeps a copy of each finished record in the order the run reports them, so a test can look at
// them after the run. A run reported twice, first unsaved and then saved, gives two entries.
class CollectingSink : public RunRecordSink
{
public:
    void TestFinished(const RunRecord& record) override { records.push_back(record); }
    std::vector<RunRecord> records;
};

// Runs tests on a simulated bench with the simulated VISA library and a collecting sink already
// registered. The run is given the sink's address, so a test that wants another sink must replace
// the list in RecordSinks, not just add to it, to keep this one out.
class RunRecordTest : public testing::SimBenchRun
{
protected:
    RunRecordTest()
    {
        state.VisaLibraryInfo.Path = QUILLON_SIMVISA_PATH;
        rc.RecordSinks.push_back(&sink);
    }

    void Start(const std::string& bench)
    {
        SimBenchRun::Start(bench);
        // A fatal assertion returns only from the function it stands in, so a failed start in the
        // base class has to be asked for here before going on.
        if (HasFatalFailure())
            return;
        // The number a single run takes its test from; the sequence tests name theirs in
        // SequenceTests instead.
        state.RunContext.TestNumber = "011";
    }

    CollectingSink sink;
};

TEST_F(RunRecordTest, AnalyzerRunGivesOneSavedRecordOfEveryMeasurement)
{
    Start("default.yaml");
    state.RunComment = "after firmware load";
    rc.RunAnalyzerOnly();
    ASSERT_EQ(sink.records.size(), 1u);
    const RunRecord& r = sink.records[0];

    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(
        std::regex_match(r.RunId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << r.RunId;
    const std::regex utc("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
    EXPECT_TRUE(std::regex_match(r.StartUtc, utc)) << r.StartUtc;
    EXPECT_TRUE(std::regex_match(r.EndUtc, utc)) << r.EndUtc;
    // Both times have the same fixed width with the largest unit first, so comparing them as text
    // compares them as times. Equal times are allowed, as a short run can start and end in the
    // same millisecond.
    EXPECT_LE(r.StartUtc, r.EndUtc);
    EXPECT_FALSE(r.Station.empty());
    EXPECT_EQ(r.ProgramRevision, "A.01.00");
    EXPECT_EQ(r.VisaLibraryPath, QUILLON_SIMVISA_PATH);

    EXPECT_EQ(r.TaName, "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(r.TestSet.Address, "GPIB0::14::INSTR");
    EXPECT_EQ(r.TestSetSerial, "GB44050123");
    EXPECT_FALSE(r.TestSetModel.empty());
    EXPECT_EQ(r.TestSetModel.find("TA/LA"), std::string::npos) << "the hardware model, not the application";
    EXPECT_EQ(r.Generator.Address, "GPIB0::19::INSTR");
    EXPECT_EQ(r.Analyzer.Address, "GPIB0::18::INSTR");
    EXPECT_FALSE(r.Generator.Serial.empty());

    EXPECT_EQ(r.TestNumber, "011");
    EXPECT_EQ(r.TestDescription, "GSM 900 verification, channels 1, 62, 124");
    EXPECT_EQ(r.Kind, RunKind::Analyzer);
    EXPECT_EQ(r.SequenceName, "");
    EXPECT_EQ(r.LoopPass, 0);
    EXPECT_EQ(r.Comment, "after firmware load");
    // The factory test 011 takes the general factors of the factory calibration test.
    EXPECT_EQ(r.Calibration, CableCalibration::General);
    EXPECT_FALSE(r.GeneralFactorsModifiedUtc.empty());

    EXPECT_EQ(r.Outcome, RunOutcome::Pass);
    EXPECT_EQ(r.MeasurementsMade, 13);
    EXPECT_EQ(r.Failures, 0);
    ASSERT_EQ(r.Measurements.size(), 13u);
    std::set<int32_t> channels;
    // Order counts from 1 while k counts from 0, so the first measurement has Order 1 and the last
    // 13. A limit is optional and is compared where present, with a reading equal to it accepted.
    for (size_t k = 0; k < r.Measurements.size(); ++k) {
        const MeasurementRecord& m = r.Measurements[k];
        EXPECT_EQ(m.Order, static_cast<int32_t>(k) + 1);
        EXPECT_TRUE(m.Passed) << m.Name;
        ASSERT_TRUE(m.Reading) << m.Name;
        if (m.Lower) {
            EXPECT_GE(*m.Reading, *m.Lower) << m.Name;
        }
        if (m.Upper) {
            EXPECT_LE(*m.Reading, *m.Upper) << m.Name;
        }
        EXPECT_FALSE(m.Name.empty());
        // Channel 0 marks a measurement that belongs to no channel; it is left out of the set and
        // needs no frequency. The others must have one, asserted before it is dereferenced.
        if (m.Channel != 0) {
            channels.insert(m.Channel);
            ASSERT_TRUE(m.FrequencyMHz) << m.Name;
            EXPECT_GT(*m.FrequencyMHz, 800.0);
        }
    }
    EXPECT_EQ(channels, (std::set<int32_t>{1, 62, 124}));

    EXPECT_TRUE(r.Saved);
    EXPECT_EQ(r.ReportPath, "Data/12_22_2026/AnlTest/GB44050123-001A.txt");
    // ReportPath is relative to the data directory, so the directory is put in front before the
    // file is read back. The hash is thus checked against the bytes on disk, not against the text
    // in memory.
    EXPECT_EQ(r.ReportSha256, Sha256Hex(ReadWholeFile(dir.Path() + "/" + r.ReportPath).value_or("")));
    EXPECT_EQ(rc.LastRecord().RunId, r.RunId);

    // Beside the report: its record, conforming to the schema, and the bus transcript of the test.
    const std::string report = dir.Path() + "/" + r.ReportPath;
    const auto json = ReadWholeFile(RecordPathOf(report));
    ASSERT_TRUE(json);
    const auto parsed = nlohmann::json::parse(*json);
    // Compares with an empty list instead of testing for emptiness, so a failure prints the
    // problems found.
    EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), parsed), std::vector<std::string>{});
    EXPECT_EQ(parsed["run_id"], r.RunId);
    const auto text = ReadWholeFile(TranscriptPathOf(report));
    ASSERT_TRUE(text);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the transcript begins with this header.
    EXPECT_EQ(text->rfind("# Quillon bus transcript, format 2\n# Bus transcript of GB44050123-001A.txt, started " +
                              r.StartUtc + "\n",
                          0),
              0u);
    TranscriptProblem problem;
    const auto transcript = ReadTranscript(*text, problem);
    ASSERT_TRUE(transcript) << problem.Text();
    size_t reads = 0;
    for (const TranscriptExchange& e : transcript->Exchanges) {
        EXPECT_FALSE(e.StartUp) << "the fixture recorded no start-up: " << e.Written;
        EXPECT_TRUE(std::regex_match(e.Address, std::regex("GPIB0::[0-9]+::INSTR"))) << e.Address;
        EXPECT_TRUE(e.Slot == "sa" || e.Slot == "sg" || e.Slot == "ts") << e.Slot;
        EXPECT_FALSE(e.StatusText.empty()) << e.Written;
        // Counts the exchanges that are queries. With 13 measurements the bound below is 26, and
        // error queue queries come on top, hence at least and not equal.
        reads += e.Query ? 1 : 0;
    }
    // Every reading is asked twice and the error queue once for the first of each series.
    EXPECT_GE(reads, 2 * r.Measurements.size());
    EXPECT_NE(ReadWholeFile(TranscriptPathOf(report)).value_or("").find("ts GPIB0::14::INSTR write \"rfan:freq"),
              std::string::npos);
}

TEST_F(RunRecordTest, GeneralCalibrationThenAnalyzerRunRecordsTheFactorsInForce)
{
    Start("default.yaml");
    rc.RunGeneralCalibration();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].Kind, RunKind::GeneralCalibration);
    // The calibration test's number depends on the generator's range, so it is worked out from the
    // state; the 011 set by the fixture does not apply to this run.
    EXPECT_EQ(sink.records[0].TestNumber, GeneralCalTest(state.GeneratorHighRange));

    rc.RunAnalyzerOnly();
    ASSERT_EQ(sink.records.size(), 2u);
    const RunRecord& r = sink.records[1];
    EXPECT_EQ(r.Calibration, CableCalibration::General);
    EXPECT_FALSE(r.GeneralFactorsModifiedUtc.empty());
    EXPECT_TRUE(r.CustomFactorsModifiedUtc.empty());
    // Counts the corrected measurements because the check inside the loop would pass unnoticed if
    // no measurement had a cable factor.
    size_t corrected = 0;
    for (const MeasurementRecord& m : r.Measurements)
        if (m.CableFactorDb) {
            ++corrected;
            EXPECT_TRUE(m.FrequencyMHz) << m.Name;
        }
    EXPECT_GT(corrected, 0u);
}

TEST_F(RunRecordTest, SequenceGivesOneRecordPerTestOfEveryLoopPass)
{
    Start("default.yaml");
    state.RunMode = "Run Seq";
    state.CurrentSequence = "000";
    state.RunContext.SeqSetupScript = "001";
    rc.SequenceTests = {"011", "012"};
    rc.LoopClicked();
    // The second pass's last test ends the looping.
    rc.RecordSinks.clear();
    // Stores records in the fixture's own list and also acts on the run from inside the callback.
    // The fixture's sink is taken off the list first, or each record would be stored twice.
    class StopAfter : public RunRecordSink
    {
    public:
        StopAfter(RunControl& run, std::vector<RunRecord>& into) : run_(run), into_(into) {}
        void TestFinished(const RunRecord& record) override
        {
            into_.push_back(record);
            // With two tests to a pass, the third record is the first of pass 2. A second click
            // there switches looping off, and the pass still finishes with its fourth record. The
            // test is for equality because another click at the fourth would switch looping on
            // again.
            if (into_.size() == 3)
                run_.LoopClicked();
        }

    private:
        RunControl& run_;
        std::vector<RunRecord>& into_;
    } stopAfter(rc, sink.records);
    rc.RecordSinks.push_back(&stopAfter);
    rc.RunAnalyzerOnly();

    ASSERT_EQ(sink.records.size(), 4u);
    const char* tests[] = {"011", "012", "011", "012"};
    // Sets drop duplicates, so a size of 4 at the end proves that no two records share a run id or
    // a report path.
    std::set<std::string> ids;
    std::set<std::string> paths;
    for (size_t k = 0; k < 4; ++k) {
        const RunRecord& r = sink.records[k];
        EXPECT_EQ(r.TestNumber, tests[k]);
        EXPECT_EQ(r.SequenceName, "000");
        // Passes count from 1, so records 0 and 1 belong to pass 1 and records 2 and 3 to pass 2.
        // A run outside a sequence has 0 here.
        EXPECT_EQ(r.LoopPass, k < 2 ? 1 : 2);
        EXPECT_EQ(r.Outcome, RunOutcome::Pass) << r.TestNumber;
        EXPECT_TRUE(r.Saved);
        EXPECT_FALSE(r.Measurements.empty());
        ids.insert(r.RunId);
        paths.insert(r.ReportPath);
    }
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(paths.size(), 4u);
}

TEST_F(RunRecordTest, UnsavedRunIsSentUnsavedAndSaveCurrentResultsSendsItAgainSaved)
{
    Start("default.yaml");
    // With saving off the record is still sent, but without a path or hash, since there is no
    // report file to name.
    rc.Saving.mnuSaveAll.Checked = false;
    rc.RunAnalyzerOnly();
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_FALSE(sink.records[0].Saved);
    EXPECT_TRUE(sink.records[0].ReportPath.empty());
    EXPECT_TRUE(sink.records[0].ReportSha256.empty());
    EXPECT_EQ(sink.records[0].Outcome, RunOutcome::Pass);

    // Saving later sends the same run again under its first id and start time. A sink must
    // therefore expect an id it has already seen and can use it to match the two.
    rc.SaveCurrentResults();
    ASSERT_EQ(sink.records.size(), 2u);
    const RunRecord& again = sink.records[1];
    EXPECT_EQ(again.RunId, sink.records[0].RunId);
    EXPECT_EQ(again.StartUtc, sink.records[0].StartUtc);
    EXPECT_TRUE(again.Saved);
    EXPECT_EQ(again.ReportPath, "Data/12_22_2026/AnlTest/GB44050123-001A.txt");
    EXPECT_EQ(again.ReportSha256, Sha256Hex(ReadWholeFile(dir.Path() + "/" + again.ReportPath).value_or("")));
    EXPECT_EQ(again.Measurements.size(), sink.records[0].Measurements.size());
}

TEST_F(RunRecordTest, FaultedBenchRecordsTheFailuresAndTheStoppedGeneratorHalf)
{
    Start("faulted.yaml");
    // Lets the run go on past failed measurements, so that the analyzer half collects all six and
    // the generator half still follows.
    rc.StopOnFailureClicked();
    platform.ExpectMessage(MsgAnswer::Ok, "The Test Set has an invalid reading.");
    rc.RunBothTests();
    platform.VerifyAllUsed();
    ASSERT_EQ(sink.records.size(), 2u);

    const RunRecord& analyzer = sink.records[0];
    EXPECT_EQ(analyzer.Outcome, RunOutcome::Fail);
    EXPECT_EQ(analyzer.Failures, 6);
    int failing = 0;
    // The failures are counted again from the measurements, to show that the record's own total
    // agrees with them. A failed measurement still keeps its reading.
    for (const MeasurementRecord& m : analyzer.Measurements)
        if (!m.Passed) {
            ++failing;
            ASSERT_TRUE(m.Reading);
            EXPECT_NEAR(*m.Reading, -17.0, 0.2) << m.Name;
        }
    EXPECT_EQ(failing, 6);
    EXPECT_TRUE(analyzer.Saved);

    const RunRecord& generator = sink.records[1];
    EXPECT_EQ(generator.Kind, RunKind::Generator);
    EXPECT_EQ(generator.Outcome, RunOutcome::Stopped);
    EXPECT_FALSE(generator.OutcomeReason.empty());
    ASSERT_FALSE(generator.Measurements.empty());
    // The invalid reading that stopped the test is itself the last measurement of the record: not
    // passed, and with no value.
    EXPECT_FALSE(generator.Measurements.back().Reading);
    EXPECT_FALSE(generator.Measurements.back().Passed);
    EXPECT_FALSE(generator.Saved);
}

// What the run tells its sinks as a test goes on: once its script is prepared (no measurement yet,
// and the measurements the script makes), then after every measurement, the failures so far
// counted among them; every call names the test whose record then ends.
class ProgressSink : public RunRecordSink
{
public:
    // Holds copied values, not a reference to the open record, because that record goes on growing
    // after the call.
    struct Call
    {
        std::string runId;
        std::string test;
        int64_t made = 0;
        int64_t expected = 0;
        int64_t failures = 0;
    };
    void TestProgress(const RunRecord& open, int64_t expected, int64_t failures) override
    {
        calls.push_back(
            {open.RunId, open.TestNumber, static_cast<int64_t>(open.Measurements.size()), expected, failures});
    }
    void TestFinished(const RunRecord& record) override { finished.push_back(record); }
    std::vector<Call> calls;
    std::vector<RunRecord> finished;
};

// Each finished record's calls: from none made to all made, one at a time, the failures those of
// the measurements made so far.
void ExpectProgressOf(const ProgressSink& sink, const std::vector<int64_t>& expected)
{
    // A fatal failure here leaves only this helper, and the calling test goes on; callers that
    // index into the sink afterwards need their own guard.
    ASSERT_EQ(sink.finished.size(), expected.size());
    size_t at = 0;
    for (size_t t = 0; t < sink.finished.size(); ++t) {
        const RunRecord& r = sink.finished[t];
        SCOPED_TRACE("test " + r.TestNumber + " (" + std::to_string(t + 1) + ")");
        // A test with n measurements takes n + 1 calls, as k runs from 0 (prepared, none made) to
        // n. The index at carries on from test to test: 13 measurements use calls 0 to 13, and the
        // next test starts at 14.
        for (size_t k = 0; k <= r.Measurements.size(); ++k, ++at) {
            ASSERT_LT(at, sink.calls.size());
            const ProgressSink::Call& c = sink.calls[at];
            EXPECT_EQ(c.runId, r.RunId);
            EXPECT_EQ(c.test, r.TestNumber);
            EXPECT_EQ(c.made, static_cast<int64_t>(k));
            EXPECT_EQ(c.expected, expected[t]);
            int64_t failing = 0;
            for (size_t i = 0; i < k; ++i)
                failing += r.Measurements[i].Passed ? 0 : 1;
            EXPECT_EQ(c.failures, failing);
        }
    }
    // Catches calls left over after the last finished test, which the loops above would not see.
    EXPECT_EQ(at, sink.calls.size());
}

TEST_F(RunRecordTest, ProgressIsToldFromThePreparedScriptToTheLastMeasurement)
{
    Start("faulted.yaml");
    ProgressSink progress;
    // Replaces the whole list, so the fixture's collecting sink gets nothing in this test.
    rc.RecordSinks = {&progress};
    rc.StopOnFailureClicked();
    platform.ExpectMessage(MsgAnswer::Ok, "The Test Set has an invalid reading.");
    rc.RunBothTests();
    platform.VerifyAllUsed();
    // The analyzer half with its six failures, the generator half stopped by its invalid reading
    // before its script's end.
    ExpectProgressOf(progress, {13, 15});
    ASSERT_EQ(progress.finished.size(), 2u);
    // Call 13 is the analyzer half's last, after its thirteenth measurement, so it carries the
    // final count of failures.
    EXPECT_EQ(progress.calls[13].failures, 6);
    // The expected number stays at the 15 the script would make, even though the test stops before
    // reaching it.
    EXPECT_LT(progress.finished[1].Measurements.size(), 15u);
}

TEST_F(RunRecordTest, ASequenceTellsTheProgressOfEachTestAndNoneOfItsSetUp)
{
    Start("default.yaml");
    state.RunMode = "Run Seq";
    state.CurrentSequence = "000";
    state.RunContext.SeqSetupScript = "001";
    rc.SequenceTests = {"011", "012"};
    ProgressSink progress;
    rc.RecordSinks = {&progress};
    rc.RunAnalyzerOnly();
    ASSERT_EQ(progress.finished.size(), 2u);
    // The tests run to their end, so the number expected must equal the number made, and the
    // counts can be taken from the records. A call made for the set-up script would shift the
    // sequence or be left over, and fail the helper.
    ExpectProgressOf(progress, {static_cast<int64_t>(progress.finished[0].Measurements.size()),
                                static_cast<int64_t>(progress.finished[1].Measurements.size())});
}

}  // namespace
}  // namespace quillon
