#include "results/RecordJson.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "results/ReportFiles.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

using nlohmann::json;

json Text(const std::string& text)
{
    return Cp1252ToUtf8(text);
}

json TextOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : Text(text);
}

// The number as every record holds it (see AsRecorded); JSON has no infinity or NaN.
json Number(const std::optional<double>& v)
{
    if (!v || !std::isfinite(*v))
        return nullptr;
    return *AsRecorded(v);
}

json Instrument(const InstrumentIdentity& id)
{
    if (id.Address.empty())
        return nullptr;
    return {{"address", Text(id.Address)},
            {"model", Text(id.Model)},
            {"serial", Text(id.Serial)},
            {"revision", Text(id.Revision)}};
}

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
    return j;
}

}  // namespace

std::string RecordJsonText(const RunRecord& r)
{
    json measurements = json::array();
    for (const MeasurementRecord& m : r.Measurements)
        measurements.push_back(Measurement(m));
    json testSet = Instrument(r.TestSet);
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
          {"signal_generator", Instrument(r.Generator)},
          {"spectrum_analyzer", Instrument(r.Analyzer)}}},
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
          {"transcript", r.Saved ? Text(TranscriptPathOf(r.ReportPath)) : json(nullptr)}}},
        {"measurements", measurements},
    };
    return j.dump(2) + "\n";
}

void JsonRecordSink::TestFinished(const RunRecord& record)
{
    if (!record.Saved || record.ReportPath.empty())
        return;
    const std::string path = RecordPathOf(JoinPath(state_.AppDir, record.ReportPath));
    const FileResult written = WriteFileAtomic(path, RecordJsonText(record));
    if (written) {
        lastPath_ = path;
        return;
    }
    ++failures_;
    platform_.MessageBox("The results file " + path + " could not be written: " + written.error + ".", "Notification",
                         MsgButtons::Ok);
}

}  // namespace quillon
