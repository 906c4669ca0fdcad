#pragma once
// The orderly end of the program, which every window may call: it may have to reach the Test Set
// on the bus one last time.
#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// Ends the program in order: restarts the Test Set into its own application when the program's
// service application was in use, then closes every window and ends the process. Does not return.
[[noreturn]] void ShutDown(AppState& state, Platform& platform);

}  // namespace quillon
