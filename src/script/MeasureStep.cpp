#include "script/MeasureStep.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/Uncertainty.hpp"
#include "results/Procedures.hpp"
#include "results/ReportLayout.hpp"
#include "results/RunRecord.hpp"
#include "script/CalFactors.hpp"
#include "script/ChannelFrequencies.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";
constexpr const char* kNotification = "Notification";

// A query or a reply in a message, the report and the record: quoted, with any control character
// of the reply escaped, so that it neither breaks a line of the report nor acts on a terminal.
std::string Quoted(const std::string& text)
{
    return "\"" + EscapeControls(text) + "\"";
}

// SCPI's not-a-number (9.91E+37) and infinities (+9.9E+37, -9.9E+37): no instrument reads them.
constexpr double kScpiInfinity = 9.9e37;

// A reply element as a single-precision number; nullopt when it is not a number, does not fit, or
// is SCPI's not-a-number or an infinity.
std::optional<float> ElementValue(const std::string& element)
{
    const auto v = ParseNumber(element);
    // The size is tested on the double, before the cast, because converting a double beyond the
    // range of float is undefined.
    if (!v || !std::isfinite(*v) || std::fabs(*v) >= kScpiInfinity)
        return std::nullopt;
    const float f = static_cast<float>(*v);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

// An element as a report line quotes it: a huge reply is cut, so the line stays readable.
std::string Shown(const std::string& element)
{
    constexpr size_t kMost = 24;
    return element.size() <= kMost ? element : element.substr(0, kMost) + "...";
}

// A reading as the Actual column shows it, in at most its width less one blank: with the format's
// decimals where that fits, else with fewer, else in powers of ten, so that a wide reading is
// never cut into another number.
std::string ValueForColumn(float v, int decimals, const NumberLocale& locale)
{
    // Decimals are given up one at a time: a format with two decimals is tried with 2, then 1,
    // then 0.
    for (int d = decimals; d >= 0; --d) {
        const std::string text = FormatForUser(v, d, locale, true);
        if (text.size() <= static_cast<size_t>(kValueShownWidth))
            return text;
    }
    const std::string plain = FormatForUser(v, 0, locale, false);
    if (plain.size() <= static_cast<size_t>(kValueShownWidth))
        return plain;
    // Only a value whose whole-number form is still too wide gets this far, so the exponent is
    // positive and the fixed "E+" below fits. The absolute value lets negative readings through
    // the logarithm.
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(v)))));
    double mantissa = static_cast<double>(v) / std::pow(10.0, exponent);
    // A mantissa that would round up to 10.0 is moved to the next power: 9.96 with exponent 12
    // becomes 0.996 with exponent 13 and is shown as 1.0E+13, not 10.0E+12.
    if (std::fabs(std::round(mantissa * 10) / 10) >= 10) {
        ++exponent;
        mantissa /= 10;
    }
    return FormatForUser(mantissa, 1, locale, false) + "E+" + (exponent < 10 ? "0" : "") + std::to_string(exponent);
}

class Measurement
{
public:
    Measurement(ScriptContext& ctx, size_t& i, const std::string& query)
        : ctx_(ctx), i_(i), query_(query), queryLine_(i)
    {
    }

    bool Run()
    {
        // A query containing "opc?" is only polled: no value is judged and the line index stays on
        // the query line.
        if (query_.find("opc?") != std::string::npos)
            return WaitForOperationComplete();
        if (!TakeReadings())
            return false;
        ctx_.state.ExitAllowed = false;
        return JudgeValues();
    }

private:
    AppState& S() { return ctx_.state; }
    const LineList& Script() { return ctx_.state.PreparedScript; }
    // Script lines are numbered from 1, so index 0 does not count as a line.
    bool HasLine(size_t index) { return index >= 1 && index < Script().size(); }

    // The measurement could not be taken: it counts as a failure, the report says so, the test stops.
    bool Invalid(const std::string& why = {})
    {
        auto& c = S().MeasurementCounters;
        ++c.ShownMeasurements;
        ++c.ShownFailures;
        ++c.TestMeasurements;
        ++c.TestFailures;
        ctx_.run.CountersChanged();
        // A query the bus failed (not by a time-out) says why, as a failed setting does.
        const std::string& fault = S().LastQueryFault;
        const std::string said =
            why.empty() && !fault.empty() ? "No valid reply to " + Quoted(query_) + ": " + fault : why;
        if (!said.empty())
            S().ResultText += WrapReportText(said);
        S().ResultText += kInvalidMeasurementLine + kCrLf;
        MeasurementRecord m = Located();
        m.Name = "Measurement invalid.";
        m.Problem = said.empty() ? "No valid reply to " + Quoted(query_) + "." : said;
        ctx_.run.MeasurementRecorded(std::move(m));
        ctx_.run.ShowResultText(S().ResultText + kCrLf + kCrLf + std::to_string(c.TestMeasurements) +
                                " Measurements made. " + std::to_string(c.TestFailures) + " Failures.");
        ctx_.run.SetStatus(kStatusStopped);
        return false;
    }

    // Polls until the instrument reports the operation complete. An empty or non-numeric reply, or
    // one that stays 0 past the bound, ends the test with an invalid measurement rather than hanging.
    bool WaitForOperationComplete()
    {
        const int16_t role = S().CurrentInstrument;
        int64_t bound = kOpcWaitMinMs;
        if (role >= 0 && role < 3)
            bound = std::max<int64_t>(bound, S().InstrumentTable[role].TimeoutMs);
        const int64_t start = ctx_.platform.TickMs();
        while (true) {
            const std::string reply = ctx_.bus.Query(query_, "", 1);
            if (reply.empty())
                return Invalid("No reply to " + Quoted(query_) + ": the operation did not complete.");
            if (reply.find('\0') != std::string::npos)
                return Invalid(HoldsNul(reply) + ": the operation did not complete.");
            const auto value = ParseNumber(reply);
            if (!value)
                return Invalid("The reply " + Quoted(reply) + " to " + Quoted(query_) +
                               " is not a number: the operation did not complete.");
            if (*value != 0)
                break;
            if (ctx_.platform.TickMs() - start >= bound)
                return Invalid("The operation did not complete within " + std::to_string(bound / 1000) + " s (" +
                               Quoted(query_) + " kept answering 0).");
            ctx_.platform.Sleep(kOpcPollMs);
            ctx_.run.LetEventsRun();
        }
        S().ExitAllowed = false;
        return false;
    }

    bool PresentTestSetOnly(std::string& reply)
    {
        if (!S().InstrumentTable[kTestSet].Present)
            reply.clear();
        // The Test Set's time-out stays what the script set ("tmo="), or the 5000 ms every test
        // starts with: the query has been answered, and a later query keeps the script's time-out.
        S().CurrentInstrument = kTestSet;
        return !reply.empty();
    }

    // Replies that the program turns into the form the script judges.
    bool ApplySpecialQuery(std::string& reply)
    {
        // A false return from here means there is nothing to judge, and reported_ then tells
        // whether Invalid has already run.
        if (query_ == "pl13:stat:ivol:volt:auto? rfi_null_err,dc")
            return PresentTestSetOnly(reply);
        if (query_ == "pl13:stat:ivol:volt:auto? mdc_temp_abs,dc") {
            if (!PresentTestSetOnly(reply))
                return false;
            const auto v = ParseNumber(reply);
            if (!v) {
                // Must be set here, or TakeReadings would call Invalid a second time and count the
                // same failure twice.
                reported_ = true;
                Invalid("The reply " + Quoted(reply) + " to " + Quoted(query_) + " is not a number.");
                return false;
            }
            // The judged value is ten times the reply, so a reply of 2.5 is judged as 25.
            reply = FormatNumber(*v * 10);
        } else if (query_ == "calc:smon:marker1:ampl?") {
            // This puts a "+0" where CheckValidity looks for the integrity indicator: "-10.2"
            // becomes "+0,-10.2", and on an R470 model the reading is then element 1.
            reply = "+0," + reply;
        } else if (query_ == "pl13:stat:ddc:cal:tpt?") {
            // The replacement may be empty, which the second empty check in TakeReadings turns
            // into an invalid measurement.
            reply = ctx_.bus.CheckLoopback(reply);
        }
        return true;
    }

    bool TakeReadings()
    {
        size_t j = i_ + 1;
        std::string trigger;
        long n = 1;
        if (HasLine(j) && KeyOf(Script()[j]) == "trig") {
            trigger = ValueOf(Script()[j]);
            ++j;
        }
        if (HasLine(j) && KeyOf(Script()[j]) == "avg") {
            const auto count = ParseInteger(ValueOf(Script()[j]));
            if (!count || *count < 1 || *count > 32767)
                return Invalid("The averaging count " + Quoted(ValueOf(Script()[j])) + " of " + Quoted(query_) +
                               " is not a whole number from 1 to 32767.");
            n = static_cast<long>(*count);
            ++j;
        }
        // The index moves onto the value blocks only once the readings are valid.
        const size_t first = j;
        const std::string nameLine(HasLine(first + 4) ? Script()[first + 4] : std::string_view());
        const bool thermal = nameLine.find("Thermal Detector Noise Floor") != std::string::npos;
        for (long r = 1; r <= n; ++r) {
            std::string reply = ctx_.bus.Query(query_, trigger, static_cast<int16_t>(r));
            if (reply.empty())
                return Invalid();
            // A NUL is no part of any number: the reply is not a reading, wherever the NUL stands.
            if (reply.find('\0') != std::string::npos)
                return Invalid(HoldsNul(reply) + ".");
            if (!ApplySpecialQuery(reply))
                return reported_ ? false : Invalid();
            if (reply.empty())
                return Invalid();
            std::vector<std::string> elements = SplitAt(reply, ',');
            std::string checked = reply;
            if (thermal) {
                elements[0] = "+0";
                checked = elements[0] + "," + (elements.size() > 1 ? elements[1] : std::string());
            }
            if (!CheckValidity(checked))
                return false;
            if (r == 1) {
                readings_.assign(elements.size(), 0.0f);
                numeric_.assign(elements.size(), true);
            } else if (elements.size() != readings_.size()) {
                return Invalid("Reading " + std::to_string(r) + " of " + Quoted(query_) + " gave " +
                               std::to_string(elements.size()) + " values where the first gave " +
                               std::to_string(readings_.size()) + ".");
            }
            for (size_t e = 0; e < elements.size(); ++e) {
                const auto v = ElementValue(elements[e]);
                if (!v) {
                    numeric_[e] = false;
                    if (badElement_.empty())
                        badElement_ = elements[e];
                    continue;
                }
                readings_[e] = readings_[e] + *v / static_cast<float>(n);
            }
        }
        i_ = first;
        return true;
    }

    // What an invalid measurement says of a reply holding a NUL (the reply itself is in the bus
    // transcript; the report gets no control character from it).
    std::string HoldsNul(const std::string& reply) const
    {
        return "The reply to " + Quoted(query_) + " holds a NUL character (byte " +
               std::to_string(reply.find('\0') + 1) + " of " + std::to_string(reply.size()) +
               "), so it is not a number";
    }

    bool CheckValidity(const std::string& checked)
    {
        const int16_t role = S().CurrentInstrument;
        const InstrumentSlot none;
        const InstrumentSlot& slot = (role >= 0 && role < 3) ? S().InstrumentTable[role] : none;
        const bool ordinaryQuery = ToLowerAscii(query_).find("pl13:") == std::string::npos;
        // Every reply of an R470 to an ordinary query begins with its integrity indicator, whatever
        // application it runs: the model the scan found decides (a slot set up without a scan is
        // judged by its model text).
        const std::string& hardware = slot.ScannedModel.empty() ? slot.Model : slot.ScannedModel;
        if (ordinaryQuery && StartsWith(hardware, "R470") && !StartsWith(checked, "+0")) {
            ctx_.platform.MessageBox("The Test Set's integrity is not valid. Check the setup. The test will stop.",
                                     kNotification, MsgButtons::Ok);
            return Invalid();
        }
        // Under an application named "R470 ..." the indicator is not one of the script's values;
        // under the others (such as "Corvel (...)") the scripts skip it as their value 0.
        if (ordinaryQuery && StartsWith(slot.Model, "R470")) {
            integrityIndicator_ = true;
        } else if (checked.size() >= 5 && ToLowerAscii(checked.substr(checked.size() - 5)) == "e+308") {
            ctx_.platform.MessageBox("The Test Set has an invalid reading. Check the setup. The test will stop.",
                                     kNotification, MsgButtons::Ok);
            return Invalid();
        }
        return true;
    }

    // The value b as a number, or an invalid measurement saying which element was not one.
    bool Value(size_t b, float& v)
    {
        // The size test matters because the script decides which element is asked for.
        if (b < numeric_.size() && numeric_[b]) {
            v = readings_[b];
            return true;
        }
        const bool number = ParseNumber(badElement_).has_value();
        Invalid("Value " + std::to_string(b + 1) + " of the reply to " + Quoted(query_) +
                (number ? " is not a reading the instrument can give (" : " is not a number (") +
                Quoted(Shown(badElement_)) + ").");
        return false;
    }

    // The count includes the current line: 1 asks for the line at the index itself, 5 for that
    // line and the four after it.
    bool NeedLines(size_t count)
    {
        if (HasLine(i_ + count - 1))
            return true;
        Invalid("The script's measurement block of " + Quoted(query_) + " ends before its last value block.");
        return false;
    }

    bool Reference(const std::string& value, float v)
    {
        auto& refs = S().ReferenceValues;
        if (refs.empty())
            refs.push_back(0.0);
        if (value.empty()) {
            refs[0] = v;
            return true;
        }
        // "ref=0" names the default reference, as "calc=0" does.
        const auto k = ParseInteger(value);
        if (!k || *k < 0 || *k > 32767)
            return Invalid("The reference number " + Quoted(value) + " is not a whole number from 0 to 32767.");
        if (refs.size() <= static_cast<size_t>(*k))
            refs.resize(static_cast<size_t>(*k) + 1, std::numeric_limits<double>::quiet_NaN());
        refs[static_cast<size_t>(*k)] = v;
        return true;
    }

    bool Calculate(const std::string& value, float& v)
    {
        auto& refs = S().ReferenceValues;
        if (refs.empty())
            refs.push_back(0.0);
        if (value.empty()) {
            v = v - static_cast<float>(refs[0]);
            return true;
        }
        if (ParseNumber(value)) {
            const auto k = ParseInteger(value);
            if (!k || *k < 0 || static_cast<size_t>(*k) >= refs.size() || std::isnan(refs[static_cast<size_t>(*k)]))
                return Invalid("Reference " + value + " has not been stored in this test.");
            v = v - static_cast<float>(refs[static_cast<size_t>(*k)]);
            return true;
        }
        if (ctx_.run.CalFacType() == kCalNone)
            return true;
        const std::string block = value.size() > 2 ? value.substr(2) : std::string();
        const CalFactorValue factor = CalFactorForBlock(S(), ctx_.platform, ctx_.run.CalFacType(), block);
        if (!factor.invalid.empty())
            return Invalid(factor.invalid);
        v = v - factor.dB;
        if (factor.problem.empty())
            cableFactor_ = factor.dB;
        else
            noFactor_ = factor.problem;
        if (factor.frequencyMHz)
            frequencyMHz_ = *factor.frequencyMHz;
        return true;
    }

    // A limit as written: "*" for none, otherwise a number.
    bool Limit(const std::string& text, const std::string& name, const char* which, bool& none, float& limit)
    {
        none = text == "*";
        if (none)
            return true;
        // Not-a-number and infinity ("nan", "-INF", "1e999", ...) are no limits: nothing compares
        // with them, so every reading would pass.
        const auto v = ParseNumber(text);
        if (!v || !std::isfinite(*v) || !std::isfinite(static_cast<float>(*v)))
            return Invalid(std::string("The ") + which + " limit " + Quoted(text) + " of " + Quoted(name) +
                           " is not a number.");
        limit = static_cast<float>(*v);
        return true;
    }

    bool ResultLines(float v, bool& pass)
    {
        if (!NeedLines(5))
            return false;
        const std::string format = ValueOf(Script()[i_]);
        const std::string lower = ValueOf(Script()[i_ + 1]);
        const std::string upper = ValueOf(Script()[i_ + 2]);
        const std::string unit = ValueOf(Script()[i_ + 3]);
        const std::string name = ValueOf(Script()[i_ + 4]);
        bool noLower = false, noUpper = false;
        float lo = 0, hi = 0;
        if (!Limit(lower, name, "lower", noLower, lo) || !Limit(upper, name, "upper", noUpper, hi))
            return false;

        const NumberLocale locale = ctx_.platform.Numbers();
        const std::string valueText = ValueForColumn(v, FormatDecimals(format), locale);
        bool failed = false;
        if (noLower && noUpper)
            failed = false;
        else if (noLower)
            failed = v > hi;
        else if (noUpper)
            failed = v < lo;
        else
            failed = v < lo || v > hi;

        MeasurementRecord m = Located();
        if (frequencyMHz_)
            m.FrequencyMHz = frequencyMHz_;
        // With a stated uncertainty the reading also gets its four-way verdict, judged on the numbers
        // the report and the records show; guarded acceptance fails all but a plain pass.
        const auto stated =
            S().Uncertainty.Find(TestKindOfProcedure(S().RunContext.CurrentProcedure), unit, m.FrequencyMHz, name);
        if (stated) {
            const auto recorded = [](bool none, float x) { return none ? std::nullopt : AsRecorded(double{x}); };
            const Verdict verdict =
                JudgeWithUncertainty(*AsRecorded(double{v}), recorded(noLower, lo), recorded(noUpper, hi), stated->U);
            m.Uncertainty = stated->U;
            m.CoverageFactor = stated->K;
            m.UncertaintyVerdict = verdict;
            if (S().Uncertainty.Rule == DecisionRule::Guarded)
                failed = verdict != Verdict::Pass;
        }
        const std::string sep(1, locale.decimalSeparator);
        const std::string lowerShown = noLower ? std::string() : ReplaceAll(lower, ".", sep);
        const std::string upperShown = noUpper ? std::string() : ReplaceAll(upper, ".", sep);

        auto& c = S().MeasurementCounters;
        ++c.TestMeasurements;
        ++c.ShownMeasurements;
        if (failed) {
            ++c.TestFailures;
            ++c.ShownFailures;
            ctx_.platform.Beep();
            pass = false;
        }
        ctx_.run.CountersChanged();
        S().ResultText += FormatResultLine(name, lowerShown, valueText, upperShown, unit, failed) + kCrLf;
        // A measurement whose cable factor was not there is named, with the reason, below its line.
        if (!noFactor_.empty()) {
            ++c.WithoutCableFactor;
            S().ResultText += WrapReportText("No cable calibration factor for " + Quoted(name) + ": " + noFactor_ +
                                             " The reading is not corrected.");
        }
        m.Name = name;
        if (!noLower)
            m.Lower = lo;
        m.Reading = v;
        if (!noUpper)
            m.Upper = hi;
        m.Unit = unit;
        m.Passed = !failed;
        m.CableFactorDb = cableFactor_;
        ctx_.run.MeasurementRecorded(std::move(m));
        i_ += 4;
        return true;
    }

    // The channel of the loop pass the query line came from, and the frequency the script sets for
    // that channel in this procedure (the generator's for the analyzer side, the analyzer's for the
    // generator verification).
    MeasurementRecord Located()
    {
        MeasurementRecord m;
        const auto& channels = S().PreparedChannels;
        const int16_t k = queryLine_ < channels.size() ? channels[queryLine_] : 0;
        const auto& chan = S().ChanData;
        if (k < 1 || k > chan.ChannelCount())
            return m;
        if (const auto number = ParseInteger(chan.Channels[static_cast<size_t>(k)]))
            m.Channel = static_cast<int32_t>(*number);
        const bool generatorSide = S().RunContext.CurrentProcedure == kGeneratorTest;
        if (const auto mhz = ParseNumber(ChannelFrequencies(chan, k, generatorSide ? "FreqSA" : "FreqSG")))
            m.FrequencyMHz = *mhz;
        return m;
    }

    // A key that ends a measurement block where a value block would begin: a line the script runner
    // acts on, or a marker line.
    static bool EndsBlock(const std::string& key)
    {
        static const char* const kRunnerKeys[] = {"!",    "pic", "pica", "msg", "msga", "title",
                                                  "wait", "tmo", "sa",   "sg",  "ts",   "end"};
        if (TrimSpaces(key).empty() || StartsWith(key, "@"))
            return true;
        return std::any_of(std::begin(kRunnerKeys), std::end(kRunnerKeys), [&](const char* k) { return key == k; });
    }

    struct BlockValues
    {
        size_t count = 0;        // the values the value blocks take
        bool openEnded = false;  // a "skip" with no count takes any further ones
        bool known = true;       // false where a block is malformed; judging it reports that
    };

    // How many values the measurement block's lines take: per value block the optional ref, calc
    // and store lines, then a skip line (its count of values) or the five result lines (one value),
    // up to a line the runner acts on or the script's end.
    BlockValues CountBlockValues()
    {
        BlockValues r;
        size_t j = i_;
        while (HasLine(j) && !EndsBlock(KeyOf(Script()[j]))) {
            for (const char* optional : {"ref", "calc", "store"})
                if (HasLine(j) && KeyOf(Script()[j]) == optional)
                    ++j;
            if (!HasLine(j) || KeyOf(Script()[j]) != "skip") {
                ++r.count;
                j += 5;
                continue;
            }
            const std::string value = ValueOf(Script()[j]);
            if (value.empty()) {
                r.openEnded = true;
                return r;
            }
            const auto m = ParseInteger(value);
            if (!m || *m < 1 || *m > 32767) {
                r.known = false;
                return r;
            }
            r.count += static_cast<size_t>(*m);
            ++j;
        }
        return r;
    }

    bool JudgeValues()
    {
        bool pass = true;
        const size_t last = readings_.size() - 1;
        size_t b = integrityIndicator_ ? 1 : 0;
        // Every value of the reply is judged, and every value block judges one: a reply with fewer
        // values (only the integrity indicator, say) or more than the block takes is no reading of it.
        const size_t found = readings_.size() - std::min(b, readings_.size());
        const BlockValues block = CountBlockValues();
        if (block.known && (block.openEnded ? found < block.count : found != block.count))
            return Invalid("The reply to " + Quoted(query_) + " gave " + std::to_string(found) +
                           (found == 1 ? " value" : " values") +
                           (integrityIndicator_ ? " after the Test Set's integrity indicator" : "") + " where " +
                           (block.openEnded ? "at least " : "") + std::to_string(block.count) +
                           (block.count == 1 ? " was" : " were") + " expected by its measurement block.");
        while (b <= last) {
            if (!NeedLines(1))
                return false;
            cableFactor_.reset();
            frequencyMHz_.reset();
            noFactor_.clear();
            std::string key = KeyOf(Script()[i_]);
            float v = 0;
            const bool used = key != "skip";
            if (used && !Value(b, v))
                return false;
            if (key == "ref") {
                if (!Reference(ValueOf(Script()[i_]), v))
                    return false;
                ++i_;
                if (!NeedLines(1))
                    return false;
                key = KeyOf(Script()[i_]);
            }
            if (key == "calc") {
                if (!Calculate(ValueOf(Script()[i_]), v))
                    return false;
                ++i_;
                if (!NeedLines(1))
                    return false;
                key = KeyOf(Script()[i_]);
            }
            if (key == "store") {
                const std::string line(Script()[i_]);
                if (ctx_.pendingFactors)
                    ctx_.pendingFactors->Add(S().ChanData.Test, CalFactorText(v), line);
                else
                    clsStoreCF(S(), ctx_.platform).StoreCF(S().ChanData.Test, CalFactorText(v), line);
                ++i_;
                if (!NeedLines(1))
                    return false;
                key = KeyOf(Script()[i_]);
            }
            if (key == "skip") {
                const std::string value = ValueOf(Script()[i_]);
                if (value.empty())
                    return pass;
                const auto m = ParseInteger(value);
                if (!m || *m < 1)
                    return Invalid("The skip count " + Quoted(value) + " of " + Quoted(query_) +
                                   " is not a whole number of 1 or more.");
                b += static_cast<size_t>(*m) - 1;
            } else if (!ResultLines(v, pass)) {
                return false;
            }
            ++b;
            if (b <= last)
                ++i_;
        }
        return pass;
    }

    ScriptContext& ctx_;
    size_t& i_;
    const std::string& query_;
    const size_t queryLine_;
    std::optional<double> cableFactor_;   // of the value block being judged
    std::optional<double> frequencyMHz_;  // where its cable factor was taken
    std::string noFactor_;                // why its "calc" line found no cable factor
    std::vector<float> readings_;
    // Runs parallel to readings_. An entry turns false as soon as one of the averaged readings had
    // no usable number there.
    std::vector<bool> numeric_;
    std::string badElement_;
    bool integrityIndicator_ = false;
    bool reported_ = false;  // an invalid measurement has been written already
};

}  // namespace

int FormatDecimals(const std::string& format)
{
    // Counts the characters after the first point: "#0.00" has five characters and the point is
    // the third, which gives 2 decimals.
    const size_t dot = format.find('.');
    const int position = dot == std::string::npos ? 0 : static_cast<int>(dot) + 1;
    return static_cast<int>(format.size()) - position;
}

// True comes only from JudgeValues when no judged value failed its limits. The index is both input
// and output: it comes in on the query line and is unchanged if the readings could not be taken.
bool MeasureStep(ScriptContext& ctx, size_t& i, const std::string& query)
{
    return Measurement(ctx, i, query).Run();
}

}  // namespace quillon
