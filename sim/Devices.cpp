// The command tables of each kind of simulated instrument.
#include <algorithm>
#include <cmath>

#include "Bench.hpp"
#include "Device.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon::sim {

namespace {

// Ignores case, so bench files and commands may spell formats and options differently. An empty
// list contains nothing.
bool Contains(const std::vector<std::string>& list, std::string_view item)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return EqualsNoCase(s, item); });
}

// Turns a revision into its directory name: "A.07.15" becomes "A_07_15".
std::string Folder(std::string revision)
{
    return ReplaceAll(revision, ".", "_");
}

// Adds "X" (a setting with a number) and "X?" (its value) for one numeric setting.
void NumberSetting(CommandTable& t, const std::string& header, double& value, double lo, double hi,
                   std::optional<double> (*parse)(std::string_view), std::string (*format)(double))
{
    // The handler keeps a reference to the setting, so the value must live as long as the table;
    // here both belong to the same device. Checks run in order: missing parameter -109, unreadable
    // -104, out of range -222. The limits themselves are accepted, and on an error the old value
    // stays.
    t.Add(header, [&value, lo, hi, parse](Request& r) {
        if (r.ParamCount() == 0)
            return r.device.Error(-109);
        auto v = parse(r.Param(0));
        if (!v)
            return r.device.Error(-104);
        if (*v < lo || *v > hi)
            return r.device.Error(-222);
        value = *v;
    });
    t.Add(header + "?", [&value, format](Request& r) { r.Reply(format(value)); });
}

void BoolSetting(CommandTable& t, const std::string& header, bool& value)
{
    // Same order of checks and same lifetime rule as the numeric setting, without a range.
    t.Add(header, [&value](Request& r) {
        if (r.ParamCount() == 0)
            return r.device.Error(-109);
        auto v = ParseBoolean(r.Param(0));
        if (!v)
            return r.device.Error(-104);
        value = *v;
    });
    t.Add(header + "?", [&value](Request& r) { r.Reply(value ? "1" : "0"); });
}

// Holds the commanded frequency, level and output state. Other instruments see them through
// RfOutput, which the bench turns into received signals.
class SignalGenerator final : public Device
{
public:
    SignalGenerator(Bench& b, DeviceConfig c) : Device(b, std::move(c))
    {
        AddCommonCommands();
        NumberSetting(table_, "FREQuency[:CW]", hz_, 0.1e6, cfg_.maxMhz * 1e6, ParseFrequencyHz, FormatHz);
        NumberSetting(table_, "POWer[:LEVel][:AMPLitude]", dbm_, -136, 13, ParseLevelDbm, FormatLevel);
        BoolSetting(table_, "OUTPut[:STATe]", on_);
        const std::pair<const char*, const char*> radios[] = {{"GSM", "RADio:GSM[:STATe]"},
                                                              {"CDMA", "RADio:CDMA:ARB[:STATe]"},
                                                              {"CDMA2000", "RADio:CDMA2000[:STATe]"},
                                                              {"NADC", "RADio:NADC[:STATe]"},
                                                              {"WCDMA", "RADio:WCDMa:TGPP:ARB[:STATe]"}};
        // Only the radio formats listed in the configuration get a header; the others answer as
        // undefined, -113. The handlers hold references into radio_, which stay valid as it grows
        // because a std::map does not move its elements.
        for (const auto& [format, header] : radios)
            if (Contains(cfg_.formats, format))
                BoolSetting(table_, header, radio_[format]);
        // Must run here and not in the Device constructor, where the call would not yet reach this
        // class's override.
        Reset();
    }
    std::optional<Source> RfOutput() const override
    {
        if (!on_)
            return std::nullopt;
        // The accuracy error goes into the signal but not into the setting: a level of -10 with an
        // offset of 0.3 leaves at -9.7, while the query still answers -10.00.
        return Source{hz_, dbm_ + OffsetDb()};
    }
    std::string State(const std::string& key) const override
    {
        if (key == "frequency_hz")
            return FormatHz(hz_);
        if (key == "level_dbm")
            return FormatLevel(dbm_);
        if (key == "output")
            return on_ ? "1" : "0";
        return Device::State(key);
    }

protected:
    // Starts at the lowest level with the output off, so a reset generator contributes no signal
    // until it is switched on.
    void Reset() override
    {
        hz_ = 1000e6;
        dbm_ = -136;
        on_ = false;
        // Entries are set to false rather than erased, because the command handlers refer to them.
        for (auto& [k, v] : radio_)
            v = false;
    }

private:
    double hz_ = 0, dbm_ = 0;
    bool on_ = false;
    std::map<std::string, bool> radio_;
};

// Readings are worked out when queried, from the bench's signals at that moment. MAXimum stores
// the peak frequency in marker_, and the X and Y queries then read at that place, so the usual
// order is tune, peak search, query.
class SpectrumAnalyzer final : public Device
{
public:
    SpectrumAnalyzer(Bench& b, DeviceConfig c) : Device(b, std::move(c))
    {
        AddCommonCommands();
        table_.Add("INSTrument[:SELect]", [this](Request& r) {
            if (r.ParamCount() == 0)
                return Error(-109);
            const std::string m = ToUpperAscii(Unquote(r.Param(0)));
            // "SA" is accepted whatever the configuration says; other modes must be among the
            // configured formats. A refused mode leaves the current one selected.
            if (m != "SA" && !Contains(cfg_.formats, m))
                return Error(-222);
            mode_ = m;
        });
        table_.Add("INSTrument[:SELect]?", [this](Request& r) { r.Reply(Quoted(mode_)); });
        NumberSetting(table_, "FREQuency:CENTer", centre_, 0, cfg_.maxMhz * 1e6, ParseFrequencyHz, FormatHz);
        NumberSetting(table_, "FREQuency:SPAN", span_, 0, cfg_.maxMhz * 1e6, ParseFrequencyHz, FormatHz);
        NumberSetting(table_, "DISPlay:WINDow:TRACe:Y[:SCALe]:RLEVel", refLevel_, -150, 30, ParseLevelDbm, FormatLevel);
        NumberSetting(table_, "BANDwidth[:RESolution]", rbw_, 1, 10e6, ParseFrequencyHz, FormatHz);
        // No sweep is simulated, so starting one has nothing to do.
        table_.Add("INITiate[:IMMediate]", [](Request&) {});
        table_.Add("INITiate:CONTinuous", [](Request& r) {
            if (!ParseBoolean(r.Param(0)))
                r.device.Error(-104);
        });
        // The marker number is not looked at: the markers share one position. When nothing is
        // received the marker goes to the centre.
        table_.Add("CALCulate:MARKer<n>:MAXimum[:PEAK]", [this](Request&) {
            const Reception rx = bench_.Receive(Port::AnalyzerInput, centre_, HalfWindow());
            marker_ = rx.received ? rx.hz : centre_;
        });
        table_.Add("CALCulate:MARKer<n>:X?", [this](Request& r) { r.Reply(Measured({FormatHz(MarkerHz())}, false)); });
        table_.Add("CALCulate:MARKer<n>:Y?", [this](Request& r) {
            // Sums the power within 1 MHz either side of the marker, whatever the span, so
            // neighbouring sources inside that window add to the reading.
            const auto level = bench_.TotalLevel(Port::AnalyzerInput, MarkerHz(), 1e6);
            // With no signal the reading is a noise floor between -93 and -87 dBm, to which the
            // accuracy offset is not applied.
            double v = level ? *level + OffsetDb() + Noise(cfg_.noiseDb) : -90 + Noise(1.0);
            // Models overload: nothing reads more than 10 dB above the reference level. At
            // reference 0, a level of +13 dBm reads 10.00, so the reference must be set before
            // strong signals are measured.
            v = std::min(v, refLevel_ + 10);
            r.Reply(Measured({FormatLevel(v)}, false));
        });
        Reset();
    }
    std::string State(const std::string& key) const override
    {
        if (key == "mode")
            return mode_;
        if (key == "frequency_hz")
            return FormatHz(centre_);
        return Device::State(key);
    }

protected:
    // Dropping the marker makes marker queries read at the centre until the next peak search.
    void Reset() override
    {
        mode_ = "SA";
        centre_ = 1000e6;
        span_ = 1e6;
        refLevel_ = 0;
        rbw_ = 30e3;
        marker_.reset();
    }

private:
    // Never narrower than 1 MHz: a span of 1 MHz or of zero gives 1 MHz each side, a span of 10
    // MHz gives 5 MHz.
    double HalfWindow() const { return std::max(span_ / 2, 1e6); }
    // A marker left outside the window by retuning is ignored: found at 1000.2 MHz, it reads at
    // 1900 MHz once the centre moves there. The stored position is kept and counts again if the
    // centre returns.
    double MarkerHz() const { return marker_ && std::fabs(*marker_ - centre_) <= HalfWindow() ? *marker_ : centre_; }
    std::string mode_;
    double centre_ = 0, span_ = 0, refLevel_ = 0, rbw_ = 0;
    std::optional<double> marker_;
};

// Selecting this path and rebooting starts the service application. The comparison is exact,
// including case.
const char* const kServicePath = "/ide0/MISC/QLN/A_01_02/RELEASE.CFG";

// Combines an RF analyzer, an RF generator and, on some models, application control. The
// constructor picks the command table by model, so a header of another model answers -113. On the
// R470 a path is first selected, then a reboot switches between the normal and the service
// application, and the client polls until the boot is over.
class TestSet final : public Device
{
public:
    TestSet(Bench& b, DeviceConfig c) : Device(b, std::move(c))
    {
        // These defaults must be settled before Reset below, which copies taFormat into the
        // current format. Without a stated format the first known one is used.
        if (cfg_.taFormat.empty() && !cfg_.taFormats.empty())
            cfg_.taFormat = cfg_.taFormats.front();
        if (!cfg_.taLicensedGiven)
            cfg_.taLicensed = cfg_.taFormats;
        // The service application can only be running when it is also installed.
        runningService_ = cfg_.runningService && cfg_.serviceApp;
        // Kept in upper case like the names that CALL:SYSTem stores, so the query answers in one
        // form.
        callSystem_ = ToUpperAscii(cfg_.callSystem);
        application_ = cfg_.application;
        AddCommonCommands();
        AddMeasurements();
        const std::string& m = cfg_.model;
        if (m == "R470")
            AddR470();
        if (m == "R6100A")
            AddR6100A();
        if (m == "R6107A")
            AddR6107A();
        if (m == "R324C" || m == "R324E")
            AddR324();
        Reset();
    }

    // Sends the commanded level plus the general offset plus the generator's own, which lets a
    // bench give the generator and analyzer halves different errors.
    std::optional<Source> RfOutput() const override
    {
        if (!genOn_)
            return std::nullopt;
        return Source{genHz_, genDbm_ + OffsetDb() + cfg_.generatorOffsetDb};
    }

    std::string State(const std::string& key) const override
    {
        // Tells which application runs, not the configured application name in application_.
        if (key == "application")
            return runningService_ ? "service" : "ta";
        if (key == "selected")
            return selected_;
        if (key == "reboots")
            return std::to_string(reboots_);
        if (key == "format")
            return format_;
        if (key == "call_system")
            return callSystem_;
        if (key == "frequency_hz")
            return FormatHz(anHz_);
        if (key == "level_dbm")
            return FormatLevel(genDbm_);
        if (key == "output")
            return genOn_ ? "1" : "0";
        if (key == "service_states")
            return statesActive_ ? "1" : "0";
        return Device::State(key);
    }

protected:
    // Restores the RF settings, the format and the operating mode. The call system, the selected
    // path, the running application and the calibration readings survive, so *RST does not undo a
    // reboot into the service application.
    void Reset() override
    {
        anHz_ = 1000e6;
        expected_ = -20;
        genHz_ = 1000e6;
        genDbm_ = -130;
        genOn_ = false;
        smonHz_ = 1000e6;
        format_ = cfg_.taFormat;
        operMode_ = "CELL";
    }

private:
    // Only this model puts the integrity indicator in front of its power and frequency results, as
    // in "+0,-20.00".
    bool Integrity() const { return cfg_.model == "R470"; }
    bool Has(const char* option) const { return Contains(cfg_.options, option); }
    // With model W2148A and revision A.07.15 the result is "/ide0/TAS/W2148/A_07_15/RELEASE.CFG";
    // the last letter of the model is cut off.
    std::string TaPath() const
    {
        return "/ide0/TAS/" + cfg_.taModel.substr(0, 5) + "/" + Folder(cfg_.taRevision) + "/RELEASE.CFG";
    }

    // Without a signal the floor is -100 dBm, give or take 1.5. Otherwise the analyzer's own
    // offset is added to the general one. It is not const because drawing noise advances the
    // generator.
    double InputLevel(double hz)
    {
        const auto level = bench_.TotalLevel(Port::TestSetInput, hz, 1e6);
        if (!level)
            return -100 + Noise(0.5);
        return *level + OffsetDb() + cfg_.analyzerOffsetDb + Noise(cfg_.noiseDb);
    }

    void AddMeasurements()
    {
        NumberSetting(table_, "RFANalyzer:FREQuency", anHz_, 10e6, 2700e6, ParseFrequencyHz, FormatHz);
        NumberSetting(table_, "RFANalyzer:EXPected:POWer", expected_, -100, 30, ParseLevelDbm, FormatLevel);
        NumberSetting(table_, "RFGenerator:FREQuency", genHz_, 10e6, 2700e6, ParseFrequencyHz, FormatHz);
        NumberSetting(table_, "RFGenerator:POWer", genDbm_, -130, 10, ParseLevelDbm, FormatLevel);
        BoolSetting(table_, "RFGenerator:STATe", genOn_);
        table_.Add("INITiate[:IMMediate]", [](Request&) {});
        // The frequency is read when the query runs, so one handler can serve both FETCh and READ
        // and follows later retuning.
        auto power = [this](Request& r) { r.Reply(Measured({FormatLevel(InputLevel(anHz_))}, Integrity())); };
        table_.Add("FETCh:POWer?", power);
        table_.Add("READ:POWer?", power);
        // Answers the error against the tuned frequency, not the frequency itself: tuned to 1000
        // MHz with a source 500 Hz higher, it gives 500.0 within 3 Hz. With nothing inside 1 MHz
        // it gives 0.0.
        auto frequency = [this](Request& r) {
            const Reception rx = bench_.Receive(Port::TestSetInput, anHz_, 1e6);
            const double err = rx.received ? rx.hz - anHz_ + Noise(1.0) : 0.0;
            r.Reply(Measured({FormatFixed(err, 1)}, Integrity()));
        };
        table_.Add("FETCh:FREQuency?", frequency);
        table_.Add("READ:FREQuency?", frequency);
        // Without this option the monitor headers do not exist and answer -113.
        if (Has("SPECTRUM")) {
            NumberSetting(table_, "SMONitor:FREQuency:CENTer", smonHz_, 10e6, 2700e6, ParseFrequencyHz, FormatHz);
            table_.Add("CALCulate:SMONitor:MARKer<n>:AMPLitude?",
                       [this](Request& r) { r.Reply(Measured({FormatLevel(InputLevel(smonHz_))}, false)); });
        }
    }

    void AddR470()
    {
        // This query and the two after it describe whichever application is running, so their
        // answers change together after a reboot.
        table_.Add("SYSTem:APPLication[:CURRent]:REVision?",
                   [this](Request& r) { r.Reply(Quoted(runningService_ ? "A.01.02" : cfg_.taRevision)); });
        table_.Add("SYSTem:CURRent:TA:MODel?",
                   [this](Request& r) { r.Reply(Quoted(runningService_ ? "QLN" : cfg_.taModel)); });
        table_.Add("SYSTem:CURRent:TA:REVision?",
                   [this](Request& r) { r.Reply(Quoted(runningService_ ? "A.01.02" : cfg_.taRevision)); });
        table_.Add("SYSTem:APPLication:FORMat[:NAME]?", [this](Request& r) { r.Reply(Quoted(format_)); });
        table_.Add("SYSTem:APPLication:FORMat", [this](Request& r) {
            if (r.ParamCount() == 0)
                return Error(-109);
            const std::string f = Unquote(r.Param(0));
            for (const auto& known : cfg_.taFormats)
                if (EqualsNoCase(known, f)) {
                    // Stores the configured spelling rather than the client's, so the query
                    // answers in one form whatever case was sent.
                    format_ = known;
                    return;
                }
            Error(-222);
        });
        table_.Add("SYSTem:APPLication:CATalog:FORMat?", [this](Request& r) {
            std::string t;
            for (size_t i = 0; i < cfg_.taFormats.size(); ++i)
                t += (i ? "," : "") + Quoted(cfg_.taFormats[i]);
            // An empty list is answered as a pair of quotes, so the client still gets a reply to
            // read.
            r.Reply(t.empty() ? "\"\"" : t);
        });
        table_.Add("SYSTem:APPLication:FORMat:LICense?", [this](Request& r) {
            if (r.ParamCount() == 0)
                return Error(-109);
            r.Reply(Contains(cfg_.taLicensed, Unquote(r.Param(0))) ? "LIC" : "NLIC");
        });
        table_.Add("CALL:OPERating:MODE", [this](Request& r) {
            const std::string m = ToUpperAscii(r.Param(0));
            // EBPT is accepted only with the EGPRS option; without it the mode is out of range
            // like any unknown one.
            if (m == "CELL" || m == "OFF" || m == "GBTT" || (m == "EBPT" && Has("EGPRS"))) {
                operMode_ = m;
                return;
            }
            // A missing parameter also fails the comparison above, so the count decides which
            // error is reported.
            Error(r.ParamCount() == 0 ? -109 : -222);
        });
        table_.Add("CALL:OPERating:MODE?", [this](Request& r) { r.Reply(operMode_); });
        table_.Add("CALL:SYSTem", [this](Request& r) {
            const std::string s = ToUpperAscii(r.Param(0));
            if (s != "DIG2000" && s != "DIG95" && s != "AMPS")
                return Error(r.ParamCount() == 0 ? -109 : -222);
            callSystem_ = s;
        });
        table_.Add("CALL:SYSTem?", [this](Request& r) { r.Reply(callSystem_); });
        // Counts down the polls set by the reboot: with bootPolls 2 the answers are +0, +0, then
        // +1 from there on.
        table_.Add("SYSTem:SYNChronized?", [this](Request& r) {
            if (bootPollsLeft_ > 0) {
                --bootPollsLeft_;
                return r.Reply("+0");
            }
            r.Reply("+1");
        });
        // Only remembers the path; the reboot command acts on it. A path that is not installed
        // answers +1 and leaves the earlier selection in place.
        table_.Add("PL13:STATe:MISC:STATe:SELect:TA?", [this](Request& r) {
            const std::string path = Unquote(r.unit.parameterText);
            if (path == TaPath() || (cfg_.serviceApp && path == kServicePath)) {
                selected_ = path;
                return r.Reply("+0");
            }
            r.Reply("+1");
        });
        table_.Add("PL13:INSTrument:REBoot", [this](Request&) {
            // With no path selected, the reboot restarts the application that was running. The
            // selection is not cleared, so a later reboot starts the same one again.
            if (selected_ == kServicePath)
                runningService_ = true;
            else if (!selected_.empty())
                runningService_ = false;
            ++reboots_;
            // From here SYNChronized? reports the boot as unfinished for that many polls.
            bootPollsLeft_ = cfg_.bootPolls;
            statesActive_ = false;
            Reset();
        });
        for (const char* state : {"ACTivate", "PERDure", "DEACtivate"}) {
            // ACTivate and PERDure both switch the states on; only DEACtivate switches them off.
            const bool activate = std::string(state) != "DEACtivate";
            table_.Add(std::string("PL13:STATes:SAPPlication:") + state, [this, activate](Request&) {
                // Outside the service application the command behaves as if its header did not
                // exist.
                if (!runningService_)
                    return Error(-113);
                statesActive_ = activate;
            });
        }
        // Takes new readings of tptA_ and tptB_, which the link function below uses until the next
        // call. They stand at positions 1 and 9 of twelve, counting from 0. The leading "+0" is
        // written by hand, so the bad_integrity fault does not touch it.
        table_.Add("PL13:STATe:DDC:CAL:TPT?", [this](Request& r) {
            tptA_ = -12.40 + Noise(0.01);
            tptB_ = -19.90 + Noise(0.01);
            const double others[] = {-8.1, -9.7, -10.2, -14.6, -15.3, -16.8, -18.2};
            std::vector<std::string> v = {"+0", FormatLevel(tptA_)};
            for (double o : others)
                v.push_back(FormatLevel(o + Noise(0.01)));
            v.push_back(FormatLevel(tptB_));
            v.push_back(FormatLevel(-21.4 + Noise(0.01)));
            v.push_back(FormatLevel(-23.0 + Noise(0.01)));
            r.Reply(Measured(v, false));
        });
        table_.Add("PL13:LINK:HWI:FUNCtion?", [this](Request& r) {
            if (r.ParamCount() != 6)
                return Error(r.ParamCount() == 0 ? -109 : -222);
            const std::string path = r.Param(1);
            if (path != "0" && path != "2")
                return Error(-222);
            const double e = cfg_.loopbackErrorDb + OffsetDb() + Noise(0.01);
            // Path 2 gives the difference of the two points: -12.40 - (-19.90) = 7.50 dB before
            // the error, a power ratio of about 5.62. Path 0 gives the first point alone, about
            // 0.058.
            const double db = (path == "2" ? tptA_ - tptB_ : tptA_) + e;
            const std::string x = FormatNumber(std::pow(10.0, db / 10.0));
            // The ratio appears twice, third and last; an invalid_reading fault spoils only the
            // last one.
            r.Reply(Measured({"0", "1", x, "0", "0", "0", "0", x}, false));
        });
        table_.Add("PL13:STATe:IVOLtage:VOLTage:AUTO?", [this](Request& r) {
            // An unknown name is not an error; it reads 0.0000.
            const std::string name = ToLowerAscii(r.Param(0));
            double v = 0;
            if (name == "rfi_null_err")
                v = 0.0012 + Noise(0.0001);
            else if (name == "mdc_temp_abs")
                v = 3.45 + Noise(0.01);
            r.Reply(Measured({FormatFixed(v, 4)}, false));
        });
        // The configured module revision is the sixth field; the others are fixed.
        table_.Add("PL13:VERSion:MODule:DATA?",
                   [this](Request& r) { r.Reply("12,1,0,3,7," + std::to_string(cfg_.moduleRevision) + ",0,0"); });
        table_.Add("PL13:VERSion:CALFile:COUNt?",
                   [this](Request& r) { r.Reply(std::to_string(cfg_.calFiles.size())); });
        table_.Add("PL13:VERSion:CALFile:NAME?", [this](Request& r) {
            auto i = ParseInteger(r.Param(0));
            // Indexes start at 0, so with three files 0 to 2 are valid. The checks must come
            // before the lookup, which has no bounds check of its own.
            if (!i || *i < 0 || static_cast<size_t>(*i) >= cfg_.calFiles.size())
                return Error(-222);
            r.Reply(Quoted(cfg_.calFiles[static_cast<size_t>(*i)]));
        });
        table_.Add("PL13:LATCh:INSTRument:EEPRom:NAME?", [this](Request& r) { r.Reply(Quoted(cfg_.eepromName)); });
    }

    // This model answers its application name without quotes, while the R6107A quotes it, so the
    // two handlers cannot be shared.
    void AddR6100A()
    {
        table_.Add("SYSTem:APPLication?", [this](Request& r) { r.Reply(application_); });
        table_.Add("SYSTem:APPLication:NAME", [this](Request& r) {
            const std::string a = Unquote(r.Param(0));
            for (const auto& known : cfg_.applications)
                if (EqualsNoCase(known, a)) {
                    application_ = known;
                    return;
                }
            Error(r.ParamCount() == 0 ? -109 : -222);
        });
    }

    void AddR6107A()
    {
        table_.Add("SYSTem:APPLication?", [this](Request& r) { r.Reply(Quoted(application_)); });
        // Only BASIC is accepted, and nothing is stored because there is no other mode to leave.
        table_.Add("INSTrument[:SELect]", [this](Request& r) {
            if (!EqualsNoCase(Unquote(r.Param(0)), "BASIC"))
                Error(r.ParamCount() == 0 ? -109 : -222);
        });
    }

    void AddR324()
    {
        table_.Add("DISPlay", [](Request& r) {
            if (r.ParamCount() == 0)
                r.device.Error(-109);
        });
        // The answer follows from the installed option and cannot be changed by a command.
        table_.Add("CONFigure:PCSMode?", [this](Request& r) { r.Reply(Quoted(Has("R7701") ? "ON" : "OFF")); });
    }

    double anHz_ = 0, expected_ = 0, genHz_ = 0, genDbm_ = 0, smonHz_ = 0;
    bool genOn_ = false;
    std::string format_, operMode_, callSystem_, selected_, application_;
    bool runningService_ = false, statesActive_ = false;
    // bootPollsLeft_ is reloaded by each reboot, and reboots_ only grows, so a test can count
    // reboots through State.
    int bootPollsLeft_ = 0, reboots_ = 0;
    // Start at the nominal values the calibration query varies around, so the link function gives
    // sensible results before that query is run.
    double tptA_ = -12.40, tptB_ = -19.90;
};

// Answers identification and the other common commands; anything else is an undefined header.
class UnknownDevice final : public Device
{
public:
    UnknownDevice(Bench& b, DeviceConfig c) : Device(b, std::move(c)) { AddCommonCommands(); }
};

// Listens (so writes succeed) and never talks.
class SilentDevice final : public Device
{
public:
    using Device::Device;
    // The base class still logs the write and applies faults; only the reply is thrown away. No
    // commands are registered for this kind, so a unit without a fault or canned reply queues
    // -113.
    void Receive(std::string_view data, Clock::time_point now) override
    {
        Device::Receive(data, now);
        ClearOutput();
    }
};

}  // namespace

// Returns null for an unknown type, so the caller must check. The device keeps a reference to the
// bench, which must outlive it.
std::unique_ptr<Device> MakeDevice(Bench& bench, DeviceConfig config)
{
    const std::string type = config.type;
    if (type == "signal_generator")
        return std::make_unique<SignalGenerator>(bench, std::move(config));
    if (type == "spectrum_analyzer")
        return std::make_unique<SpectrumAnalyzer>(bench, std::move(config));
    if (type == "test_set")
        return std::make_unique<TestSet>(bench, std::move(config));
    if (type == "unknown")
        return std::make_unique<UnknownDevice>(bench, std::move(config));
    if (type == "silent")
        return std::make_unique<SilentDevice>(bench, std::move(config));
    return nullptr;
}

}  // namespace quillon::sim
