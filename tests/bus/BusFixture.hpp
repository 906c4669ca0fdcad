#pragma once
// Bus tests talk to the simulated bench through the real dlopen path; each test describes its own
// bench and reads back what every instrument received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Visa.hpp"
#include "state/AppState.hpp"

namespace quillon::testing {

class BusTest : public ::testing::Test
{
protected:
    ~BusTest() override
    {
        EXPECT_EQ(sim::OpenSessions(), 0) << "a VISA handle outlived the call";
        sim::FollowEnvironment();
    }

    void UseBenchText(const std::string& yaml)
    {
        ASSERT_TRUE(sim::LoadBenchText(yaml)) << sim::LastError();
        LoadLibrary();
    }
    void UseBenchFile(const std::string& path)
    {
        ASSERT_TRUE(sim::LoadBench(path)) << sim::LastError();
        LoadLibrary();
    }
    void LoadLibrary()
    {
        if (!state.Visa) {
            auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
            ASSERT_TRUE(loaded.library) << loaded.error;
            state.Visa = loaded.library;
        }
        sim::ClearLogs();
    }

    // Points a slot at a device, as a scan would have done.
    void Place(Role role, int address, const std::string& kind, int timeoutMs = 150)
    {
        auto& slot = state.InstrumentTable[static_cast<size_t>(role)];
        slot.Resource = "GPIB0::" + std::to_string(address) + "::INSTR";
        slot.Kind = kind;
        slot.Present = true;
        slot.TimeoutMs = timeoutMs;
        state.CurrentInstrument = role;
    }

    static std::vector<std::string> Received(int address) { return sim::Received(address); }

    AppState state;
    FakePlatform platform;
};

using Lines = std::vector<std::string>;

}  // namespace quillon::testing
