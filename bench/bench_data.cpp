// Reading and writing one test file of 100 channels, loading its channel data, and expanding the
// brace expressions of a set of script lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"
#include "data/ChanData.hpp"
#include "data/TestFile.hpp"
#include "script/BraceExpansion.hpp"
#include "state/AppState.hpp"

namespace {

using namespace quillon;
using bench::QuietPlatform;

// An application folder with PlatformData.txt and Test600 of 100 channels, removed afterwards.
class BenchAppDir
{
public:
    BenchAppDir()
    {
        // The band written here has to cover the channels of the test below and carry the same
        // Test Set and band names as MakeTestFile is given.
        WriteLinesAtomic(JoinPath(path, "PlatformData.txt"),
                         {"@TestSet=R470 TA/LA (GSM/GPRS/EGPRS)", "Description=GSM", "SysScript=Script001",
                          "@Band=DCS 1800", "BandCode=dcs", "OffsetFreq=95", "Ranges=1", "ChanSpacing=0.2",
                          "MinChan=512", "MaxChan=885", "MinSGFreq=1710.2", "@End"});
        std::vector<std::string> channels;
        // Every third channel from 512: the last is 512 + 3 * 99 = 809, still below the band's
        // MaxChan of 885.
        for (int i = 0; i < 100; ++i)
            channels.push_back(std::to_string(512 + 3 * i));
        MakeFolders(JoinPath(path, "Tests"));
        WriteLinesAtomic(TestFilePath(path, "600"),
                         TestFileLines(MakeTestFile("600", "101", "R470 TA/LA (GSM/GPRS/EGPRS)", "DCS 1800",
                                                    "Hundred channels", channels)));
    }
    // Must stay declared before path, which is bound to a string inside it; members are
    // initialised in the order of declaration.
    quillon::testing::TempDir folder;
    const std::string& path = folder.Path();
};

void BM_ReadAndWriteTestFile100(benchmark::State& state)
{
    BenchAppDir app;
    QuietPlatform platform;
    for (auto _ : state) {
        // Each pass writes back what it read, so the next one reads the file this one wrote. When
        // the read fails, the || stops before data is dereferenced.
        auto data = ReadTestFile(app.path, "600", platform);
        if (!data || !WriteTestFile(app.path, *data, platform)) {
            state.SkipWithError("read or write failed");
            break;
        }
    }
}
BENCHMARK(BM_ReadAndWriteTestFile100)->Unit(benchmark::kMicrosecond);

void BM_ReadTestFile100(benchmark::State& state)
{
    // The same file as in the read-and-write benchmark, so the difference between the two times is
    // roughly the cost of writing.
    BenchAppDir app;
    QuietPlatform platform;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadTestFile(app.path, "600", platform));
}
BENCHMARK(BM_ReadTestFile100)->Unit(benchmark::kMicrosecond);

void BM_GetChanInfo100(benchmark::State& state)
{
    BenchAppDir app;
    QuietPlatform platform;
    clsChanData cd;
    // GetChanInfo is given only the folder, so the test number has to be set on the object
    // beforehand. The object is kept across iterations: from the second one on, the call loads
    // over data already there.
    cd.Test = "600";
    for (auto _ : state)
        benchmark::DoNotOptimize(cd.GetChanInfo(app.path, platform));
}
BENCHMARK(BM_GetChanInfo100)->Unit(benchmark::kMicrosecond);

// 100 lines of a typical procedure (commands with tokens, messages, calibration lines).
const std::vector<std::string>& ProcedureLines()
{
    static const std::vector<std::string> lines = [] {
        const char* const pattern[] = {
            "ts=rfg:freq {fts}",
            "sg=freq {fsg} MHz",
            "sa=freq:cent {fsa} mhz",
            "ts=call:bch {bch};band {b}",
            "title=Channel {n} block {isg}/{isa}",
            "ts=rfan:freq {fts+200}",
            "ts=rfan:freq {fts-100}",
            "sg=freq {fsghz} Hz",
            "msg=Connect the cable~then press OK",
            "meas=pow;-10;10;{isg};cf{isa}",
        };
        std::vector<std::string> all;
        for (int i = 0; i < 10; ++i)
            all.insert(all.end(), std::begin(pattern), std::end(pattern));
        return all;
    }();
    return lines;
}

// The 100 lines expanded for each of the 100 channels (10,000 lines per iteration) as a preparation
// expands a channel loop: one expander for the preparation, each line compiled once, then expanded
// for every channel.
void BM_ExpandBraces100x100(benchmark::State& state)
{
    BenchAppDir app;
    QuietPlatform platform;
    AppState s;
    s.ChanData.Test = "600";
    if (!s.ChanData.GetChanInfo(app.path, platform)) {
        state.SkipWithError("no channel data");
        return;
    }
    const std::vector<std::string>& lines = ProcedureLines();
    for (auto _ : state) {
        s.PreparedScript.clear();
        BraceExpander expander(s.ChanData);
        std::vector<BraceExpander::Compiled> compiled;
        compiled.reserve(lines.size());
        for (const std::string& line : lines)
            compiled.push_back(BraceExpander::Compile(line));
        for (int16_t k = 1; k <= s.ChanData.ChannelCount(); ++k) {
            for (const BraceExpander::Compiled& line : compiled)
                ExpandBraces(s, platform, expander, line, k);
        }
        benchmark::DoNotOptimize(s.PreparedScript.Joined().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()) * s.ChanData.ChannelCount());
}
BENCHMARK(BM_ExpandBraces100x100)->Unit(benchmark::kMillisecond);

// The same lines through the one-line ExpandBraces, which makes an expander (and its channel
// table) for every line: for callers that expand a line now and then, not for a preparation.
void BM_ExpandBracesLineByLine100x100(benchmark::State& state)
{
    BenchAppDir app;
    QuietPlatform platform;
    AppState s;
    s.ChanData.Test = "600";
    if (!s.ChanData.GetChanInfo(app.path, platform)) {
        state.SkipWithError("no channel data");
        return;
    }
    const std::vector<std::string>& lines = ProcedureLines();
    for (auto _ : state) {
        s.PreparedScript.clear();
        for (int16_t k = 1; k <= s.ChanData.ChannelCount(); ++k) {
            for (const std::string& line : lines)
                ExpandBraces(s, platform, line, k);
        }
        benchmark::DoNotOptimize(s.PreparedScript.Joined().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()) * s.ChanData.ChannelCount());
}
BENCHMARK(BM_ExpandBracesLineByLine100x100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
