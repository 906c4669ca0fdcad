#pragma once
// One finished test as data: who ran what on which bench, what each measurement read against its
// limits, and how it ended. The run driver builds it once from what it measured; the results
// store, the JSON file beside a report and the JUnit file are all written from this one record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Uncertainty.hpp"

namespace quillon {

enum class RunKind { Analyzer, Generator, GeneralCalibration, CustomCalibration, SystemTest, InternalLoopback };

enum class RunOutcome {
    Pass,
    Fail,
    Stopped,  // ended before its script's end (the user's Abort or Back, or a failed exchange)
    NotRun    // could not start (a data file, a script, the bus)
};

enum class CableCalibration { None, General, CustomChannels };

// The names used in files and databases: "analyzer", "pass", "custom-channels", ...
const char* KindName(RunKind kind);
const char* OutcomeName(RunOutcome outcome);
const char* CableCalibrationName(CableCalibration cal);

// A number as every record holds it. Readings, limits and factors are single-precision: one that a
// float holds exactly becomes the double of its shortest decimal digits (-20.01588, not the
// -20.015880584716797 of the float widened), so the JSON file, the database and the JUnit file
// hold the same value as the report shows. Any other value, and nullopt, are kept as they are.
std::optional<double> AsRecorded(const std::optional<double>& v);

struct InstrumentIdentity
{
    std::string Address;  // VISA resource name; empty when the slot was not filled
    std::string Model;
    std::string Serial;
    std::string Revision;
};

// A reference instrument's entry of the calibration register when the test ran (dates as
// "2027-06-30").
struct CalibrationRecord
{
    std::string Calibrated;
    std::string Due;
    std::string Certificate;
};

// A file the test was prepared from: its path relative to AppDir ("/" separated) and the
// lower-case hex SHA-256 of its bytes as the test read them; empty when not known.
struct ProcedureFile
{
    std::string Path;
    std::string Sha256;
    bool Known() const { return !Sha256.empty(); }
};

struct MeasurementRecord
{
    int32_t Order = 0;  // 1-based, in the order of the run
    int32_t Channel = 0;
    std::string Name;  // the measurement name as the report shows it
    std::optional<double> Lower;
    std::optional<double> Reading;  // empty when the reading was invalid
    std::optional<double> Upper;
    std::string Unit;
    bool Passed = false;
    std::optional<double> FrequencyMHz;   // where the script knows it
    std::optional<double> CableFactorDb;  // the correction applied to the reading
    std::string Problem;                  // why an invalid reading could not be judged
    // The expanded uncertainty the bench states for the measurement (in its unit), its coverage
    // factor, and the reading's four-way verdict; all empty when no uncertainty is stated.
    std::optional<double> Uncertainty;
    std::optional<double> CoverageFactor;
    std::optional<Verdict> UncertaintyVerdict;
};

struct RunRecord
{
    std::string RunId;     // UUID, lower-case text form
    std::string StartUtc;  // ISO 8601, "2026-12-22T09:24:26.123Z"
    std::string EndUtc;
    std::string Station;   // host name
    std::string Operator;  // login name
    std::string ProgramRevision;
    std::string VisaLibraryPath;
    std::string VisaManufacturer;
    bool SimulatedBench = false;  // made on the simulated bench that ships with the program

    std::string TestSetModel;
    std::string TaName;
    std::string TestSetSerial;
    std::string TestSetRevision;
    InstrumentIdentity TestSet;
    InstrumentIdentity Generator;
    InstrumentIdentity Analyzer;
    // Their entries of the calibration register; empty without a register or an entry.
    std::optional<CalibrationRecord> GeneratorCalibration;
    std::optional<CalibrationRecord> AnalyzerCalibration;

    std::string TestNumber;  // three digits
    std::string TestDescription;
    RunKind Kind = RunKind::Analyzer;
    std::string SequenceName;  // empty outside a sequence
    int32_t LoopPass = 0;      // 1-based pass of a looping run; 0 when not looping
    std::string Comment;       // the user's comment in the report header

    CableCalibration Calibration = CableCalibration::None;
    // Modification times (UTC, ISO 8601) of the factor files in force; empty when not used.
    std::string GeneralFactorsModifiedUtc;
    std::string CustomFactorsModifiedUtc;
    bool SetupConfirmedByOption = false;  // cabling instructions confirmed by --no-prompt
    // The decision rule the test was judged by; empty when the bench had no uncertainty file (and
    // so judged by simple acceptance, as every record made before there was one).
    std::optional<DecisionRule> Rule;

    // The exact procedure: the test file, the script file and the platform data the test was
    // prepared from (the program's revision is ProgramRevision).
    ProcedureFile TestFile;
    ProcedureFile ScriptFile;
    ProcedureFile PlatformData;

    RunOutcome Outcome = RunOutcome::NotRun;
    std::string OutcomeReason;  // why a test stopped or did not run; empty for pass and fail
    int32_t MeasurementsMade = 0;
    int32_t Failures = 0;

    bool Saved = false;
    std::string ReportPath;        // relative to AppDir, "/" separated; empty when not saved
    std::string ReportSha256;      // lower-case hex of the saved report; empty when not saved
    bool TranscriptSaved = false;  // the bus transcript X.scpi.log was written beside the report
    // Why some of the test's records could not be made whole (the program ended between two of its
    // writes, a transcript that could not be written); empty when nothing is missing.
    std::string Incomplete;

    std::vector<MeasurementRecord> Measurements;
};

// Where finished records go (the results store, the JSON writer, the command line's JUnit file).
// The run driver hands every finished test to each sink in turn; a sink reports its own faults and
// never makes the run fail.
class RunRecordSink
{
public:
    virtual ~RunRecordSink() = default;
    virtual void TestFinished(const RunRecord& record) = 0;
    // A Tests command starts: a sink that tells the user something once per run starts afresh.
    virtual void RunStarted() {}
    // A test is under way: its record so far (run id, test, kind, Test Set, start, the measurements
    // made), the measurements its prepared script makes (0 when not known) and its failures so far.
    // Told once its script is prepared and after each measurement, as the progress line and the
    // run window's counters are; a sink that shows it elsewhere must not hold the run up.
    virtual void TestProgress(const RunRecord& open, int64_t expected, int64_t failures) {}
    // A short line for the run window's status line after a test (the store's "results are
    // queued"), or empty. Asked once after each TestFinished.
    virtual std::string TakeStatusNote() { return {}; }
    // Whether the last record handed over was kept (written, or queued to be written later); a
    // sink that lost it has told the user why.
    virtual bool Kept() const { return true; }
};

}  // namespace quillon
