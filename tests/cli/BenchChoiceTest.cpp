// Which VISA library the real executable uses, and how it says so: the simulated bench, chosen by
// name or found as the only library there is, is named in the scan, the run's output, the report
// header, the JSON record, the JUnit file and the database row; a VISA library that is not the
// simulated bench is named in none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CommandLineFixture.hpp"
#include "common/Files.hpp"
#include "results/ReportLayout.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

const std::string kNote = "Simulated bench: no real instrument is in use.";

class BenchChoiceTest : public testing::CommandLineFixture
{
protected:
    // The simulated_bench column of every run the AppDir's SQLite file holds.
    std::vector<int64_t> StoredMarks()
    {
        std::string error;
        auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
        if (!db) {
            ADD_FAILURE() << error;
            return {};
        }
        std::vector<store::Row> rows;
        EXPECT_TRUE(db->Exec("SELECT simulated_bench FROM runs ORDER BY seq", {}, &rows)) << db->Error();
        std::vector<int64_t> marks;
        for (const store::Row& row : rows)
            marks.push_back(store::AsInt(row[0]));
        return marks;
    }
};

TEST_F(BenchChoiceTest, EveryOutputSaysWhetherTheSimulatedBenchWasUsed)
{
    // A copy of the simulated bench on the library path under the usual VISA name is found as the
    // system's VISA library, and is still known as the simulated bench.
    fs::create_directories(dir / "copy");
    fs::copy_file(QUILLON_SIMVISA_PATH, dir / "copy/libvisa.so");
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> env;
        bool simulated;
    };
    const Case cases[] = {
        {"the simulated bench named by QUILLON_VISA_LIBRARY", {}, true},
        {"a copy of the simulated bench found as libvisa.so",
         {{"QUILLON_VISA_LIBRARY", ""}, {"LD_LIBRARY_PATH", dir / "copy"}},
         true},
        {"a VISA library that is not the simulated bench",
         {{"QUILLON_VISA_LIBRARY", std::string(QUILLON_TEST_VISA_DIR) + "/proxy/libvisa.so"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(appDir);
        const Outcome scan = Quillon({"scan"}, "default.yaml", c.env);
        ASSERT_EQ(scan.code, 0) << scan.err;
        EXPECT_EQ(scan.out.find(kNote) != std::string::npos, c.simulated) << scan.out;
        const Outcome scanJson = Quillon({"scan", "--json"}, "default.yaml", c.env);
        ASSERT_EQ(scanJson.code, 0) << scanJson.err;
        EXPECT_EQ(json::parse(scanJson.out)["simulated_bench"], c.simulated) << scanJson.out;

        const std::string junit = dir / "results.xml";
        const Outcome run =
            Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--junit", junit}, "default.yaml", c.env);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err.find(kNote) != std::string::npos, c.simulated) << run.err;
        EXPECT_EQ(run.err.find("saved as Data/") != std::string::npos, true) << run.err;
        EXPECT_EQ(run.err.find(", on the simulated bench") != std::string::npos, c.simulated) << run.err;
        const std::string report = Read("AnlTest/GB44050123-001A.txt");
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.find("\r\n" + std::string(13, ' ') + kSimulatedBenchLine + "\r\n") != std::string::npos,
                  c.simulated)
            << report;
        const json record = json::parse(Read("AnlTest/GB44050123-001A.json"));
        EXPECT_EQ(record["simulated_bench"], c.simulated);
        EXPECT_EQ(record["outcome"]["result"], "pass");
        EXPECT_NE(ReadWholeFile(junit).value_or("").find(std::string("name=\"simulated_bench\" value=\"") +
                                                         (c.simulated ? "true" : "false") + "\""),
                  std::string::npos);
        EXPECT_EQ(StoredMarks(), std::vector<int64_t>{c.simulated ? 1 : 0});
    }
}

// A VISA library that is there but cannot be used ends the command with exit code 3 and a message
// naming the file and the loader's reason, whether it was found on the library path or named by
// QUILLON_VISA_LIBRARY; the program never goes on to the simulated bench in its place.
TEST_F(BenchChoiceTest, ABrokenVisaLibraryEndsTheStartAndNeverGivesWayToTheSimulatedBench)
{
    const std::string visa = QUILLON_TEST_VISA_DIR;
    fs::create_directories(dir / "not-elf");
    ASSERT_TRUE(WriteFileAtomic(dir / "not-elf/libvisa.so", "this is no shared object\n"));
    struct Kind
    {
        const char* what;
        std::string folder;
        std::string reason;
    };
    const Kind kinds[] = {
        {"not a shared object", dir / "not-elf", "file too short"},
        {"a symbol no library defines", visa + "/missing-symbol",
         "undefined symbol: quillon_test_visa_absent_function"},
        {"no viVQueryf", visa + "/missing-function", "it has no function viVQueryf, which Quillon calls"},
    };
    for (const Kind& k : kinds) {
        const std::string file = k.folder + "/libvisa.so";
        const std::map<std::string, std::map<std::string, std::string>> ways = {
            {"on the library path", {{"QUILLON_VISA_LIBRARY", ""}, {"LD_LIBRARY_PATH", k.folder}}},
            {"named by QUILLON_VISA_LIBRARY", {{"QUILLON_VISA_LIBRARY", file}}},
        };
        for (const auto& [way, env] : ways) {
            SCOPED_TRACE(std::string(k.what) + ", " + way);
            fs::remove_all(appDir);
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"scan"}, std::vector<std::string>{"scan", "--json"},
                  std::vector<std::string>{"run", "--test", "011", "--analyzer", "--no-prompt"}}) {
                SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : std::string()));
                const Outcome o = Quillon(args, "default.yaml", env);
                EXPECT_EQ(o.code, 3) << o.err;
                EXPECT_NE(o.err.find("The VISA library "), std::string::npos) << o.err;
                EXPECT_NE(o.err.find(file), std::string::npos) << o.err;
                EXPECT_NE(o.err.find(k.reason), std::string::npos) << o.err;
                EXPECT_EQ(o.err.find(kNote), std::string::npos) << o.err;
                EXPECT_EQ(o.out.find("GPIB0::"), std::string::npos) << o.out;
                EXPECT_TRUE(Files("AnlTest").empty());
            }
        }
    }
}

}  // namespace
}  // namespace quillon
