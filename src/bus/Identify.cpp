#include "bus/Identify.hpp"

#include <algorithm>

#include <array>
#include <optional>

#include "bus/CommandLayer.hpp"
#include "common/Numbers.hpp"
#include "state/Version.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";
const std::string kServiceApp = "R470 Service Application";
// Has the same form as the ActiveTaPath that StepB builds, because SelectTestApplication is given
// either one.
const std::string kServiceRelease = "/ide0/MISC/QLN/A_01_02/RELEASE.CFG";
// The service application's TA model reply is "QLN" in quotes; five characters after the opening
// quote leave its closing quote in.
const std::string kServiceTaModel = "QLN\"";

// An empty part is found in every text, so callers must rule out an empty format before they use
// the answer.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Characters after a reply's opening quote; a short reply gives what it has.
std::string AfterQuote(const std::string& reply, size_t n)
{
    // The size check is needed because substr(1) throws on an empty string. With n = 5 the reply
    // "W2140A" in quotes gives W2140, without the suffix letter and the closing quote.
    return reply.size() > 1 ? reply.substr(1, n) : std::string();
}

class Identification
{
public:
    Identification(AppState& state, Platform& platform, TaskSelectorLink& selector)
        : state_(state), platform_(platform), selector_(selector)
    {
    }

    // The order matters. Both probes read the TestSetName that StepA writes, CdmaFallback reads
    // both format lists and may change presence again, and Summary must count the instruments
    // after all of that.
    void Run()
    {
        StepA();
        AnalyzerProbe();
        GeneratorProbe();
        CdmaFallback();
        Summary();
    }

private:
    InstrumentSlot& Slot(Role r) { return state_.InstrumentTable[static_cast<size_t>(r)]; }
    void Use(Role r) { state_.CurrentInstrument = r; }
    // The replies here become names, revisions and folder names: a NUL would end a path early, so
    // each is what came before its first NUL, as it always was.
    std::string Query(const std::string& q, int16_t checkErrors = 1)
    {
        std::string reply = QueryInstrument(state_, platform_, q, "", checkErrors);
        reply.resize(std::min(reply.size(), reply.find('\0')));
        return reply;
    }
    bool Send(const std::string& c) { return SendCommand(state_, platform_, c); }
    void Notify(const std::string& text) { platform_.MessageBox(text, "Notification", MsgButtons::Ok); }
    bool Ask(const std::string& text)
    {
        return platform_.MessageBox(text, "Question", MsgButtons::YesNo) == MsgAnswer::Yes;
    }

    // Replaces the bare model from the scan with a longer name. The part in parentheses is more
    // than display text: FormatOf looks for it to decide which analyzer and generator fit, so its
    // spelling must agree with the list there. With no Test Set present, TestSetName keeps its
    // earlier value.
    void StepA()
    {
        InstrumentSlot& ts = Slot(kTestSet);
        if (!ts.Present)
            return;
        Use(kTestSet);
        ts.TimeoutMs = 2000;
        // A copy, because ts.Model is overwritten in the branches while the original model still
        // serves as the key and as the start of some names: R324C becomes "R324C/R7701 (CDMA)" or
        // "R324C (CDMA)".
        const std::string model = ts.Model;
        if (model == "R6100A") {
            std::string app = Query("syst:appl?", 0);
            if (app == "TOOL" || app == "GEN") {
                Send("syst:appl:name GCAL");
                Send("*rst");
            }
            // Asked a second time so that the name depends on what the instrument now reports, not
            // on the switch having been sent. If it still isn't GCAL, the Model stays R6100A,
            // which names no format.
            app = Query("syst:appl?", 0);
            if (app == "GCAL")
                ts.Model = Contains(state_.RevisionText, "A.01.27") ? "6100 R6100A (GSM)" : "R6100A (GSM)";
        } else if (model == "R6107A") {
            const std::string app = AfterQuote(Query("syst:appl?"), 6);
            static const std::array<const char*, 6> kBasic = {"V5565A", "V5571A", "V5572A",
                                                              "V5573A", "V5575A", "V5576A"};
            // V5560A is accepted as it is; the six listed applications are accepted too, but are
            // first switched to BASIC. Any other application leaves the Model at R6107A.
            bool known = app == "V5560A";
            for (const char* b : kBasic) {
                if (app == b) {
                    Send("inst:sel BASIC");
                    known = true;
                }
            }
            if (known)
                ts.Model = "R6107A IQAnalyzer";
        } else if (model == "R470") {
            StepB();
        } else if (model == "R5850A") {
            ts.Model = "R5850A (CDMA)";
        } else if (model == "R324C" || model == "R324E") {
            Send("disp conf");
            // The quotes are part of the reply, so they belong in the comparison. Every other
            // reply, an empty one included, gives the plain CDMA name.
            ts.Model = model + (Query("conf:pcsm?") == "\"ON\"" ? "/R7701 (CDMA)" : " (CDMA)");
        } else if (model == "R320B") {
            ts.Model = Contains(Query("*opt?"), "DCCH") ? "R320B Opt 800 (AMPS/136)" : "R320B";
        } else if (model == "R322M") {
            ts.Model = "R322M (GSM)";
        } else if (model == "R322P") {
            ts.Model = "R322P (GSM)";
        } else {
            Notify("The Test Set isn't supported by this program.");
            ts.Present = false;
        }
        // Runs after a refusal as well, so the name is recorded even when Present has just been
        // cleared, and the probes still go by it.
        state_.RunContext.TestSetName = ts.Model;
    }

    // "DIG2000" gives the name; "DIG95" or "AMPS" are switched to DIG2000 first.
    std::optional<std::string> CallSystemRule(const std::string& name)
    {
        const std::string system = Query("call:syst?");
        if (system == "DIG2000")
            return name;
        if (system == "DIG95" || system == "AMPS") {
            Send("call:syst DIG2000");
            return name;
        }
        // No value means that the caller leaves the Model alone. It does not mark the Test Set as
        // absent.
        return std::nullopt;
    }

    // The name a format reply gives; `known` tells whether the reply is one of the table's.
    std::optional<std::string> FormatName(const std::string& reply, bool& known)
    {
        known = true;
        if (reply == "\"GSM/GPRS\"")
            return "R470 FS (GSM/GPRS/EGPRS)";
        if (reply == "\"AMPS/136\"")
            return "R470 FS (AMPS/136)";
        if (reply == "\"WCDMA\"")
            return "R470 FS (WCDMA/FDD)";
        // This reply covers several systems, so the name depends on the one in use. `known` stays
        // true even if CallSystemRule gives no name, which lets the caller tell an unsettled
        // system from an unknown format.
        if (reply == "\"IS-2000/IS-95/AMPS\"")
            return CallSystemRule("R470 FS (CDMA 2000)");
        if (reply == "\"IS-856\"")
            return "R470 FS (1xEVDO)";
        known = false;
        return std::nullopt;
    }

    // The five characters before the closing quote, as a number, must exceed the threshold. A reply
    // too short for them, or not a number there, fails.
    bool RevisionAbove(double threshold)
    {
        const std::string reply = Query("syst:appl:rev?");
        // Below six characters the unsigned subtraction further down would wrap around and substr
        // would throw.
        if (reply.size() < 6)
            return false;
        // For "B.02.11" in quotes the size is 9, so five characters from index 3 are taken: 02.11,
        // read as 2.11. That is above a threshold of 2.10.
        const auto value = ParseNumber(reply.substr(reply.size() - 6, 5));
        return value.has_value() && *value > threshold;
    }

    // A format that covers several systems has its call system checked first, while plain IS-2000
    // is named at once. Clearing Present here is not final: the end of StepB can still bring the
    // Test Set back under the service application.
    void CdmaFormCheck(InstrumentSlot& ts)
    {
        const std::string form = Query("syst:appl:form?");
        if (form == "\"IS-2000/IS-95/AMPS\"") {
            if (auto name = CallSystemRule("R470 TA/LA (CDMA 2000)"))
                ts.Model = *name;
        } else if (form == "\"IS-2000\"") {
            ts.Model = "R470 TA/LA (CDMA 2000)";
        } else {
            Notify(
                "An R470 Test Set with an unrecognized TA has been found. "
                "It may be that your Test Set is newer than this program.");
            ts.Present = false;
        }
    }

    // Names an R470 by its active test application (TA) and finds out whether the service
    // application can be used instead. If ServiceAppMode is already set on entry, nothing is asked
    // of the instrument and ActiveTaPath is left as it was.
    void StepB()
    {
        InstrumentSlot& ts = Slot(kTestSet);
        Use(kTestSet);
        if (state_.ServiceAppMode != 0) {
            ts.Model = kServiceApp;
            return;
        }
        taModel_ = AfterQuote(Query("syst:curr:ta:mod?"), 5);
        const std::string folder = selector_.getRevision(Query("syst:curr:ta:rev?"));
        // This is the way back to the user's own application, so it is recorded before the service
        // application is selected. A model of W2140A and a revision of A.01.02 give
        // /ide0/TAS/W2140/A_01_02/RELEASE.CFG.
        state_.ActiveTaPath = "/ide0/TAS/" + taModel_ + "/" + folder + "/" + "RELEASE.CFG";
        // A successful selection is also the test for whether the service application is
        // installed. From here on the selection and ServiceAppMode belong together: whoever goes
        // back to ActiveTaPath for good must clear the mode too.
        if (SelectTestApplication(state_, platform_, kServiceRelease))
            state_.ServiceAppMode = 1;

        const std::string& ta = taModel_;
        bool known = false;
        if (ta == "W2140") {
            ts.Model = "R470 W2140 TA (GSM)";
        } else if (ta == "W2141") {
            ts.Model = "R470 TA/LA (AMPS/136)";
        } else if (ta == "W3302") {
            if (RevisionAbove(0.10)) {
                CdmaFormCheck(ts);
            } else {
                Notify(
                    "An R470 W3302X Test Set with a revision lower than X.00.10 has been found. "
                    "This revision is not supported.");
                ts.Present = false;
            }
        } else if (ta == "W2142") {
            // The comparison is strict, so 2.10 is turned down and 2.11 passes, in line with the
            // message below.
            if (RevisionAbove(2.10)) {
                CdmaFormCheck(ts);
            } else {
                Notify(
                    "An R470 W2142B Test Set with a revision lower than B.02.11 has been found. "
                    "This revision is not supported.");
                ts.Present = false;
            }
        } else if (ta == "W2143" || ta == "W3303") {
            ts.Model = "R470 TA/LA (WCDMA/FDD)";
        } else if (ta == "W2146" || ta == "W3306") {
            ts.Model = "R470 TA/LA (1xEVDO)";
        } else if (ta == "W2148" || ta == "W3301") {
            ts.Model = "R470 TA/LA (GSM/GPRS/EGPRS)";
        } else if (ta == "W2175") {
            const std::string reply = Query("system:application:format:name?");
            if (reply == "\"GSM\"") {
                ts.Model = "R470 FS (GSM/GPRS/EGPRS)";
            } else {
                const auto name = FormatName(reply, known);
                if (name)
                    ts.Model = *name;
                // Only a reply outside FormatName's table rules the Test Set out. A recognized
                // format without a name keeps it present with its Model unchanged.
                if (!known)
                    ts.Present = false;
            }
        } else if (ta == "W2177" || ta == "W3875") {
            const auto name =
                FormatName(Query(ta == "W2177" ? "syst:appl:form:name?" : "system:application:format:name?"), known);
            if (name)
                ts.Model = *name;
        } else if (ta == "W3850") {
            const std::string reply = Query("system:application:format:name?");
            if (reply == "\"GSM/GPRS\"")
                ts.Model = "Corvel (GSM/GPRS/EGPRS)";
            else if (reply == "\"WCDMA\"")
                ts.Model = "Corvel (WCDMA/FDD)";
        } else if (ta == kServiceTaModel) {
            ts.Model = kServiceApp;
        } else {
            ts.Present = false;
        }

        // Three outcomes need action here. An unusable application with the service application at
        // hand is rescued by using the latter; without it the user is told what is recognized; and
        // if both are usable, the user chooses. A usable application with no service application
        // needs nothing more.
        if (!ts.Present && state_.ServiceAppMode != 0) {
            Notify("The R470 Service Application has been detected and will be used for testing.");
            ts.Present = true;
            ts.Model = kServiceApp;
        } else if (!ts.Present) {
            Notify(
                CaretToCrLf("An R470 Test Set with an unrecognized TA has been found. ^"
                            "Quillon currently recognizes the following Applications: ^^"
                            "        W2140A^        W2141A^        W2142A^        W2142B^"
                            "        W2143A^        W2148A^        W2175A (GSM and AMPS/136 formats only)^"
                            "        W2175B (GSM/GPRS and AMPS/136 formats only)^"
                            "        W2175C^        W2177A^        W3875B (GSM/GPRS format only)^"
                            "        R470 Service Application^^"
                            "It may be that your Test Set is newer than this program."));
        } else if (state_.ServiceAppMode != 0) {
            const bool activeTa =
                Ask(CaretToCrLf("The R470 Service Application has been detected.^"
                                "It is recommended that you run Quillon using^"
                                "the Service Application.^^"
                                "Would you like to run tests on your active TA instead?"));
            if (!activeTa) {
                // ServiceAppMode stays set, which is what makes Summary restart the Test Set into
                // the service application once all three instruments are there.
                ts.Model = kServiceApp;
            } else if (taModel_ != kServiceTaModel) {
                // Undoes the earlier selection. The mode has to be cleared with it, or Summary and
                // ShutDown would still restart the Test Set.
                SelectTestApplication(state_, platform_, state_.ActiveTaPath);
                state_.ServiceAppMode = 0;
            }
        }
    }

    // The parentheses are part of the match, so "(CDMA)" is not found inside "(CDMA 2000)" and the
    // order of the list doesn't matter. A name without a listed format, such as "R320B", gives an
    // empty string, which the probes take as nothing to check against.
    static std::string FormatOf(const std::string& name)
    {
        for (const char* f : {"(GSM)", "(CDMA 2000)", "(CDMA)", "(AMPS/136)", "(WCDMA)"})
            if (Contains(name, f))
                return f;
        return {};
    }

    // The token repeats FormatOf's spelling, followed by a comma, so that a format can be looked
    // up in the joined list with a plain search.
    struct Probe
    {
        const char* command;
        const char* token;
    };

    // Capability is found by trying: a command that Send reports as successful adds its token. Two
    // commands may add the same token, which does no harm because the list is only searched. The
    // count must not exceed the array's six entries.
    std::string RunProbes(const std::array<Probe, 6>& probes, size_t count)
    {
        std::string formats;
        for (size_t i = 0; i < count; ++i)
            if (Send(probes[i].command))
                formats += probes[i].token;
        return formats;
    }

    void AnalyzerProbe()
    {
        InstrumentSlot& sa = Slot(kSpectrumAnalyzer);
        if (!sa.Present)
            return;
        Use(kSpectrumAnalyzer);
        sa.TimeoutMs = 5000;
        static const std::array<Probe, 6> kProbes = {{{"inst gsm", "(GSM),"},
                                                      {"inst edgegsm", "(GSM),"},
                                                      {"inst cdma", "(CDMA),"},
                                                      {"inst cdma2k", "(CDMA 2000),"},
                                                      {"inst nadc", "(AMPS/136),"},
                                                      {"inst wcdma", "(WCDMA),"}}};
        analyzerFormats_ = RunProbes(kProbes, 6);
        const std::string format = FormatOf(state_.RunContext.TestSetName);
        // Without a known format the analyzer stays present as the scan found it. Otherwise the
        // list decides: for "R324C (CDMA)" a list of "(GSM),(CDMA 2000)," lacks "(CDMA)", so the
        // analyzer is treated as absent.
        if (!format.empty())
            sa.Present = Contains(analyzerFormats_, format);
        state_.AnalyzerHighRange = true;
    }

    void GeneratorProbe()
    {
        InstrumentSlot& sg = Slot(kSignalGenerator);
        if (!sg.Present)
            return;
        Use(kSignalGenerator);
        sg.TimeoutMs = 2000;
        static const std::array<Probe, 6> kProbes = {{{"rad:gsm off", "(GSM),"},
                                                      {"rad:cdma:arb off", "(CDMA),"},
                                                      {"rad:cdma2000 off", "(CDMA 2000),"},
                                                      {"rad:nadc off", "(AMPS/136),"},
                                                      {"rad:wcdm:tgpp:arb off", "(WCDMA),"},
                                                      {"", ""}}};
        // The count of 5 keeps the blank last entry, there only to fill the array, from being
        // sent.
        generatorFormats_ = RunProbes(kProbes, 5);
        const std::string format = FormatOf(state_.RunContext.TestSetName);
        if (!format.empty())
            sg.Present = Contains(generatorFormats_, format);
        // The range is tested by setting a frequency of 2180 MHz; the flag tells whether the
        // generator took it.
        state_.GeneratorHighRange = Send("freq 2180 mhz");
    }

    // Polls until the Test Set reports "+1". The user may give up after any poll; the Test Set is
    // then taken as absent.
    bool LoadingWait()
    {
        for (;;) {
            // The message box holds the loop until the user answers, so the instrument is asked
            // once per click and not continuously.
            platform_.MessageBox(
                "Loading R470 Service Application.  Please click "
                "OK when your instrument completes loading",
                kProductName, MsgButtons::Ok);
            Use(kTestSet);
            // Only the exact reply "+1" ends the wait; an empty or different reply leads to the
            // question below.
            if (Query("syst:sync?") == "+1")
                return true;
            if (!Ask("The Test Set has not reported that it completed loading." + kCrLf + kCrLf +
                     "Keep waiting? Choose No to go on without the Test Set."))
                return false;
        }
    }

    // Offers CDMA when the Test Set runs CDMA 2000 and an instrument can't follow. If the
    // analyzer's list is "(CDMA)," and the generator's is "(CDMA),(CDMA 2000),", the analyzer
    // lacks the format and CDMA is available, so the question appears. If the user says no, the
    // presence flags stay as the probes set them.
    void CdmaFallback()
    {
        const std::string& name = state_.RunContext.TestSetName;
        const bool lacking = !Contains(analyzerFormats_, "(CDMA 2000)") || !Contains(generatorFormats_, "(CDMA 2000)");
        const bool cdma = Contains(analyzerFormats_, "(CDMA)") || Contains(generatorFormats_, "(CDMA)");
        if (!Contains(name, "(CDMA 2000)") || !lacking || !cdma)
            return;
        if (!Ask("An R470 Test Set running (CDMA 2000) has been sensed. At least one of" + kCrLf +
                 "the other instruments is missing or may not have the required CDMA 2000 capability" + kCrLf +
                 "but both have CDMA capability." + kCrLf + kCrLf +
                 "Press YES to run the R470 in (CDMA) or Press NO for (CDMA2000)tests."))
            return;

        InstrumentSlot& ts = Slot(kTestSet);
        Use(kTestSet);
        const bool taLa = name == "R470 TA/LA (CDMA 2000)";
        if (taLa || name == "R470 FS (CDMA 2000)") {
            if (Query("call:syst?") == "DIG2000") {
                Send("call:syst DIG95");
                // Model and TestSetName have to change together, since the slot and the run
                // context both carry the name.
                ts.Model = taLa ? "R470 TA/LA (CDMA)" : "R470 FS (CDMA)";
                state_.RunContext.TestSetName = ts.Model;
            }
        }
        // The probes have already dropped an instrument without CDMA 2000, so presence is worked
        // out again with CDMA accepted as well. An instrument that was never probed has an empty
        // list and stays absent.
        Slot(kSpectrumAnalyzer).Present =
            Contains(analyzerFormats_, "(CDMA 2000)") || Contains(analyzerFormats_, "(CDMA)");
        Slot(kSignalGenerator).Present =
            Contains(generatorFormats_, "(CDMA 2000)") || Contains(generatorFormats_, "(CDMA)");

        if (state_.ServiceAppMode != 0) {
            Use(kTestSet);
            // The restart brings up the application selected earlier. Once it has loaded, the
            // user's own application is selected again, so that the restart in ShutDown returns to
            // it.
            if (Send("pl13:inst:reboot")) {
                if (LoadingWait())
                    SelectTestApplication(state_, platform_, state_.ActiveTaPath);
                else
                    ts.Present = false;
            }
        }
    }

    // Each instrument has its own bit, so a sum stands for one combination and serves as the index
    // in SummaryMessage. Analyzer and Test Set without a generator give 1 + 4 = 5, the text about
    // the missing generator.
    int PresenceValue()
    {
        return (Slot(kSpectrumAnalyzer).Present ? 1 : 0) + (Slot(kSignalGenerator).Present ? 2 : 0) +
               (Slot(kTestSet).Present ? 4 : 0);
    }

    void Summary()
    {
        int p = PresenceValue();
        if (p == 7 && state_.ServiceAppMode != 0) {
            Use(kTestSet);
            // The model is asked for again because CdmaFallback may already have restarted the
            // Test Set; a running service application needs no second restart.
            if (!Contains(Query("syst:curr:ta:mod?"), "QLN") && Send("pl13:inst:reboot")) {
                if (LoadingWait()) {
                    SelectTestApplication(state_, platform_, state_.ActiveTaPath);
                } else {
                    Slot(kTestSet).Present = false;
                    // Has to be worked out again: losing the Test Set turns 7 into 3, and the
                    // steps below then treat the set as incomplete.
                    p = PresenceValue();
                }
            }
        }
        if (p == 7)
            return;

        // An incomplete set gives up the service application. Clearing the mode also keeps
        // ShutDown from restarting the Test Set later.
        if (state_.ServiceAppMode != 0) {
            Use(kTestSet);
            SelectTestApplication(state_, platform_, state_.ActiveTaPath);
            state_.ServiceAppMode = 0;
        }
        // Values 5 and 6 are a Test Set with one other instrument, which still allows some tests.
        // At 4 or below, either the Test Set is missing or it stands alone.
        if (p <= 4) {
            selector_.DisableRunSingle();
            selector_.DisableRunSequence();
        }
        // ShutDown does not return, so code placed after it would run only when the user
        // continues.
        if (!Ask(SummaryMessage(p)))
            selector_.ShutDown();
    }

    AppState& state_;
    Platform& platform_;
    TaskSelectorLink& selector_;
    std::string taModel_;
    // Tokens such as "(GSM),(CDMA),", one for each accepted probe.
    std::string analyzerFormats_;
    std::string generatorFormats_;
};

}  // namespace

std::string SummaryMessage(int p)
{
    // The order is fixed by PresenceValue: entry p describes what is missing when the bits in p
    // are present.
    static const std::array<const char*, 7> kParts = {
        "Unable to find the Spectrum Analyzer.^^"
        "Unable to find the Signal Generator.^^"
        "Unable to find the Test Set that matches the test selected.^^"
        "In order to start and run tests you will need to assemble all three of the^"
        "above pieces of equipment and interconnect them to the computer with GPIB^"
        "cables; otherwise, you will only be able to edit tests and sequences.^^",

        "Unable to find the Signal Generator with the correct measurement capability.^^"
        "Unable to find the Test Set that matches the test selected.^^"
        "You won't be able to run any tests but you can edit tests and sequences.^",

        "Unable to find the Spectrum Analyzer with the correct measurement capability.^^"
        "Unable to find the Test Set that matches the test selected.^^"
        "You won't be able to run any tests but you can edit tests and sequences^.",

        "Unable to find the Test Set that matches the test selected.^^"
        "You won't be able to run any tests but you can edit tests and sequences.^",

        "Unable to find the Spectrum Analyzer with the correct measurement capability.^^"
        "Unable to find the Signal Generator with the correct measurement capability.^^"
        "You won't be able to run any tests but you can edit tests and sequences.^",

        "Unable to find the Signal Generator.^^"
        "It may be missing or not have the correct measurement capability.^^"
        "You won't be able to run the Cable Cal, System Test, or Analyzer test.^",

        "Unable to find the Spectrum Analyzer.^^"
        "It may be missing or not have the correct measurement capability.^^"
        "You won't be able to run the Cable Cal, System Test, or Generator test.^",
    };
    // Covers 7, where nothing is missing, and keeps a negative value from becoming a huge index in
    // the cast.
    if (p < 0 || p > 6)
        return {};
    return CaretToCrLf(kParts[static_cast<size_t>(p)]) + "Do you want to continue?";
}

// The object lives for this one call. The call may not come back, because a no to the summary
// question ends the program through the selector.
void IdentifyTestSet(AppState& state, Platform& platform, TaskSelectorLink& selector)
{
    Identification(state, platform, selector).Run();
}

}  // namespace quillon
