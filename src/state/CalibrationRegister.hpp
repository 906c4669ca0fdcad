#pragma once
// The calibration register of the bench's reference instruments (the signal generator and the
// spectrum analyzer): AppDir's ReferenceInstruments.txt, one entry per instrument with its model,
// serial number, calibration date, due date and certificate, and the lab's choice of what a run
// does when a reference instrument is out of calibration or not in the register. The file is read
// whole or not at all: a damaged line is named with the file and its line number, and a register
// with any such line is not used. docs/metrology.md describes the file.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Files.hpp"
#include "state/AppState.hpp"

namespace quillon {

inline constexpr const char* kRegisterFile = "ReferenceInstruments.txt";

// A calendar day, as the register writes it: "2027-06-30".
struct CalendarDate
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    auto operator<=>(const CalendarDate&) const = default;
    std::string Text() const;
};

// A date written YYYY-MM-DD that names a real day (years 1900 to 9999); nullopt otherwise.
std::optional<CalendarDate> ParseIsoDate(std::string_view text);

struct RegisterEntry
{
    std::string Model;
    std::string Serial;
    CalendarDate Calibrated;
    CalendarDate Due;
    std::string Certificate;
};

// What a run does when one of its reference instruments is due or not in the register.
enum class OutOfCalibration { Warn, Refuse };

struct CalibrationRegister
{
    std::string Path;     // the file's path
    bool Exists = false;  // the file is there (an empty file is a register with no entries)
    OutOfCalibration WhenOut = OutOfCalibration::Warn;
    std::vector<RegisterEntry> Entries;  // in file order; empty when there are faults
    // One text per damaged line, "PATH line N: what is wrong", or a fault of the file as a whole;
    // a register with faults is not used.
    std::vector<std::string> Faults;

    bool Usable() const { return Exists && Faults.empty(); }
    const RegisterEntry* Find(std::string_view serial) const;
};

// The register read from a file's text (Windows-1252, CR LF or LF line ends).
CalibrationRegister ParseRegister(std::string_view text, const std::string& path);
// AppDir's register; a missing file gives a register that does not exist, and no faults.
CalibrationRegister ReadRegister(const std::string& appDir);
std::string RegisterPath(const std::string& appDir);

// The file's text for the register (CR LF line ends); ParseRegister reads it back as it was.
std::string RegisterText(const CalibrationRegister& reg);
// Writes the register whole (replacing the file at once, never half-written).
FileResult WriteRegister(const CalibrationRegister& reg);

// Why an entry cannot go into the register (an empty field, a control character, a due date before
// the calibration date), or empty when it can.
std::string CheckEntry(const RegisterEntry& entry);
// Adds the entry, or replaces the one of the same serial number; the problem of CheckEntry, or
// empty when it was set.
std::string SetEntry(CalibrationRegister& reg, const RegisterEntry& entry);
// Removes the entry of a serial number; false when there is none.
bool RemoveEntry(CalibrationRegister& reg, std::string_view serial);

// "warn" or "refuse", as the file writes the setting, and back.
const char* OutOfCalibrationName(OutOfCalibration value);
std::optional<OutOfCalibration> OutOfCalibrationFromName(std::string_view name);

// --- A run's reference instruments against the register -------------------------------------

// The reference instruments a procedure uses, as its report header names them: the signal
// generator for the analyzer verification (3), the spectrum analyzer for the generator (4) and the
// internal loopback (5) verifications, both for the cable calibration (1) and the system test (2).
// A sequence's set-up step (a negative procedure) uses those of its procedure.
std::vector<Role> ReferenceRolesOf(int procedure);

struct ReferenceStatus
{
    enum class State { Valid, Expired, Missing };
    Role Slot = kSignalGenerator;
    std::string Kind;  // "Signal Generator", as the bus identified it
    std::string Model;
    std::string Serial;
    State Is = State::Missing;
    std::optional<RegisterEntry> Entry;  // its entry, when the register has one for its serial and model
    std::string Message;                 // for an expired or missing reference; empty when valid
};

// Each reference instrument of `roles` that the bus identified, against a usable register on the
// day `today`: valid up to and including its due date, expired from the day after; missing when the
// register has no entry of its serial number, or one of another model.
std::vector<ReferenceStatus> CheckReferences(const CalibrationRegister& reg, const AppState& state,
                                             const std::vector<Role>& roles, const CalendarDate& today);

// What a run is told at its start about its reference instruments, and whether it may go on.
struct CalibrationVerdict
{
    std::string Message;  // empty when every reference instrument is in calibration (or no register)
    bool Refused = false;
};

// The start of a run: nothing without a register; a damaged register refuses the run (it cannot
// show that the references are in calibration); expired or missing references are told, and refuse
// the run when the register's setting is "refuse".
CalibrationVerdict JudgeReferences(const CalibrationRegister& reg, const std::vector<ReferenceStatus>& statuses);

// The start of the reason a refused test records ("Refused: reference instruments out of calibration").
inline constexpr const char* kCalibrationRefusal = "The run was refused: ";

}  // namespace quillon
