// The simulated bench's own cost: one raw *IDN? round trip through the library, and one scan of
// the thirty GPIB addresses of a bus that holds three instruments.
#include <benchmark/benchmark.h>

#include <string>

#include "SimApi.hpp"
#include "bus/Visa.hpp"

namespace {

using namespace quillon::visa;

struct Bench
{
    std::shared_ptr<VisaLibrary> lib;
    ViSession rm = 0;
    explicit Bench(const char* benchFile)
    {
        lib = VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!lib || !quillon::sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/" + benchFile) ||
            lib->viOpenDefaultRM(&rm) != VI_SUCCESS)
            rm = 0;
    }
    ~Bench()
    {
        if (rm != 0)
            lib->viClose(rm);
    }
};

void BM_IdnRoundTrip(benchmark::State& state)
{
    Bench b("default.yaml");
    ViSession vi = 0;
    if (b.rm == 0 || b.lib->viOpen(b.rm, "GPIB0::14::INSTR", 0, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("the simulated bench cannot be opened");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        b.lib->QueryLine(vi, "*idn?", reply, 512);
        benchmark::DoNotOptimize(reply);
    }
    b.lib->viClose(vi);
    quillon::sim::ClearLogs();
}
BENCHMARK(BM_IdnRoundTrip);

// Opens every primary address 1 to 30 in turn, as a scan without the bus search would; the three
// instruments present answer *IDN?, the other addresses are not found.
void BM_ScanThirtyAddresses(benchmark::State& state)
{
    Bench b("scan-30.yaml");
    if (b.rm == 0) {
        state.SkipWithError("the simulated bench cannot be opened");
        return;
    }
    std::string reply;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int address = 1; address <= 30; ++address) {
            ViSession vi = 0;
            const std::string name = "GPIB0::" + std::to_string(address) + "::INSTR";
            if (b.lib->viOpen(b.rm, name.c_str(), 0, 0, &vi) != VI_SUCCESS)
                continue;
            b.lib->WriteLine(vi, "*cls");
            if (b.lib->QueryLine(vi, "*idn?", reply, 512) == VI_SUCCESS)
                ++found;
            b.lib->viClose(vi);
        }
        quillon::sim::ClearLogs();
    }
    state.counters["found"] = found;
}
BENCHMARK(BM_ScanThirtyAddresses);

}  // namespace

BENCHMARK_MAIN();
