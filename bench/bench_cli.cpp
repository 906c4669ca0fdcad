// The program as a shell script starts it: `quillon run ... --no-prompt --quiet` as a child process
// on the default simulated bench, start-up, bus search, identification, saving, record, transcript
// and results store included, in a fresh AppDir of the factory installation.
//
// BM_HeadlessAnalyzerRun/<channels>: the wall time of one analyzer verification (test 011 of 3
// channels, or test 500 of 1,000 GSM 900 channels), and that time less one second for every *rst the
// run sends (`less_resets_s`): the settle real instruments need after a reset, which the run keeps.
// With QUILLON_BENCH_EXCHANGES set to a folder, every message of one whole run (bus search and
// identification included) is written there as cli-exchanges-<points>.txt for
// bench/pyvisa_replay.py, the same messages sent from a plain Python script.
//
// BM_HeadlessSequence: sequence 000 (tests 011 to 015) with --json; `x_own_times` is its wall time
// over the sum of its tests' own times (their records' start and end) plus a second for every *rst
// sent outside a test (the sequence's set-up).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

extern char** environ;

namespace {

using namespace quillon;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string DefaultBench()
{
    return std::string(QUILLON_BENCH_DIR) + "/default.yaml";
}

// Runs the program with `args`; standard output into `out` (or /dev/null); gives its exit code and
// wall time.
struct Ended
{
    int code = -1;
    double seconds = 0;
};
Ended Quillon(const std::vector<std::string>& args, const std::string& appDir, const std::string& bench,
              const std::string& out = "/dev/null")
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!StartsWith(entry, "QUILLON_") && !StartsWith(entry, "DISPLAY=") && !StartsWith(entry, "WAYLAND_"))
            env.push_back(entry);
    }
    env.push_back("QUILLON_VISA_LIBRARY=" QUILLON_SIMVISA_PATH);
    std::vector<std::string> argText = {QUILLON_PROGRAM_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    argText.insert(argText.end(), {"--appdir", appDir});
    // Without a bench named, the simulated bench takes the default bench beside itself.
    if (!bench.empty())
        argText.insert(argText.end(), {"--bench", bench});
    std::vector<char*> argv, envp;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Ended ended;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ended.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return ended;
}

// A fresh AppDir seeded by the program itself from its factory data, with test 500 of `channels`
// channels where that is not 3 (test 011).
struct Installed
{
    testing::TempDir dir;
    std::string appDir = dir.Path() + "/app";
    std::string test = "011";
    bool ok = false;

    explicit Installed(int channels)
    {
        if (Quillon({"list", "tests", "--test-set", "R470 TA/LA (GSM/GPRS/EGPRS)"}, appDir, DefaultBench()).code != 0)
            return;
        if (channels != 3) {
            bench::QuietPlatform platform;
            if (!bench::WriteChannelTest(appDir, channels, platform))
                return;
            test = "500";
        }
        ok = true;
    }
};

// The default bench writing its transcript (every message, "<resource> <- <message>" and
// "<resource> -> <reply>") into `transcript`.
std::string BenchWithTranscript(const std::string& folder, const std::string& transcript)
{
    const std::string path = folder + "/transcribed.yaml";
    std::ofstream(path) << ReadWholeFile(DefaultBench()).value_or("") << "\ntranscript: " << transcript << "\n";
    return path;
}

struct Message
{
    std::string resource;
    std::string text;
    bool query = false;
};

std::vector<Message> ReadBenchTranscript(const std::string& path)
{
    std::vector<Message> all;
    for (const std::string& line : ReadLines(path).value_or(std::vector<std::string>{})) {
        const size_t to = line.find(" <- ");
        const size_t from = line.find(" -> ");
        if (to != std::string::npos && (from == std::string::npos || to < from))
            all.push_back({line.substr(0, to), line.substr(to + 4), false});
        else if (from != std::string::npos && !all.empty() && all.back().resource == line.substr(0, from))
            all.back().query = true;
    }
    return all;
}

long Resets(const std::vector<Message>& messages)
{
    long n = 0;
    for (const Message& m : messages)
        if (ToLowerAscii(m.text) == "*rst")
            ++n;
    return n;
}

// Resets the program's own transcript of a test records (X.scpi.log).
long ResetsInTestTranscript(const std::string& path)
{
    long n = 0;
    for (const std::string& line : ReadLines(path).value_or(std::vector<std::string>{}))
        if (ToLowerAscii(line).find(" write \"*rst\"") != std::string::npos)
            ++n;
    return n;
}

void BM_HeadlessAnalyzerRun(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    Installed installed(channels);
    if (!installed.ok) {
        state.SkipWithError("the AppDir could not be made");
        return;
    }
    const std::vector<std::string> args = {"run", "--test", installed.test, "--analyzer", "--no-prompt", "--quiet"};
    double total = 0;
    for (auto _ : state) {
        const Ended ended = Quillon(args, installed.appDir, {});
        if (ended.code != 0) {
            state.SkipWithError("the run did not pass");
            return;
        }
        state.SetIterationTime(ended.seconds);
        total += ended.seconds;
    }
    // One more run with the bench's transcript: the resets it sends, and its messages for PyVISA.
    const std::string transcript = installed.dir.Path() + "/bench-transcript.txt";
    Quillon(args, installed.appDir, BenchWithTranscript(installed.dir.Path(), transcript));
    const std::vector<Message> messages = ReadBenchTranscript(transcript);
    const long resets = Resets(messages);
    const long points = 1 + 4L * channels;
    if (const char* folder = std::getenv("QUILLON_BENCH_EXCHANGES")) {
        std::ofstream out(std::string(folder) + "/cli-exchanges-" + std::to_string(points) + ".txt", std::ios::binary);
        for (const Message& m : messages)
            out << m.resource << '\t' << (m.query ? 'q' : 'w') << '\t' << m.text << '\n';
    }
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(points);
    state.counters["messages"] = static_cast<double>(messages.size());
    state.counters["resets"] = static_cast<double>(resets);
    state.counters["less_resets_s"] = perRun - static_cast<double>(resets);
}
BENCHMARK(BM_HeadlessAnalyzerRun)->Arg(3)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double UtcSeconds(const std::string& iso)
{
    // 2026-12-22T09:24:26.123Z; runs of a benchmark do not cross midnight often enough to matter.
    return std::stod(iso.substr(11, 2)) * 3600 + std::stod(iso.substr(14, 2)) * 60 + std::stod(iso.substr(17, 6));
}

void BM_HeadlessSequence(benchmark::State& state)
{
    Installed installed(3);
    if (!installed.ok) {
        state.SkipWithError("the AppDir could not be made");
        return;
    }
    const std::string summaryPath = installed.dir.Path() + "/summary.json";
    const std::vector<std::string> args = {"run",         "--sequence", "000",   "--analyzer",
                                           "--no-prompt", "--quiet",    "--json"};
    double wall = 0, own = 0, insideResets = 0;
    for (auto _ : state) {
        const Ended ended = Quillon(args, installed.appDir, {}, summaryPath);
        if (ended.code != 0) {
            state.SkipWithError("the sequence did not pass");
            return;
        }
        state.SetIterationTime(ended.seconds);
        wall += ended.seconds;
        const auto summary = nlohmann::json::parse(ReadWholeFile(summaryPath).value_or("{}"), nullptr, false);
        for (const auto& test : summary["tests"]) {
            const std::string record = installed.appDir + "/" + test["record"].get<std::string>();
            const auto r = nlohmann::json::parse(ReadWholeFile(record).value_or("{}"), nullptr, false);
            own += UtcSeconds(r["end_utc"]) - UtcSeconds(r["start_utc"]);
            const std::string report = test["report"];
            insideResets += static_cast<double>(
                ResetsInTestTranscript(installed.appDir + "/" + report.substr(0, report.size() - 4) + ".scpi.log"));
        }
    }
    const std::string transcript = installed.dir.Path() + "/bench-transcript.txt";
    Quillon(args, installed.appDir, BenchWithTranscript(installed.dir.Path(), transcript), summaryPath);
    const double n = static_cast<double>(state.iterations());
    const double outsideResets = static_cast<double>(Resets(ReadBenchTranscript(transcript))) - insideResets / n;
    state.counters["own_times_s"] = own / n;
    state.counters["resets_outside_tests"] = outsideResets;
    state.counters["x_own_times"] = (wall / n) / (own / n + outsideResets);
}
BENCHMARK(BM_HeadlessSequence)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
