/*
 * Finds a procedure's names by comparing its number with the rows of a fixed table, so the order
 * of the rows has no effect. The references handed out stay valid for the whole run of the
 * program.
 */
#include "results/Procedures.hpp"

#include <array>

namespace quillon {

namespace {

// Keep the size equal to the number of rows: a larger one adds rows with number 0 and null names.
constexpr std::array<ProcedureNames, 5> kProcedures{{
    {kCableCalibration, "Cable Cal", "CableCal", "C", "CABLE CALIBRATION", kSpectrumAnalyzer, kSignalGenerator,
     RunKind::CustomCalibration},
    {kSystemTest, "System", "SysTest", "S", "SYSTEM TEST", kSpectrumAnalyzer, kSignalGenerator, RunKind::SystemTest},
    {kAnalyzerTest, "Analyzer", "AnlTest", "A", "ANALYZER VERIFICATION TEST RESULTS", kTestSet, kSignalGenerator,
     RunKind::Analyzer},
    {kGeneratorTest, "Generator", "GenTest", "G", "GENERATOR VERIFICATION TEST RESULTS", kTestSet, kSpectrumAnalyzer,
     RunKind::Generator},
    {kInternalLoopback, "Self Test", "", "ST", "INTERNAL LOOPBACK VERIFICATION TEST RESULTS", kTestSet,
     kSpectrumAnalyzer, RunKind::InternalLoopback},
}};

constexpr ProcedureNames kUnlisted{0, "", "", "", "", kTestSet, kTestSet, RunKind::Analyzer};

}  // namespace

const ProcedureNames& NamesOf(int procedure)
{
    for (const ProcedureNames& names : kProcedures)
        if (names.Number == procedure)
            return names;
    return kUnlisted;
}

// The flag matters for a cable calibration alone: procedure 1 with true gives GeneralCalibration,
// procedure 3 with true stays Analyzer.
RunKind RecordKindOf(int procedure, bool generalCalibration)
{
    const RunKind kind = NamesOf(procedure).Kind;
    return kind == RunKind::CustomCalibration && generalCalibration ? RunKind::GeneralCalibration : kind;
}

}  // namespace quillon
