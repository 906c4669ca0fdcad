// Replaying a saved bus transcript against the same run on the default simulated bench: the whole
// start (bus scan, identification) and analyzer verification of 4,001 measured points (test 500,
// 1,000 GSM 900 channels), once with the default bench loaded, once with the transcript of that
// very run loaded as the bench (read and checked as every replay does). Saving is off; both record
// their own transcript, as every run does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "bus/Discovery.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "run/RunControl.hpp"

namespace {

using namespace quillon;

struct ReplayBench
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    std::string defaultBench = std::string(QUILLON_BENCH_DIR) + "/default.yaml";
    std::string transcript;
    CommandLayerBus bus{state, platform};
    RunControl rc{state, platform, bus};
    size_t exchanges = 0;
    bool ok = false;

    ReplayBench()
    {
        platform.question = MsgAnswer::Yes;
        rc.Saving.mnuSaveAll.Checked = false;
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
        if (!bench::MakeInstalledAppDir(state, appDir) || !bench::WriteChannelTest(appDir, 1000, platform))
            return;
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa || !Run(defaultBench))
            return;
        // The run just made, as its saved transcript.
        transcript = appDir + "/run.scpi.log";
        exchanges = state.StartUp.Entries().size() + rc.Transcript().Entries().size();
        ok = WriteFileAtomic(transcript, rc.Transcript().Text("run.txt", "now", &state.StartUp)).ok && Run(transcript);
    }
    ~ReplayBench() { bench::RemoveAppDir(appDir); }

    // The start and the verification on a bench (a bench file or a transcript), as the command
    // line makes them; true when the run went to its end (and, on a transcript, kept to it).
    bool Run(const std::string& benchPath)
    {
        if (!sim::LoadBench(benchPath))
            return false;
        {
            StartUpRecording recording(state);
            bench::FindAndIdentify(state, platform);
        }
        state.RunContext.TestNumber = "500";
        rc.RunAnalyzerOnly();
        const bool clean = rc.ucStatusLabel1.Text() == "Done with test." && sim::ReplayDivergence().empty() &&
                           rc.LastRecord().MeasurementsMade == 4001;
        if (!clean && std::getenv("QUILLON_BENCH_DEBUG") != nullptr)
            std::fprintf(stderr, "%s: status \"%s\", divergence \"%s\", %lld measurements, load: %s\n",
                         benchPath.c_str(), rc.ucStatusLabel1.Text().c_str(), sim::ReplayDivergence().c_str(),
                         static_cast<long long>(rc.LastRecord().MeasurementsMade), sim::LastError().c_str());
        return clean;
    }
};

void BM_Replay4001_SideBySide(benchmark::State& st)
{
    ReplayBench b;
    if (!b.ok) {
        st.SkipWithError("the run or its replay did not complete cleanly");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration onBench{}, replayed{};
    bool benchFirst = true;
    bool clean = true;
    auto once = [&](const std::string& path, Clock::duration& total) {
        const auto began = Clock::now();
        clean = b.Run(path) && clean;
        total += Clock::now() - began;
    };
    for (auto _ : st) {
        if (benchFirst) {
            once(b.defaultBench, onBench);
            once(b.transcript, replayed);
        } else {
            once(b.transcript, replayed);
            once(b.defaultBench, onBench);
        }
        benchFirst = !benchFirst;
    }
    if (!clean)
        st.SkipWithError("a run or a replay did not complete cleanly");
    const auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(st.iterations());
    };
    st.counters["default_bench_ms"] = ms(onBench);
    st.counters["replay_ms"] = ms(replayed);
    st.counters["ratio"] = ms(replayed) / ms(onBench);
    st.counters["exchanges"] = static_cast<double>(b.exchanges);
    // Of the replay, what reading and checking the transcript takes (loaded again on its own).
    const auto began = Clock::now();
    for (int i = 0; i < 5; ++i)
        sim::LoadBench(b.transcript);
    st.counters["load_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - began).count() / 5;
    st.counters["transcript_mb"] = static_cast<double>(std::filesystem::file_size(b.transcript)) / 1e6;
}

BENCHMARK(BM_Replay4001_SideBySide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
