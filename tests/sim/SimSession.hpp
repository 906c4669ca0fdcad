/*
 * Gives a test two routes into the simulator library: the program's own VisaLibrary for everyday
 * calls, and raw function pointers for calling the exported functions directly. A caller takes a
 * resource manager from OpenRm, opens instruments on it with Open, then talks through Send and
 * Ask, which fail the test on any status but success, or through Query, which hands the status
 * back. VISA sessions stay the caller's to close.
 */
#pragma once
// Reaches the simulated bench the way any VISA client does: dlopen of libquillon-simvisa.so and
// the standard functions; the bench is chosen through the simulator's own interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <memory>
#include <string>

#include "SimApi.hpp"
#include "bus/Visa.hpp"

namespace quillon::testing {

using namespace quillon::visa;

class SimSession
{
public:
    SimSession()
    {
        auto r = VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
        lib = r.library;
        // Loading a file that is already loaded yields the same object, so both routes reach one
        // simulator and its one bench.
        handle = ::dlopen(QUILLON_SIMVISA_PATH, RTLD_NOW | RTLD_LOCAL);
        viRead = reinterpret_cast<PFN_viRead>(::dlsym(handle, "viRead"));
        viWrite = reinterpret_cast<PFN_viWrite>(::dlsym(handle, "viWrite"));
        viParseRsrc = reinterpret_cast<PFN_viParseRsrc>(::dlsym(handle, "viParseRsrc"));
        viPrintf = reinterpret_cast<ViStatus (*)(ViSession, const char*, ...)>(::dlsym(handle, "viPrintf"));
        viScanf = reinterpret_cast<ViStatus (*)(ViSession, const char*, ...)>(::dlsym(handle, "viScanf"));
        viQueryf =
            reinterpret_cast<ViStatus (*)(ViSession, const char*, const char*, ...)>(::dlsym(handle, "viQueryf"));
    }
    ~SimSession()
    {
        if (handle != nullptr)
            ::dlclose(handle);
    }
    // A copy would hold the same handle and close it a second time.
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    static std::string BenchFile(const std::string& name) { return std::string(QUILLON_BENCH_DIR) + "/" + name; }

    ViSession OpenRm()
    {
        ViSession rm = 0;
        EXPECT_EQ(lib->viOpenDefaultRM(&rm), VI_SUCCESS);
        return rm;
    }
    ViSession Open(ViSession rm, const std::string& name)
    {
        ViSession vi = 0;
        EXPECT_EQ(lib->viOpen(rm, name.c_str(), 0, 0, &vi), VI_SUCCESS) << name;
        return vi;
    }
    // Sends a line and reads the reply without its line feed.
    ViStatus Query(ViSession vi, const std::string& text, std::string& reply)
    {
        const ViStatus st = lib->QueryLine(vi, text, reply, 512);
        // Strips one line feed at most: "1\n" becomes "1".
        if (!reply.empty() && reply.back() == '\n')
            reply.pop_back();
        return st;
    }
    std::string Ask(ViSession vi, const std::string& text)
    {
        std::string reply;
        // An EXPECT, because ASSERT can't be used in a function that returns a value; after a
        // failure the test goes on with whatever was read.
        EXPECT_EQ(Query(vi, text, reply), VI_SUCCESS) << text;
        return reply;
    }
    void Send(ViSession vi, const std::string& text) { EXPECT_EQ(lib->WriteLine(vi, text), VI_SUCCESS) << text; }

    std::shared_ptr<VisaLibrary> lib;
    void* handle = nullptr;
    PFN_viRead viRead = nullptr;
    PFN_viWrite viWrite = nullptr;
    PFN_viParseRsrc viParseRsrc = nullptr;
    ViStatus (*viPrintf)(ViSession, const char*, ...) = nullptr;
    ViStatus (*viScanf)(ViSession, const char*, ...) = nullptr;
    ViStatus (*viQueryf)(ViSession, const char*, const char*, ...) = nullptr;
};

inline long long MillisSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace quillon::testing
