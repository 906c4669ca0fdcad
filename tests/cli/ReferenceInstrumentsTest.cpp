// The calibration register and the exact procedure through the real executable on the simulated
// bench: `quillon instruments`, a run told of (or refused for) a reference instrument that is due or
// not in the register, the due dates in the report header and the record, and the digests of the
// files a test ran from, compared with sha256sum's and found again with `quillon results find`.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "CaseName.hpp"
#include "CommandLineFixture.hpp"
#include "JsonSchema.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

// The default bench's reference instruments.
constexpr const char* kGenerator = "MY41230456";
constexpr const char* kAnalyzer = "JP43210789";

// The local day `offset` days from today, as the register writes it.
std::string Day(int offset)
{
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(offset) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

std::string Entry(const std::string& serial, const std::string& model, int dueInDays, const std::string& certificate)
{
    return "@Serial=" + serial + "\r\nModel=" + model + "\r\nCalibrated=" + Day(dueInDays - 365) +
           "\r\nDue=" + Day(dueInDays) + "\r\nCertificate=" + certificate + "\r\n";
}

// sha256sum's digest of a file, computed apart from the program.
std::string Sha256Sum(const std::string& path)
{
    std::string digest;
    if (FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, p) != nullptr)
            digest = std::string(buffer).substr(0, 64);
        ::pclose(p);
    }
    return digest;
}

class ReferenceInstrumentsTest : public testing::CommandLineFixture
{
protected:
    void WriteRegister(const std::string& text)
    {
        // AppDir is filled from the factory data first: a folder with a file in it is not new.
        if (!fs::exists(appDir + "/Tests")) {
            ASSERT_EQ(Quillon({"scan"}).code, 0);
        }
        ASSERT_TRUE(WriteFileAtomic(appDir + "/ReferenceInstruments.txt", text));
    }
    // The JSON record of the one saved report of a kind folder.
    json Record(const std::string& kind)
    {
        const auto files = Files(kind);
        for (const std::string& f : files)
            if (EndsWith(f, ".json")) {
                json j = json::parse(Read(f));
                for (const std::string& problem : testing::SchemaProblems(testing::LoadSchema("report.schema.json"), j))
                    ADD_FAILURE() << f << ": " << problem;
                return j;
            }
        ADD_FAILURE() << "no record in " << kind;
        return json::object();
    }
    std::string Report(const std::string& kind)
    {
        for (const std::string& f : Files(kind))
            if (EndsWith(f, ".txt"))
                return Read(f);
        return {};
    }
};

struct RunCase
{
    const char* name;
    int analyzerDueInDays;  // the analyzer's due date from today; no entry when absent
    bool listed;
    bool refuse;
    int code;
    const char* told;        // on standard error; empty: nothing told
    const char* headerLine;  // in the report's header; empty: the run was refused and nothing saved
};
QUILLON_PRINT_CASE_AS(RunCase, c.name)

class RegisterRun : public ReferenceInstrumentsTest, public ::testing::WithParamInterface<RunCase>
{
};

// The generator verification uses the spectrum analyzer; the register also lists the signal
// generator, which this procedure does not use and which is out of calibration: it is recorded,
// never told, and never refuses the run.
TEST_P(RegisterRun, AReferenceDueOrMissingIsToldAndRefusedWhenTheRegisterSaysSo)
{
    const RunCase& c = GetParam();
    std::string text = std::string("OutOfCalibration=") + (c.refuse ? "refuse" : "warn") + "\r\n";
    text += Entry(kGenerator, "QSG3000", -30, "GEN-1");
    if (c.listed)
        text += Entry(kAnalyzer, "QSA3000", c.analyzerDueInDays, "SA-7");
    WriteRegister(text);
    const Outcome o = Quillon({"run", "--test", "011", "--generator", "--no-prompt", "--quiet"});
    EXPECT_EQ(o.code, c.code) << o.err;
    if (std::string(c.told).empty())
        EXPECT_EQ(o.err.find("Notification: The"), std::string::npos) << o.err;
    else
        EXPECT_NE(o.err.find(c.told), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("signal generator QSG3000"), std::string::npos)
        << "a reference the test does not use was told";

    if (std::string(c.headerLine).empty()) {
        EXPECT_TRUE(Files("GenTest").empty()) << "a refused run saved a report";
        EXPECT_NE(o.err.find("not-run"), std::string::npos) << o.err;
        // The refusal is in the results database, with its reason.
        std::string error;
        auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
        ASSERT_TRUE(db) << error;
        std::vector<store::Row> rows;
        ASSERT_TRUE(db->Exec("SELECT outcome, outcome_reason FROM runs", {}, &rows)) << db->Error();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(store::AsText(rows[0][0]), "not-run");
        EXPECT_NE(store::AsText(rows[0][1]).find("OutOfCalibration=refuse"), std::string::npos);
        return;
    }
    const std::string report = Report("GenTest");
    EXPECT_NE(report.find(c.headerLine), std::string::npos) << report;
    // The line stands in the header, under the instrument lines and before the column heads.
    EXPECT_LT(report.find(c.headerLine), report.find("Measurement Name"));
    EXPECT_LT(report.find("Spectrum Analyzer Serial Number"), report.find(c.headerLine));
    const json rec = Record("GenTest");
    const json& analyzer = rec["instruments"]["spectrum_analyzer"];
    if (c.listed) {
        EXPECT_EQ(analyzer["calibration"]["due"], Day(c.analyzerDueInDays));
        EXPECT_EQ(analyzer["calibration"]["calibrated"], Day(c.analyzerDueInDays - 365));
        EXPECT_EQ(analyzer["calibration"]["certificate"], "SA-7");
    } else {
        EXPECT_FALSE(analyzer.contains("calibration")) << analyzer.dump();
    }
    EXPECT_EQ(rec["instruments"]["signal_generator"]["calibration"]["certificate"], "GEN-1");
    EXPECT_EQ(report.find("Signal Generator calibration"), std::string::npos) << "not in this test's header";
}

INSTANTIATE_TEST_SUITE_P(
    Register, RegisterRun,
    ::testing::Values(RunCase{"valid_refuse", 90, true, true, 0, "", "Spectrum Analyzer calibration due "},
                      RunCase{"due_today_refuse", 0, true, true, 0, "", "Spectrum Analyzer calibration due "},
                      RunCase{"expired_warn", -1, true, false, 0, "serial number JP43210789 was due for calibration on",
                              "OUT OF CALIBRATION"},
                      RunCase{"expired_refuse", -1, true, true, 3, "the run is refused", ""},
                      RunCase{"missing_warn", 0, false, false, 0, "JP43210789 has no entry in the calibration register",
                              "Spectrum Analyzer not in the calibration register"},
                      RunCase{"missing_refuse", 0, false, true, 3, "has no entry in the calibration register", ""}),
    testing::CaseName<RunCase>);

TEST_F(ReferenceInstrumentsTest, ADamagedRegisterRefusesTheRunNamingEachLine)
{
    WriteRegister("OutOfCalibration=warn\r\n" + Entry(kAnalyzer, "QSA3000", 30, "SA-7") + "Due 2027-01-01\r\n");
    const Outcome o = Quillon({"run", "--test", "011", "--generator", "--no-prompt", "--quiet"});
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_NE(o.err.find(appDir + "/ReferenceInstruments.txt line 7: \"Due 2027-01-01\" is not a line KEY=VALUE"),
              std::string::npos)
        << o.err;
    EXPECT_TRUE(Files("GenTest").empty());

    const Outcome list = Quillon({"instruments", "list"});
    EXPECT_EQ(list.code, 4);
    EXPECT_NE(list.err.find("line 7:"), std::string::npos) << list.err;
    EXPECT_EQ(list.out, "");
    // A change would drop the damaged line: nothing is written.
    const std::string before = ReadWholeFile(appDir + "/ReferenceInstruments.txt").value_or("");
    const Outcome set = Quillon({"instruments", "set", "--out-of-calibration", "refuse"});
    EXPECT_EQ(set.code, 4) << set.err;
    EXPECT_EQ(ReadWholeFile(appDir + "/ReferenceInstruments.txt").value_or(""), before);
}

TEST_F(ReferenceInstrumentsTest, WithoutARegisterNothingIsToldAndTheHeaderIsAsBefore)
{
    const Outcome o = Quillon({"run", "--test", "011", "--generator", "--no-prompt", "--quiet"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err.find("calibration register"), std::string::npos) << o.err;
    const std::string report = Report("GenTest");
    for (const char* line : {"calibration due", "calibration register", "OUT OF CALIBRATION"})
        EXPECT_EQ(report.find(line), std::string::npos) << report;
    EXPECT_FALSE(Record("GenTest")["instruments"]["spectrum_analyzer"].contains("calibration"));
}

TEST_F(ReferenceInstrumentsTest, InstrumentsSetListAndRemove)
{
    Outcome o = Quillon({"instruments", "set", "--serial", kAnalyzer, "--model", "QSA3000", "--calibrated",
                         "2026-02-28", "--due", "2027-02-28", "--certificate", "SA-7"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("Added QSA3000 serial number JP43210789"), std::string::npos) << o.out;
    // Changing one field of an entry keeps the others.
    o = Quillon({"instruments", "set", "--serial", kAnalyzer, "--certificate", "SA-8"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Quillon({"instruments", "set", "--out-of-calibration", "refuse"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Quillon({"instruments", "list", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    const json j = json::parse(o.out);
    EXPECT_EQ(j["out_of_calibration"], "refuse");
    ASSERT_EQ(j["instruments"].size(), 1u);
    EXPECT_EQ(j["instruments"][0]["certificate"], "SA-8");
    EXPECT_EQ(j["instruments"][0]["calibrated"], "2026-02-28");
    EXPECT_EQ(j["instruments"][0]["due"], "2027-02-28");
    o = Quillon({"instruments", "list"});
    EXPECT_NE(o.out.find("QSA3000  JP43210789  2026-02-28  2027-02-28  SA-8"), std::string::npos) << o.out;

    struct Bad
    {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Bad bad[] = {
        {{"instruments", "set", "--serial", "X1", "--due", "2027-02-30"}, 2, "is not a date written YYYY-MM-DD"},
        {{"instruments", "set", "--serial", "X1", "--due", "2027-03-01"}, 2, "a new instrument needs"},
        {{"instruments", "set", "--serial", kAnalyzer, "--due", "2026-01-01"}, 2, "is before the calibration date"},
        {{"instruments", "set", "--out-of-calibration", "sometimes"}, 2, "sometimes"},
        {{"instruments", "set"}, 2, "give an instrument"},
        {{"instruments", "remove", "--serial", "X1"}, 2, "has no instrument of serial number X1"},
        {{"instruments"}, 2, "give a subcommand of instruments"},
    };
    const std::string before = ReadWholeFile(appDir + "/ReferenceInstruments.txt").value_or("");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        const Outcome r = Quillon(b.args);
        EXPECT_EQ(r.code, b.code) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(appDir + "/ReferenceInstruments.txt").value_or(""), before);
    }
    o = Quillon({"instruments", "remove", "--serial", kAnalyzer});
    ASSERT_EQ(o.code, 0) << o.err;
    o = Quillon({"instruments", "list", "--json"});
    EXPECT_TRUE(json::parse(o.out)["instruments"].empty()) << o.out;

    const Outcome help = Quillon({"instruments", "set", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--out-of-calibration"), std::string::npos) << help.out;
}

struct DigestCase
{
    const char* name;
    std::vector<std::string> args;
    const char* kind;    // the kind folder of the report
    const char* script;  // the script file the test ran, relative to AppDir
    // The platform data names a script of its own for the Test Set's system test (a copy of
    // Script001.txt as Script099.txt).
    bool ownSystemScript;
};
QUILLON_PRINT_CASE_AS(DigestCase, c.name)

class ProcedureDigests : public ReferenceInstrumentsTest, public ::testing::WithParamInterface<DigestCase>
{
};

// The record names the files the test ran from with sha256sum's digests of them; a changed script
// gives another digest, and `quillon results find` tells the runs of each version apart.
TEST_P(ProcedureDigests, AreTheFilesDigestsAndFindTheRunsOfAScriptVersion)
{
    const DigestCase& c = GetParam();
    if (c.ownSystemScript) {
        ASSERT_EQ(Quillon({"scan"}).code, 0);  // AppDir filled from the factory data
        const std::string platform = appDir + "/PlatformData.txt";
        const std::string text = ReadWholeFile(platform).value_or("");
        ASSERT_NE(text.find("SysScript=Script001\r\n"), std::string::npos);
        ASSERT_TRUE(WriteFileAtomic(platform, ReplaceAll(text, "SysScript=Script001\r\n", "SysScript=Script099\r\n")));
        ASSERT_TRUE(WriteFileAtomic(appDir + "/Scripts/Script099.txt",
                                    ReadWholeFile(appDir + "/Scripts/Script001.txt").value_or("")));
    }
    Outcome o = Quillon(c.args);
    ASSERT_EQ(o.code, 0) << o.err;
    const json rec = Record(c.kind);
    const json& p = rec["procedure"];
    EXPECT_EQ(p["test_file"]["path"], "Tests/Test011.txt");
    EXPECT_EQ(p["script_file"]["path"], c.script);
    EXPECT_EQ(p["platform_data"]["path"], "PlatformData.txt");
    for (const char* file : {"test_file", "script_file", "platform_data"}) {
        SCOPED_TRACE(file);
        const std::string digest = Sha256Sum(appDir + "/" + p[file]["path"].get<std::string>());
        ASSERT_EQ(digest.size(), 64u);
        EXPECT_EQ(p[file]["sha256"], digest);
    }
    EXPECT_EQ(rec["program_revision"].get<std::string>().size(), 7u);
    const std::string first = p["script_file"]["sha256"];

    // The database row holds the same digests.
    {
        std::string error;
        auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
        ASSERT_TRUE(db) << error;
        std::vector<store::Row> rows;
        ASSERT_TRUE(
            db->Exec("SELECT test_file_sha256, script_sha256, platform_data_sha256, script_file FROM runs", {}, &rows));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(store::AsText(rows[0][0]), p["test_file"]["sha256"]);
        EXPECT_EQ(store::AsText(rows[0][1]), first);
        EXPECT_EQ(store::AsText(rows[0][2]), p["platform_data"]["sha256"]);
        EXPECT_EQ(store::AsText(rows[0][3]), c.script);
    }

    // A new version of the script (one comment line more at its end) runs as the other one did.
    const std::string scriptPath = appDir + "/" + c.script;
    ASSERT_TRUE(WriteFileAtomic(scriptPath, ReadWholeFile(scriptPath).value_or("") + "\r\n"));
    const std::string second = Sha256Sum(scriptPath);
    ASSERT_NE(second, first);
    o = Quillon(c.args);
    ASSERT_EQ(o.code, 0) << o.err;

    o = Quillon({"results", "find", "--script-sha256", ToUpperAscii(first), "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    json found = json::parse(o.out);
    ASSERT_EQ(found["runs"].size(), 1u) << o.out;
    EXPECT_EQ(found["runs"][0]["run_id"], rec["run_id"]);
    EXPECT_EQ(found["runs"][0]["script_file"], c.script);
    o = Quillon({"results", "find", "--script", scriptPath});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("1 run in "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(second), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(rec["run_id"].get<std::string>()), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, ProcedureDigests,
    ::testing::Values(DigestCase{"analyzer",
                                 {"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"},
                                 "AnlTest",
                                 "Scripts/Script001.txt",
                                 false},
                      // The system test's script is the one the platform data names for the Test Set.
                      DigestCase{"system_test",
                                 {"run", "--test", "011", "--system", "--no-prompt", "--quiet"},
                                 "SysTest",
                                 "Scripts/Script099.txt",
                                 true}),
    testing::CaseName<DigestCase>);

TEST_F(ReferenceInstrumentsTest, ResultsFindRefusesWhatIsNoDigest)
{
    struct Bad
    {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Bad bad[] = {
        {{"results", "find"}, 2, "give the script's digest"},
        {{"results", "find", "--script-sha256", "abc"}, 2, "64 hex digits"},
        {{"results", "find", "--script-sha256", std::string(64, 'g')}, 2, "64 hex digits"},
        {{"results", "find", "--script", "/nowhere/Script001.txt"}, 4, "cannot be read"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        const Outcome r = Quillon(b.args);
        EXPECT_EQ(r.code, b.code) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace quillon
