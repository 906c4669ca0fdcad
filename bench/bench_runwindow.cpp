// The run window's own cost: a whole analyzer verification run from the run window (Tests > Run
// Analyzer Only, on the offscreen Qt platform, the window rendering as it does for the operator)
// beside the same verification run headless (the run window's core alone, as the command line runs
// it), both on the Qt platform with its waits taken out (the two seconds' settle after a reset and
// the pause after the test are sleeps; every other step, the events let run included, is as in the
// program), and the headless run once more with no events to let run, as on the command line
// (`plain_ms`, `ratio_plain`). Which goes first changes from round to round.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "bus/Visa.hpp"
#include "platform/qt/QtPlatform.hpp"
#include "run/RunControl.hpp"
#include "run/qt/RunWindow.hpp"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

// The Qt platform without its waits; message boxes are counted and answered Yes.
class NoWaitPlatform : public qt::QtPlatform
{
public:
    MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons buttons, MsgIcon) override
    {
        ++messages;
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
    }
    void Sleep(int) override {}
    void DoEvents() override
    {
        if (letEventsRun)
            QtPlatform::DoEvents();
    }
    long messages = 0;
    bool letEventsRun = true;
};

// An AppDir with test 500 of `channels` GSM 900 channels, the default bench loaded, the
// instruments found and the Test Set identified.
struct Setup
{
    AppState state;
    NoWaitPlatform platform;
    std::string appDir;
    bool ok = false;

    explicit Setup(int channels, bool letEventsRun = true)
    {
        platform.letEventsRun = letEventsRun;
        if (!bench::MakeInstalledAppDir(state, appDir) || !bench::WriteChannelTest(appDir, channels, platform))
            return;
        state.RunContext.TestNumber = "500";
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa || !sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"))
            return;
        bench::FindAndIdentify(state, platform);
        ok = state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~Setup() { bench::RemoveAppDir(appDir); }
};

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_runwindow";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

bool Finished(const AppState& state, long points)
{
    return state.ResultText.find("Summary: " + std::to_string(points) + " measurements made, 0 failures.") !=
           std::string::npos;
}

// The argument is the number of channels of the test (4 measured points each, and one more).
void BM_RunWindowBesideHeadless(benchmark::State& st)
{
    App();
    const int channels = static_cast<int>(st.range(0));
    const long points = 1 + 4L * channels;
    Setup windowed(channels);
    Setup headless(channels);
    Setup plain(channels, false);
    if (!windowed.ok || !headless.ok || !plain.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    // Each windowed run is made in a run window opened for it, as the operator's first run is.
    NoWindows navigator;
    auto openWindow = [&] {
        auto window = std::make_unique<qt::frmRunWindow>(windowed.state, windowed.platform, navigator, nullptr);
        windowed.platform.SetParentWindow(window.get());
        window->Open();
        window->Core().Run.Saving.mnuSaveAll.Checked = false;  // runs stay comparable: nothing is saved
        window->Core().Run.ShowSetup = [w = window.get()](frmSetup& setup) {
            setup.Cont();
            w->Render();
        };
        QApplication::processEvents();
        return window;
    };
    struct Headless
    {
        explicit Headless(Setup& s) : bus(s.state, s.platform), core(s.state, s.platform, bus)
        {
            core.Saving.mnuSaveAll.Checked = false;
            core.ShowSetup = [](frmSetup& setup) { setup.Cont(); };
        }
        CommandLayerBus bus;
        RunControl core;
    };
    Headless withEvents(headless), withoutEvents(plain);

    double windowSeconds = 0, headlessSeconds = 0, plainSeconds = 0;
    long renders = 0;
    long round = 0;
    auto runWindowed = [&] {
        auto window = openWindow();
        const long before = window->Renders();
        sim::ClearLogs();
        const auto start = Clock::now();
        window->Core().RunAnalyzerOnly();
        window->Render();
        QApplication::processEvents();  // what the run left is drawn
        windowSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        renders += window->Renders() - before;
        windowed.platform.SetParentWindow(nullptr);
    };
    auto runHeadless = [&](Headless& h, double& seconds) {
        sim::ClearLogs();
        const auto start = Clock::now();
        h.core.RunAnalyzerOnly();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : st) {
        switch (round++ % 3) {
            case 0:
                runWindowed();
                runHeadless(withEvents, headlessSeconds);
                runHeadless(withoutEvents, plainSeconds);
                break;
            case 1:
                runHeadless(withEvents, headlessSeconds);
                runHeadless(withoutEvents, plainSeconds);
                runWindowed();
                break;
            default:
                runHeadless(withoutEvents, plainSeconds);
                runWindowed();
                runHeadless(withEvents, headlessSeconds);
                break;
        }
    }
    if (!Finished(windowed.state, points) || !Finished(headless.state, points) || !Finished(plain.state, points) ||
        windowed.platform.messages + headless.platform.messages + plain.platform.messages != 0)
        st.SkipWithError("a run did not complete cleanly");
    const double n = static_cast<double>(st.iterations());
    st.counters["points"] = benchmark::Counter(static_cast<double>(points));
    st.counters["window_ms"] = benchmark::Counter(windowSeconds * 1000 / n);
    st.counters["headless_ms"] = benchmark::Counter(headlessSeconds * 1000 / n);
    st.counters["renders"] = benchmark::Counter(static_cast<double>(renders) / n);
    st.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1000 / n);
    st.counters["ratio"] = benchmark::Counter(headlessSeconds > 0 ? windowSeconds / headlessSeconds : 0);
    st.counters["ratio_plain"] = benchmark::Counter(plainSeconds > 0 ? windowSeconds / plainSeconds : 0);
}
BENCHMARK(BM_RunWindowBesideHeadless)->Arg(3)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RunWindowBesideHeadless)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
