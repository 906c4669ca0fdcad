/*
 * Prints a label with monotonic milliseconds to stderr when QT_TRACE_MARKS was set at the first
 * call.
 */
#pragma once
#include <cstdio>
#include <ctime>
#include <cstdlib>
inline void TraceMark(const char* what) {
    static const bool on = std::getenv("QT_TRACE_MARKS") != nullptr;
    if (!on) return;
    timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "MARK %.3f %s\n", ts.tv_sec * 1e3 + ts.tv_nsec / 1e6, what);
}
