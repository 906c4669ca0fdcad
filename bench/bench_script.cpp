// Script preparation of a 2,000-line procedure over a test with 10, 100 or 1,000 channels:
// conditional blocks probed on the simulated bench (no latency), channel loops and brace expansion
// of every line; the figure that counts is the time per prepared line.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "script/PrepareScript.hpp"
#include "state/AppState.hpp"

namespace {

using namespace quillon;
using bench::QuietPlatform;

// 2,000 lines and the end line: four parts of 100 ordinary lines and a channel loop of 398 body lines
// between its markers; with probes, eight of the ordinary lines' places hold conditional blocks of
// five lines.
std::string MakeScript(bool probes)
{
    std::string text = "@Procedure=3 benchmark\r\n";
    // Ends every line with CR LF, as the header line above does.
    auto add = [&](const std::string& line) { text += line + "\r\n"; };
    const char* conditions[] = {"@IfTrueSkip=no GSM",   "@IfTrueSkip=no SA",   "@IfTrueSkip=no SAGSM",
                                "@IfTrueSkip=no EGPRS", "@IfTrueSkip=no RFS2", "@IfTrueSkip=pcs",
                                "@IfTrueSkip=no WCDMA", "@IfTrueSkip=R324E"};
    for (int part = 0; part < 4; ++part) {
        for (int i = 0; i < 100; ++i) {
            if (probes && i % 50 == 0) {
                // Two blocks in each of four parts use each condition once: part 0 takes entries 0
                // and 1, part 3 takes 6 * 1 + 0 = 6 and 7.
                const std::string cond = conditions[(part * 2 + i / 50) % 8];
                add(cond);
                add("ts=rfg:pow -20 dbm");
                add("title=Block in band {b}");
                add("sa=freq:span 1 mhz");
                // The SAGSM condition is closed by its own end marker, the other seven by the
                // common one.
                add(cond == "@IfTrueSkip=no SAGSM" ? "@EndSASkip" : "@EndSkip");
                // The block added five lines; 4 here and 1 from the loop's own step move i on by
                // five, so a part keeps its 100 lines with or without probes. From 0 it goes to 5
                // and still reaches 50 for the second block.
                i += 4;
                continue;
            }
            add(i % 3 == 0 ? "title=Part " + std::to_string(part) + " band {b} {notb}" : "sg=pow -20 dbm");
        }
        add("@BeginLoop");
        // With its two markers the loop takes 400 lines, which makes 500 per part and 2,000 for
        // the four.
        for (int i = 0; i < 398; ++i) {
            switch (i % 6) {
                case 0:
                    add("sg=freq {fsg} mhz");
                    break;
                case 1:
                    add("ts=rfan:freq {fsg} mhz");
                    break;
                case 2:
                    add("ts=rfg:freq {fts}");
                    break;
                case 3:
                    add("sa=freq:cent {fsa} mhz");
                    break;
                case 4:
                    add("calc=cf{isa}");
                    break;
                default:
                    add("name=Level, channel {n} ({fts+200} Hz, block {isg})");
                    break;
            }
        }
        add("@EndLoop");
    }
    add("end=");
    return text;
}

struct Setup
{
    // Fills the state directly instead of scanning the bus and reading a test file, so only the
    // script comes from disk. The file's number 900 and the header's procedure 3 are what Prepare
    // asks for.
    Setup(bool probes, int channels)
    {
        platform.timeText = "09:30:00";
        const std::string& dir = folder.Path();
        state.AppDir = dir;
        MakeFolders(JoinPath(dir, "Scripts"));
        WriteFileAtomic(JoinPath(dir, "Scripts/Script900.txt"), MakeScript(probes));

        sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml");
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        const char* resources[] = {"GPIB0::18::INSTR", "GPIB0::19::INSTR", "GPIB0::14::INSTR"};
        const char* kinds[] = {"Spectrum Analyzer", "Signal Generator", "Test Set"};
        // Entry i of both arrays goes to position i of the instrument table, so the arrays must be
        // kept in the same order.
        for (size_t i = 0; i < 3; ++i) {
            state.InstrumentTable[i].Resource = resources[i];
            state.InstrumentTable[i].Kind = kinds[i];
            state.InstrumentTable[i].Present = true;
        }
        state.InstrumentTable[kTestSet].Model = "R470 TA/LA (GSM/GPRS/EGPRS)";
        state.ChanData.TestSet = "R470 TA/LA (GSM/GPRS/EGPRS)";
        state.ChanData.BandCode = "pgsm";
        state.ChanData.OffsetFreq = "45";
        // Position 0 is left blank in these lists because ranges count from 1: range 1 holds
        // channels 1 to 124, range 2 holds 975 to 1023.
        state.ChanData.ChanSpacing = {"", "0.2", "0.2"};
        state.ChanData.MinChan = {"", "1", "975"};
        state.ChanData.MaxChan = {"", "124", "1023"};
        state.ChanData.MinSGFreq = {"", "890.2", "880.2"};
        // The blank entry makes the first channel number 1. Of every ten channels added below, six
        // fall in range 1 and four in range 2: c = 5 gives 1 + 35 = 36, c = 6 gives 975 + 18 =
        // 993. The remainders keep both within their limits; as there are only 173 different
        // values, large tests repeat channels.
        state.ChanData.Channels = {""};
        // Channels of both ranges, each range's channels in turn.
        for (int c = 0; c < channels; ++c)
            state.ChanData.Channels.push_back(std::to_string(c % 10 < 6 ? 1 + (c * 7) % 124 : 975 + (c * 3) % 49));
    }
    quillon::testing::TempDir folder;
    AppState state;
    QuietPlatform platform;
};

void Prepare(benchmark::State& bs, bool probes)
{
    // One setup serves all iterations of a run, so writing the script and loading the bench are
    // not timed.
    Setup setup(probes, static_cast<int>(bs.range(0)));
    size_t lines = 0;
    for (auto _ : bs) {
        const PrepareOutcome outcome = PrepareScript(setup.state, setup.platform, "900", 3);
        if (!outcome)
            bs.SkipWithError(outcome.problem.c_str());
        // Overwritten on each pass: the counters below use the last iteration's count and rely on
        // every iteration preparing the same number of lines.
        lines = setup.state.PreparedScript.size() - 1;
        benchmark::DoNotOptimize(setup.state.PreparedScript.Joined().data());
    }
    bs.counters["prepared_lines"] = static_cast<double>(lines);
    // The library multiplies the count by the iterations and divides by the time, giving lines per
    // second; the next counter inverts this into seconds per line.
    bs.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    bs.counters["s_per_line"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The total over all iterations of this run, not a figure per iteration.
    bs.counters["messages"] = static_cast<double>(setup.platform.messages);
}

// The argument is the number of channels.
void BM_PrepareScript_2000Lines(benchmark::State& bs)
{
    Prepare(bs, true);
}
void BM_PrepareScript_2000Lines_NoProbes(benchmark::State& bs)
{
    // The script is equally long but has no conditional blocks, so the gap to the benchmark above
    // shows what probing costs.
    Prepare(bs, false);
}

// The four loop bodies hold 4 * 398 = 1,592 lines to repeat for each channel, so the work grows
// almost in step with the argument.
BENCHMARK(BM_PrepareScript_2000Lines)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareScript_2000Lines_NoProbes)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
