#pragma once
// The simulated bench's own interface for tests: which bench is loaded, what each device received,
// faults at run time. A test program links libquillon-simvisa.so and may also load it with dlopen;
// both reach the same instance.
#include <string>
#include <vector>

#define QUILLON_SIM_API __attribute__((visibility("default")))

namespace quillon::sim {

struct Fault
{
    std::string kind;     // no_reply, error, slow, bad_integrity, invalid_reading, offset, vanish, stuck_error
    std::string command;  // case-insensitive prefix of the message as received; empty: every one
    int code = 0;         // error, stuck_error: the error number
    std::string message;  // error, stuck_error: its text
    int delayMs = 0;      // slow
    double db = 0;        // offset
    int after = 0;        // vanish: messages taken before the device is gone
    int times = -1;       // how many matches the fault applies to; -1 for all
};

// Loads a bench file (or text) in place of the present one; all devices start afresh and open
// sessions become invalid. Until FollowEnvironment() is called, QUILLON_BENCH no longer decides.
QUILLON_SIM_API bool LoadBench(const std::string& path);
QUILLON_SIM_API bool LoadBenchText(const std::string& yaml);
// Lets the next resource manager load the bench that QUILLON_BENCH (or the default) names.
QUILLON_SIM_API void FollowEnvironment();
QUILLON_SIM_API std::string LastError();
QUILLON_SIM_API std::string BenchPath();

QUILLON_SIM_API void ClearLogs();
// Every message the device at this address received, in order, without its line feed.
QUILLON_SIM_API std::vector<std::string> Received(int address, int board = 0);
// False, adding nothing, when no device is at that address or the fault's kind is none of the kinds
// above (the kinds a bench file's faults may have).
QUILLON_SIM_API bool AddFault(int address, const Fault& fault, int board = 0);
QUILLON_SIM_API void ClearFaults(int address, int board = 0);
// With a transcript loaded as the bench (X.scpi.log): its first divergence in full ("" while the
// run keeps to it), and how many of its exchanges are not replayed yet (-1 on a bench file).
QUILLON_SIM_API std::string ReplayDivergence();
QUILLON_SIM_API int ReplayRemaining();
// Sessions (resource managers, instruments, find lists) open at the moment.
QUILLON_SIM_API int OpenSessions();
// A device's present state by name ("" when unknown): "frequency_hz", "level_dbm", "output",
// "mode", "application", "selected", "reboots", "format", "call_system", "errors".
QUILLON_SIM_API std::string DeviceState(int address, const std::string& key, int board = 0);

}  // namespace quillon::sim
