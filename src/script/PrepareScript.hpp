#pragma once
// Turns one procedure of a script file into the flat list of ready-to-run lines, PreparedScript, for
// the instruments present and the test loaded in ChanData.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// Whether a procedure could be prepared. When not, `problem` is the message that was shown (it names
// the script file and the procedure); the caller ends the test with a failure, the program goes on.
struct PrepareOutcome
{
    bool ok = true;
    std::string problem;
    explicit operator bool() const { return ok; }
};

// AppDir/Scripts/Script<name>.txt.
std::string ScriptFilePath(const AppState& state, const std::string& name);

// Prepares procedure `procedure` (1 cable calibration, 2 system test, 3 analyzer, 4 generator,
// 5 loopback, -3/-4 sequence set-up) of the script `scriptName` (procedure 1 always uses "CC";
// procedure 2 the system-test script of ChanData.TestSet in PlatformData.txt).
//
// Effects: every TimeoutMs of InstrumentTable is 5000; PreparedScript holds an empty slot 0, then
// the prepared lines ending with "end="; the capability probes of the conditional blocks met have
// been sent (CurrentInstrument is left where the last probe set it). Every line reaching the
// prepared script goes through ExpandBraces (channel 1 outside loops, each channel inside one).
//
// A script file that cannot be read, a missing procedure section, "end=" line or "@EndLoop" gives a
// message naming the script file and the procedure and a failed outcome, with PreparedScript holding
// only slot 0. A skipped block without its end-of-block line is a fault of the script itself: it is
// reported as "Developer Notification" and the program ends (ShutDown).
// The measurements the prepared script (state.PreparedScript) makes: one per result block (its
// name= line), each channel of a loop counted.
long long PreparedMeasurements(const AppState& state);

PrepareOutcome PrepareScript(AppState& state, Platform& platform, const std::string& scriptName, int16_t procedure);

// The lines of a procedure's section after the blank lines are removed: line 0 is the rest of the
// marker line. Empty when the text has no "@Procedure=<procedure>" marker.
std::vector<std::string> ProcedureSection(const std::string& scriptText, int16_t procedure, bool* found = nullptr);

}  // namespace quillon
