#pragma once
// The procedures a run runs, by number, and the one table of what each is called where it is kept:
// in the log, in the result folders and file names, in the report's heading and in the record.
#include <cstdint>

#include "results/RunRecord.hpp"
#include "state/AppState.hpp"

namespace quillon {

// A procedure's number, as the scripts' "@Procedure=" markers, the run window and the runner keep
// it. A sequence's set-up step runs the negative of the procedure of the sequence's tests.
enum Procedure : int16_t {
    kCableCalibration = 1,
    kSystemTest = 2,
    kAnalyzerTest = 3,
    kGeneratorTest = 4,
    kInternalLoopback = 5,
    kAnalyzerSetup = -3,
    kGeneratorSetup = -4,
};

struct ProcedureNames
{
    int16_t Number;
    const char* Log;      // the kind in a log record ("Analyzer"); empty: not logged by kind
    const char* Folder;   // the folder under the date folder its reports go to; empty: the date folder
    const char* Letter;   // after the number in a report's file name ("011A.txt")
    const char* Heading;  // the report header's title line; empty: no procedure heading
    Role FirstRole;       // the two instruments the heading names
    Role SecondRole;
    RunKind Kind;  // the record's kind; a cable calibration's is custom or general by the run (RecordKindOf)
};

// The names of a procedure; any number not in the table (the set-up steps among them) has every
// name empty and is recorded as an analyzer run.
const ProcedureNames& NamesOf(int procedure);
// The record's kind of a run of `procedure`: for a cable calibration, general or custom as the run
// calibrated.
RunKind RecordKindOf(int procedure, bool generalCalibration);

}  // namespace quillon
