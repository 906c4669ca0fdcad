// One whole analyzer verification of the default Test Set (test 011, GSM 900, three channels) on the
// default simulated bench, whose instruments answer at once: the program's time per measured point.
// Beside it the same SCPI exchanges (every message the instruments received during such a run, in
// order) sent straight through the VISA library over sessions kept open, so that the ratio of the
// two is the program's own cost per point.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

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

constexpr int kAddresses[] = {18, 19, 14};  // spectrum analyzer, signal generator, Test Set

// An AppDir with the factory installation, the default bench loaded, instruments found and the Test
// Set identified, as the task selector leaves them.
struct BenchSetup
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    bool ok = false;

    BenchSetup()
    {
        platform.question = MsgAnswer::Yes;
        platform.now = {2026, 12, 22, 9, 30, 0};
        platform.timeText = "09:30:00";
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
    ~BenchSetup()
    {
        std::error_code ec;
        if (!appDir.empty())
            fs::remove_all(appDir, ec);
    }
};

void BM_AnalyzerVerification(benchmark::State& st)
{
    BenchSetup b;
    if (!b.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = false;  // a single test is then not saved: runs stay comparable
    rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    long points = 0;
    for (auto _ : st) {
        sim::ClearLogs();
        rc.RunAnalyzerOnly();
        points += 13;
    }
    if (rc.ucStatusLabel1.Text() != "Done with test." || b.platform.messages != 0)
        st.SkipWithError("the run did not complete cleanly");
    st.counters["points_per_run"] = benchmark::Counter(13);
    st.counters["time_per_point"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzerVerification)->Unit(benchmark::kMillisecond);

// Every message one run sends, by instrument, in order.
struct Exchange
{
    int slot;
    std::string text;
};

std::vector<Exchange> RecordOneRun()
{
    std::vector<Exchange> all;
    BenchSetup b;
    if (!b.ok)
        return all;
    CommandLayerBus bus(b.state, b.platform);
    RunControl rc(b.state, b.platform, bus);
    rc.Saving.mnuSaveAll.Checked = false;
    rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    sim::ClearLogs();
    rc.RunAnalyzerOnly();
    // The order between instruments does not change what each one answers.
    for (int slot = 0; slot < 3; ++slot)
        for (const std::string& text : sim::Received(kAddresses[slot]))
            all.push_back({slot, text});
    return all;
}

void BM_SameExchangesDirect(benchmark::State& st)
{
    const std::vector<Exchange> exchanges = RecordOneRun();
    auto lib = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
    if (exchanges.empty() || !lib || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml")) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    visa::ViSession rm = 0;
    visa::ViSession vi[3] = {0, 0, 0};
    lib->viOpenDefaultRM(&rm);
    for (int slot = 0; slot < 3; ++slot) {
        const std::string resource = "GPIB0::" + std::to_string(kAddresses[slot]) + "::INSTR";
        lib->viOpen(rm, resource.c_str(), 0, 0, &vi[slot]);
    }
    std::string reply;
    size_t queries = 0;
    for (auto _ : st) {
        sim::ClearLogs();
        queries = 0;
        for (const Exchange& e : exchanges) {
            if (e.text.find('?') != std::string::npos) {
                lib->QueryLine(vi[e.slot], e.text, reply, 512);
                ++queries;
            } else {
                lib->WriteLine(vi[e.slot], e.text);
            }
        }
        benchmark::DoNotOptimize(reply);
    }
    for (visa::ViSession s : vi)
        lib->viClose(s);
    lib->viClose(rm);
    st.counters["messages"] = benchmark::Counter(static_cast<double>(exchanges.size()));
    st.counters["queries"] = benchmark::Counter(static_cast<double>(queries));
    st.counters["time_per_point"] = benchmark::Counter(static_cast<double>(13) * static_cast<double>(st.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SameExchangesDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
