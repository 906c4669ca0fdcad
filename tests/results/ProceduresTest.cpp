// The names each procedure is kept under: the log's kind, the result folder and letter, the report
// heading and the record's kind. These are stored names (old logs, folders of saved reports and
// database rows hold them), so each is pinned here and read back through the code that uses it.
#include <gtest/gtest.h>

#include "TempDir.hpp"
#include "results/FileSaver.hpp"
#include "results/Procedures.hpp"
#include "results/RunRecord.hpp"
#include "state/AppState.hpp"
#include "store/Schema.hpp"

namespace quillon {
namespace {

struct ProcedureCase
{
    const char* name;
    int procedure;
    const char* log;
    const char* folder;  // under the date folder; empty: the date folder
    const char* fileName;
    const char* heading;
    const char* customKind;   // the record's kind of a custom or any other run
    const char* generalKind;  // ... of a general calibration run
};

std::ostream& operator<<(std::ostream& os, const ProcedureCase& c)
{
    return os << c.name;
}

class ProcedureNamesTest : public ::testing::TestWithParam<ProcedureCase>
{
protected:
    ProcedureNamesTest()
    {
        state.AppDir = dir.Path();
        state.TodayFolder = "01_03_2027";
        state.InstrumentTable[kTestSet].SerialNumber = "SN7";
    }

    testing::TempDir dir;
    AppState state;
};

TEST_P(ProcedureNamesTest, EachNameIsTheOneStored)
{
    const ProcedureCase& c = GetParam();
    const ProcedureNames& names = NamesOf(c.procedure);
    EXPECT_STREQ(names.Log, c.log);
    EXPECT_STREQ(names.Heading, c.heading);
    const std::string dateFolder = dir / "Data/01_03_2027";
    EXPECT_EQ(ResultFolder(state, c.procedure), *c.folder ? dateFolder + "/" + c.folder : dateFolder);
    EXPECT_EQ(ResultFileName(state, c.procedure, 7), c.fileName);
    // The record's kind, and the database reads the same kind back from its name.
    for (const auto& [general, kindName] : {std::pair{false, c.customKind}, std::pair{true, c.generalKind}}) {
        const RunKind kind = RecordKindOf(c.procedure, general);
        EXPECT_STREQ(KindName(kind), kindName) << "general " << general;
        EXPECT_EQ(store::KindFromName(KindName(kind)), kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, ProcedureNamesTest,
    ::testing::Values(ProcedureCase{"cable_calibration", kCableCalibration, "Cable Cal", "CableCal", "007C.txt",
                                    "CABLE CALIBRATION", "custom-calibration", "general-calibration"},
                      ProcedureCase{"system_test", kSystemTest, "System", "SysTest", "007S.txt", "SYSTEM TEST",
                                    "system-test", "system-test"},
                      ProcedureCase{"analyzer", kAnalyzerTest, "Analyzer", "AnlTest", "SN7-007A.txt",
                                    "ANALYZER VERIFICATION TEST RESULTS", "analyzer", "analyzer"},
                      ProcedureCase{"generator", kGeneratorTest, "Generator", "GenTest", "SN7-007G.txt",
                                    "GENERATOR VERIFICATION TEST RESULTS", "generator", "generator"},
                      ProcedureCase{"internal_loopback", kInternalLoopback, "Self Test", "", "SN7-007ST.txt",
                                    "INTERNAL LOOPBACK VERIFICATION TEST RESULTS", "internal-loopback",
                                    "internal-loopback"},
                      // A sequence's set-up steps and numbers no script uses have no names of their own.
                      ProcedureCase{"analyzer_setup", kAnalyzerSetup, "", "", "007.txt", "", "analyzer", "analyzer"},
                      ProcedureCase{"generator_setup", kGeneratorSetup, "", "", "007.txt", "", "analyzer", "analyzer"},
                      ProcedureCase{"unused_zero", 0, "", "", "007.txt", "", "analyzer", "analyzer"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quillon
