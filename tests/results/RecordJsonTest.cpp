/*
 * Checks how a finished run is turned into JSON, read back and put on disk. SampleRecord supplies
 * one run whose three measurements cover a full row, a row without some values and an invalid one.
 * The text tests write it, hold it against the JSON schema and read it back, and the pending-file
 * test wraps it with its report bytes. The schema itself is tested by damaging a good record one
 * field at a time. JsonSinkTest then passes the record to the sink in a temporary folder and looks
 * at the file, or at the message when the write fails.
 */
#include "results/RecordJson.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "FakePlatform.hpp"
#include "JsonSchema.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "results/PendingRecord.hpp"
#include "state/AppState.hpp"

namespace quillon {
namespace {

using nlohmann::json;
using testing::FakePlatform;

// Builds a saved, failed analyzer run. The tests take their own copy and change it, so a value
// altered here also has to be altered in the literals they compare with, such as "-20.13" or the
// transcript's path.
RunRecord SampleRecord()
{
    RunRecord r;
    r.RunId = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
    r.StartUtc = "2026-12-22T09:24:26.123Z";
    r.EndUtc = "2026-12-22T09:24:31.004Z";
    r.Station = "bench-3";
    r.Operator = "lab";
    r.ProgramRevision = "A.01.00";
    r.VisaLibraryPath = "/usr/lib/libvisa.so.7";
    r.VisaManufacturer = "Bench Maker";
    r.TestSet = {"GPIB0::14::INSTR", "R470", "GB44050123", "A.01.02"};
    r.TaName = "R470 TA/LA (GSM/GPRS/EGPRS)";
    r.Generator = {"GPIB0::19::INSTR", "SG200", "US12345678", "1.0"};
    r.TestNumber = "011";
    r.TestDescription = "GSM 900 \xb5-check";  // Windows-1252 micro sign
    r.Kind = RunKind::Analyzer;
    r.SequenceName = "000";
    r.LoopPass = 2;
    r.Calibration = CableCalibration::General;
    r.GeneralFactorsModifiedUtc = "2026-12-21T17:00:00.000Z";
    r.Outcome = RunOutcome::Fail;
    r.MeasurementsMade = 3;
    r.Failures = 2;
    r.Saved = true;
    r.ReportPath = "Data/12_22_2026/AnlTest/GB44050123-001A.txt";
    r.TranscriptSaved = true;
    r.ReportSha256 = std::string(64, 'a');
    MeasurementRecord passed;
    passed.Order = 1;
    passed.Channel = 62;
    passed.Name = "Level -20 dBm, 902.4 MHz";
    passed.Lower = -21.5;
    // The reading is a float widened to double, so it differs slightly from the double -20.13. It
    // lets the tests see that the writer gives the short digits and not the widened ones.
    passed.Reading = static_cast<double>(-20.13f);
    passed.Upper = -18.5;
    passed.Unit = "dBm";
    passed.Passed = true;
    passed.FrequencyMHz = 902.4;
    passed.CableFactorDb = static_cast<double>(-0.42f);
    // Starts as a copy of the passed row, so each value that should be absent has to be reset by
    // hand. Channel 0 stands for no channel and is expected as null in the JSON.
    MeasurementRecord noLower = passed;
    noLower.Order = 2;
    noLower.Channel = 0;
    noLower.Name = "Noise floor";
    noLower.Lower.reset();
    noLower.Reading = 3.5;
    noLower.Upper = 3;
    noLower.Unit = "\xb5V";
    noLower.Passed = false;
    noLower.FrequencyMHz.reset();
    noLower.CableFactorDb.reset();
    // Only the order, name and problem are set; reading, limits and channel keep their defaults,
    // so this row shows what is written when there was no reply.
    MeasurementRecord invalid;
    invalid.Order = 3;
    invalid.Name = "Measurement invalid.";
    invalid.Problem = "No valid reply to \"read:pow?\".";
    r.Measurements = {passed, noLower, invalid};
    return r;
}

TEST(RecordJson, ARecordConformsToTheSchemaAndKeepsItsValues)
{
    const RunRecord r = SampleRecord();
    const json j = json::parse(RecordJsonText(r));
    // Comparing with an empty list, instead of asking whether it is empty, makes a failing run
    // print the schema problems.
    EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), j), std::vector<std::string>{});

    EXPECT_EQ(j["format"], kRecordFormat);
    EXPECT_EQ(j["instruments"]["test_set"]["application"], "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_TRUE(j["instruments"]["spectrum_analyzer"].is_null());
    EXPECT_EQ(j["test"]["description"], "GSM 900 \xc2\xb5-check");
    EXPECT_EQ(j["test"]["loop_pass"], 2);
    EXPECT_EQ(j["outcome"]["result"], "fail");
    // The record holds only a flag for the transcript; its path comes from the report's path, with
    // ".txt" replaced by ".scpi.log".
    EXPECT_EQ(j["report"]["transcript"], "Data/12_22_2026/AnlTest/GB44050123-001A.scpi.log");
    EXPECT_TRUE(j["cable_calibration"]["custom_factors_modified_utc"].is_null());
    const json& m = j["measurements"];
    ASSERT_EQ(m.size(), 3u);
    // A single-precision reading is written with the digits it was read with.
    EXPECT_EQ(m[0]["reading"].dump(), "-20.13");
    EXPECT_EQ(m[0]["cable_factor_db"].dump(), "-0.42");
    EXPECT_EQ(m[0]["channel"], 62);
    EXPECT_TRUE(m[1]["lower"].is_null());
    EXPECT_TRUE(m[1]["channel"].is_null());
    EXPECT_EQ(m[1]["unit"], "\xc2\xb5V");
    EXPECT_FALSE(m[1]["pass"]);
    EXPECT_TRUE(m[2]["reading"].is_null());
    EXPECT_EQ(m[2]["problem"], "No valid reply to \"read:pow?\".");
    // An absent limit or reading is written as null, but a measurement without a problem has no
    // "problem" key at all.
    EXPECT_FALSE(m[0].contains("problem"));
}

TEST(RecordJson, ARecordReadBackIsTheRecordWritten)
{
    RunRecord whole = SampleRecord();
    whole.SimulatedBench = !whole.SimulatedBench;  // each field read back, whichever value it has
    RunRecord incomplete = SampleRecord();
    incomplete.TranscriptSaved = false;
    incomplete.Incomplete = "the program ended before the bus transcript was written";
    // An unsaved run has neither path nor digest, so both are cleared along with the flag.
    RunRecord unsaved = SampleRecord();
    unsaved.Saved = false;
    unsaved.ReportPath.clear();
    unsaved.ReportSha256.clear();
    for (const RunRecord* r : {&whole, &incomplete, &unsaved}) {
        const std::string text = RecordJsonText(*r);
        std::string why;
        const std::optional<RunRecord> back = RecordFromJsonText(text, why);
        ASSERT_TRUE(back) << why;
        // Writing the record that was read back must give the same text, which compares the
        // written fields at once. The checks after it look at the structure directly, since the
        // text alone would not show a value that both directions drop.
        EXPECT_EQ(RecordJsonText(*back), text);
        EXPECT_EQ(back->RunId, r->RunId);
        EXPECT_EQ(back->TestDescription, r->TestDescription);  // Windows-1252 again
        EXPECT_EQ(back->Measurements.size(), r->Measurements.size());
    }
    // A record whose transcript was not written names none and says why.
    const json j = json::parse(RecordJsonText(incomplete));
    EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), j), std::vector<std::string>{});
    EXPECT_TRUE(j["report"]["transcript"].is_null());
    EXPECT_EQ(j["incomplete"], "the program ended before the bus transcript was written");
    EXPECT_FALSE(json::parse(RecordJsonText(whole)).contains("incomplete"));

    // Each text passes the checks before the one it is meant to fail: parsing, format, run id,
    // then kind. "[1]" is valid JSON but no object, and is refused with the same words as an empty
    // text.
    const struct
    {
        const char* text;
        const char* why;
    } refused[] = {
        {"", "not JSON"},
        {"[1]", "not JSON"},
        {R"({"format": "other/1", "run_id": "x"})", "format"},
        {R"({"format": "quillon-test-record/1"})", "no run id"},
        {R"({"format": "quillon-test-record/1", "run_id": "x", "test": {"kind": "dance"}})", "kind"},
    };
    for (const auto& c : refused) {
        std::string why;
        EXPECT_FALSE(RecordFromJsonText(c.text, why)) << c.text;
        // The reason is searched for a fragment, so its wording may change around that key word.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Takes a pending record through text and back. The report is filled with the bytes 0 to 255;
// those from 128 up are not valid UTF-8 in this order, so they come back unchanged only if the
// text form encodes them.
TEST(PendingRecord, KeepsEveryByteOfTheReportAndTheRecord)
{
    PendingRecord p;
    p.Record = SampleRecord();
    p.Save = true;
    p.ReportFolder = "Data/12_22_2026/AnlTest";
    p.NamePrefix = "GB44050123-";
    p.NameLetter = "A";
    // Every byte a report may hold, NUL and the ones Windows-1252 leaves unassigned among them.
    for (int b = 0; b < 256; ++b)
        p.ReportText += static_cast<char>(b);
    p.LogLine = "R470 TA/LA (GSM/GPRS/EGPRS)^GB44050123^Analyzer^Pass^12/22/2026^09:24:26^";
    std::string why;
    const std::optional<PendingRecord> back = PendingFromText(PendingText(p), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->ReportText, p.ReportText);
    EXPECT_EQ(RecordJsonText(back->Record), RecordJsonText(p.Record));
    EXPECT_TRUE(back->Save);
    EXPECT_EQ(back->ReportFolder, p.ReportFolder);
    EXPECT_EQ(back->NamePrefix, p.NamePrefix);
    EXPECT_EQ(back->NameLetter, p.NameLetter);
    EXPECT_EQ(back->LogLine, p.LogLine);
    EXPECT_TRUE(IsPendingFileName(PendingFileName(p.Record.RunId)));
    EXPECT_FALSE(IsTemporaryFileName(PendingFileName(p.Record.RunId)));  // not swept away at start-up
    // The right format name is not enough: a pending file without its contents is refused.
    EXPECT_FALSE(PendingFromText(R"({"format": "quillon-pending-record/1"})", why));
    // Once the report is saved, the file names it.
    p.Record.Saved = false;
    p.Record.ReportPath.clear();
    p.SavedPath = "Data/12_22_2026/AnlTest/GB44050123-004A.txt";
    // The record text passed in still says unsaved and has no path. The reader must take both from
    // SavedPath, so Saved comes back true and ReportPath is the 004A file.
    const std::optional<PendingRecord> saved = PendingFromText(PendingText(p, RecordJsonText(p.Record)), why);
    ASSERT_TRUE(saved) << why;
    EXPECT_TRUE(saved->Record.Saved);
    EXPECT_EQ(saved->Record.ReportPath, p.SavedPath);
}

// Shows that the schema is strict enough to notice mistakes. The undamaged sample conforms, as the
// first test proves, so a problem found here comes from the one change made.
TEST(RecordJson, TheSchemaRefusesWhatABrokenWriterWouldWrite)
{
    const json schema = testing::LoadSchema("report.schema.json");
    const json good = json::parse(RecordJsonText(SampleRecord()));
    struct Case
    {
        const char* what;
        std::function<void(json&)> damage;
    };
    const Case cases[] = {
        {"no run id", [](json& j) { j.erase("run_id"); }},
        {"a run id that is no UUID", [](json& j) { j["run_id"] = "run-1"; }},
        {"an unknown outcome", [](json& j) { j["outcome"]["result"] = "passed"; }},
        {"a reading as text", [](json& j) { j["measurements"][0]["reading"] = "-20.13"; }},
        {"a test number of two digits", [](json& j) { j["test"]["number"] = "11"; }},
        {"a field nobody reads", [](json& j) { j["measurements"][1]["comment"] = "x"; }},
        {"a local time", [](json& j) { j["start_utc"] = "2026-12-22 09:24:26"; }},
        {"a short digest", [](json& j) { j["report"]["sha256"] = "abc"; }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy; otherwise an earlier damage would make the later cases
        // pass by itself.
        json bad = good;
        c.damage(bad);
        EXPECT_FALSE(testing::SchemaProblems(schema, bad).empty()) << c.what;
    }
}

class JsonSinkTest : public ::testing::Test
{
protected:
    // The sink is declared after the state and platform it is built from. AppDir is set only after
    // the sink exists, so the sink has to look it up when a record arrives.
    JsonSinkTest() : sink(state, platform) { state.AppDir = dir.Path(); }
    testing::TempDir dir;
    AppState state;
    FakePlatform platform;
    JsonRecordSink sink;
};

TEST_F(JsonSinkTest, ASavedRecordGoesBesideItsReportAndConformsForPythonToo)
{
    const RunRecord r = SampleRecord();
    // The sink does not make the report's folder, as the next test shows, so it has to exist
    // first.
    ASSERT_TRUE(MakeFolders(dir.Path() + "/Data/12_22_2026/AnlTest"));
    sink.TestFinished(r);
    const std::string path = dir.Path() + "/Data/12_22_2026/AnlTest/GB44050123-001A.json";
    EXPECT_EQ(sink.LastPath(), path);
    EXPECT_EQ(ReadWholeFile(path).value_or(""), RecordJsonText(r));
    bool available = false;
    const std::string report =
        testing::PythonSchemaCheck(std::string(QUILLON_SOURCE_DIR) + "/docs/report.schema.json", path, available);
    // The skip leaves out only the Python check; the path and content have been compared by then.
    if (!available)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(report, "");
}

TEST_F(JsonSinkTest, AnUnsavedRecordWritesNothingAndAFailedWriteIsNamed)
{
    RunRecord r = SampleRecord();
    r.Saved = false;
    r.ReportPath.clear();
    sink.TestFinished(r);
    EXPECT_TRUE(sink.LastPath().empty());
    // Lists the subfolders, so it shows that no Data folder was made for an unsaved run.
    EXPECT_TRUE(ListFolder(dir.Path(), true).empty());

    // The report's folder is not there: the write fails, the user is told, nothing is left behind.
    platform.ExpectMessage(MsgAnswer::Ok, "The results file " + dir.Path() + "/Data/12_22_2026/AnlTest/");
    sink.TestFinished(SampleRecord());
    platform.VerifyAllUsed();
    // The count is 1 after two calls: the unsaved run is not a failure.
    EXPECT_EQ(sink.Failures(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Data"));
}

}  // namespace
}  // namespace quillon
