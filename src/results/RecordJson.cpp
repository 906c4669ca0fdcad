/*
 * Turns a RunRecord into the JSON text of a results file and back, and writes that file when a
 * test has finished. RecordJsonText builds the object from small writers, one for each kind of
 * part, and RecordFromJsonText takes it apart with matching readers, so a key changed on one side
 * must be changed on the other. Writers put null where there is nothing to say, and readers turn
 * null back into the empty default. JsonRecordSink::TestFinished writes the text to a path derived
 * from the report's and notes whether that worked.
 */
#include "results/RecordJson.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/Files.hpp"
#include "common/KillPoint.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "results/ReportFiles.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

using nlohmann::json;

// The JSON library's dump throws on a string that is not UTF-8, so text from the program's
// Windows-1252 world goes through here. Fields put in directly, such as run_id and the UTC times,
// must be valid UTF-8 already.
json Text(const std::string& text)
{
    return Cp1252ToUtf8(text);
}

// Null stands for "none" in the file; TextOf reads it back as an empty string, so nothing is lost
// on the round trip.
json TextOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : Text(text);
}

// The number as every record holds it (see AsRecorded); JSON has no infinity or NaN.
json Number(const std::optional<double>& v)
{
    // A missing limit and an infinite one both become null, and NumberOf reads both back as no
    // value.
    if (!v || !std::isfinite(*v))
        return nullptr;
    return *AsRecorded(v);
}

// The address decides whether an instrument was there: without one the whole entry is null, even
// if a model or serial is set.
json Instrument(const InstrumentIdentity& id)
{
    if (id.Address.empty())
        return nullptr;
    return {{"address", Text(id.Address)},
            {"model", Text(id.Model)},
            {"serial", Text(id.Serial)},
            {"revision", Text(id.Revision)}};
}

// A reference instrument with its entry of the calibration register, when it has one.
json Reference(const InstrumentIdentity& id, const std::optional<CalibrationRecord>& cal)
{
    json j = Instrument(id);
    // The null check is needed because assigning to a key of a null JSON value turns it into an
    // object, and an absent instrument would then appear with a calibration but no identity.
    if (!j.is_null() && cal)
        j["calibration"] = {
            {"calibrated", cal->Calibrated}, {"due", cal->Due}, {"certificate", Text(cal->Certificate)}};
    return j;
}

json File(const ProcedureFile& f)
{
    if (!f.Known())
        return nullptr;
    return {{"path", Text(f.Path)}, {"sha256", f.Sha256}};
}

// Channel 0 means no channel and is written as null, which IntOf reads back as 0.
json Measurement(const MeasurementRecord& m)
{
    json j = {{"order", m.Order},
              {"name", Text(m.Name)},
              {"channel", m.Channel != 0 ? json(m.Channel) : json(nullptr)},
              {"lower", Number(m.Lower)},
              {"reading", Number(m.Reading)},
              {"upper", Number(m.Upper)},
              {"unit", Text(m.Unit)},
              {"pass", m.Passed},
              {"frequency_mhz", Number(m.FrequencyMHz)},
              {"cable_factor_db", Number(m.CableFactorDb)}};
    if (!m.Problem.empty())
        j["problem"] = Text(m.Problem);
    // The verdict decides for all three keys. The reader also looks at the verdict first and
    // ignores an uncertainty or coverage factor that stands without one.
    if (m.UncertaintyVerdict) {
        j["uncertainty"] = Number(m.Uncertainty);
        j["coverage_factor"] = Number(m.CoverageFactor);
        j["verdict"] = VerdictName(*m.UncertaintyVerdict);
    }
    return j;
}

}  // namespace

// Builds the part that is the same for all records first, then adds the optional keys. The library
// sorts an object's keys by name, so the order in the file does not follow the order of the
// listing here. Every text ends with a line break.
std::string RecordJsonText(const RunRecord& r)
{
    json measurements = json::array();
    for (const MeasurementRecord& m : r.Measurements)
        measurements.push_back(Measurement(m));
    json testSet = Instrument(r.TestSet);
    // As in Reference, a null entry must stay null and not become an object that holds only the
    // application.
    if (!testSet.is_null())
        testSet["application"] = Text(r.TaName);
    const json j = {
        {"format", kRecordFormat},
        {"run_id", r.RunId},
        {"start_utc", r.StartUtc},
        {"end_utc", r.EndUtc},
        {"station", Text(r.Station)},
        {"operator", Text(r.Operator)},
        {"program_revision", r.ProgramRevision},
        {"visa", {{"library_path", Text(r.VisaLibraryPath)}, {"manufacturer", Text(r.VisaManufacturer)}}},
        {"simulated_bench", r.SimulatedBench},
        {"instruments",
         {{"test_set", testSet},
          {"signal_generator", Reference(r.Generator, r.GeneratorCalibration)},
          {"spectrum_analyzer", Reference(r.Analyzer, r.AnalyzerCalibration)}}},
        {"test",
         {{"number", Text(r.TestNumber)},
          {"description", Text(r.TestDescription)},
          {"kind", KindName(r.Kind)},
          {"sequence", TextOrNull(r.SequenceName)},
          {"loop_pass", r.LoopPass},
          {"comment", Text(r.Comment)}}},
        {"cable_calibration",
         {{"type", CableCalibrationName(r.Calibration)},
          {"general_factors_modified_utc", TextOrNull(r.GeneralFactorsModifiedUtc)},
          {"custom_factors_modified_utc", TextOrNull(r.CustomFactorsModifiedUtc)}}},
        {"setup_confirmed_by_option", r.SetupConfirmedByOption},
        {"outcome",
         {{"result", OutcomeName(r.Outcome)},
          {"reason", Text(r.OutcomeReason)},
          {"measurements_made", r.MeasurementsMade},
          {"failures", r.Failures}}},
        {"report",
         {{"saved", r.Saved},
          {"path", TextOrNull(r.ReportPath)},
          {"sha256", TextOrNull(r.ReportSha256)},
          {"transcript", r.Saved && r.TranscriptSaved ? Text(TranscriptPathOf(r.ReportPath)) : json(nullptr)}}},
        {"measurements", measurements},
    };
    // The keys decision_rule, procedure and incomplete are left out, not set to null, when they
    // have nothing to tell. One known file is enough for procedure to appear; the other files in
    // it are then null.
    const bool procedure = r.TestFile.Known() || r.ScriptFile.Known() || r.PlatformData.Known();
    if (r.Incomplete.empty() && !r.Rule && !procedure)
        return j.dump(2) + "\n";
    json marked = j;
    if (r.Rule)
        marked["decision_rule"] = DecisionRuleName(*r.Rule);
    if (procedure)
        marked["procedure"] = {{"test_file", File(r.TestFile)},
                               {"script_file", File(r.ScriptFile)},
                               {"platform_data", File(r.PlatformData)}};
    if (!r.Incomplete.empty())
        marked["incomplete"] = Text(r.Incomplete);
    return marked.dump(2) + "\n";
}

namespace {

// Readers of one field each: a missing or mistyped field gives the default, so that a record
// written by an earlier version reads as far as it goes.
std::string TextOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? Utf8ToCp1252(it->get<std::string>()) : std::string();
}

std::optional<double> NumberOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Only a JSON integer within 32 bits counts. 3000000000 is above 2147483647 and gives 0 instead of
// a cut-off value, and 3.0 gives 0 because it is a floating-point number.
int32_t IntOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return 0;
    const auto v = it->get<int64_t>();
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

bool BoolOf(const json& j, const char* key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Gives an empty object for a missing or mistyped one, so that callers can go down several levels
// without a check at each. The reference points into j or to the static object, so j must outlive
// it.
const json& ObjectOf(const json& j, const char* key)
{
    static const json kEmpty = json::object();
    const auto it = j.find(key);
    return it != j.end() && it->is_object() ? *it : kEmpty;
}

InstrumentIdentity InstrumentOf(const json& j)
{
    InstrumentIdentity id;
    id.Address = TextOf(j, "address");
    id.Model = TextOf(j, "model");
    id.Serial = TextOf(j, "serial");
    id.Revision = TextOf(j, "revision");
    return id;
}

// Looks inside the instrument's own entry, where Reference put it. Without that object the result
// is no value, not a record of empty texts.
std::optional<CalibrationRecord> CalibrationOf(const json& instrument)
{
    const auto it = instrument.find("calibration");
    if (it == instrument.end() || !it->is_object())
        return std::nullopt;
    return CalibrationRecord{TextOf(*it, "calibrated"), TextOf(*it, "due"), TextOf(*it, "certificate")};
}

ProcedureFile FileOf(const json& j, const char* key)
{
    const json& f = ObjectOf(j, key);
    return {TextOf(f, "path"), TextOf(f, "sha256")};
}

// Reads a name by running the writer's own name function over the listed values, so the two
// directions cannot drift apart. Without a match it returns false and leaves out as it was.
template <typename E, size_t N>
bool NamedValue(const std::string& name, const E (&values)[N], const char* (*nameOf)(E), E& out)
{
    for (const E v : values)
        if (name == nameOf(v)) {
            out = v;
            return true;
        }
    return false;
}

}  // namespace

// Five things are required: a JSON object, the right format, a run id, a known test kind and a
// known result. Each failure sets why and gives no value; everything else falls back to a default.
// The text is parsed without exceptions, so broken JSON shows up as a discarded value.
std::optional<RunRecord> RecordFromJsonText(const std::string& text, std::string& why)
{
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "it is not JSON";
        return std::nullopt;
    }
    if (TextOf(j, "format") != kRecordFormat) {
        why = "its format is not " + std::string(kRecordFormat);
        return std::nullopt;
    }
    RunRecord r;
    r.RunId = TextOf(j, "run_id");
    if (r.RunId.empty()) {
        why = "it names no run id";
        return std::nullopt;
    }
    r.StartUtc = TextOf(j, "start_utc");
    r.EndUtc = TextOf(j, "end_utc");
    r.Station = TextOf(j, "station");
    r.Operator = TextOf(j, "operator");
    r.ProgramRevision = TextOf(j, "program_revision");
    const json& visa = ObjectOf(j, "visa");
    r.VisaLibraryPath = TextOf(visa, "library_path");
    r.VisaManufacturer = TextOf(visa, "manufacturer");
    r.SimulatedBench = BoolOf(j, "simulated_bench");
    const json& instruments = ObjectOf(j, "instruments");
    const json& testSet = ObjectOf(instruments, "test_set");
    r.TestSet = InstrumentOf(testSet);
    r.TaName = TextOf(testSet, "application");
    // The test set's identity is held twice in a RunRecord but once in the file, so both places
    // are filled from the same entry.
    r.TestSetModel = r.TestSet.Model;
    r.TestSetSerial = r.TestSet.Serial;
    r.TestSetRevision = r.TestSet.Revision;
    r.Generator = InstrumentOf(ObjectOf(instruments, "signal_generator"));
    r.Analyzer = InstrumentOf(ObjectOf(instruments, "spectrum_analyzer"));
    r.GeneratorCalibration = CalibrationOf(ObjectOf(instruments, "signal_generator"));
    r.AnalyzerCalibration = CalibrationOf(ObjectOf(instruments, "spectrum_analyzer"));
    const json& test = ObjectOf(j, "test");
    r.TestNumber = TextOf(test, "number");
    r.TestDescription = TextOf(test, "description");
    // A new RunKind must be added to this list too, or records of that kind are written but
    // refused when read. The same goes for kOutcomes below.
    static constexpr RunKind kKinds[] = {RunKind::Analyzer,          RunKind::Generator,  RunKind::GeneralCalibration,
                                         RunKind::CustomCalibration, RunKind::SystemTest, RunKind::InternalLoopback};
    if (!NamedValue(TextOf(test, "kind"), kKinds, KindName, r.Kind)) {
        why = "its test kind \"" + TextOf(test, "kind") + "\" is unknown";
        return std::nullopt;
    }
    r.SequenceName = TextOf(test, "sequence");
    r.LoopPass = IntOf(test, "loop_pass");
    r.Comment = TextOf(test, "comment");
    const json& cal = ObjectOf(j, "cable_calibration");
    static constexpr CableCalibration kCals[] = {CableCalibration::None, CableCalibration::General,
                                                 CableCalibration::CustomChannels};
    // The result is ignored on purpose of the default: an unknown type leaves Calibration as
    // RunRecord sets it and does not refuse the record, unlike the kind and the result.
    NamedValue(TextOf(cal, "type"), kCals, CableCalibrationName, r.Calibration);
    r.GeneralFactorsModifiedUtc = TextOf(cal, "general_factors_modified_utc");
    r.CustomFactorsModifiedUtc = TextOf(cal, "custom_factors_modified_utc");
    r.SetupConfirmedByOption = BoolOf(j, "setup_confirmed_by_option");
    const json& procedure = ObjectOf(j, "procedure");
    r.TestFile = FileOf(procedure, "test_file");
    r.ScriptFile = FileOf(procedure, "script_file");
    r.PlatformData = FileOf(procedure, "platform_data");
    const json& outcome = ObjectOf(j, "outcome");
    static constexpr RunOutcome kOutcomes[] = {RunOutcome::Pass, RunOutcome::Fail, RunOutcome::Stopped,
                                               RunOutcome::NotRun};
    if (!NamedValue(TextOf(outcome, "result"), kOutcomes, OutcomeName, r.Outcome)) {
        why = "its result \"" + TextOf(outcome, "result") + "\" is unknown";
        return std::nullopt;
    }
    r.OutcomeReason = TextOf(outcome, "reason");
    r.MeasurementsMade = IntOf(outcome, "measurements_made");
    r.Failures = IntOf(outcome, "failures");
    const json& report = ObjectOf(j, "report");
    r.Saved = BoolOf(report, "saved");
    r.ReportPath = TextOf(report, "path");
    r.ReportSha256 = TextOf(report, "sha256");
    // Only the presence of a path counts here. The path itself is not kept, since RecordJsonText
    // derives it again from ReportPath.
    r.TranscriptSaved = !TextOf(report, "transcript").empty();
    r.Incomplete = TextOf(j, "incomplete");
    r.Rule = DecisionRuleFromName(TextOf(j, "decision_rule"));
    if (const auto it = j.find("measurements"); it != j.end() && it->is_array()) {
        for (const json& mj : *it) {
            // An entry that is not an object is skipped and the rest is still read, so the list
            // can be shorter than the array in the file.
            if (!mj.is_object())
                continue;
            MeasurementRecord m;
            m.Order = IntOf(mj, "order");
            m.Name = TextOf(mj, "name");
            m.Channel = IntOf(mj, "channel");
            m.Lower = NumberOf(mj, "lower");
            m.Reading = NumberOf(mj, "reading");
            m.Upper = NumberOf(mj, "upper");
            m.Unit = TextOf(mj, "unit");
            m.Passed = BoolOf(mj, "pass");
            m.FrequencyMHz = NumberOf(mj, "frequency_mhz");
            m.CableFactorDb = NumberOf(mj, "cable_factor_db");
            m.Problem = TextOf(mj, "problem");
            m.UncertaintyVerdict = VerdictFromName(TextOf(mj, "verdict"));
            if (m.UncertaintyVerdict) {
                m.Uncertainty = NumberOf(mj, "uncertainty");
                m.CoverageFactor = NumberOf(mj, "coverage_factor");
            }
            r.Measurements.push_back(std::move(m));
        }
    }
    return r;
}

// Whichever step fails, reading the file or taking its text apart, puts its reason in why.
std::optional<RunRecord> ReadRecordFile(const std::string& path, std::string& why)
{
    const std::optional<std::string> text = ReadWholeFile(path, &why);
    if (!text)
        return std::nullopt;
    return RecordFromJsonText(*text, why);
}

// kept_ is set anew for each record and becomes false only when a write fails. A test without a
// saved report has no results file to write, so it counts as kept.
void JsonRecordSink::TestFinished(const RunRecord& record)
{
    kept_ = true;
    if (!record.Saved || record.ReportPath.empty())
        return;
    // ReportPath is relative to AppDir, so it is joined to it before the record's path is derived.
    const std::string path = RecordPathOf(JoinPath(state_.AppDir, record.ReportPath));
    const FileResult written = WriteFileAtomic(path, RecordJsonText(record));
    if (written) {
        // Reached only after a successful write, so lastPath_ keeps naming the last file that was
        // really written when a later one fails.
        lastPath_ = path;
        KillPoint("json");
        return;
    }
    // A failure is counted and told to the user, but not thrown, so the caller carries on.
    kept_ = false;
    ++failures_;
    platform_.MessageBox("The results file " + path + " could not be written: " + written.error + ".", "Notification",
                         MsgButtons::Ok);
}

}  // namespace quillon
