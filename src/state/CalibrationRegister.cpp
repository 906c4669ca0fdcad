/*
 * Reads, edits and writes the calibration register, a text file of KEY=VALUE lines, and judges the
 * bench's reference instruments against it. ReadRegister hands the file's text to ParseRegister,
 * which yields either entries or faults, not both. CheckReferences then compares the instruments
 * present with the entries, and JudgeReferences turns the outcome into a message and a decision to
 * run or refuse. SetEntry and RemoveEntry change only the register in memory; WriteRegister puts
 * it on disk.
 */
#include "state/CalibrationRegister.hpp"

#include <algorithm>
#include <cstdio>

#include "common/Text.hpp"

namespace quillon {

namespace {

// A line with this key opens an entry, and the field lines after it belong to that entry until the
// next such line.
constexpr std::string_view kSectionKey = "@Serial";
constexpr std::string_view kSettingKey = "OutOfCalibration";

bool IsLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; ParseIsoDate tests it before it calls here.
int DaysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

std::string Quoted(std::string_view text)
{
    return "\"" + EscapeControls(text) + "\"";
}

// The fields of one entry as they are read, with the line each came from.
struct PendingEntry
{
    size_t Line = 0;  // of its @Serial= line
    std::string Serial;
    // Optional, so that a field given twice and a field left out can both be told from one given
    // once.
    std::optional<std::string> Model, Certificate;
    std::optional<CalendarDate> Calibrated, Due;
    // Lets a due date before the calibration date be reported at the Due= line and not at the head
    // of the entry.
    size_t DueLine = 0;
    // Set once a fault within the entry is noted; the closing checks then skip it, so one mistake
    // does not bring further messages about missing fields.
    bool Damaged = false;
};

}  // namespace

// Pads with zeros to the form ParseIsoDate reads: year 2025, month 3, day 7 gives "2025-03-07".
// CheckEntry relies on this round trip.
std::string CalendarDate::Text() const
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", Year, Month, Day);
    return text;
}

// Takes exactly ten characters and only real days from the year 1900 on: "2024-02-29" passes,
// while "2023-02-29" fails because DaysInMonth gives 28, and "2024-2-29" fails on its length.
std::optional<CalendarDate> ParseIsoDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto digits = [&](size_t from, size_t n) -> std::optional<int> {
        int v = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (!y || !m || !d || *y < 1900 || *m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(*y, *m))
        return std::nullopt;
    return CalendarDate{*y, *m, *d};
}

// Serial numbers must match exactly, including case. The pointer leads into Entries, so it holds
// only until that list changes.
const RegisterEntry* CalibrationRegister::Find(std::string_view serial) const
{
    for (const RegisterEntry& e : Entries)
        if (e.Serial == serial)
            return &e;
    return nullptr;
}

const char* OutOfCalibrationName(OutOfCalibration value)
{
    return value == OutOfCalibration::Refuse ? "refuse" : "warn";
}

std::optional<OutOfCalibration> OutOfCalibrationFromName(std::string_view name)
{
    if (EqualsNoCase(name, "warn"))
        return OutOfCalibration::Warn;
    if (EqualsNoCase(name, "refuse"))
        return OutOfCalibration::Refuse;
    return std::nullopt;
}

// Works in two passes: the first sorts the lines into pending entries and notes faults without
// stopping, so that a single read reports them all; the second checks each undamaged entry as a
// whole and only then adds it to the register.
CalibrationRegister ParseRegister(std::string_view text, const std::string& path)
{
    CalibrationRegister reg;
    reg.Path = path;
    reg.Exists = true;
    std::vector<std::pair<size_t, std::string>> faults;
    const auto fault = [&](size_t line, const std::string& what) { faults.emplace_back(line, what); };
    std::vector<PendingEntry> entries;
    bool settingSeen = false;
    const std::vector<std::string_view> lines = SplitLineViews(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t n = i + 1;
        std::string_view raw = lines[i];
        // Files with CR LF line ends, which RegisterText writes, would otherwise leave a CR that
        // counts as a control character.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string line = TrimSpaces(raw);
        if (line.empty() || line.front() == '#')
            continue;
        // Fetched anew for each line, because adding an entry to the vector can move the others.
        // Null means no @Serial= line has been met yet.
        PendingEntry* entry = entries.empty() ? nullptr : &entries.back();
        if (HasControl(line)) {
            fault(n, "the line holds a control character: " + Quoted(line) + ".");
            // An unreadable line is charged to the entry it stands in, since it may have been one
            // of that entry's fields.
            if (entry != nullptr)
                entry->Damaged = true;
            continue;
        }
        if (line.find('=') == std::string::npos) {
            fault(n, Quoted(line) + " is not a line KEY=VALUE.");
            if (entry != nullptr)
                entry->Damaged = true;
            continue;
        }
        const std::string key = KeyOf(line);
        const std::string value = ValueOf(line);
        if (EqualsNoCase(key, kSectionKey)) {
            PendingEntry next;
            next.Line = n;
            next.Serial = value;
            if (value.empty()) {
                fault(n, "the entry names no serial number.");
                next.Damaged = true;
            }
            // Damaged entries are compared too, so a repeated serial number is reported whatever
            // else is wrong with the earlier entry.
            for (const PendingEntry& e : entries)
                if (!value.empty() && e.Serial == value) {
                    fault(n, "the serial number " + Quoted(value) + " has an entry already (line " +
                                 std::to_string(e.Line) + ").");
                    next.Damaged = true;
                }
            // Added even when damaged: the field lines that follow must attach to this entry and
            // not to the one before, where they would be reported as given twice.
            entries.push_back(std::move(next));
            continue;
        }
        if (entry == nullptr) {
            if (EqualsNoCase(key, kSettingKey)) {
                const auto setting = OutOfCalibrationFromName(value);
                if (settingSeen)
                    fault(n, "OutOfCalibration= is given twice.");
                else if (!setting)
                    fault(n, "OutOfCalibration= takes warn or refuse, not " + Quoted(value) + ".");
                else
                    reg.WhenOut = *setting;
                // Set for a refused value as well, so a second setting line is always reported as
                // a repeat.
                settingSeen = true;
            } else {
                fault(n, Quoted(key) + " stands before the first @Serial= line (only OutOfCalibration= may).");
            }
            continue;
        }
        // Stores a field's first value and reports a later one as a fault. It is generic because
        // the fields are texts and dates.
        const auto once = [&](auto& field, auto parsed) {
            if (field) {
                fault(n, key + "= is given twice in the entry of line " + std::to_string(entry->Line) + ".");
                entry->Damaged = true;
            } else {
                field = parsed;
            }
        };
        if (EqualsNoCase(key, "Model") || EqualsNoCase(key, "Certificate")) {
            if (value.empty()) {
                fault(n, key + "= is empty.");
                entry->Damaged = true;
            } else {
                once(EqualsNoCase(key, "Model") ? entry->Model : entry->Certificate, value);
            }
        } else if (EqualsNoCase(key, "Calibrated") || EqualsNoCase(key, "Due")) {
            const auto date = ParseIsoDate(value);
            if (!date) {
                fault(n, key + "= " + Quoted(value) + " is not a date written YYYY-MM-DD.");
                entry->Damaged = true;
            } else {
                const bool due = EqualsNoCase(key, "Due");
                once(due ? entry->Due : entry->Calibrated, *date);
                if (due)
                    entry->DueLine = n;
            }
        } else {
            fault(n, Quoted(key) + " is not a field of an entry (Model, Calibrated, Due, Certificate).");
            entry->Damaged = true;
        }
    }
    // These checks need the whole entry, so they wait until all lines are read.
    for (const PendingEntry& e : entries) {
        if (e.Damaged)
            continue;
        std::string missing;
        // Gathers every absent field into one fault: an entry with only Model= and Certificate= is
        // told it lacks "Calibrated=, Due=".
        for (const auto& [name, there] : {std::pair{"Model", e.Model.has_value()},
                                          {"Calibrated", e.Calibrated.has_value()},
                                          {"Due", e.Due.has_value()},
                                          {"Certificate", e.Certificate.has_value()}})
            if (!there)
                missing += (missing.empty() ? "" : ", ") + std::string(name) + "=";
        if (!missing.empty()) {
            fault(e.Line, "the entry of " + Quoted(e.Serial) + " lacks " + missing + ".");
            continue;
        }
        // Equal dates are accepted; only a due date before the calibration date is a fault.
        if (*e.Due < *e.Calibrated) {
            fault(e.DueLine,
                  "the due date " + e.Due->Text() + " is before the calibration date " + e.Calibrated->Text() + ".");
            continue;
        }
        reg.Entries.push_back({*e.Model, e.Serial, *e.Calibrated, *e.Due, *e.Certificate});
    }
    // Faults are told in the order of their lines; a register with any is used not at all.
    std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, what] : faults)
        reg.Faults.push_back(path + " line " + std::to_string(line) + ": " + what);
    // WhenOut keeps what was read, but JudgeReferences looks at the faults first and then does not
    // consult it.
    if (!reg.Faults.empty())
        reg.Entries.clear();
    return reg;
}

std::string RegisterPath(const std::string& appDir)
{
    return JoinPath(appDir, kRegisterFile);
}

// Has three outcomes: no file gives Exists false and no faults, an unreadable one gives Exists
// true with one fault, and otherwise ParseRegister decides. JudgeReferences depends on the
// difference, as a missing register lets the run go on and a faulty one refuses it.
CalibrationRegister ReadRegister(const std::string& appDir)
{
    const std::string path = RegisterPath(appDir);
    CalibrationRegister reg;
    reg.Path = path;
    // Something else in the file's place (a folder) is a register that cannot be read, not none.
    if (!FileExists(path) && !FolderExists(path))
        return reg;
    std::string error;
    const auto text = ReadWholeFile(path, &error);
    if (!text) {
        reg.Exists = true;
        reg.Faults.push_back(path + " cannot be read: " + error + ".");
        return reg;
    }
    return ParseRegister(*text, path);
}

// Writes what ParseRegister reads back: it skips the # lines and the empty line before each entry.
// Only the setting and the entries come from the register, so remarks added to the file by hand do
// not survive a rewrite.
std::string RegisterText(const CalibrationRegister& reg)
{
    std::vector<std::string> lines = {
        "# The reference instruments of this bench and their calibration (see docs/metrology.md).",
        "# OutOfCalibration=warn tells of a reference instrument that is due or not listed here when a run",
        "# starts; OutOfCalibration=refuse refuses to run then.",
        std::string(kSettingKey) + "=" + OutOfCalibrationName(reg.WhenOut),
    };
    for (const RegisterEntry& e : reg.Entries) {
        lines.emplace_back();
        // The serial number must come first, because this line is what opens the entry for the
        // parser.
        lines.push_back(std::string(kSectionKey) + "=" + e.Serial);
        lines.push_back("Model=" + e.Model);
        lines.push_back("Calibrated=" + e.Calibrated.Text());
        lines.push_back("Due=" + e.Due.Text());
        lines.push_back("Certificate=" + e.Certificate);
    }
    return JoinLinesCrLf(lines);
}

// Writes the register as it stands, without looking at its faults. One read with faults has no
// entries, so a caller must check Faults before writing it back.
FileResult WriteRegister(const CalibrationRegister& reg)
{
    return WriteFileAtomic(reg.Path, RegisterText(reg));
}

// Returns the first problem as a phrase without a full stop, or an empty string when the entry can
// be written and read back unchanged.
std::string CheckEntry(const RegisterEntry& e)
{
    for (const auto& [name, value] :
         {std::pair{"model", &e.Model}, {"serial number", &e.Serial}, {"certificate number", &e.Certificate}}) {
        if (TrimSpaces(*value).empty())
            return std::string("the ") + name + " must not be empty";
        // ParseRegister trims each line, so a space at the end of a value would be lost and the
        // serial number read back would no longer match.
        if (TrimSpaces(*value) != *value)
            return std::string("the ") + name + " must not begin or end with a space";
        // A line break within a value would split its line in the file, and ParseRegister refuses
        // other control characters.
        if (HasControl(*value))
            return std::string("the ") + name + " must not hold control characters";
    }
    // Writing the date and parsing it again applies the reader's own rules: month 2 with day 30
    // becomes "2025-02-30", which ParseIsoDate refuses.
    if (!ParseIsoDate(e.Calibrated.Text()) || !ParseIsoDate(e.Due.Text()))
        return "the dates must be real days written YYYY-MM-DD";
    if (e.Due < e.Calibrated)
        return "the due date " + e.Due.Text() + " is before the calibration date " + e.Calibrated.Text();
    return {};
}

// The serial number is the key: a known one has its entry replaced in place, a new one goes to the
// end. When CheckEntry finds a problem, its text is returned and the register stays unchanged.
std::string SetEntry(CalibrationRegister& reg, const RegisterEntry& entry)
{
    if (std::string problem = CheckEntry(entry); !problem.empty())
        return problem;
    for (RegisterEntry& e : reg.Entries)
        if (e.Serial == entry.Serial) {
            e = entry;
            return {};
        }
    reg.Entries.push_back(entry);
    return {};
}

bool RemoveEntry(CalibrationRegister& reg, std::string_view serial)
{
    const auto it = std::find_if(reg.Entries.begin(), reg.Entries.end(),
                                 [&](const RegisterEntry& e) { return e.Serial == serial; });
    if (it == reg.Entries.end())
        return false;
    reg.Entries.erase(it);
    return true;
}

// The sign of the procedure number is ignored, so -4 needs the spectrum analyzer just as 4 does.
// The order of the roles becomes the order of the messages.
std::vector<Role> ReferenceRolesOf(int procedure)
{
    switch (procedure < 0 ? -procedure : procedure) {
        case 3:
            return {kSignalGenerator};
        case 4:
        case 5:
            return {kSpectrumAnalyzer};
        default:
            return {kSignalGenerator, kSpectrumAnalyzer};
    }
}

// Gives one status for each listed role whose instrument is present; the others are skipped
// without a message. A status with an empty message is in order, and that is what JudgeReferences
// goes by.
std::vector<ReferenceStatus> CheckReferences(const CalibrationRegister& reg, const AppState& state,
                                             const std::vector<Role>& roles, const CalendarDate& today)
{
    std::vector<ReferenceStatus> out;
    for (const Role role : roles) {
        const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
        if (!slot.Present || slot.Resource.empty())
            continue;
        ReferenceStatus s;
        s.Slot = role;
        // With no kind in the slot, any role but the generator is called a spectrum analyzer,
        // which fits the two roles that ReferenceRolesOf returns.
        s.Kind = slot.Kind.empty() ? (role == kSignalGenerator ? "Signal Generator" : "Spectrum Analyzer") : slot.Kind;
        s.Model = slot.Model;
        s.Serial = slot.SerialNumber;
        const std::string who = "The " + ToLowerAscii(s.Kind) + " " + s.Model + " serial number " + s.Serial;
        const RegisterEntry* e = reg.Find(s.Serial);
        if (e == nullptr) {
            // Entry and Is keep their initial values here and in the next branch; only the message
            // tells the two cases apart.
            s.Message = who + " has no entry in the calibration register " + reg.Path + ".";
        } else if (!EqualsNoCase(e->Model, s.Model)) {
            s.Message = who + " has no entry in the calibration register " + reg.Path + ": its serial number is " +
                        "listed for the model " + e->Model + ".";
        } else {
            s.Entry = *e;
            // The due day itself still counts as valid: with Due 2025-06-30 the instrument passes
            // on that day and is expired on 2025-07-01.
            if (today > e->Due) {
                s.Is = ReferenceStatus::State::Expired;
                s.Message =
                    who + " was due for calibration on " + e->Due.Text() + " (certificate " + e->Certificate + ").";
            } else {
                s.Is = ReferenceStatus::State::Valid;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// A bench without a register gets an empty verdict and may run. Faults in the register refuse the
// run whatever OutOfCalibration says, since the entries were dropped and nothing can be checked.
CalibrationVerdict JudgeReferences(const CalibrationRegister& reg, const std::vector<ReferenceStatus>& statuses)
{
    CalibrationVerdict v;
    if (!reg.Exists)
        return v;
    if (!reg.Faults.empty()) {
        v.Refused = true;
        v.Message = "The calibration register " + reg.Path + " cannot be used:";
        for (const std::string& f : reg.Faults)
            v.Message += "\r\n" + f;
        v.Message += "\r\nThe run is refused until the register is mended.";
        return v;
    }
    for (const ReferenceStatus& s : statuses)
        if (!s.Message.empty())
            v.Message += (v.Message.empty() ? "" : "\r\n") + s.Message;
    // Nothing to tell means nothing to refuse, so the setting matters only when at least one
    // instrument has a message.
    if (v.Message.empty())
        return v;
    v.Refused = reg.WhenOut == OutOfCalibration::Refuse;
    v.Message += v.Refused ? "\r\nThe register says OutOfCalibration=refuse: the run is refused."
                           : "\r\nThe run goes on (the register says OutOfCalibration=warn).";
    return v;
}

}  // namespace quillon
