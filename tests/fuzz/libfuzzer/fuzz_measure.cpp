// The measurement step: replies of a reading judged by a measurement block of a prepared script,
// with the integrity check, the invalid-reading rule, averaging, references, calibration factors
// and number rules.
// Input: the Test Set's model, the query line, the block's lines (one a line), a line "%%", the
// instrument's replies (one a line; each reading and each loopback check takes the next).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "script/MeasureStep.hpp"
#include "script/ScriptRunner.hpp"
#include "state/AppState.hpp"

using namespace quillon;

namespace {

std::string Fixture(const std::string& name)
{
    return ReadWholeFile(std::string(QUILLON_FUZZ_FIXTURES) + "/" + name).value_or("");
}

class Bus : public RunBus
{
public:
    explicit Bus(std::vector<std::string> replies) : replies_(std::move(replies)) {}
    bool Send(const std::string&) override { return true; }
    std::string Query(const std::string&, const std::string&, int16_t) override
    {
        readings.push_back(Next());
        return readings.back();
    }
    std::vector<std::string> readings;  // the replies handed out as readings
    std::string CheckLoopback(const std::string&) override { return Next(); }
    PrepareOutcome Prepare(const std::string&, int16_t) override { return {}; }

private:
    std::string Next() { return next_ < replies_.size() ? replies_[next_++] : std::string(); }
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

class Run : public RunCallbacks
{
public:
    explicit Run(int32_t calType) : calType_(calType) {}
    void TogglePause() override {}
    void EndRunControls() override {}
    int32_t Status() const override { return status; }
    void SetStatus(int32_t value) override { status = value; }
    void SetStatusCaption(const std::string&) override {}
    bool StopOnFailureLit() const override { return false; }
    int32_t CalFacType() const override { return calType_; }
    void ShowResultTail() override {}
    void ShowResultText(const std::string&) override {}
    void LetEventsRun() override {}
    void CountersChanged() override {}
    void EnableStopOnFailure() override {}
    void EndSingleStep() override {}
    void ShowSetupModal(frmSetup&) override {}
    [[noreturn]] void ShutDown() override { throw fuzz::Ended(); }
    void MeasurementRecorded(MeasurementRecord m) override { records.push_back(std::move(m)); }
    int32_t status = 0;
    std::vector<MeasurementRecord> records;

private:
    int32_t calType_;
};

// A reply element that no instrument reads: SCPI's infinities (+-9.9E+37) and not-a-number
// (9.91E+37), anything beyond them, and what does not fit a single-precision number. Read here with
// strtod; an element strtod does not read whole is not judged.
bool BeyondReading(const std::string& element)
{
    if (element.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(element.c_str(), &end);
    if (end != element.c_str() + element.size())
        return false;
    return errno == ERANGE || !std::isfinite(v) || std::fabs(v) >= 9.9e37 ||
           std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max());
}

// A reading no instrument gives is an invalid measurement, never judged against its limits, so
// never a pass: a measurement that judged a value (recorded a reading) must have had a reading an
// instrument can give in every reply. Checked for replies of one value (after the Test Set's
// integrity indicator where it gives one), to queries whose replies the program does not rewrite.
void CheckReadingsJudged(const AppState& state, const std::string& query, const Bus& bus, const Run& run)
{
    for (const char* special :
         {"pl13:stat:ivol:volt:auto? rfi_null_err,dc", "pl13:stat:ivol:volt:auto? mdc_temp_abs,dc",
          "calc:smon:marker1:ampl?", "pl13:stat:ddc:cal:tpt?"})
        if (query == special)
            return;
    for (const auto& line : state.PreparedScript)
        if (line.find("Thermal Detector Noise Floor") != std::string::npos)
            return;
    bool judged = false;
    for (const auto& m : run.records)
        judged = judged || m.Reading.has_value();
    if (!judged)
        return;
    const bool integrity = ToLowerAscii(query).find("pl13:") == std::string::npos &&
                           StartsWith(state.InstrumentTable[kTestSet].Model, "R470");
    const size_t value = integrity ? 1 : 0;
    for (const auto& reply : bus.readings) {
        const auto elements = SplitAt(reply, ',');
        if (elements.size() == value + 1 && BeyondReading(elements[value]))
            fuzz::Broken("a reading of \"" + elements[value] + "\" was judged against its limits");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    static const std::string test512 = Fixture("Test512.txt");
    static const std::string test498 = Fixture("Test498.txt");
    static const std::string test499 = Fixture("Test499.txt");
    // A block may store a factor: every input starts from the same files.
    appDir.Write("Tests/Test512.txt", test512);
    appDir.Write("Tests/Test498.txt", test498);
    appDir.Write("Tests/Test499.txt", test499);

    const auto parts = fuzz::Parts(data, size, 2);
    const std::vector<std::string> head = SplitLines(parts[0]);
    if (head.size() < 2)
        return 0;
    AppState state;
    state.AppDir = appDir.Path();
    state.CurrentInstrument = kTestSet;
    state.InstrumentTable[kTestSet].Present = true;
    state.InstrumentTable[kTestSet].Model = head[0];
    state.InstrumentTable[kTestSet].TimeoutMs = 5000;
    state.GeneratorHighRange = size % 2 == 0;
    fuzz::UsePcsPlan(state.ChanData);
    state.PreparedScript.assign(1, std::string());
    state.PreparedScript.append(head.begin() + 1, head.end());
    state.PreparedScript.push_back("end=");

    Bus bus(SplitLines(parts[1]));
    Run run(static_cast<int32_t>(size % 4));
    fuzz::FuzzPlatform platform;
    ScriptContext ctx{state, platform, bus, run};
    size_t i = 1;
    const std::string query = ValueOf(state.PreparedScript[1]);
    bool pass = false;
    try {
        pass = MeasureStep(ctx, i, query);
    } catch (const fuzz::Ended&) {
        return 0;
    }
    // One past the last line is where a block cut short by the script's end leaves it.
    if (i > state.PreparedScript.size())
        fuzz::Broken("the measurement step moved past the end of the script");
    if (pass && run.status == 6)
        fuzz::Broken("an invalid measurement was judged a pass");
    CheckReadingsJudged(state, query, bus, run);
    for (const auto& m : run.records)
        if (m.Reading && m.Passed && (!std::isfinite(*m.Reading) || std::fabs(*m.Reading) >= 9.9e37))
            fuzz::Broken("a reading beyond what an instrument gives was judged a pass");
    const auto& c = state.MeasurementCounters;
    if (c.TestFailures > c.TestMeasurements || c.ShownFailures > c.ShownMeasurements)
        fuzz::Broken("more failures than measurements");
    return 0;
}
