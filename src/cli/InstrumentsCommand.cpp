// quillon instruments list|set|remove: the calibration register of the bench's reference
// instruments (AppDir's ReferenceInstruments.txt), as the register window shows and edits it. No
// bus, no VISA library and no display are needed.
#include <CLI/CLI.hpp>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/AppDir.hpp"
#include "cli/Commands.hpp"
#include "cli/TextOption.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "state/CalibrationRegister.hpp"

namespace quillon::cli {

namespace {

// Filled by the parser for whichever subcommand was typed. An empty string stands for an option
// not given, and Set relies on that to decide what to keep; `serial` is bound to the --serial of
// both set and remove.
struct InstrumentsOptions
{
    bool json = false;
    std::string serial;
    std::string model;
    std::string calibrated;
    std::string due;
    std::string certificate;
    std::string outOfCalibration;
};

// The local calendar day, so an instrument becomes overdue at the bench's own midnight rather than
// at UTC's. The C library counts years from 1900 and months from 0, hence the two additions: 125
// and 2 give March 2025.
CalendarDate Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Days from a to b (b later gives a positive count).
long DaysBetween(const CalendarDate& a, const CalendarDate& b)
{
    // Both dates are read as UTC by timegm, so no daylight saving change makes a day shorter or
    // longer than 86400 seconds. Month lengths and leap years come from timegm too: 2024-02-28 to
    // 2024-03-01 gives 2.
    const auto days = [](const CalendarDate& d) {
        std::tm tm{};
        tm.tm_year = d.Year - 1900;
        tm.tm_mon = d.Month - 1;
        tm.tm_mday = d.Day;
        // Noon keeps the time half a day from either boundary, and the division drops that half:
        // 1970-01-02 at noon is 129600 seconds, which gives day 1.
        tm.tm_hour = 12;
        return static_cast<long>(timegm(&tm) / 86400);
    };
    return days(b) - days(a);
}

// The due day itself still counts as in calibration, matching the `overdue` value of the JSON
// output. With today 10 May, a due date of 9 May gives -1 and "overdue by 1 day", 10 May gives
// "due today", and 12 May gives "due in 2 days".
std::string StateOf(const RegisterEntry& e, const CalendarDate& today)
{
    const long left = DaysBetween(today, e.Due);
    if (left < 0)
        return "overdue by " + std::to_string(-left) + (left == -1 ? " day" : " days");
    if (left == 0)
        return "due today";
    return "due in " + std::to_string(left) + (left == 1 ? " day" : " days");
}

// Two passes: the first finds the widest cell of each column, the second pads to it. Widths are
// counted in bytes, which fits the register's Windows-1252 text at one byte a character; on text
// already converted to UTF-8, an accented letter would count twice and shift the columns.
std::string Table(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Columns are added as longer rows turn up, so rows need not have equal lengths and an
            // empty table gives an empty string.
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        // The last cell of a row gets no padding, so lines carry no trailing spaces. In a column 8
        // wide, "Model" is followed by 3 spaces of padding and then the 2 that separate columns.
        for (size_t i = 0; i < row.size(); ++i)
            line +=
                (i > 0 ? "  " : "") + row[i] + (i + 1 < row.size() ? std::string(widths[i] - row[i].size(), ' ') : "");
        out += line + "\n";
    }
    return out;
}

// Hands back the code it was given, so a caller can report and leave in one statement. `text`
// comes without the "error: " prefix and without a line feed.
int Fail(const CommandContext& context, int code, const std::string& text)
{
    std::fputs(ForTerminal("error: " + text + "\n").c_str(), context.terminal.err);
    return code;
}

// A register with damaged lines: each named on standard error, exit 4, nothing changed.
int Damaged(const CommandContext& context, const CalibrationRegister& reg)
{
    std::string text = "error: the calibration register " + reg.Path + " cannot be used:\n";
    for (const std::string& f : reg.Faults)
        text += "  " + f + "\n";
    text += "Mend or remove those lines; the register is not read until then.\n";
    std::fputs(ForTerminal(text).c_str(), context.terminal.err);
    return kExitDataFile;
}

int List(const InstrumentsOptions& o, const CommandContext& context)
{
    const CalibrationRegister reg = ReadRegister(ChooseAppDir());
    // Checked before either form of output is begun, so with damaged lines standard output stays
    // empty and a script reading the JSON never gets half a register.
    if (!reg.Faults.empty())
        return Damaged(context, reg);
    // Taken once, so a listing that runs across midnight judges all its instruments by the same
    // day.
    const CalendarDate today = Today();
    std::string out;
    if (o.json) {
        using nlohmann::json;
        // Made an array explicitly: a default json value is null, and a register without
        // instruments would then print null instead of [].
        json entries = json::array();
        // The register's text is Windows-1252, while the JSON library throws when it dumps a
        // string that is not valid UTF-8, so each free text is converted first. `overdue` turns
        // true the day after the due date: for 2025-03-31 it is false on that day and true on
        // 2025-04-01.
        for (const RegisterEntry& e : reg.Entries)
            entries.push_back({{"model", Cp1252ToUtf8(e.Model)},
                               {"serial", Cp1252ToUtf8(e.Serial)},
                               {"calibrated", e.Calibrated.Text()},
                               {"due", e.Due.Text()},
                               {"certificate", Cp1252ToUtf8(e.Certificate)},
                               {"overdue", today > e.Due}});
        out = json{{"register", Cp1252ToUtf8(reg.Path)},
                   {"exists", reg.Exists},
                   {"out_of_calibration", OutOfCalibrationName(reg.WhenOut)},
                   {"instruments", entries}}
                  .dump(2) +
              "\n";
        // Written as it is, since the JSON is already UTF-8; the table below is still in the
        // register's encoding and goes through ForTerminal.
        std::fputs(out.c_str(), context.terminal.out);
    } else {
        // A register that does not exist is a normal state, not a failure: the exit code is still
        // 0. It is told apart from one that exists but is empty, which still has an
        // OutOfCalibration setting to show.
        if (!reg.Exists) {
            out = "No calibration register in " + reg.Path +
                  ": runs check no reference instrument. quillon instruments set adds one.\n";
        } else {
            out = "Calibration register " + reg.Path + " (OutOfCalibration=" + OutOfCalibrationName(reg.WhenOut) +
                  (reg.WhenOut == OutOfCalibration::Refuse ? ": a run with a reference out of calibration is refused"
                                                           : ": a run with a reference out of calibration is told so") +
                  "):\n";
            if (reg.Entries.empty()) {
                out += "No instruments.\n";
            } else {
                // The headings are an ordinary first row, so a column is at least as wide as its
                // heading.
                std::vector<std::vector<std::string>> rows = {
                    {"Model", "Serial", "Calibrated", "Due", "Certificate", "State"}};
                for (const RegisterEntry& e : reg.Entries)
                    rows.push_back(
                        {e.Model, e.Serial, e.Calibrated.Text(), e.Due.Text(), e.Certificate, StateOf(e, today)});
                out += Table(rows);
            }
        }
        std::fputs(ForTerminal(out).c_str(), context.terminal.out);
    }
    std::fflush(context.terminal.out);
    return kExitPassed;
}

// Reads the register to change it; nullopt (told, with its exit code in `code`) when it cannot be.
std::optional<CalibrationRegister> RegisterToChange(const CommandContext& context, int& code)
{
    const std::string appDir = ChooseAppDir();
    // Set before MakeFolders and WriteRegister touch the disk. List writes nothing and does not
    // call it.
    SetWriteRoot(appDir);
    CalibrationRegister reg = ReadRegister(appDir);
    // Comes before the folder is made and before the caller gets anything to change, so a register
    // with lines that could not be read is never written back.
    if (!reg.Faults.empty()) {
        code = Damaged(context, reg);
        return std::nullopt;
    }
    // The first `set` may come before the data folder exists, and the register is written into it
    // later.
    if (const auto made = MakeFolders(appDir); !made) {
        code = Fail(context, kExitWriteFailed, "the folder " + appDir + " could not be created: " + made.error + ".");
        return std::nullopt;
    }
    return reg;
}

// The common end of Set and Remove. `done` is printed only once the file is written, so the user
// is not told of a change that did not reach the disk.
int Write(const CommandContext& context, const CalibrationRegister& reg, const std::string& done)
{
    if (const FileResult written = WriteRegister(reg); !written)
        return Fail(context, kExitWriteFailed,
                    "the calibration register " + reg.Path + " could not be written: " + written.error + ".");
    std::fputs(ForTerminal(done + "\n").c_str(), context.terminal.out);
    std::fflush(context.terminal.out);
    return kExitPassed;
}

// Changes the register in memory first, the setting and then the instrument, and writes it once at
// the end. A refused instrument therefore leaves the setting unchanged on disk as well, even when
// both were given in one command.
int Set(const InstrumentsOptions& o, const CommandContext& context)
{
    // Any one of the five fields means an instrument is intended. With none of them and no
    // --out-of-calibration, the command ends before the register is read or the folder made.
    const bool entryGiven =
        !o.serial.empty() || !o.model.empty() || !o.calibrated.empty() || !o.due.empty() || !o.certificate.empty();
    if (!entryGiven && o.outOfCalibration.empty())
        return Fail(context, kExitUsage,
                    "give an instrument (--serial, --model, --calibrated, --due, --certificate) or "
                    "--out-of-calibration; quillon instruments set --help tells more.");
    // Keeps this value unless RegisterToChange fails; it then holds the exit code for the message
    // already printed.
    int code = kExitPassed;
    auto reg = RegisterToChange(context, code);
    if (!reg)
        return code;
    std::string done;
    if (!o.outOfCalibration.empty()) {
        // Dereferenced without a test because the option's IsMember check lets only "warn" and
        // "refuse" through. A new word has to be known to OutOfCalibrationFromName before it is
        // added to that check.
        reg->WhenOut = *OutOfCalibrationFromName(o.outOfCalibration);
        done = "OutOfCalibration=" + std::string(OutOfCalibrationName(reg->WhenOut)) + ".";
    }
    if (entryGiven) {
        RegisterEntry e;
        e.Serial = o.serial;
        // Null when the serial number has no entry. What is kept from the old entry is copied
        // before SetEntry changes the register, and the pointer is not used after that.
        const RegisterEntry* before = reg->Find(o.serial);
        // Fields not given keep their value when the serial number has an entry already.
        e.Model = o.model.empty() && before ? before->Model : o.model;
        e.Certificate = o.certificate.empty() && before ? before->Certificate : o.certificate;
        // Gives the date typed, else the one kept, else nothing. `set --serial 123 --due
        // 2026-05-01` on a known instrument thus changes only its due date, while on an unknown
        // one `calibrated` stays empty and the command is refused below.
        const auto date = [&](const std::string& given, const CalendarDate* kept) -> std::optional<CalendarDate> {
            if (given.empty())
                return kept ? std::optional<CalendarDate>(*kept) : std::nullopt;
            return ParseIsoDate(given);
        };
        const auto calibrated = date(o.calibrated, before ? &before->Calibrated : nullptr);
        const auto due = date(o.due, before ? &before->Due : nullptr);
        if (o.serial.empty() || e.Model.empty() || e.Certificate.empty() || !calibrated || !due)
            return Fail(context, kExitUsage,
                        "a new instrument needs --serial, --model, --calibrated, --due and --certificate.");
        e.Calibrated = *calibrated;
        e.Due = *due;
        // Noted before SetEntry runs, since afterwards the entry exists either way and "Changed"
        // could not be told from "Added".
        const bool replaced = before != nullptr;
        // SetEntry answers with the reason it refuses the entry, or an empty string when it took
        // it.
        if (const std::string problem = SetEntry(*reg, e); !problem.empty())
            return Fail(context, kExitUsage, "the instrument cannot be set: " + problem + ".");
        done += std::string(done.empty() ? "" : " ") + (replaced ? "Changed " : "Added ") + e.Model +
                " serial number " + e.Serial + ": calibrated " + e.Calibrated.Text() + ", due " + e.Due.Text() +
                ", certificate " + e.Certificate + ".";
    }
    return Write(context, *reg, done + " The register is " + reg->Path + ".");
}

// An unknown serial number is a usage error, and the register file is not rewritten.
int Remove(const InstrumentsOptions& o, const CommandContext& context)
{
    int code = kExitPassed;
    auto reg = RegisterToChange(context, code);
    if (!reg)
        return code;
    if (!RemoveEntry(*reg, o.serial))
        return Fail(context, kExitUsage,
                    "the calibration register " + reg->Path + " has no instrument of serial number " + o.serial + ".");
    return Write(context, *reg, "Removed serial number " + o.serial + " from " + reg->Path + ".");
}

// Only checks: the option keeps the text as typed, and Set parses it again to get the date. A
// wrong date is thus caught during the parse, before any file is read.
CLI::Validator DateOption()
{
    return CLI::Validator(
        [](std::string& s) {
            return ParseIsoDate(s) ? std::string() : "\"" + s + "\" is not a date written YYYY-MM-DD";
        },
        "YYYY-MM-DD");
}

}  // namespace

CommandRun SetUpInstruments(CLI::App& command, const CommandContext& context)
{
    // Shared with the returned function because the parser writes into these fields after this
    // function has returned, and the run reads them later still.
    auto o = std::make_shared<InstrumentsOptions>();
    // Allows no subcommand at all, so that the returned function can answer with its own message
    // and exit code 2.
    command.require_subcommand(0, 1);
    CLI::App* list =
        command.add_subcommand("list", "List the reference instruments of the register, with their state today");
    list->add_flag("--json", o->json, "Print the register as JSON");
    CLI::App* set = command.add_subcommand(
        "set",
        "Add a reference instrument to the register or change one (by its serial number), or set "
        "--out-of-calibration");
    // Not marked as required, because `set --out-of-calibration warn` is complete without an
    // instrument; Set checks for the missing serial number itself.
    set->add_option("--serial", o->serial, "The instrument's serial number, as the bus identifies it")
        ->transform(TextOption(true))
        ->type_name("SERIAL");
    set->add_option("--model", o->model, "The instrument's model, as the bus identifies it")
        ->transform(TextOption(true))
        ->type_name("MODEL");
    set->add_option("--calibrated", o->calibrated, "The day of its calibration")->check(DateOption());
    set->add_option("--due", o->due, "The day its calibration is due; a run after that day finds it out of calibration")
        ->check(DateOption());
    set->add_option("--certificate", o->certificate, "The number of its calibration certificate")
        ->transform(TextOption(true))
        ->type_name("NUMBER");
    set->add_option("--out-of-calibration", o->outOfCalibration,
                    "What a run does when a reference instrument is due or not in the register: warn (tell, and "
                    "run) or refuse (tell, and run nothing)")
        ->check(CLI::IsMember({"warn", "refuse"}));
    CLI::App* remove = command.add_subcommand("remove", "Remove a reference instrument from the register");
    // Required here, so Remove can count on the option having been given. CLI11 enforces this only
    // when remove is the subcommand typed.
    remove->add_option("--serial", o->serial, "The instrument's serial number")
        ->required()
        ->transform(TextOption(true))
        ->type_name("SERIAL");
    // Holds `context` by reference, so the caller's object must still exist when the command runs;
    // RunCommandLine runs it before returning, which meets that.
    return [o, list, set, remove, &context]() -> int {
        if (list->parsed())
            return List(*o, context);
        if (set->parsed())
            return Set(*o, context);
        if (remove->parsed())
            return Remove(*o, context);
        std::fputs(
            "error: give a subcommand of instruments (list, set or remove); quillon instruments --help tells "
            "more.\n",
            context.terminal.err);
        return kExitUsage;
    };
}

}  // namespace quillon::cli
