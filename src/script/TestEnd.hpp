#pragma once
// How one run of a test's script ended. The runner sets it; the run driver reads it to decide
// whether the test passed, what the status line and the report say, and what a finished record
// holds. A test passes only when it reached its script's end without a failure.
#include <string>

namespace quillon {

enum class TestEndKind {
    Running,             // no test has ended yet (set at the start of every test)
    ReachedEnd,          // the script ran to its end
    NotRun,              // the test could not start (its data, its script, the generator's range)
    StoppedByUser,       // Abort, Back on the cabling instructions, or Exit during a measurement
    InstrumentFailed,    // a write failed or the instrument refused it
    InvalidMeasurement,  // a reading could not be taken or read
};

struct TestEnd
{
    TestEndKind Kind = TestEndKind::Running;
    // One sentence for the user, shown on the status line and written in the report before the
    // summary; empty when the script reached its end.
    std::string Reason;
    // For InstrumentFailed: the instrument's kind ("Signal Generator"), the command as the script
    // sent it, and what went wrong: the VISA status text of a failed write, or the instrument's
    // error reply (-222,"Data out of range") to a refused command.
    std::string Instrument;
    std::string Command;
    std::string Status;

    bool Reached() const { return Kind == TestEndKind::ReachedEnd; }
};

}  // namespace quillon
