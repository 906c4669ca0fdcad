// The cost of the bus transcript: the whole analyzer verification of the default Test Set (test
// 011) on the default simulated bench, whose instruments answer at once, with the transcript
// recorded (as every run does) and without it. Saving is off, so only the recording is compared.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "run/RunControl.hpp"

namespace {

using namespace quillon;
namespace fs = std::filesystem;

class NoTaskSelector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return revision; }
    [[noreturn]] void ShutDown() override { std::abort(); }
};

struct Bench
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    bool ok = false;

    Bench()
    {
        platform.question = MsgAnswer::Yes;
        char folder[] = "/tmp/quillon-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        appDir = folder;
        const fs::path install = fs::path(QUILLON_BENCH_DIR) / ".." / ".." / "install";
        std::error_code ec;
        for (const char* file : {"InstrInfo.txt", "PlatformData.txt"})
            fs::copy(install / file, fs::path(appDir) / file, ec);
        for (const auto& [from, to] : {std::pair{"tests", "Tests"}, {"scripts", "Scripts"}, {"setups", "Setups"}})
            fs::copy(install / from, fs::path(appDir) / to, fs::copy_options::recursive, ec);
        state.AppDir = appDir;
        state.TodayFolder = "12_22_2026";
        state.RunMode = "Run";
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"))
            return;
        FindInstruments(state, platform);
        NoTaskSelector link;
        IdentifyTestSet(state, platform, link);
        state.RunContext.TestNumber = "011";
        ok = state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present;
    }
    ~Bench()
    {
        std::error_code ec;
        if (!appDir.empty())
            fs::remove_all(appDir, ec);
    }
};

void AnalyzerVerification(benchmark::State& st, bool transcript)
{
    Bench b;
    if (!b.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = false;
    rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    rc.RecordTranscript = transcript;
    size_t exchanges = 0;
    for (auto _ : st) {
        sim::ClearLogs();
        rc.RunAnalyzerOnly();
        exchanges = rc.Transcript().Entries().size();
    }
    if (rc.ucStatusLabel1.Text() != "Done with test." || (transcript && exchanges == 0))
        st.SkipWithError("the run did not complete cleanly");
    st.counters["exchanges_recorded"] = benchmark::Counter(static_cast<double>(exchanges));
}

void BM_AnalyzerVerificationWithTranscript(benchmark::State& st)
{
    AnalyzerVerification(st, true);
}
void BM_AnalyzerVerificationWithoutTranscript(benchmark::State& st)
{
    AnalyzerVerification(st, false);
}
BENCHMARK(BM_AnalyzerVerificationWithoutTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerVerificationWithTranscript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
