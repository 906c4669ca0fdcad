/*
 * Reads the environment setting once, on the first call, into a function-local static, then counts
 * matching events down to the kill.
 */
#include "common/KillPoint.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillon {

namespace {

struct Wanted
{
    bool on = false;
    std::string event;
    long count = 1;
};

Wanted Read()
{
    Wanted w;
    const char* value = std::getenv("QUILLON_TEST_KILL_AT");
    if (value == nullptr || *value == '\0')
        return w;
    std::string text = value;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        // "saved:3" gives count 3 and event "saved"; "saved:x" parses as 0, which leaves the seam
        // off.
        w.count = std::strtol(text.c_str() + colon + 1, nullptr, 10);
        text.resize(colon);
    }
    w.on = !text.empty() && w.count > 0;
    w.event = text;
    return w;
}

}  // namespace

void KillPoint(std::string_view event)
{
    static Wanted wanted = Read();
    if (!wanted.on || event != wanted.event)
        return;
    // SIGKILL cannot be caught, so no destructors or exit handlers run.
    if (--wanted.count == 0)
        ::kill(::getpid(), SIGKILL);
}

}  // namespace quillon
