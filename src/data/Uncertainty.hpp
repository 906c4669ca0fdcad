#pragma once
// The measurement uncertainty a bench states for its measurements, the decision rule it judges them
// by, and the four-way verdict of a reading against its limits and its expanded uncertainty U.
//
// The file is AppDir/Uncertainty.txt (optional; docs/metrology.md describes it): key=value lines,
// "!" comment lines, and one entry per "@Uncertainty=" marker line naming the kind of test, the
// unit, the frequency range and optionally the measurement name that its U (with coverage factor
// k) is for. A file with any damaged line is refused whole.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class Platform;

inline constexpr const char* kUncertaintyFile = "Uncertainty.txt";

// Simple acceptance: a reading inside its limits (or equal to one) passes. Guarded acceptance: a
// reading passes only at least U inside every limit it has (guard band w = U).
enum class DecisionRule { Simple, Guarded };

// "simple", "guarded": as the file, the records and the database write them.
const char* DecisionRuleName(DecisionRule rule);
std::optional<DecisionRule> DecisionRuleFromName(std::string_view name);

// Where a reading lies against its limits and U: pass (inside by at least U), conditional pass
// (inside, nearer a limit than U), conditional fail (outside, no further than U), fail (outside by
// more than U).
enum class Verdict { Pass, ConditionalPass, ConditionalFail, Fail };

// "pass", "conditional-pass", "conditional-fail", "fail".
const char* VerdictName(Verdict verdict);
std::optional<Verdict> VerdictFromName(std::string_view name);

// The kinds of test an entry may name ("Test="), by procedure: 1 "cable-calibration",
// 2 "system-test", 3 "analyzer", 4 "generator", 5 "internal-loopback"; empty for any other.
std::string TestKindOfProcedure(int procedure);

// An expanded uncertainty U (in the unit of the reading) and its coverage factor k.
struct StatedUncertainty
{
    double U = 0;
    double K = 0;
};

struct UncertaintyEntry
{
    size_t Line = 0;                // 1-based line of its "@Uncertainty=" marker
    std::string Label;              // the marker's value, as the user wrote it
    std::string Test;               // a kind of test, or empty for any
    std::string Unit;               // the unit of the readings it is for (compared without regard to case)
    std::optional<double> FromMHz;  // the frequency range, both ends included; none for any
    std::optional<double> ToMHz;
    std::string Name;  // one measurement name, or empty for any
    StatedUncertainty Stated;
};

struct UncertaintyTable
{
    bool Present = false;  // the file is there (the report header then names the rule)
    DecisionRule Rule = DecisionRule::Simple;
    std::vector<UncertaintyEntry> Entries;

    // The U of a measurement: the first entry in the file's order that names its name, else the
    // first that names no name; each must fit its kind of test, unit and frequency. A measurement
    // without a frequency fits only entries without a range. nullopt: no stated uncertainty.
    std::optional<StatedUncertainty> Find(std::string_view test, std::string_view unit,
                                          const std::optional<double>& frequencyMHz, std::string_view name) const;
};

// The table the lines of an uncertainty file hold; nullopt with one text per damaged line in
// `faults` ("Line 7: ...") when any line is damaged.
std::optional<UncertaintyTable> ParseUncertaintyLines(const std::vector<std::string>& lines,
                                                      std::vector<std::string>& faults);

// Reads AppDir/Uncertainty.txt. A missing file gives the empty table of simple acceptance (Present
// false). A file that cannot be read or has damaged lines is shown to the user ("The uncertainty
// file <path> cannot be used." and its faults) and gives nullopt, with `why` set to one line.
std::optional<UncertaintyTable> LoadUncertainty(const std::string& appDir, Platform& platform, std::string& why);

// The verdict of a reading against its limits (none for a "*" limit) and its U >= 0. A reading at
// exactly U inside a limit passes; one exactly on a limit is a conditional pass; one exactly U
// outside a limit is a conditional fail. Numbers closer than a billionth of their size count as
// equal, so that decimal values such as -20.65 = -21 + 0.35 meet as written.
Verdict JudgeWithUncertainty(double reading, const std::optional<double>& lower, const std::optional<double>& upper,
                             double u);

}  // namespace quillon
