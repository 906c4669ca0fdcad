#pragma once
// The program's shared state: one object for the whole run, passed by reference. Each test builds
// its own. Subsystems add their own fields in their section.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/LineList.hpp"
#include "common/LineText.hpp"
#include "data/ChanData.hpp"
#include "data/Uncertainty.hpp"
#include "state/BusTranscript.hpp"

namespace quillon {

namespace visa {
class VisaLibrary;
}
class RunRecordSink;

class BusTranscript;

// Roles of the three instruments, the index into InstrumentTable.
enum Role : int16_t { kSpectrumAnalyzer = 0, kSignalGenerator = 1, kTestSet = 2 };

struct InstrumentSlot
{
    std::string Resource;
    std::string Model;
    std::string Kind;
    std::string SerialNumber;
    bool Present = false;
    int32_t TimeoutMs = 0;
    // The instrument's *idn? reply as the scan read it, without its line feed.
    std::string Identification;
    // The model text of InstrInfo.txt that the scan matched ("R470"). Identification leaves it as
    // it is, while Model then names the Test Set's application.
    std::string ScannedModel;
};

struct GpibDevice
{
    int16_t Address = 0;
    std::string InterfacePort;
    bool Used = false;
    std::string Resource;        // as the bus search returned it
    std::string Identification;  // its *idn? reply without the line feed; empty when it gave none
};

struct VisaLibraryInfoT
{
    std::string Path;
    std::string Manufacturer;
    std::string ProductName;
    std::string ProductVersion;
};

struct RunContextT
{
    std::string TestNumber;  // three digits
    std::string TestSetName;
    std::string SeqSetupScript;
    bool SeqSetupRun = false;
    int CurrentProcedure = 0;
};

struct MeasurementCountersT
{
    long TestMeasurements = 0;
    long TestFailures = 0;
    long ShownMeasurements = 0;
    long ShownFailures = 0;
    // Measurements of the current test whose "calc" line named a cable factor that was not there
    // (the report names each); the summary says so.
    long WithoutCableFactor = 0;
};

// The reference instruments' calibration as the start of a run found it in the calibration register
// (state/CalibrationRegister.hpp), indexed by Role.
struct ReferenceCalibrationT
{
    bool RegisterUsed = false;  // a usable register exists: the report header names the due dates
    // Why the run is refused ("^" between its lines), empty when it may run.
    std::string Refusal;
    std::array<std::string, 3> Calibrated, Due, Certificate;  // empty: no entry
    std::array<bool, 3> Overdue{};
};

// The files the running test was prepared from (full paths) and the SHA-256 of their bytes as it
// read them; empty when not read.
struct ProcedureFilesT
{
    std::string TestFile, TestFileSha256;
    std::string ScriptFile, ScriptSha256;
    std::string PlatformFile, PlatformSha256;
};

// Fields of the run window that keep their values for the whole program run, also while the
// window is closed and when it is opened again.
struct RunWindowFieldsT
{
    int16_t SelectedProcedure = 0;
    bool KeepWholeSequence = false;
    bool LogWasOn = false;
    int ResultBoxHeight = 4935;  // twips
    int DragOffset = 0;          // twips
};

struct AppState
{
    // Application shell.
    std::string AppDir;
    std::string TodayFolder;
    char DecimalSeparator = '.';
    bool NoBusFlag = false;
    bool AllErrorMessages = false;

    // Instrument bus.
    std::shared_ptr<visa::VisaLibrary> Visa;  // the loaded library, or null
    std::array<InstrumentSlot, 3> InstrumentTable;
    int16_t CurrentInstrument = 0;
    std::vector<GpibDevice> GpibDeviceList;
    size_t GpibDeviceCount = 0;  // entries of GpibDeviceList that the About box shows
    VisaLibraryInfoT VisaLibraryInfo;
    std::string RevisionText;
    bool AnalyzerHighRange = false;
    bool GeneratorHighRange = false;
    int ServiceAppMode = 0;
    std::string ActiveTaPath;
    // Where the command layer records its exchanges while a test runs; null when nothing records.
    BusTranscript* Transcript = nullptr;
    // The exchanges of the latest bus scan and identification (bus/Discovery StartUpRecording): the
    // start-up section of every test's transcript.
    BusTranscript StartUp;
    // Why the last query of the command layer got no reply, when the bus said why and it was not a
    // time-out; empty otherwise (a measurement without a reply names it).
    std::string LastQueryFault;

    // Running.
    RunContextT RunContext;
    std::string RunMode;  // "Run" or "Run Seq"
    std::string CurrentSequence;
    clsChanData ChanData;     // the selected test's band and channel data
    LineList PreparedScript;  // the prepared lines of the test, slot 0 empty
    // For each prepared line, the channel index (slot of ChanData.Channels) of the loop pass that
    // produced it; 0 outside a channel loop.
    std::vector<int16_t> PreparedChannels;
    LineText ResultText;
    ReferenceCalibrationT ReferenceCalibration;
    ProcedureFilesT ProcedureFiles;
    std::vector<double> ReferenceValues;
    // The bench's stated uncertainties and decision rule, read as each test starts.
    UncertaintyTable Uncertainty;
    MeasurementCountersT MeasurementCounters;
    LineText LogText;
    // The notice that the pass/fail log grows too long was shown since the log was last cleared.
    bool LongLogWarned = false;
    std::string RunComment;
    bool AbortRequested = false;
    bool ResumeFlag = false;
    bool SingleStep = false;
    bool ExitAllowed = false;
    RunWindowFieldsT RunWindow;

    // Results management.
    std::string ResultsDateFolder;

    // Results store: sinks every run driver hands its finished tests to, besides its own (the
    // store opened at start-up), and what the About box shows of the store.
    std::vector<RunRecordSink*> RecordSinks;
    std::string ResultsDbWhere;  // empty when recording is off
    // The bench's name, written into every record (state/Station.hpp), and where it came from.
    std::string Station;
    std::string StationFrom;
    int64_t ResultsDbQueued = 0;
};

}  // namespace quillon
