/*
 * Turns the text of the uncertainty file into a table of stated uncertainties, finds the entry
 * that applies to a measurement, and judges a reading against its limits with the U found.
 * LoadUncertainty reads the file and hands its lines to ParseUncertaintyLines, where a Reader
 * checks them one by one and collects faults instead of stopping at the first. A single fault
 * rejects the whole table, so callers get either a complete table or none. UncertaintyTable::Find
 * and JudgeWithUncertainty show nothing and change nothing; messages come from LoadUncertainty
 * alone.
 */
#include "data/Uncertainty.hpp"

#include <algorithm>
#include <cmath>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/FileFaults.hpp"

namespace quillon {

namespace {

constexpr const char* kMarker = "@Uncertainty";

// The order counts: TestKindOfProcedure indexes this list with the procedure number less one. The
// spellings are lower case because Test= values are lowered before they are looked up here.
const char* const kTestKinds[] = {"cable-calibration", "system-test", "analyzer", "generator", "internal-loopback"};

// At most this many damaged lines are listed in the message; the rest are counted.
constexpr size_t kFaultsShown = 12;

std::string Quoted(const std::string& text)
{
    return "\"" + EscapeControls(text) + "\"";
}

// A number of the file: finite, written with "." ("0.35", "1e-3").
std::optional<double> FileNumber(const std::string& text)
{
    // Infinities and NaN are refused here, so the callers need only a sign check such as *v < 0
    // and the range comparisons in Fits always have an order.
    const auto v = ParseNumber(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// A line-by-line state machine: lines before the first marker are settings, and each marker closes
// the entry before it and opens the next. Good for one Read only, since the table, the rule line
// and the open entry are kept in members and not reset at the start. It holds references to both
// of the caller's vectors, which must outlive it.
class Reader
{
public:
    Reader(const std::vector<std::string>& lines, std::vector<std::string>& faults) : lines_(lines), faults_(faults) {}

    std::optional<UncertaintyTable> Read()
    {
        table_.Present = true;
        for (size_t i = 0; i < lines_.size(); ++i)
            ReadLine(i);
        // The last entry has no marker after it to close it, so without this call it would be
        // neither checked nor added.
        EndEntry();
        // Tests the caller's own list, so that list must be empty at the start: a fault left from
        // earlier would reject good lines.
        if (!faults_.empty())
            return std::nullopt;
        return table_;
    }

private:
    // A damaged line; inside an entry, the entry is then not checked for what it lacks.
    void Fault(size_t index, const std::string& what)
    {
        faults_.push_back(LineNo(index) + ": " + what);
        damaged_ = damaged_ || open_;
    }

    // Sorts one line in a fixed order: blank and "!" lines are dropped first, so a remark may hold
    // anything; then come control characters, the missing "=", the marker, and last the setting or
    // entry keys.
    void ReadLine(size_t i)
    {
        const std::string& line = lines_[i];
        const std::string trimmed = TrimSpaces(line);
        if (trimmed.empty() || trimmed.front() == '!')
            return;
        // A NUL, an escape or a bare CR is no part of any key or value the file can hold.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return c != '\t' && IsControlByte(static_cast<unsigned char>(c)); })) {
            Fault(i, "the line holds a control character.");
            return;
        }
        if (line.find('=') == std::string::npos) {
            Fault(i, Quoted(Shown(line)) + " is not a key=value line.");
            return;
        }
        const std::string key = TrimSpaces(KeyOf(line));
        const std::string value = ValueOf(line);
        if (EqualsNoCase(key, kMarker)) {
            // The entry before must be closed while entry_, seen_ and damaged_ still describe it;
            // the lines below overwrite them for the new one.
            EndEntry();
            open_ = true;
            entry_ = UncertaintyEntry{};
            entry_.Line = i + 1;
            entry_.Label = value;
            seen_.clear();
            damaged_ = false;
            return;
        }
        if (!open_) {
            ReadSetting(i, key, value);
            return;
        }
        ReadEntryLine(i, key, value);
    }

    // A line before the first entry: the decision rule.
    void ReadSetting(size_t i, const std::string& key, const std::string& value)
    {
        if (!EqualsNoCase(key, "DecisionRule")) {
            Fault(i, "the key " + Quoted(key) + " is not known here (before the first " + kMarker +
                         "= line only DecisionRule= may stand).");
            return;
        }
        if (ruleLine_ != 0) {
            Fault(i, "the decision rule is given a second time (first on line " + std::to_string(ruleLine_) + ").");
            return;
        }
        // Noted before the value is checked, so a second DecisionRule= line is reported as a
        // repeat even when the first one had a bad value.
        ruleLine_ = i + 1;
        const auto rule = DecisionRuleFromName(ToLowerAscii(value));
        if (!rule) {
            Fault(i, "the decision rule " + Quoted(value) + " is neither \"simple\" nor \"guarded\".");
            return;
        }
        table_.Rule = *rule;
    }

    // Takes one key of the open entry. Keys match in any case, and the value is stored only after
    // its own check; what depends on several lines, such as missing keys or a reversed range,
    // waits for EndEntry.
    void ReadEntryLine(size_t i, const std::string& key, const std::string& value)
    {
        static const char* const kKeys[] = {"Test", "Unit", "FromMHz", "ToMHz", "U", "k", "Name"};
        const auto known =
            std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return EqualsNoCase(key, k); });
        if (known == std::end(kKeys)) {
            Fault(i, "the key " + Quoted(key) +
                         " is not known in an entry (Test, Unit, FromMHz, ToMHz, U, k and Name are).");
            return;
        }
        // The spelling from kKeys replaces the one in the file, so "tomhz" and "ToMHz" count as
        // the same key in seen_ and the exact comparisons below work.
        const std::string name = *known;
        if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
            Fault(i, name + "= is given twice in the entry of line " + std::to_string(entry_.Line) + ".");
            return;
        }
        seen_.push_back(name);
        if (name == "Test") {
            const std::string kind = ToLowerAscii(value);
            if (kind != "*" && std::find(std::begin(kTestKinds), std::end(kTestKinds), kind) == std::end(kTestKinds))
                return Fault(i, "the kind of test " + Quoted(value) +
                                    " is none of cable-calibration, system-test, analyzer, generator, "
                                    "internal-loopback or *.");
            // "*" is stored as an empty text, the same as leaving Test= out, and Fits takes that
            // as any kind of test. An empty Test= value does not get this far: it is reported
            // above.
            entry_.Test = kind == "*" ? std::string() : kind;
        } else if (name == "Unit") {
            if (value.empty())
                return Fault(i, "the unit is empty.");
            entry_.Unit = value;
        } else if (name == "Name") {
            if (value.empty())
                return Fault(i, "the measurement name is empty (leave the Name= line out for any name).");
            entry_.Name = value;
        } else if (name == "FromMHz" || name == "ToMHz") {
            const auto v = FileNumber(value);
            if (!v || *v < 0)
                return Fault(i, "the frequency " + Quoted(value) + " is not a number of MHz of 0 or more.");
            (name == "FromMHz" ? entry_.FromMHz : entry_.ToMHz) = *v;
            if (name == "ToMHz")
                toLine_ = i;
            else
                fromLine_ = i;
        } else if (name == "U") {
            const auto v = FileNumber(value);
            if (!v)
                return Fault(i, "the expanded uncertainty U " + Quoted(value) + " is not a number.");
            if (*v < 0)
                return Fault(i, "the expanded uncertainty U " + Quoted(value) + " is negative.");
            entry_.Stated.U = *v;
        } else {
            const auto v = FileNumber(value);
            if (!v || *v <= 0)
                return Fault(i, "the coverage factor k " + Quoted(value) + " is not a number above 0.");
            entry_.Stated.K = *v;
        }
    }

    // Checks the open entry as a whole and adds it to the table; does nothing when none is open.
    // An entry with a damaged line is skipped, since a key reported as faulty would otherwise be
    // reported again as missing.
    void EndEntry()
    {
        if (!open_)
            return;
        open_ = false;
        // Line counts from 1 for the messages, while Fault takes a 0-based index and adds the one
        // itself.
        const size_t marker = entry_.Line - 1;
        if (!damaged_) {
            std::string missing;
            // Only these three are required. An entry with just Unit= is reported once, as having
            // no "U=, k=" line.
            for (const char* needed : {"Unit", "U", "k"})
                if (std::find(seen_.begin(), seen_.end(), needed) == seen_.end())
                    missing += (missing.empty() ? "" : ", ") + std::string(needed) + "=";
            if (!missing.empty()) {
                Fault(marker, "the entry " + Quoted(entry_.Label) + " has no " + missing + " line.");
                return;
            }
            // Equal ends are allowed and cover a single frequency. A range from 900 to 800 is
            // reported on its ToMHz line, with the FromMHz line named in the text.
            if (entry_.FromMHz && entry_.ToMHz && *entry_.FromMHz > *entry_.ToMHz) {
                Fault(toLine_, "the range ends at " + FormatNumber(*entry_.ToMHz) + " MHz, below its start at " +
                                   FormatNumber(*entry_.FromMHz) + " MHz (line " + std::to_string(fromLine_ + 1) +
                                   ").");
                return;
            }
            table_.Entries.push_back(entry_);
        }
    }

    static std::string Shown(const std::string& line)
    {
        constexpr size_t kMost = 40;
        return line.size() <= kMost ? line : line.substr(0, kMost) + "...";
    }

    const std::vector<std::string>& lines_;
    std::vector<std::string>& faults_;
    UncertaintyTable table_;
    // Counted from 1, so that 0 can mean no decision rule has been given yet.
    size_t ruleLine_ = 0;
    bool open_ = false;
    bool damaged_ = false;
    UncertaintyEntry entry_;
    std::vector<std::string> seen_;
    // 0-based, like toLine_. Neither is reset for a new entry: they are read only when both ends
    // of the range are set, and the lines that set the ends set these too.
    size_t fromLine_ = 0;
    size_t toLine_ = 0;
};

// Whether an entry covers a kind of test, a unit and a frequency; the name is left to Find. The
// kind must match exactly, the unit in any case.
bool Fits(const UncertaintyEntry& e, std::string_view test, std::string_view unit,
          const std::optional<double>& frequencyMHz)
{
    if (!e.Test.empty() && e.Test != test)
        return false;
    if (!EqualsNoCase(e.Unit, unit))
        return false;
    if (!e.FromMHz && !e.ToMHz)
        return true;
    // An entry limited to a range cannot be shown to cover a reading of unknown frequency, so it
    // does not apply.
    if (!frequencyMHz)
        return false;
    // Both ends belong to the range, and a missing end leaves that side open. With ranges 100 to
    // 200 and 200 to 300, a reading at 200 fits both, and Find takes the one earlier in the file.
    return (!e.FromMHz || *frequencyMHz >= *e.FromMHz) && (!e.ToMHz || *frequencyMHz <= *e.ToMHz);
}

}  // namespace

const char* DecisionRuleName(DecisionRule rule)
{
    return rule == DecisionRule::Guarded ? "guarded" : "simple";
}

// Matches lower case only; ReadSetting lowers the file's text first.
std::optional<DecisionRule> DecisionRuleFromName(std::string_view name)
{
    if (name == "simple")
        return DecisionRule::Simple;
    if (name == "guarded")
        return DecisionRule::Guarded;
    return std::nullopt;
}

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
        case Verdict::Pass:
            return "pass";
        case Verdict::ConditionalPass:
            return "conditional-pass";
        case Verdict::ConditionalFail:
            return "conditional-fail";
        case Verdict::Fail:
            break;
    }
    return "fail";
}

// Compares with the texts of VerdictName, so the two directions cannot drift apart. A new verdict
// must be added to this list as well as to the switch there.
std::optional<Verdict> VerdictFromName(std::string_view name)
{
    for (const Verdict v : {Verdict::Pass, Verdict::ConditionalPass, Verdict::ConditionalFail, Verdict::Fail})
        if (name == VerdictName(v))
            return v;
    return std::nullopt;
}

// Procedure 1 gives "cable-calibration" and 5 "internal-loopback". Any other number gives an empty
// text, which in Find matches only entries that are open to any kind of test.
std::string TestKindOfProcedure(int procedure)
{
    if (procedure >= 1 && procedure <= 5)
        return kTestKinds[procedure - 1];
    return {};
}

// Goes through the entries twice: first those with a Name equal to `name`, then those without one.
// A named entry therefore wins even when it stands below a general one; within each pass the first
// fit in file order wins. Gives nullopt when nothing fits.
std::optional<StatedUncertainty> UncertaintyTable::Find(std::string_view test, std::string_view unit,
                                                        const std::optional<double>& frequencyMHz,
                                                        std::string_view name) const
{
    for (const bool named : {true, false})
        for (const UncertaintyEntry& e : Entries)
            if (!e.Name.empty() == named && (!named || e.Name == name) && Fits(e, test, unit, frequencyMHz))
                return e.Stated;
    return std::nullopt;
}

std::optional<UncertaintyTable> ParseUncertaintyLines(const std::vector<std::string>& lines,
                                                      std::vector<std::string>& faults)
{
    return Reader(lines, faults).Read();
}

// Gives a default table when there is no file, the parsed table when it has no fault, and nullopt
// otherwise. Only in the last case is `why` set and a message box shown.
std::optional<UncertaintyTable> LoadUncertainty(const std::string& appDir, Platform& platform, std::string& why)
{
    const std::string path = ResolvePath(JoinPath(appDir, kUncertaintyFile));
    // A folder of that name does not count as an absent file; it goes on to the read below.
    if (!FileExists(path) && !FolderExists(path))
        return UncertaintyTable{};
    std::string readError;
    auto lines = ReadLines(path, &readError);
    // A file saved as UTF-8 with its byte order mark (as some editors do) is read as the program's
    // Windows-1252, so that a unit such as "\xB5V" is the unit the scripts write.
    if (lines && !lines->empty() && StartsWith(lines->front(), "\xEF\xBB\xBF")) {
        lines->front().erase(0, 3);
        for (std::string& line : *lines) {
            std::string text, refused;
            if (!Utf8ToCp1252Exact(line, text, refused)) {
                // This destroys the vector the loop is walking through, so the break below must
                // follow before another line is touched.
                lines.reset();
                readError = "it is UTF-8 text (it begins with a byte order mark) holding " + refused +
                            ", which the program's texts (Windows-1252) do not have";
                break;
            }
            line = text;
        }
    }
    if (!lines) {
        why = "The uncertainty file " + path + " cannot be read: " + readError + ".";
        ReportBadFile(platform, "uncertainty file", path, "It cannot be read: " + readError + ".");
        return std::nullopt;
    }
    std::vector<std::string> faults;
    auto table = ParseUncertaintyLines(*lines, faults);
    if (table)
        return table;
    std::string list;
    // With 15 faults the message lists 12 and ends with "... and 3 more damaged lines.", while
    // `why` below gives the first and "(and 14 more damaged lines)".
    for (size_t f = 0; f < faults.size() && f < kFaultsShown; ++f)
        list += (f > 0 ? "\r\n" : "") + faults[f];
    if (faults.size() > kFaultsShown)
        list += "\r\n... and " + std::to_string(faults.size() - kFaultsShown) + " more damaged lines.";
    why = "The uncertainty file " + path + " cannot be used: " + faults.front() +
          (faults.size() > 1 ? " (and " + std::to_string(faults.size() - 1) + " more damaged lines)" : "");
    ReportBadFile(platform, "uncertainty file", path, list);
    return std::nullopt;
}

Verdict JudgeWithUncertainty(double reading, const std::optional<double>& lower, const std::optional<double>& upper,
                             double u)
{
    // Each limit the reading has is judged on its own: how far the reading lies inside it (negative
    // outside), against U with a tolerance under which two such numbers are taken as equal. The
    // tolerance is taken from that limit, the reading and U alone: a far-away other limit (a lower
    // limit of -1e29, say) must not widen it.
    const auto judge = [&](double inside, double limit, bool& pass, bool& conditionalFail) {
        // In floating point 0.3 - 0.2 comes out just below 0.1, so with a lower limit of 0.2 and u
        // = 0.1 a reading of 0.3 would miss its pass without this margin of 3e-10.
        const double tolerance = std::max({std::fabs(reading), std::fabs(limit), u}) * 1e-9;
        pass = pass && inside >= u - tolerance;
        conditionalFail = conditionalFail && inside >= -u - tolerance;
    };
    // Both start true and each limit can only clear them, so with two limits the worse one
    // decides.
    bool pass = true, conditionalFail = true;
    if (lower)
        judge(reading - *lower, *lower, pass, conditionalFail);
    if (upper)
        judge(*upper - reading, *upper, pass, conditionalFail);
    // Inside or on the limits as simple acceptance has them, with no tolerance: a pass or a
    // conditional pass is always a pass of simple acceptance, and U = 0 gives its verdict.
    const bool withinLimits = (!lower || reading >= *lower) && (!upper || reading <= *upper);
    if (withinLimits)
        return pass ? Verdict::Pass : Verdict::ConditionalPass;
    // With U = 0 there is no band to be in: outside a limit by however little is a fail.
    if (conditionalFail && u > 0)
        return Verdict::ConditionalFail;
    return Verdict::Fail;
}

}  // namespace quillon
