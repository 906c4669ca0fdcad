#pragma once
// The layout of a test report: the header centred on 84 columns, the column heads and the
// fixed-column result lines under them (86 columns, the width a printed line keeps).
#include <array>
#include <cstdint>
#include <string>

namespace quillon {

class Platform;
struct AppState;

// Column heads under the date line, with "~" for a line break (turned into CR LF by GetHeader).
inline const std::string kColumnTitlesLine1 = "~~" + std::string(45, ' ') + "Lower" + std::string(15, ' ') + "Upper~";
inline const std::string kColumnTitlesLine2 =
    "Measurement Name" + std::string(29, ' ') + "Limit     Actual    Limit     Unit   Fail~";
inline const std::string kColumnRuleLine = std::string(44, '=') + " ========= ========= ========= ====== ====~";

inline constexpr int kHeaderWidth = 84;

// The header line of a report made on the simulated bench, under the instrument lines: one line of
// the 84 columns, so the report can never pass for the verification of a real Test Set.
inline const std::string kSimulatedBenchLine = "MADE ON THE SIMULATED BENCH: NO REAL TEST SET WAS VERIFIED";

// The header line naming the decision rule, under the instrument lines, when the bench has an
// uncertainty file (without one the header is as it always was).
inline const std::string kSimpleAcceptanceLine =
    "Decision rule: simple acceptance (uncertainty recorded, not deducted)";
inline const std::string kGuardedAcceptanceLine = "Decision rule: guarded acceptance, guard band w = U";

// Widths of the result columns: name, lower limit, actual value, upper limit, unit, fail mark.
inline constexpr int kNameWidth = 45;
inline constexpr int kLimitWidth = 10;
inline constexpr int kValueWidth = 10;
inline constexpr int kUnitWidth = 7;
// The widest text a result column shows: its width less the blank before the next column.
inline constexpr int kValueShownWidth = kValueWidth - 1;

// The report line of a measurement that could not be taken ("Fail" in the fail column).
inline const std::string kInvalidMeasurementLine = "Measurement invalid." + std::string(62, ' ') + "Fail";

// Instrument texts for the header, indexed [field][role]: field 0 the kind, 1 the model, 2 the
// serial number (for the Test Set followed directly by its revision text); role 0 spectrum
// analyzer, 1 signal generator, 2 Test Set.
using InstrumentConfig = std::array<std::array<std::string, 3>, 3>;

// The header's instrument table as every report takes it from the instruments found.
InstrumentConfig ConfigFromInstruments(const AppState& state);

// Builds report headers; it keeps no state between calls.
class clsDisplayHeader
{
public:
    // The header of a report for a procedure (1 cable calibration, 2 system test, 3 analyzer,
    // 4 generator, 5 internal loopback): title, description, two instrument lines, the comment
    // block when there is a comment, the date line with the time now, two empty lines, the column
    // heads and the rule. Every "~" of the result, also inside the texts given, becomes CR LF. On the
    // simulated bench kSimulatedBenchLine stands between the instrument lines and the comment; a
    // decision rule line (kSimpleAcceptanceLine, kGuardedAcceptanceLine) stands after it.
    // `calibrationLines`, by role: a line on the calibration of each reference instrument the
    // header names, under the instrument lines; empty lines (the default) add nothing.
    std::string GetHeader(Platform& platform, int16_t pProcedure, const std::string& pString,
                          const std::string& pComment, const InstrumentConfig& pConfig, bool simulatedBench = false,
                          const std::string& ruleLine = {},
                          const std::array<std::string, 3>& calibrationLines = {}) const;

    // One text centred on 84 columns, ended by CR LF. A text of 85 characters or more is split at
    // the first space from its middle on into two centred lines (a half of 85 characters flush left);
    // a text that cannot be split that way is wrapped into as many centred lines of at most 84 characters as it needs.
    static std::string CenterLine(const std::string& text);
};

// A result line in the report's columns (without its CR LF): name padded to 45, lower limit to 10,
// value to 10, upper limit to 10, unit to 7, then "Fail" when failed. A text as long as its column
// or longer is cut to the column less one, so a blank always separates two columns and every later
// column stays where readers of saved reports look for it.
std::string FormatResultLine(const std::string& name, const std::string& lowerLimit, const std::string& value,
                             const std::string& upperLimit, const std::string& unit, bool failed);

}  // namespace quillon
