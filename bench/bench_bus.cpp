// Cost of the command layer over the bare VISA calls it makes, and of a whole task-selector load
// (bus scan and Test Set identification) on the default simulated bench.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "app/TaskSelector.hpp"
#include "bus/CommandLayer.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"

namespace {

using namespace quillon;

// Unlike NoTaskSelector, this link passes revisions on to the program's own getRevision, so
// identification does that work too. The call is qualified because the bare name would find this
// member and recurse without end.
class Selector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return quillon::getRevision(revision); }
    // Ends the whole process with status 0, so benchmarks registered after the running one do not
    // run.
    [[noreturn]] void ShutDown() override { std::exit(0); }
};

struct Bench
{
    // Throws when the bench or the library cannot be loaded, so no benchmark starts on a
    // half-filled state.
    Bench()
    {
        platform.question = MsgAnswer::Yes;
        platform.inputAnswer = "GB00000000";
        if (!sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"))
            throw std::runtime_error(sim::LastError());
        auto loaded = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
        if (!loaded.library)
            throw std::runtime_error(loaded.error);
        state.Visa = loaded.library;
        state.AppDir = std::string(QUILLON_BENCH_DIR) + "/../../install";
        // The entry is filled in by hand, so no scan is needed first. Its address and its 2000 ms
        // timeout must stay equal to those in RawCommand and RawQuery, or the two sides no longer
        // compare.
        auto& sg = state.InstrumentTable[kSignalGenerator];
        sg.Resource = "GPIB0::19::INSTR";
        sg.Kind = "Signal Generator";
        sg.Present = true;
        sg.TimeoutMs = 2000;
        state.CurrentInstrument = kSignalGenerator;
    }
    AppState state;
    bench::QuietPlatform platform;
};

// The VISA calls SendCommand makes, made directly.
void RawCommand(const visa::VisaLibrary& lib, const std::string& command)
{
    // Both sessions are opened and closed on each call, so their cost counts in every iteration.
    visa::ViSession rm = 0, vi = 0;
    lib.viOpenDefaultRM(&rm);
    lib.viOpen(rm, "GPIB0::19::INSTR", 0, 0, &vi);
    lib.viSetAttribute(vi, visa::VI_ATTR_TMO_VALUE, 2000);
    lib.WriteLine(vi, command);
    std::string reply;
    lib.QueryLine(vi, "syst:err?", reply, 128);
    lib.WriteLine(vi, "*cls");
    // The instrument's session goes first: closing the resource manager also closes the sessions
    // opened through it, and vi would then be stale.
    lib.viClose(vi);
    lib.viClose(rm);
    benchmark::DoNotOptimize(reply);
}

// The VISA calls QueryInstrument makes with the error queue read, made directly.
void RawQuery(const visa::VisaLibrary& lib, const std::string& query)
{
    visa::ViSession rm = 0, vi = 0;
    lib.viOpenDefaultRM(&rm);
    lib.viOpen(rm, "GPIB0::19::INSTR", 0, 0, &vi);
    lib.viSetAttribute(vi, visa::VI_ATTR_TMO_VALUE, 2000);
    std::string reply;
    // Sent twice to match what QueryInstrument puts on the bus; with one query fewer the command
    // layer would seem dearer than it is.
    lib.QueryLine(vi, query, reply, 512);
    lib.QueryLine(vi, query, reply, 512);
    std::string errors;
    lib.QueryLine(vi, "syst:err?", errors, 512);
    lib.WriteLine(vi, "*cls");
    lib.viClose(vi);
    lib.viClose(rm);
    benchmark::DoNotOptimize(reply);
}

void BM_SendCommand(benchmark::State& st)
{
    // Made before the loop, so loading the bench and the library is not timed.
    Bench b;
    for (auto _ : st)
        benchmark::DoNotOptimize(SendCommand(b.state, b.platform, "freq 1000 mhz"));
}
BENCHMARK(BM_SendCommand);

void BM_RawCommandRoundTrip(benchmark::State& st)
{
    Bench b;
    for (auto _ : st)
        RawCommand(*b.state.Visa, "freq 1000 mhz");
}
BENCHMARK(BM_RawCommandRoundTrip);

void BM_QueryInstrument(benchmark::State& st)
{
    Bench b;
    for (auto _ : st)
        benchmark::DoNotOptimize(QueryInstrument(b.state, b.platform, "freq?", "", 1));
}
BENCHMARK(BM_QueryInstrument);

void BM_RawQueryRoundTrip(benchmark::State& st)
{
    Bench b;
    for (auto _ : st)
        RawQuery(*b.state.Visa, "freq?");
}
BENCHMARK(BM_RawQueryRoundTrip);

// One load of the task selector: scan and identification, from a fresh table each time.
void BM_StartupLoad(benchmark::State& st)
{
    Bench b;
    Selector selector;
    for (auto _ : st) {
        // A new state each time, so that no instrument found by the previous iteration is still in
        // the table. The library is taken over from the bench, which keeps its loading out of the
        // time.
        AppState fresh;
        fresh.Visa = b.state.Visa;
        fresh.AppDir = b.state.AppDir;
        FindInstruments(fresh, b.platform);
        IdentifyTestSet(fresh, b.platform, selector);
        benchmark::DoNotOptimize(fresh.RunContext.TestSetName);
        // The message count is not reset between iterations, so a single message box at any point
        // fails the benchmark.
        if (fresh.RunContext.TestSetName != "R470 TA/LA (GSM/GPRS/EGPRS)" || b.platform.messages != 0) {
            st.SkipWithError("the default bench did not identify as expected");
            break;
        }
    }
}
BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
