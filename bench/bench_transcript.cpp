// The cost of the bus transcript: the whole analyzer verification of the default Test Set (test
// 011) on the default simulated bench, whose instruments answer at once, with the transcript
// recorded (as every run does) and without it. Saving is off, so only the recording is compared.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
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

struct Bench
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    bool ok = false;

    Bench()
    {
        platform.question = MsgAnswer::Yes;
        if (!bench::MakeInstalledAppDir(state, appDir))
            return;
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"))
            return;
        bench::FindAndIdentify(state, platform);
        state.RunContext.TestNumber = "011";
        ok = state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present;
    }
    ~Bench() { bench::RemoveAppDir(appDir); }
};

// The run window's control on the bench, with saving off and the cabling picture confirmed at once.
struct Verification
{
    Bench b;
    CommandLayerBus bus{b.state, b.platform};
    RunControl rc{b.state, b.platform, bus};

    Verification()
    {
        rc.Saving.mnuSaveAll.Checked = false;
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    }
};

void AnalyzerVerification(benchmark::State& st, bool transcript)
{
    Verification v;
    if (!v.b.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    RunControl& rc = v.rc;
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
// Both in one loop, one run with the transcript and one without in turn (which comes first
// alternates), so that a machine whose speed drifts affects both alike; `ratio` is with ÷ without.
void BM_TranscriptSideBySide(benchmark::State& st)
{
    Verification v;
    if (!v.b.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    RunControl& rc = v.rc;
    using Clock = std::chrono::steady_clock;
    Clock::duration with{}, without{};
    bool withFirst = true;
    auto once = [&](bool transcript, Clock::duration& total) {
        rc.RecordTranscript = transcript;
        sim::ClearLogs();
        const auto began = Clock::now();
        rc.RunAnalyzerOnly();
        total += Clock::now() - began;
    };
    for (auto _ : st) {
        once(withFirst, withFirst ? with : without);
        once(!withFirst, withFirst ? without : with);
        withFirst = !withFirst;
    }
    if (rc.ucStatusLabel1.Text() != "Done with test.")
        st.SkipWithError("the run did not complete cleanly");
    const auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(st.iterations());
    };
    st.counters["with_ms"] = ms(with);
    st.counters["without_ms"] = ms(without);
    st.counters["ratio"] = ms(with) / ms(without);
}

BENCHMARK(BM_AnalyzerVerificationWithoutTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerVerificationWithTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptSideBySide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
