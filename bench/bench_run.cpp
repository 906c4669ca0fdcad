// A whole analyzer verification of the default Test Set (GSM 900) on the default simulated bench,
// whose instruments answer at once, at 13, 401 and 4,001 measured points (tests of 3, 100 and 1,000
// channels): the program's time per measured point. Beside each, the same exchanges sent straight
// through the VISA library in the run's own order, taken from the bench's transcript of one run,
// over sessions kept open; the ratio of the two is the program's own cost.
//
// With QUILLON_BENCH_EXCHANGES set to a folder, the exchanges of each size are written there as
// exchanges-<points>.txt (resource, "q" or "w", message; tab-separated), for bench/pyvisa_replay.py.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "data/TestFile.hpp"
#include "run/RunControl.hpp"
#include "store/BenchState.hpp"
#include "store/BenchStateWriter.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace {

using namespace quillon;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string DefaultBench()
{
    return std::string(QUILLON_BENCH_DIR) + "/default.yaml";
}

// The measured points of a test of n channels: one before the loop, four per channel.
long PointsOf(int channels)
{
    return 1 + 4L * channels;
}

// An AppDir with the factory installation and, for other than 3 channels, test 500 of that many
// GSM 900 channels; the bench loaded (with a transcript when `transcript` is given), instruments
// found and the Test Set identified, as the task selector leaves them.
struct BenchSetup
{
    AppState state;
    bench::QuietPlatform platform;
    std::string appDir;
    bool ok = false;

    BenchSetup(int channels, const std::string& transcript = {})
    {
        platform.question = MsgAnswer::Yes;
        platform.now = {2026, 12, 22, 9, 30, 0};
        platform.timeText = "09:30:00";
        if (!bench::MakeInstalledAppDir(state, appDir))
            return;
        state.RunContext.TestNumber = "011";
        if (channels != 3) {
            if (!bench::WriteChannelTest(appDir, channels, platform))
                return;
            state.RunContext.TestNumber = "500";
        }
        state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
        if (!state.Visa)
            return;
        if (transcript.empty()) {
            if (!sim::LoadBench(DefaultBench()))
                return;
        } else {
            const auto yaml = ReadWholeFile(DefaultBench());
            if (!yaml || !sim::LoadBenchText(*yaml + "\ntranscript: " + transcript + "\n"))
                return;
        }
        bench::FindAndIdentify(state, platform);
        ok = state.InstrumentTable[kTestSet].Present && state.InstrumentTable[kSignalGenerator].Present;
        // Files written a moment ago are read afresh at every use; an installation has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~BenchSetup() { bench::RemoveAppDir(appDir); }
};

struct Run
{
    explicit Run(BenchSetup& b) : bus(b.state, b.platform), rc(b.state, b.platform, bus)
    {
        rc.Saving.mnuSaveAll.Checked = false;  // a single test is then not saved: runs stay comparable
        rc.ShowSetup = [](frmSetup& w) { w.Cont(); };
    }
    CommandLayerBus bus;
    RunControl rc;
};

// One message of the run as the bench's transcript shows it, and the reply it had.
struct Exchange
{
    std::string resource;
    std::string text;
    bool query = false;
    std::string reply;
};

// The transcript's lines "<resource> <- <message>" and "<resource> -> <reply>" as exchanges: a
// message that the device answered is a query.
std::vector<Exchange> ReadTranscript(const std::string& path)
{
    std::vector<Exchange> all;
    const auto lines = ReadLines(path);
    if (!lines)
        return all;
    for (const std::string& line : *lines) {
        const size_t to = line.find(" <- ");
        const size_t from = line.find(" -> ");
        if (to != std::string::npos && (from == std::string::npos || to < from)) {
            all.push_back({line.substr(0, to), line.substr(to + 4), false, {}});
        } else if (from != std::string::npos && !all.empty() && all.back().resource == line.substr(0, from)) {
            all.back().query = true;
            all.back().reply = line.substr(from + 4);
        }
    }
    return all;
}

// The exchanges of one whole run of the program, in the run's order, from a fresh bench; `prefix`
// gets those of discovery and identification before it, which put the instruments in the state the
// run found them in.
struct Recorded
{
    std::vector<Exchange> prefix;
    std::vector<Exchange> run;
};

Recorded RecordOneRun(int channels)
{
    Recorded recorded;
    char folder[] = "/tmp/quillon-transcript-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return recorded;
    const std::string transcript = std::string(folder) + "/transcript.log";
    {
        BenchSetup b(channels, transcript);
        if (!b.ok)
            return recorded;
        recorded.prefix = ReadTranscript(transcript);
        Run r(b);
        r.rc.RunAnalyzerOnly();
    }
    std::vector<Exchange> all = ReadTranscript(transcript);
    recorded.run.assign(all.begin() + static_cast<std::ptrdiff_t>(recorded.prefix.size()), all.end());
    std::error_code ec;
    fs::remove_all(folder, ec);
    return recorded;
}

// Sends exchanges through the library over sessions kept open.
class Replay
{
public:
    Replay() : lib_(visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library)
    {
        if (lib_)
            lib_->viOpenDefaultRM(&rm_);
    }
    ~Replay()
    {
        if (!lib_)
            return;
        for (const auto& [name, vi] : sessions_)
            lib_->viClose(vi);
        lib_->viClose(rm_);
    }
    bool ok() const { return lib_ != nullptr; }

    // Sends every exchange; counts the replies that differ from the recorded ones.
    long Send(const std::vector<Exchange>& exchanges)
    {
        long differing = 0;
        for (const Exchange& e : exchanges) {
            const visa::ViSession vi = Session(e.resource);
            if (e.query) {
                lib_->QueryLine(vi, e.text, reply_, 65536);
                while (!reply_.empty() && (reply_.back() == '\n' || reply_.back() == '\r'))
                    reply_.pop_back();
                differing += reply_ != e.reply;
            } else {
                lib_->WriteLine(vi, e.text);
            }
        }
        return differing;
    }

private:
    visa::ViSession Session(const std::string& resource)
    {
        auto it = sessions_.find(resource);
        if (it != sessions_.end())
            return it->second;
        visa::ViSession vi = 0;
        lib_->viOpen(rm_, resource.c_str(), 0, 0, &vi);
        sessions_[resource] = vi;
        return vi;
    }

    std::shared_ptr<visa::VisaLibrary> lib_;
    visa::ViSession rm_ = 0;
    std::map<std::string, visa::ViSession> sessions_;
    std::string reply_;
};

void WriteExchanges(const std::vector<Exchange>& exchanges, long points)
{
    const char* folder = std::getenv("QUILLON_BENCH_EXCHANGES");
    if (!folder)
        return;
    std::ofstream out(std::string(folder) + "/exchanges-" + std::to_string(points) + ".txt", std::ios::binary);
    for (const Exchange& e : exchanges)
        out << e.resource << '\t' << (e.query ? 'q' : 'w') << '\t' << e.text << '\n';
}

// Seconds of one raw replay of the run's exchanges: the mean of enough replays to take 0.2 s.
double RawReplaySeconds(const std::vector<Exchange>& exchanges)
{
    Replay replay;
    if (!replay.ok())
        return 0;
    long rounds = 0;
    const auto start = Clock::now();
    do {
        sim::ClearLogs();
        replay.Send(exchanges);
        ++rounds;
    } while (Clock::now() - start < std::chrono::milliseconds(200));
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(rounds);
}

// The argument is the number of channels of the test.
void BM_AnalyzerVerification(benchmark::State& st)
{
    const int channels = static_cast<int>(st.range(0));
    const long points = PointsOf(channels);
    const Recorded recorded = RecordOneRun(channels);
    BenchSetup b(channels);
    if (!b.ok || recorded.run.empty()) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    Run r(b);
    double seconds = 0;
    for (auto _ : st) {
        sim::ClearLogs();
        const auto start = Clock::now();
        r.rc.RunAnalyzerOnly();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (r.rc.ucStatusLabel1.Text() != "Done with test." || b.platform.messages != 0 ||
        b.state.ResultText.find("Summary: " + std::to_string(points) + " measurements made, 0 failures.") ==
            std::string::npos)
        st.SkipWithError("the run did not complete cleanly");
    const double perRun = seconds / static_cast<double>(st.iterations());
    const double raw = RawReplaySeconds(recorded.run);
    st.counters["points"] = benchmark::Counter(static_cast<double>(points));
    st.counters["time_per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["raw_replay_ms"] = benchmark::Counter(raw * 1000);
    st.counters["x_raw_replay"] = benchmark::Counter(raw > 0 ? perRun / raw : 0);
}
BENCHMARK(BM_AnalyzerVerification)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The bench's live row as the results store writes it during a run: every state handed to a
// BenchStateWriter that writes it to a real SQLite file from its own thread.
class LiveRowSink : public RunRecordSink
{
public:
    explicit LiveRowSink(const std::string& path)
        : writer([path](std::string& error) -> std::unique_ptr<store::Database> {
              auto db = store::SqliteDatabase::Open(path, error, 500);
              if (db && !store::Migrate(*db, error))
                  return nullptr;
              return db;
          })
    {
    }
    void TestProgress(const RunRecord& open, int64_t expected, int64_t failures) override
    {
        ++states;
        writer.Update(store::BenchStateOfTest(open, expected, failures));
    }
    void TestFinished(const RunRecord& record) override
    {
        store::BenchState ended = store::BenchStateOfTest(record, int64_t(record.Measurements.size()), record.Failures);
        ended.State = store::kBenchEnded;
        writer.Update(std::move(ended));
    }
    store::BenchStateWriter writer;
    int64_t states = 0;
};

// BM_AnalyzerVerification with the live row written as the run goes: the difference per point is
// what the live row costs the run.
void BM_AnalyzerVerificationWithLiveRow(benchmark::State& st)
{
    const int channels = static_cast<int>(st.range(0));
    const long points = PointsOf(channels);
    BenchSetup b(channels);
    if (!b.ok) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    LiveRowSink live(b.appDir + "/live.sqlite3");
    Run r(b);
    r.rc.RecordSinks.push_back(&live);
    for (auto _ : st) {
        sim::ClearLogs();
        r.rc.RunAnalyzerOnly();
    }
    const bool flushed = live.writer.Flush(std::chrono::seconds(5));
    if (r.rc.ucStatusLabel1.Text() != "Done with test." || b.platform.messages != 0 || !flushed ||
        live.writer.Written() == 0 || !live.writer.TakeProblem().empty())
        st.SkipWithError("the run or its live row did not complete cleanly");
    st.counters["points"] = benchmark::Counter(static_cast<double>(points));
    st.counters["time_per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["states_per_run"] =
        benchmark::Counter(static_cast<double>(live.states) / static_cast<double>(st.iterations()));
    st.counters["rows_written_per_run"] =
        benchmark::Counter(static_cast<double>(live.writer.Written()) / static_cast<double>(st.iterations()));
}
BENCHMARK(BM_AnalyzerVerificationWithLiveRow)->Arg(3)->Arg(1000)->Unit(benchmark::kMillisecond);

// What one state costs the run's thread: the row made from a record of 4,001 measurements and
// handed over (the writer's thread writes meanwhile, at most four times a second).
void BM_LiveStateHandedOver(benchmark::State& st)
{
    testing::TempDir dir;
    LiveRowSink live(dir / "live.sqlite3");
    RunRecord record;
    record.RunId = "00000000-0000-4000-8000-000000000001";
    record.Station = "bench-7";
    record.TestNumber = "500";
    record.TestSetModel = "R470";
    record.TestSetSerial = "GB44050123";
    record.StartUtc = "2026-12-22T09:30:00.000Z";
    for (int i = 1; i <= 4001; ++i)
        record.Measurements.push_back(
            {i, 62, "Level ch 62 #" + std::to_string(i), -10.5, -9.25, -8.5, "dBm", true, 935.2, 0.25, ""});
    for (auto _ : st)
        live.TestProgress(record, 4001, 0);
    live.writer.Flush(std::chrono::seconds(5));
}
BENCHMARK(BM_LiveStateHandedOver);

// The same exchanges straight through the library, in the run's order; the replies are checked
// against the run's on a fresh bench first.
void BM_SameExchangesInRunOrder(benchmark::State& st)
{
    const int channels = static_cast<int>(st.range(0));
    const long points = PointsOf(channels);
    const Recorded recorded = RecordOneRun(channels);
    if (recorded.run.empty() || !sim::LoadBench(DefaultBench())) {
        st.SkipWithError("the default bench cannot be opened");
        return;
    }
    WriteExchanges(recorded.run, points);
    Replay replay;
    replay.Send(recorded.prefix);
    const long differing = replay.Send(recorded.run);
    long queries = 0;
    for (const Exchange& e : recorded.run)
        queries += e.query;
    for (auto _ : st) {
        sim::ClearLogs();
        replay.Send(recorded.run);
    }
    st.counters["messages"] = benchmark::Counter(static_cast<double>(recorded.run.size()));
    st.counters["queries"] = benchmark::Counter(static_cast<double>(queries));
    st.counters["replies_differing"] = benchmark::Counter(static_cast<double>(differing));
    st.counters["time_per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SameExchangesInRunOrder)->Arg(3)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
