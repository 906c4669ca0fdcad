#pragma once
// Every command and query sent to an instrument after discovery goes through these three calls.
// They talk to InstrumentTable[CurrentInstrument]; each call opens and closes its own handles.
#include <cstdint>
#include <string>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// fault, when given, receives why a false result came: the VISA status text of a failed write, or
// the instrument's error reply to a refused command; it is emptied on success.
bool SendCommand(AppState& state, Platform& platform, const std::string& command, std::string* fault = nullptr);
std::string QueryInstrument(AppState& state, Platform& platform, const std::string& query,
                            const std::string& preCommand, int16_t checkErrors);
bool SelectTestApplication(AppState& state, Platform& platform, const std::string& path);

}  // namespace quillon
