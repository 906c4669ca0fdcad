#pragma once
// Finding the instruments on the bus and settling their serial numbers.
#include <string>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// Loads the VISA library into state.Visa (once) and records its details, or sets NoBusFlag. False
// when a VISA library is there but cannot be used (the message names the file and the loader's
// reason): the start must end rather than go on without it.
bool CheckVisaLibrary(AppState& state, Platform& platform);
// True when the VISA library in use is the simulated bench that ships with the program: every
// reading then comes from simulated instruments, and whatever shows or records a run says so.
bool OnSimulatedBench(const AppState& state);
// Scans the bus against AppDir/InstrInfo.txt. May end the program (an empty serial number).
void FindInstruments(AppState& state, Platform& platform);

// Records the bus scan and the identification made while it lives in state.StartUp, which every
// test's transcript then carries as its start-up section, so that a replay finds the same bench.
class StartUpRecording
{
public:
    explicit StartUpRecording(AppState& state);
    ~StartUpRecording();
    StartUpRecording(const StartUpRecording&) = delete;
    StartUpRecording& operator=(const StartUpRecording&) = delete;

private:
    AppState& state_;
    BusTranscript* before_;
};

// A serial number, typed in or taken from a reply, becomes part of the names of saved reports and a
// field of the pass/fail log, so it must be usable in both: no / \ : * ? " < > | ^, no control
// character, not beginning or ending with a dot or a blank.
bool SerialNumberUsableInFileName(const std::string& serial);

}  // namespace quillon
