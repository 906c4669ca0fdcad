// The simulated bench's YAML bench file: any text through the loader, and a loaded bench asked what
// arrives at its ports.
#include <cstdint>
#include <string>

#include "Bench.hpp"
#include "FuzzSupport.hpp"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string yaml(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto bench = sim::Bench::FromText(yaml, "/nonexistent", error);
    if (!bench) {
        if (error.empty())
            fuzz::Broken("a bench refused without a reason");
        return 0;
    }
    for (const double hz : {0.0, 900e6, 1.9e9, 6e9}) {
        bench->Receive(sim::Port::TestSetInput, hz, 1e6);
        bench->Receive(sim::Port::AnalyzerInput, hz, 1e6);
        bench->TotalLevel(sim::Port::AnalyzerInput, hz, 5e6);
    }
    return 0;
}
