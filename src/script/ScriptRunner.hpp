#pragma once
// Runs one test once: the report header, the test's data, the prepared script, then every prepared
// line in order (instrument writes, measurements, set-up pictures and messages, titles, time-outs,
// pauses), honouring the run window's controls between lines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/Indicators.hpp"
#include "platform/Platform.hpp"
#include "results/RunRecord.hpp"
#include "script/CalFactors.hpp"
#include "script/PrepareScript.hpp"
#include "script/TestEnd.hpp"
#include "state/AppState.hpp"

namespace quillon {

// Everything a run sends to the instruments. The program's one implementation is CommandLayerBus;
// the seam lets the runner's own tests stand in for instruments where a bench cannot show a case.
class RunBus
{
public:
    virtual ~RunBus() = default;
    // A setting; false when the write failed or the instrument refused it (already reported).
    virtual bool Send(const std::string& command) = 0;
    // Why the last Send gave false: the VISA status text or the instrument's error reply; empty
    // when it is not known.
    virtual std::string LastSendFault() const { return {}; }
    // A reading; empty after a failed exchange (already reported).
    virtual std::string Query(const std::string& query, const std::string& preCommand, int16_t checkErrors) = 0;
    // The loopback reply that replaces the test-point reply; empty when the check cannot be made.
    virtual std::string CheckLoopback(const std::string& rawReply) = 0;
    // Prepares a procedure of a script into PreparedScript (its capability probes use the bus).
    virtual PrepareOutcome Prepare(const std::string& scriptName, int16_t procedure) = 0;
};

// The cabling-instructions window: picture, instructions text, Cont and Back.
class frmSetup
{
public:
    static constexpr const char* kCaption = "Setup Instructions";
    static constexpr const char* kLabel = "Cabling Instructions";
    static constexpr const char* kContCaption = "&Cont";
    static constexpr const char* kContToolTip = "Continue on With Test";
    static constexpr const char* kBackCaption = "&Back";
    static constexpr const char* kBackToolTip = "Go Back to Previous Screen";
    static constexpr int kLineTwips = 225;
    static constexpr int kTextExtraTwips = 30;
    static constexpr int kWindowExtraTwips = 5520;
    static constexpr int kWidthTwips = 7200;
    static constexpr int kTextLeftTwips = 120;
    static constexpr int kTextTopTwips = 4380;
    static constexpr int kTextWidthTwips = 6855;

    frmSetup();

    bool Loaded = false;
    bool Visible = false;
    std::string PicturePath;  // img1's picture; empty for none
    TextBoxState txt1;
    int HeightTwips = kWindowExtraTwips;

    // The edit control's line count for a text at a width in twips. The Qt view installs one that
    // asks the real font; without one EstimateLineCount is used.
    std::function<int(const std::string& text, int widthTwips)> LineCounter;

    // "pic"/"pica": loads the window (without showing it) and puts the picture in img1.
    void LoadPicture(const std::string& path);
    // "msg"/"msga": the text with every "~" as a blank line between paragraphs, and the text box
    // and window sized for its line count.
    void SetMessage(const std::string& value);
    // Cont: the window closes and the test goes on.
    void Cont();
    // Back: the run is to end; the window closes.
    void Back(AppState& state);
    // The window is unloaded: picture and text go.
    void Unload();

    // Called after every change of what the window shows.
    std::function<void()> Changed;
};

// Lines of a text wrapped at word boundaries to a width in twips, for the default dialog font.
int EstimateLineCount(const std::string& text, int widthTwips);

// What the runner and the measurement step need from the run window (the run driver).
class RunCallbacks
{
public:
    virtual ~RunCallbacks() = default;
    virtual void TogglePause() = 0;
    // A pause after a test of a sequence was stopped by a fault: the status line keeps naming the
    // fault while the run waits for Resume or Abort.
    virtual void PauseKeepingStatus() { TogglePause(); }
    virtual void EndRunControls() = 0;
    virtual int32_t Status() const = 0;
    virtual void SetStatus(int32_t value) = 0;
    virtual void SetStatusCaption(const std::string& text) = 0;
    virtual bool StopOnFailureLit() const = 0;
    virtual int32_t CalFacType() const = 0;
    // ShowTextTail(ResultText, txtResult), which lets pending clicks run.
    virtual void ShowResultTail() = 0;
    // The whole of a text in the result box.
    virtual void ShowResultText(const std::string& text) = 0;
    // Lets pending window events run once.
    virtual void LetEventsRun() = 0;
    // lblMeas and lblFail show the shown counters.
    virtual void CountersChanged() = 0;
    // Back on the set-up window: the Stop On Failure button is offered again.
    virtual void EnableStopOnFailure() = 0;
    // End of a test in single-step mode: resume, and single step ends.
    virtual void EndSingleStep() = 0;
    // Shows the set-up window modally; returns when Cont or Back closed it.
    virtual void ShowSetupModal(frmSetup& window) = 0;
    // The user chose Exit during an instrument write.
    [[noreturn]] virtual void ShutDown() = 0;
    // A value was judged, or a measurement was invalid: what the record of the test keeps of it.
    virtual void MeasurementRecorded(MeasurementRecord measurement) {}
    // The test's script is prepared (state.PreparedScript holds it) and the test starts measuring.
    virtual void TestPrepared() {}
};

// Where the runner's lines and the measurement step meet: the shared state and the run's parts.
struct ScriptContext
{
    ScriptContext(AppState& s, Platform& p, RunBus& b, RunCallbacks& r, PendingCalFactors* pending = nullptr)
        : state(s), platform(p), bus(b), run(r), pendingFactors(pending)
    {
    }
    AppState& state;
    Platform& platform;
    RunBus& bus;
    RunCallbacks& run;
    // Where "store" lines keep their factors until the test has passed; without it (a measurement
    // step run on its own) a factor is stored at once.
    PendingCalFactors* pendingFactors = nullptr;
};

class ScriptRunner
{
public:
    ScriptRunner(AppState& state, Platform& platform, RunBus& bus, RunCallbacks& run);

    // Runs procedure (1 cable calibration, 2 system, 3 analyzer, 4 generator, 5 loopback, -3/-4 a
    // sequence's set-up) once. loopNumber is 1 in the first loop pass; inSequence for a sequence's
    // tests. The caller reads ResultText, AbortRequested, the status and LastEnd afterwards.
    // Single-step mode ends with the test, however it ends.
    const TestEnd& RunTest(int16_t procedure, int16_t loopNumber, bool inSequence);

    // How the last test ended; Running while a test runs (and when Abort finished it in a pause,
    // until the run driver calls StoppedByUser).
    const TestEnd& LastEnd() const { return end_; }
    // The run driver finished the running test at the user's request (Abort in a pause): the test
    // ends as stopped by the user, and the report says so.
    void StoppedByUser(const std::string& reason);

    frmSetup& Setup() { return setup_; }
    // The 1-based index of the line being run (for tests and the single-step view).
    size_t CurrentLine() const { return line_; }

private:
    bool StartTest(int16_t procedure);
    bool NotRun(int16_t procedure, const std::string& why);
    bool WriteFailed(const std::string& line, const std::string& command, bool inSequence);
    void EndAs(TestEndKind kind, const std::string& reason);
    // Runs the line at line_; false when the test ends here.
    bool RunLine(int16_t loopNumber, bool inSequence, bool& pass);
    bool InstrumentStep(const std::string& key, const std::string& line, const std::string& value, bool inSequence,
                        bool& pass);
    bool ShowSetupMessage(const std::string& value);
    void SetTimeout(const std::string& line);
    void Wait(const std::string& value);
    void EndOfScript();
    // The end of a test whose "store" lines measured factors, or of a cable calibration: the
    // factors replace the stored ones when the test passed; otherwise the report says what was kept.
    void SettleFactors(bool passed, const std::string& why);
    ScriptContext Context() { return {state_, platform_, bus_, run_, &pending_}; }

    AppState& state_;
    Platform& platform_;
    RunBus& bus_;
    RunCallbacks& run_;
    frmSetup setup_;
    size_t line_ = 0;
    TestEnd end_;
    PendingCalFactors pending_;
};

// The program's bus: the instrument command layer, script preparation and the loopback check.
class CommandLayerBus : public RunBus
{
public:
    CommandLayerBus(AppState& state, Platform& platform) : state_(state), platform_(platform) {}
    bool Send(const std::string& command) override;
    std::string LastSendFault() const override { return lastFault_; }
    std::string Query(const std::string& query, const std::string& preCommand, int16_t checkErrors) override;
    std::string CheckLoopback(const std::string& rawReply) override;
    PrepareOutcome Prepare(const std::string& scriptName, int16_t procedure) override;

private:
    AppState& state_;
    Platform& platform_;
    std::string lastFault_;
};

}  // namespace quillon
