// The program's start to the task selector, measured as whole processes beside a bare Qt window:
// the first start with an empty AppDir (factory data copied, the three archives unpacked), a later
// start with a filled AppDir, and each interleaved with the bare window, with their ratios; the
// first start also on an X server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "TempDir.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The simulated bench answers the task selector's scan; both programs draw offscreen.
void SetCommonEnvironment()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH, 1);
    ::setenv("QUILLON_BENCH", (std::string(QUILLON_BENCH_DIR) + "/default.yaml").c_str(), 1);
    ::setenv("QUILLON_EXIT_WHEN_READY", "1", 1);
    // A start that hangs on a question ends anyway, and is then seen as an error.
    ::setenv("QUILLON_EXIT_AFTER_MS", "20000", 1);
}

// The program measured: this build's, or another build's named by QUILLON_BENCH_PROGRAM (to compare
// two versions on one machine; it must know QUILLON_EXIT_WHEN_READY).
const char* Program()
{
    const char* other = std::getenv("QUILLON_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? other : QUILLON_PROGRAM_PATH;
}

// The descriptor on which a started program says it is ready (QUILLON_READY_FD): both the program
// and the bare window write one byte there once their window is shown and its first events ran.
constexpr int kReadyFd = 3;

// The wall times of one run, in seconds: to the program's word that it is ready (negative when it
// said none), and to its end (negative when it failed).
struct Times
{
    double ready = -1;
    double end = -1;
};

// Runs a program to its end.
Times RunTimed(const char* path)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv = {const_cast<char*>(path), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    ::setenv("QUILLON_READY_FD", std::to_string(kReadyFd).c_str(), 1);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    Times times;
    if (spawned == 0) {
        char byte = 0;
        if (::read(ready[0], &byte, 1) == 1)
            times.ready = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ::close(ready[0]);
    if (spawned != 0)
        return {};
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A build that does not know QUILLON_READY_FD says nothing: only its end is timed.
    if (seconds >= 19.0)
        return {};
    times.end = seconds;
    return times;
}

// Runs a program to its end; gives its wall time in seconds, or a negative value when it failed.
double Run(const char* path)
{
    return RunTimed(path).end;
}

// One start of the program with a new, empty AppDir.
Times FirstStartTimed()
{
    quillon::testing::TempDir dir;
    const std::string appDir = dir / "AppDir";
    ::setenv("QUILLON_APPDIR", appDir.c_str(), 1);
    const Times times = RunTimed(Program());
    // The start must have unpacked the archives, or it measured something else.
    if (times.end >= 0 && !std::filesystem::is_directory(appDir + "/Tests"))
        return {};
    return times;
}

double FirstStart()
{
    return FirstStartTimed().end;
}

void BM_BareQtWindow(benchmark::State& state)
{
    SetCommonEnvironment();
    for (auto _ : state) {
        const double seconds = Run(QUILLON_BARE_WINDOW_PATH);
        if (seconds < 0) {
            state.SkipWithError("the bare Qt window did not start");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstStartEmptyAppDir(benchmark::State& state)
{
    SetCommonEnvironment();
    for (auto _ : state) {
        const double seconds = FirstStart();
        if (seconds < 0) {
            state.SkipWithError("the program did not reach the task selector");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_FirstStartEmptyAppDir)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Gives the program an AppDir in `dir` that a first start filled; false (the benchmark skipped)
// when that start failed.
bool UseFilledAppDir(benchmark::State& state, const quillon::testing::TempDir& dir)
{
    ::setenv("QUILLON_APPDIR", (dir / "AppDir").c_str(), 1);
    if (Run(Program()) >= 0)
        return true;
    state.SkipWithError("the program did not reach the task selector");
    return false;
}

void BM_StartFilledAppDir(benchmark::State& state)
{
    SetCommonEnvironment();
    quillon::testing::TempDir dir;
    if (!UseFilledAppDir(state, dir))
        return;
    for (auto _ : state) {
        const double seconds = Run(Program());
        if (seconds < 0) {
            state.SkipWithError("the program did not reach the task selector");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartFilledAppDir)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A start and the bare window one after the other, so that both see the same load; the time is
// the start's, to its end. The counters give both means and their ratio, both medians and theirs
// (steadier on a shared machine, where a few starts are held up by other work), and the medians
// to the moment each says it is ready (the task selector or the bare window shown and its first
// events run), leaving out how long each takes to end.
template <typename StartFn>
void BesideBareWindow(benchmark::State& state, StartFn start, const char* yardstick = QUILLON_BARE_WINDOW_PATH)
{
    std::vector<double> bare, first, bareReady, firstReady;
    for (auto _ : state) {
        const Times b = RunTimed(yardstick);
        const Times f = start();
        if (b.end < 0 || f.end < 0) {
            state.SkipWithError("a start failed");
            return;
        }
        bare.push_back(b.end);
        first.push_back(f.end);
        if (b.ready >= 0 && f.ready >= 0) {
            bareReady.push_back(b.ready);
            firstReady.push_back(f.ready);
        }
        state.SetIterationTime(f.end);
    }
    const double bareSum = std::accumulate(bare.begin(), bare.end(), 0.0);
    const double firstSum = std::accumulate(first.begin(), first.end(), 0.0);
    const auto n = static_cast<double>(bare.size());
    state.counters["bare_ms"] = 1000 * bareSum / n;
    state.counters["first_start_ms"] = 1000 * firstSum / n;
    state.counters["ratio"] = firstSum / bareSum;
    state.counters["bare_median_ms"] = 1000 * Median(bare);
    state.counters["first_start_median_ms"] = 1000 * Median(first);
    state.counters["median_ratio"] = Median(first) / Median(bare);
    if (bareReady.size() == bare.size()) {
        state.counters["ready_bare_median_ms"] = 1000 * Median(bareReady);
        state.counters["ready_first_start_median_ms"] = 1000 * Median(firstReady);
        state.counters["ready_median_ratio"] = Median(firstReady) / Median(bareReady);
    }
}

void BM_FirstStartBesideBareWindow(benchmark::State& state)
{
    SetCommonEnvironment();
    BesideBareWindow(state, FirstStartTimed);
}
BENCHMARK(BM_FirstStartBesideBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same for a start with the AppDir a first start left (the counters keep their names): what
// a start costs beyond the bare window when there is nothing to put in place.
void BM_FilledStartBesideBareWindow(benchmark::State& state)
{
    SetCommonEnvironment();
    quillon::testing::TempDir dir;
    if (UseFilledAppDir(state, dir))
        BesideBareWindow(state, [] { return RunTimed(Program()); });
}
BENCHMARK(BM_FilledStartBesideBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The first start beside the window with one line of text (bench/helpers/BareWindow.cpp), which
// pays for the fonts as the program does; the counters keep their names, "bare" being that window.
void BM_FirstStartBesideTextWindow(benchmark::State& state)
{
    SetCommonEnvironment();
    BesideBareWindow(state, FirstStartTimed, QUILLON_TEXT_WINDOW_PATH);
}
BENCHMARK(BM_FirstStartBesideTextWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The headline yardstick (bench/helpers/SplashYardstick.cpp): a plain Qt program that shows the
// same splash window and then a window with the task selector's eight buttons and four labels.
// The counters keep their names, "bare" being that program.
void BM_FirstStartBesideSplashYardstick(benchmark::State& state)
{
    SetCommonEnvironment();
    BesideBareWindow(state, FirstStartTimed, QUILLON_SPLASH_YARDSTICK_PATH);
}
BENCHMARK(BM_FirstStartBesideSplashYardstick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FilledStartBesideSplashYardstick(benchmark::State& state)
{
    SetCommonEnvironment();
    quillon::testing::TempDir dir;
    if (UseFilledAppDir(state, dir))
        BesideBareWindow(
            state, [] { return RunTimed(Program()); }, QUILLON_SPLASH_YARDSTICK_PATH);
}
BENCHMARK(BM_FilledStartBesideSplashYardstick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// An X server for the benchmarks on a window system: the one DISPLAY names, or an Xvfb started
// here on a free display number and stopped at the end.
class XServer
{
public:
    XServer()
    {
        if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
            display_ = display;
            return;
        }
        for (int n = 90; n < 120 && display_.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string number = ":" + std::to_string(n);
            std::vector<char*> argv = {const_cast<char*>("Xvfb"),         const_cast<char*>(number.c_str()),
                                       const_cast<char*>("-nolisten"),    const_cast<char*>("tcp"),
                                       const_cast<char*>("-screen"),      const_cast<char*>("0"),
                                       const_cast<char*>("1280x1024x24"), nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                server_ = 0;
                problem_ = "Xvfb could not be started (is it installed?)";
                return;
            }
            for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
                ::usleep(10000);
            if (!std::filesystem::exists(socket)) {
                Stop();
                problem_ = "Xvfb did not open its display";
                return;
            }
            display_ = number;
        }
        if (display_.empty() && problem_.empty())
            problem_ = "no free X display number";
    }
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }
    const std::string& Problem() const { return problem_; }

private:
    void Stop()
    {
        if (server_ <= 0)
            return;
        ::kill(server_, SIGTERM);
        int status = 0;
        ::waitpid(server_, &status, 0);
        server_ = 0;
    }
    pid_t server_ = 0;
    std::string display_;
    std::string problem_;
};

// The first start beside the bare window, both drawn on an X server as on a desktop (the window
// system's own start and the windows' creation count for both).
void BM_FirstStartBesideBareWindowOnX11(benchmark::State& state)
{
    SetCommonEnvironment();
    XServer x;
    if (x.Display().empty()) {
        state.SkipWithError(x.Problem().c_str());
        return;
    }
    const std::string oldDisplay = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", x.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    BesideBareWindow(state, FirstStartTimed);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (oldDisplay.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", oldDisplay.c_str(), 1);
}
BENCHMARK(BM_FirstStartBesideBareWindowOnX11)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
