#pragma once
// A seam for the kill tests of the real executable: QUILLON_TEST_KILL_AT=EVENT[:N] ends the
// process with SIGKILL, as a power cut or kill -9 would, right after the N-th (default first) time
// the program passes the named point (a file written). Unset, it costs one look at a cached flag.
#include <string_view>

namespace quillon {

void KillPoint(std::string_view event);

}  // namespace quillon
