// The program's terminal face, run as the real executable in a child process on the simulated bench,
// with a temporary AppDir and no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "CommandLineFixture.hpp"
#include "CountingNavigator.hpp"
#include "DiskFaults.hpp"
#include "FakePlatform.hpp"
#include "JsonSchema.hpp"
#include "SimApi.hpp"
#include "TempDir.hpp"
#include "app/TaskSelector.hpp"
#include "bus/Discovery.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

// Runs the real executable as a child process and judges it from outside: by its exit code, its
// two output streams and the files it leaves under a temporary AppDir. A test calls Quillon(),
// which waits for the child to end, and then reads reports, records, transcripts and SQLite rows
// back from disk. Successive commands in one test share appDir, so a later command sees what an
// earlier one left; loops that need a fresh start delete the folder first. The exit codes told
// apart are 0 for success, 1 for failed measurements, 2 for bad input, 3 for an unusable bench, 4
// for a damaged test file and 5 for results that cannot be written. The scan caption is also
// compared with the one the task selector builds inside this process.
class CommandLineTest : public testing::CommandLineFixture
{
protected:
    // The full path is for the Python checker, which runs outside this process; the C++ check
    // loads the same schema by its bare file name.
    static std::string Schema() { return std::string(QUILLON_SOURCE_DIR) + "/docs/report.schema.json"; }
    // Checks a record file against the schema in C++ and with python3-jsonschema.
    void ExpectConforms(const std::string& path)
    {
        // A missing file becomes the JSON text null, which parses, so the schema check reports the
        // problem; an empty string would make json::parse throw instead.
        const json document = json::parse(ReadWholeFile(path).value_or("null"));
        // Compared with an empty list rather than by size, so that a failure prints the problems
        // themselves.
        EXPECT_EQ(testing::SchemaProblems(testing::LoadSchema("report.schema.json"), document),
                  std::vector<std::string>{})
            << path;
        // Set by PythonSchemaCheck. When it stays false the test fails instead of skipping, so a
        // machine without the Python package cannot pass on the C++ check alone.
        bool available = false;
        const std::string report = testing::PythonSchemaCheck(Schema(), path, available);
        if (available)
            EXPECT_EQ(report, "") << path;
        else
            ADD_FAILURE() << "python3-jsonschema is needed to check " << path;
    }
};

TEST_F(CommandLineTest, HelpAndVersionAnswerWithoutTheBusOrAWindow)
{
    // The bench file named here is not one the runs use, and a help text must not depend on it:
    // exit code 0 is expected all the same.
    const Outcome help = Quillon({"--help"}, "no-such-bench.yaml");
    EXPECT_EQ(help.code, 0) << help.err;
    // Two spaces before the name and one after match an entry of the command list, such as "  run
    // ", and not the same word inside a sentence.
    for (const char* command : {"scan", "list", "run", "results"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << help.out;
    const Outcome runHelp = Quillon({"run", "--help"}, "no-such-bench.yaml");
    EXPECT_EQ(runHelp.code, 0);
    for (const char* option : {"--test", "--sequence", "--analyzer", "--generator", "--both", "--cal", "--system",
                               "--loops", "--stop-on-failure", "--no-save", "--print", "--comment", "--no-prompt",
                               "--junit", "--quiet", "--json", "--appdir", "--bench"})
        EXPECT_NE(runHelp.out.find(option), std::string::npos) << option;
    const Outcome version = Quillon({"--version"}, "no-such-bench.yaml");
    EXPECT_EQ(version.code, 0);
    // The package's version, and the revision the windows and the records show.
    EXPECT_EQ(version.out, std::string("Quillon ") + QUILLON_VERSION + " (revision A.01.00)\n");
    // Nothing was started: no AppDir was made.
    EXPECT_FALSE(fs::exists(appDir));
}

TEST_F(CommandLineTest, DefaultBenchAnalyzerRunPassesAndLeavesReportRecordAndTranscript)
{
    // The AppDir is new, so the report gets number 001; the A after it marks an analyzer run,
    // where a generator run has G.
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", "nightly"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Files() sorts by name, which puts .json before .scpi.log before .txt. The comparison is
    // exact, so a stray fourth file in the folder fails the test too.
    EXPECT_EQ(Files("AnlTest"),
              (std::vector<std::string>{"AnlTest/GB44050123-001A.json", "AnlTest/GB44050123-001A.scpi.log",
                                        "AnlTest/GB44050123-001A.txt"}));
    const std::string report = Read("AnlTest/GB44050123-001A.txt");
    EXPECT_NE(report.find("Summary: 13 measurements made, 0 failures."), std::string::npos);
    EXPECT_NE(report.find("nightly"), std::string::npos);
    ExpectConforms(DateFolder() + "/AnlTest/GB44050123-001A.json");
    const json record = json::parse(Read("AnlTest/GB44050123-001A.json"));
    EXPECT_EQ(record["outcome"]["result"], "pass");
    EXPECT_TRUE(record["setup_confirmed_by_option"]);
    // The same 13 must appear in the report's summary line, in this record and in the table on
    // standard output, which ties the three outputs to one run.
    EXPECT_EQ(record["measurements"].size(), 13u);
    const std::string transcript = Read("AnlTest/GB44050123-001A.scpi.log");
    // rfind with position 0 can match only at the very start, so a result of 0 means the
    // transcript begins with these two header lines.
    EXPECT_EQ(transcript.rfind("# Quillon bus transcript, format 2\n# Bus transcript of GB44050123-001A.txt", 0), 0u);
    EXPECT_NE(transcript.find("ts GPIB0::14::INSTR write \"read:pow?\" read "), std::string::npos);
    // The scan and the identification that found the bench come first, so that a replay finds it too.
    EXPECT_NE(transcript.find("section start-up\n"), std::string::npos);
    EXPECT_NE(transcript.find("-- GPIB0::14::INSTR write \"*idn?\" read \"Simulated Bench Inc.,R470,"),
              std::string::npos);
    EXPECT_LT(transcript.find("*idn?"), transcript.find("section test\n"));
    EXPECT_NE(ReadWholeFile(appDir + "/Data/datalog.txt").value_or("").find("^Analyzer^Pass^"), std::string::npos);
    // The picture's path, and the test's line when it ends (no line per passing measurement).
    EXPECT_NE(o.err.find("Setups/AnlTest.bmp"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\nTest 011 analyzer: pass, 13 measurements, 0 failures, saved as Data/"), std::string::npos)
        << o.err;
    // The search is case-sensitive: "test 011 #" is the start of a progress line, while the
    // closing line checked above begins with a capital "Test 011" and does not match.
    EXPECT_EQ(o.err.find("test 011 #"), std::string::npos) << o.err;
    // Standard output: the summary table.
    EXPECT_TRUE(std::regex_search(
        o.out, std::regex("^Test  Kind      Result  Measurements  Failures  Report\n"
                          "011   analyzer  pass              13         0  Data/[^/]+/AnlTest/GB44050123-001A.txt\n"
                          "1 test: 1 passed, 0 did not pass; 13 measurements, 0 failures.\n$")))
        << o.out;
}

// The PostgreSQL client is loaded only for a PostgreSQL store. Where it cannot be loaded, the run
// still passes and saves its report, the message names the library, and the record waits in the
// outbox for the store to be reachable.
TEST_F(CommandLineTest, APostgresStoreWithoutItsClientLibraryQueuesTheRecordAndSaysWhy)
{
    // The folder no-such is never made, so loading this path fails on any machine, whether or not
    // a real libpq is installed there.
    const std::string missing = dir.Path() + "/no-such/libpq.so.5";
    const Outcome o =
        Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml",
                {{"QUILLON_RESULTS_DB", "postgresql://lab@db.example/quillon"}, {"QUILLON_LIBPQ", missing}});
    // An unreachable store does not count against the run: the measurements passed, so the exit
    // code stays 0 and the trouble is told on standard error.
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("The PostgreSQL client library " + missing + " could not be loaded"), std::string::npos)
        << o.err;
    EXPECT_FALSE(Read("AnlTest/GB44050123-001A.txt").empty());
    std::string error;
    // Open gives a null pointer on failure and puts the reason in error, so the pointer has to be
    // checked before the query.
    auto outbox = store::SqliteDatabase::Open(appDir + "/Data/results-outbox.sqlite3", error);
    ASSERT_TRUE(outbox) << error;
    std::vector<store::Row> rows;
    ASSERT_TRUE(outbox->Exec("SELECT COUNT(*) FROM runs", {}, &rows)) << outbox->Error();
    // COUNT(*) gives exactly one row even for an empty table, so rows[0][0] exists once the query
    // has succeeded. One run must leave one waiting record.
    EXPECT_EQ(store::AsInt(rows[0][0]), 1);
}

// Whatever QUILLON_RESULTS_DB holds, well formed or not, PostgreSQL or not, its password is never
// shown: not on the terminal, not in a file of AppDir. A value libpq would refuse only when it
// connects (a port or an sslmode it does not know) is a fault of the setting: exit 2 for an import,
// as for any other malformed value.
TEST_F(CommandLineTest, NoOutputAndNoFileShowsThePasswordOfTheResultsSetting)
{
    // libpq takes a host that starts with a slash as the folder of a Unix socket. This folder does
    // not exist, so a connection fails locally, without a network or a name lookup.
    const std::string socket = dir.Path() + "/no-server";
    struct Case
    {
        // The text given to QUILLON_RESULTS_DB, and the exit code the import must end with: 2 when
        // the setting itself is refused, 5 when it is well formed but no server answers.
        std::string value;
        int importCode;
    };
    // The values break in different places: an unclosed bracket, another scheme, port 99999 above
    // the limit of 65535, an unknown sslmode, an unknown parameter, a port that is no number, and
    // the key=value form. In the URL with %5A the escape stands for Z, so XY%5AZY decodes to XYZZY
    // and the search below catches a message that shows the decoded password. The last two are
    // well formed and fail only at the connection.
    const Case cases[] = {
        {"postgresql://quillon:XYZZY@[::1/quillon", 2},
        {"mysql://quillon:XYZZY@h/db", 2},
        {"postgres://quillon:XYZZY@/quillon?host=" + socket + "&port=99999", 2},
        {"postgresql://quillon:XYZZY@/quillon?host=" + socket + "&sslmode=sometimes", 2},
        {"postgresql://quillon:XY%5AZY@/quillon?host=" + socket + "&colour=blue", 2},
        {"postgresql:///quillon?host=" + socket + "&password=XYZZY&port=5432x", 2},
        {"host=" + socket + " dbname=quillon password=XYZZY", 2},
        {"host=" + socket + " password = 'XYZZY' port=0", 2},
        {"postgresql://quillon:XYZZY@/quillon?host=" + socket, 5},
        {"postgresql://quillon@/quillon?host=" + socket + "&password=XYZZY", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starting over makes the report number 001 again and ensures that the files searched
        // below come from this case alone.
        std::filesystem::remove_all(appDir);
        // Even a malformed setting does not stop a run: it must end with 0 and save its report.
        // Only the import, whose whole purpose is the database, ends with an error.
        const Outcome run = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml",
                                    {{"QUILLON_RESULTS_DB", c.value}});
        EXPECT_EQ(run.code, 0) << run.err;
        const Outcome import = Quillon({"results", "import"}, "default.yaml", {{"QUILLON_RESULTS_DB", c.value}});
        EXPECT_EQ(import.code, c.importCode) << import.err;
        // Both streams of both commands are searched, since a message may quote the setting on
        // either one.
        for (const Outcome* o : {&run, &import}) {
            EXPECT_EQ(o->err.find("XYZZY"), std::string::npos) << o->err;
            EXPECT_EQ(o->out.find("XYZZY"), std::string::npos) << o->out;
        }
        EXPECT_FALSE(Read("AnlTest/GB44050123-001A.txt").empty()) << "the report was not saved";
        // The walk takes in databases, transcripts and any other regular file as raw bytes, so a
        // password stored in a place no other test reads is found as well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(appDir)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(ReadWholeFile(entry.path().string()).value_or("").find("XYZZY"), std::string::npos)
                    << entry.path();
            }
        }
    }
}

TEST_F(CommandLineTest, FaultedBenchFailsAndTheRecordAndJUnitNameTheFailingMeasurements)
{
    const std::string junit = dir.Path() + "/results.xml";
    const Outcome o =
        Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--junit", junit}, "faulted.yaml");
    // Exit code 1 means that the run was carried through and measurements failed, unlike the codes
    // from 2 up, which stand for input, bench or file trouble. The report and the record are
    // therefore saved and can be read.
    ASSERT_EQ(o.code, 1) << o.err;
    ExpectConforms(DateFolder() + "/AnlTest/GB44050123-001A.json");
    const json record = json::parse(Read("AnlTest/GB44050123-001A.json"));
    EXPECT_EQ(record["outcome"]["result"], "fail");
    // Names are gathered from the pass flag of each measurement and not from the summary, so the
    // count of 6 is independent of the totals the program prints.
    std::vector<std::string> failing;
    for (const json& m : record["measurements"])
        if (!m["pass"].get<bool>())
            failing.push_back(m["name"]);
    ASSERT_EQ(failing.size(), 6u);
    // The failures must lie in the two groups of measurements named here; a failure of another
    // kind would mean that something besides the expected levels went wrong.
    for (const std::string& name : failing)
        EXPECT_TRUE(name.rfind("Level -20 dBm", 0) == 0 || name.rfind("Spectrum monitor level", 0) == 0) << name;
    // Quiet: no progress lines.
    EXPECT_EQ(o.err.find("test 011 #"), std::string::npos);

    // A real JUnit reader sees one failure per failing measurement, with limits and reading.
    const std::string script = dir.Path() + "/read.py";
    // The script prints one "suite" line with the name and the counts, then one "failure" line for
    // each failure. The checks below rely on this wording and on the suite line coming first.
    ASSERT_TRUE(WriteFileAtomic(script,
                                "import sys\n"
                                "from junitparser import JUnitXml, Failure\n"
                                "x = JUnitXml.fromfile(sys.argv[1])\n"
                                "for s in x:\n"
                                "    print('suite', s.name, s.tests, s.failures)\n"
                                "    for c in s:\n"
                                "        for r in c.result:\n"
                                "            if isinstance(r, Failure):\n"
                                "                print('failure', c.name, '|', r.message)\n"));
    const std::string out = dir.Path() + "/junit.txt";
    // Standard error goes into the same file as the output, so that the text of a Python import
    // error can be read from it when the script fails.
    const int status = std::system(("/usr/bin/python3 " + script + " " + junit + " > " + out + " 2>&1").c_str());
    const std::string read = ReadWholeFile(out).value_or("");
    // Only a missing junitparser module skips the rest; a script that fails for another reason,
    // such as a malformed XML file, goes on to the assertion and fails the test.
    if (status != 0 && read.find("No module named 'junitparser'") != std::string::npos)
        GTEST_SKIP() << "python3-junitparser is not installed";
    ASSERT_EQ(status, 0) << read;
    const auto lines = SplitLines(read);
    // The two numbers are tests and failures: 13 measurements, 6 of them failing, the same as in
    // the JSON record.
    EXPECT_EQ(lines.front(), "suite Test 011 analyzer 13 6") << read;
    size_t failures = 0;
    for (const std::string& line : lines)
        if (line.rfind("failure ", 0) == 0) {
            ++failures;
            // Only the leading characters are matched, so the exact figures may vary: a message
            // with "| reading -18.7 dBm outside [-21.0" would satisfy both checks.
            EXPECT_NE(line.find("| reading -1"), std::string::npos) << line;
            EXPECT_NE(line.find(" dBm outside [-21"), std::string::npos) << line;
        }
    EXPECT_EQ(failures, 6u) << read;
}

TEST_F(CommandLineTest, ASequenceLoopedTwiceWritesTheFilesOfBothPasses)
{
    const Outcome o = Quillon({"run", "--sequence", "000", "--analyzer", "--loops", "2", "--no-prompt", "--quiet"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto files = Files("AnlTest");
    // Five tests in two passes make 10 runs, and each run leaves a report, a record and a
    // transcript: 10 times 3 is 30.
    ASSERT_EQ(files.size(), 30u);
    // Counts records by the loop pass they name, so that ten records which all claimed pass 1
    // would be noticed.
    std::map<int, int> passes;
    for (int n = 1; n <= 10; ++n) {
        char name[64];
        // %03d pads the number to three digits, giving 001 to 010. The numbering goes on through
        // the second pass and does not start again, so the first pass is not overwritten.
        std::snprintf(name, sizeof name, "AnlTest/GB44050123-%03dA", n);
        EXPECT_FALSE(Read(std::string(name) + ".txt").empty()) << name;
        EXPECT_FALSE(Read(std::string(name) + ".scpi.log").empty()) << name;
        const json record = json::parse(Read(std::string(name) + ".json"));
        EXPECT_EQ(record["test"]["sequence"], "000");
        // The sequence's cabling was confirmed by --no-prompt in its set-up step, before any record
        // was open: every record of it says so.
        EXPECT_TRUE(record["setup_confirmed_by_option"].get<bool>()) << name;
        ++passes[record["test"]["loop_pass"].get<int>()];
    }
    EXPECT_EQ(passes, (std::map<int, int>{{1, 5}, {2, 5}}));
    std::string error;
    auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
    ASSERT_TRUE(db) << error;
    std::vector<store::Row> rows;
    // The sum of a 0 or 1 column equals the number of rows only when every row holds 1, so the two
    // tens together prove that each stored run is marked as confirmed.
    ASSERT_TRUE(db->Exec("SELECT COUNT(*), SUM(setup_confirmed_by_option) FROM runs", {}, &rows)) << db->Error();
    EXPECT_EQ(store::AsInt(rows[0][0]), 10);
    EXPECT_EQ(store::AsInt(rows[0][1]), 10);
}

TEST_F(CommandLineTest, WithoutAVisaLibraryTheRunEndsWithThree)
{
    // The extra variables are applied after the fixture's own, so this path replaces the simulated
    // library. It names a file that is not there, and the message gives its bare file name.
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml",
                              {{"QUILLON_VISA_LIBRARY", dir.Path() + "/libvisa-not-here.so"}});
    EXPECT_EQ(o.code, 3) << o.err;
    EXPECT_NE(o.err.find("Can't find libvisa-not-here.so"), std::string::npos) << o.err;
    EXPECT_TRUE(Files("AnlTest").empty());
}

TEST_F(CommandLineTest, ADamagedTestFileEndsWithFour)
{
    // The first command fills the new AppDir with the factory data.
    ASSERT_EQ(Quillon({"scan"}).code, 0);
    // The factory file of test 011 itself is overwritten, so the same command that passes
    // elsewhere now meets the damaged content.
    const std::string test = appDir + "/Tests/Test011.txt";
    struct Case
    {
        const char* what;
        std::string content;
    };
    // The first content breaks off before any TestSet line. The second has the full general
    // section and fails only because its Band is unknown, which shows that values are checked as
    // well as structure.
    const Case cases[] = {
        {"no Test Set line", "@GeneralInformation\r\nTestFile=Test011.txt\r\n"},
        {"a band the platform data does not know",
         "@GeneralInformation\r\nTestFile=Test011.txt\r\nScriptFile=Script001.txt\r\nSeqSetupFile=Script001.txt\r\n"
         "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\nBand=No Such Band\r\nDescription=x\r\n\r\n@End\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileAtomic(test, c.content));
        const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"});
        EXPECT_EQ(o.code, 4) << o.err;
    }
}

TEST_F(CommandLineTest, AReadOnlyDataFolderEndsWithFiveAndTheReportOnStandardOutput)
{
    // The scan must come before the folder is locked: it fills the AppDir, so that the run
    // afterwards has only the Data folder to stumble over.
    ASSERT_EQ(Quillon({"scan"}).code, 0);
    ASSERT_TRUE(MakeFolders(appDir + "/Data"));
    // Kept as a local variable to the end of the test, so that the folder is still read-only while
    // the run below tries to save.
    testing::ReadOnlyFolder readOnly(appDir + "/Data");
    if (!readOnly.Ok())
        GTEST_SKIP() << readOnly.Why();
    const Outcome o = Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"});
    // The measurements passed, yet the code is 5 and not 0, since the report could not be saved.
    // Its text goes to standard output instead, so the result is not lost.
    EXPECT_EQ(o.code, 5) << o.err;
    EXPECT_NE(o.out.find("ANALYZER VERIFICATION"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Summary: 13 measurements made, 0 failures."), std::string::npos) << o.out;
    // Saved reports end their lines with CR LF; the copy on standard output must have plain LF.
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
}

// Answers Yes to every question, as --yes does.
class AnswersYes : public testing::FakePlatform
{
public:
    MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons buttons, MsgIcon) override
    {
        // Any set of buttons other than YesNo gets Ok, so a plain notice is acknowledged and does
        // not hold up the start-up.
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
};

// The caption the task selector shows after the windowed start-up on the same bench, with every
// question answered Yes.
std::string WindowedCaption(const std::string& bench)
{
    // This changes the environment of the test process, where the simulated library is also loaded
    // for the windowed start-up. Child processes are not affected by it, because Environment()
    // sets QUILLON_BENCH anew for each of them.
    setenv("QUILLON_BENCH", (std::string(QUILLON_BENCH_DIR) + "/" + bench).c_str(), 1);
    sim::FollowEnvironment();
    // A folder of its own, apart from the fixture's appDir, so that the start-up in this process
    // and the scan command do not see each other's files.
    testing::TempDir appDir;
    fs::copy_file(std::string(QUILLON_INSTALL_DATA_DIR) + "/InstrInfo.txt", appDir.Path() + "/InstrInfo.txt");
    AppState state;
    state.AppDir = appDir.Path();
    state.Visa = visa::VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH).library;
    // The state, the platform and the navigator are declared before the task selector built on
    // them, so they are destroyed after it.
    AnswersYes platform;
    testing::CountingNavigator navigator;
    frmTask task(state, platform, navigator);
    // The caption is read only after Load, which runs the start-up whose result it shows.
    task.Load();
    return task.Caption;
}

// A command takes the AppDir's lock as the windows do, and so tidies what a copy killed while it
// wrote left behind: temporary files, and a first start's staging folder never completed.
TEST_F(CommandLineTest, ACommandTidiesWhatAKilledCopyLeftInTheAppDir)
{
    ASSERT_EQ(Quillon({"scan"}).code, 0);
    // These names end in six letters or digits after the prefix, as in k1ll3d, Ab12Cd and St4g3d.
    // The third is a file deep inside a staging folder, so tidying has to remove a whole tree and
    // not just single files.
    const std::vector<std::string> leftovers = {"Tests/.quillon-k1ll3d", "Tests/.Test500.txt.tmpAb12Cd",
                                                ".quillon-St4g3d/Tests/Test001.txt"};
    // Starts with the same prefix but goes on as an ordinary file name, notes.txt, so a clean-up
    // that went by the prefix alone would delete a user's file.
    const std::vector<std::string> kept = {"Tests/.quillon-notes.txt"};
    // Makes the parent folders first, because the staging folder and its Tests subfolder do not
    // exist yet.
    auto write = [&](const std::string& f, const std::string& text) {
        fs::create_directories(fs::path(appDir + "/" + f).parent_path());
        return static_cast<bool>(WriteFileAtomic(appDir + "/" + f, text));
    };
    for (const auto& f : leftovers)
        ASSERT_TRUE(write(f, "partial")) << f;
    for (const auto& f : kept)
        ASSERT_TRUE(write(f, "keep")) << f;
    // The first scan found nothing to tidy; this second one starts in an AppDir with leftovers and
    // has to remove them and still succeed.
    const Outcome o = Quillon({"scan"});
    EXPECT_EQ(o.code, 0) << o.err;
    for (const auto& f : leftovers)
        EXPECT_FALSE(fs::exists(appDir + "/" + f)) << f;
    // Checked apart from the file inside it, since an emptied folder left standing would pass the
    // loop above.
    EXPECT_FALSE(fs::exists(appDir + "/.quillon-St4g3d"));
    // The content is compared and not mere existence, so a file that was removed and made again
    // empty would be caught.
    for (const auto& f : kept)
        EXPECT_EQ(ReadWholeFile(appDir + "/" + f).value_or(""), "keep") << f;
}

TEST_F(CommandLineTest, ScanJsonShowsWhatTheWindowedStartUpShows)
{
    for (const char* bench : {"default.yaml", "r322m.yaml", "r6107a.yaml", "r470-w2175.yaml", "summary-p3.yaml",
                              "cdma2000-sa-cdma-only.yaml"}) {
        SCOPED_TRACE(bench);
        fs::remove_all(appDir);
        // --yes gives the command the answers that AnswersYes gives the window, so any difference
        // in the captions comes from the start-up itself and not from a question answered
        // otherwise.
        const Outcome o = Quillon({"scan", "--json", "--yes"}, bench);
        ASSERT_EQ(o.code, 0) << o.err;
        const json scan = json::parse(o.out);
        EXPECT_EQ(scan["caption"], WindowedCaption(bench));
        EXPECT_FALSE(scan["devices"].empty());
        for (const json& device : scan["devices"]) {
            // A device in a slot must also be marked as recognised. One whose slot is null is
            // passed over, because it may be of either kind.
            if (!device["slot"].is_null()) {
                EXPECT_TRUE(device["recognised"].get<bool>());
            }
        }
    }
    // A question nobody can answer names the options that answer it.
    fs::remove_all(appDir);
    // Without --yes or --no, and with standard input from /dev/null, the question this bench
    // raises has no one to answer it. That is an error of usage, hence code 2 and not 3.
    const Outcome unanswered = Quillon({"scan"}, "summary-p3.yaml");
    EXPECT_EQ(unanswered.code, 2);
    EXPECT_NE(unanswered.err.find("--yes or --no"), std::string::npos) << unanswered.err;
}

// The runs the SQLite file of the AppDir holds: "<report path> <source> <outcome>", sorted.
std::vector<std::string> StoredRuns(const std::string& appDir)
{
    std::string error;
    auto db = store::SqliteDatabase::Open(appDir + "/Data/results.sqlite3", error);
    // ADD_FAILURE with a return is used because the fatal ASSERT macros work only in functions
    // that return void. The caller gets an empty list, and its own comparison then fails as well.
    if (!db) {
        ADD_FAILURE() << error;
        return {};
    }
    std::vector<store::Row> rows;
    EXPECT_TRUE(db->Exec("SELECT report_path, source, outcome FROM runs ORDER BY report_path", {}, &rows))
        << db->Error();
    std::vector<std::string> runs;
    // Joins the columns with single spaces. A value that is not text, a null among them, becomes
    // "?", so it shows up in the comparison and does not throw.
    for (const store::Row& row : rows) {
        std::string line;
        for (const store::Value& v : row)
            line +=
                (line.empty() ? "" : " ") + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "?");
        runs.push_back(line);
    }
    return runs;
}

TEST_F(CommandLineTest, ResultsImportReadsSavedReportsOnceAndListsWhatItCannotRead)
{
    // Reports saved while recording was off, as a lab's history from before the database.
    ASSERT_EQ(
        Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}, "default.yaml", {{"QUILLON_RESULTS_DB", "off"}})
            .code,
        0);
    ASSERT_EQ(
        Quillon({"run", "--test", "012", "--generator", "--no-prompt"}, "default.yaml", {{"QUILLON_RESULTS_DB", "off"}})
            .code,
        0);
    // Proves that the setting "off" kept both runs out of the database; otherwise the import below
    // would find them there already and count 0.
    ASSERT_FALSE(fs::exists(appDir + "/Data/results.sqlite3"));
    // Lies beside real reports and has their .txt ending, so the import has to open it to find out
    // that it is no report.
    const std::string broken = DateFolder() + "/AnlTest/notes.txt";
    ASSERT_TRUE(WriteFileAtomic(broken, "bring the spare cable on Monday\n"));
    // Taken from the folder on disk and not from the clock, so the expected paths follow what the
    // program wrote.
    const std::string date = fs::path(DateFolder()).filename().string();

    // No VISA library and no display: the import never reaches for the bus.
    const std::map<std::string, std::string> noBus = {{"QUILLON_VISA_LIBRARY", dir.Path() + "/no-visa.so"}};
    // One unreadable file does not fail the import: the two reports go in, the file is listed with
    // its reason, and the exit code is 0.
    const Outcome first = Quillon({"results", "import"}, "no-such-bench.yaml", noBus);
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find("Imported 2 saved reports from "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("; 0 were there already."), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("1 file was skipped as unreadable:\n  " + broken + ": "), std::string::npos) << first.out;
    // The source column reads "import", which marks these rows as read back from files. StoredRuns
    // sorts by path, so AnlTest comes before GenTest.
    EXPECT_EQ(StoredRuns(appDir),
              (std::vector<std::string>{"Data/" + date + "/AnlTest/GB44050123-001A.txt import pass",
                                        "Data/" + date + "/GenTest/GB44050123-001G.txt import pass"}));

    // Again, with the Data folder named: nothing new, and the same file is still told unreadable.
    const Outcome second = Quillon({"results", "import", appDir + "/Data"}, "no-such-bench.yaml", noBus);
    // Naming the folder outright must lead to the same stored reports as the default does, so both
    // count as already there and the table keeps its 2 rows.
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find("Imported 0 saved reports from "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("; 2 were there already."), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(broken), std::string::npos) << second.out;
    EXPECT_EQ(StoredRuns(appDir).size(), 2u);

    // A run recorded by the store as it ran is there already too: no second copy of it.
    ASSERT_EQ(Quillon({"run", "--test", "011", "--analyzer", "--no-prompt"}).code, 0);
    // Three reports are known by now: the two imported before and the one stored by the run just
    // made. The row count of 3 shows that recognising them did not add copies.
    const Outcome third = Quillon({"results", "import"}, "no-such-bench.yaml", noBus);
    EXPECT_EQ(third.code, 0) << third.err;
    EXPECT_NE(third.out.find("Imported 0 saved reports from "), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("; 3 were there already."), std::string::npos) << third.out;
    EXPECT_EQ(StoredRuns(appDir).size(), 3u);
}

TEST_F(CommandLineTest, ResultsImportHelpAndItsBadInput)
{
    const Outcome help = Quillon({"--help"}, "no-such-bench.yaml");
    EXPECT_NE(help.out.find("  results "), std::string::npos) << help.out;
    const Outcome results = Quillon({"results", "--help"}, "no-such-bench.yaml");
    EXPECT_EQ(results.code, 0);
    EXPECT_NE(results.out.find("  import "), std::string::npos) << results.out;
    const Outcome import = Quillon({"results", "import", "--help"}, "no-such-bench.yaml");
    EXPECT_EQ(import.code, 0);
    EXPECT_NE(import.out.find("FOLDER"), std::string::npos) << import.out;
    // Four help requests have gone by, and none may have created the AppDir.
    EXPECT_FALSE(fs::exists(appDir));

    // An existing path that is a file, to tell the message for "no folder" apart from the one for
    // a path that does not exist.
    ASSERT_TRUE(WriteFileAtomic(dir.Path() + "/report.txt", "not a folder\n"));
    struct Case
    {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int code;
        // Text that must appear somewhere on standard error. It also labels the case in a failure
        // message.
        std::string says;
    };
    // As with the password cases, code 2 is for a mistake in the arguments or the setting, and
    // code 5 for a good setting whose server cannot be reached.
    const Case cases[] = {
        {{"results"}, {}, 2, "give a subcommand of results (import, send or find)"},
        {{"results", "export"}, {}, 2, "export"},
        {{"results", "import", "--fast"}, {}, 2, "--fast"},
        {{"results", "import", dir.Path() + "/gone"}, {}, 2, dir.Path() + "/gone does not exist"},
        {{"results", "import", dir.Path() + "/report.txt"}, {}, 2, "report.txt is no folder"},
        {{"results", "import"}, {{"QUILLON_RESULTS_DB", "off"}}, 2, "recording of results is off"},
        {{"results", "import"}, {{"QUILLON_RESULTS_DB", "mysql://bench"}}, 2, "QUILLON_RESULTS_DB cannot be used"},
        // A server that is not there: the database cannot be written.
        {{"results", "import"},
         {{"QUILLON_RESULTS_DB", "postgresql:///quillon?host=" + dir.Path() + "/no-server"}},
         5,
         "cannot be written now. Nothing was imported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome o = Quillon(c.args, "no-such-bench.yaml", c.env);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // Errors belong on standard error alone, so a script that reads standard output gets
        // nothing to mistake for a result.
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(appDir + "/Data/results.sqlite3")) << "a database was made";
    }
}

TEST_F(CommandLineTest, BadInputGetsAClearMessageAndExitTwoAndNothingIsWritten)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* says;
    };
    // Some rows differ by one detail. "O11" starts with the letter O, and "0110" has a digit too
    // many, while 987 has the right form but names no test. Test 021 exists but belongs to another
    // Test Set than the default bench has. In the last row --no-prompt is missing, and with
    // standard input from /dev/null nobody can confirm the set-up.
    const Case cases[] = {
        {{"frobnicate"}, "frobnicate"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--fast"}, "--fast"},
        {{"run", "--test", "11", "--analyzer", "--no-prompt"}, "three digits"},
        {{"run", "--test", "0110", "--analyzer", "--no-prompt"}, "three digits"},
        {{"run", "--test", "O11", "--analyzer", "--no-prompt"}, "three digits"},
        {{"run", "--analyzer", "--no-prompt"}, "--test NNN or --sequence NNN"},
        {{"run", "--test", "011", "--no-prompt"}, "one of --analyzer"},
        {{"run", "--test", "011", "--analyzer", "--generator", "--no-prompt"},
         "give only one of --analyzer, --generator, --both, --cal general|custom or --system."},
        {{"run", "--test", "011", "--both", "--system", "--no-prompt"}, "give only one of"},
        {{"run", "--test", "987", "--analyzer", "--no-prompt"}, "no test 987"},
        {{"run", "--test", "987", "--analyzer", "--no-prompt"}, "quillon list tests shows the tests"},
        {{"run", "--sequence", "987", "--analyzer", "--no-prompt"}, "quillon list sequences shows"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--bench", "no-such-bench.yaml"}, "--bench"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--appdir", ""}, "--appdir"},
        {{"list"}, "quillon list tests, or quillon list sequences"},
        {{"list", "tests", "--test"}, "--test"},
        {{"run", "--test", "021", "--analyzer", "--no-prompt"}, "is a test of R470 FS"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--loops", "0"}, "--loops"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--loops", "-2"}, "--loops"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", "line\nbreak"}, "control characters"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--comment", "esc\x1b[2J"}, "control characters"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--cal", "both"}, "--cal"},
        {{"run", "--test", "011", "--analyzer"}, "--no-prompt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome o = Quillon(c.args);
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // Only the Data folder is checked, not the AppDir itself: the cases share one AppDir, and
        // looking up a test such as 987 may fill it with the factory files.
        EXPECT_FALSE(fs::exists(appDir + "/Data")) << "something was written";
    }
}

// The summary of a sequence on standard output, as JSON with --json, and no pause between its
// tests: each test starts as soon as the one before has been saved.
TEST_F(CommandLineTest, ASequenceEndsWithItsSummaryAndNeverWaitsBetweenItsTests)
{
    const Outcome o = Quillon({"run", "--sequence", "000", "--analyzer", "--no-prompt", "--json"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The whole of standard output is parsed, so one stray progress line or table row among the
    // JSON would make this fail.
    const json summary = json::parse(o.out);
    EXPECT_EQ(summary["test_set"], "R470 TA/LA (GSM/GPRS/EGPRS)");
    EXPECT_EQ(summary["sequence"], "000");
    EXPECT_EQ(summary["exit_code"], 0);
    // Compared as a whole object, so an extra or missing total is noticed too. Five tests of 13
    // measurements make 65.
    EXPECT_EQ(summary["totals"], json({{"tests", 5}, {"passed", 5}, {"measurements", 65}, {"failures", 0}}));
    ASSERT_EQ(summary["tests"].size(), 5u);
    std::vector<std::string> numbers;
    std::string lastEnd;
    for (const json& t : summary["tests"]) {
        numbers.push_back(t["number"]);
        EXPECT_EQ(t["kind"], "analyzer");
        EXPECT_EQ(t["result"], "pass");
        EXPECT_EQ(t["measurements"], 13);
        // The summary gives paths relative to the AppDir. Opening the record through its path and
        // comparing the run_id shows that the path leads to this very run and not to a neighbour.
        const json record = json::parse(ReadWholeFile(appDir + "/" + t["record"].get<std::string>()).value_or("{}"));
        EXPECT_EQ(record["run_id"], t["run_id"]);
        EXPECT_EQ(record["report"]["path"], t["report"]);
        EXPECT_TRUE(fs::exists(appDir + "/" + t["report"].get<std::string>()));
        // The window's pause after a test is two seconds; without it the next test follows at once.
        const std::string start = record["start_utc"];
        // The first test has no predecessor to be measured against.
        if (!lastEnd.empty()) {
            // Turns the time of day of an ISO timestamp into seconds: hours at position 11,
            // minutes at 14, and six characters of seconds from 17. For a time of 10:02:03.250
            // that is 36000 + 120 + 3.25 = 36123.25. The date is ignored, so across midnight the
            // difference becomes negative and still counts as less than a second.
            const auto seconds = [](const std::string& iso) {
                return std::stod(iso.substr(11, 2)) * 3600 + std::stod(iso.substr(14, 2)) * 60 +
                       std::stod(iso.substr(17, 6));
            };
            EXPECT_LT(seconds(start) - seconds(lastEnd), 1.0) << lastEnd << " to " << start;
        }
        lastEnd = record["end_utc"];
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"011", "012", "013", "014", "015"}));

    // The same as a table, a looping sequence with its pass column; reports deleted by --no-save
    // are not listed as if they were there.
    fs::remove_all(appDir);
    // The faulted bench makes the tests fail, and exit code 1 also shows that --no-save drops the
    // files without hiding the failures.
    const Outcome table =
        Quillon({"run", "--sequence", "000", "--analyzer", "--no-prompt", "--loops", "2", "--no-save", "--quiet"},
                "faulted.yaml");
    ASSERT_EQ(table.code, 1) << table.err;
    const std::vector<std::string> lines = SplitLines(table.out);
    // One heading, ten rows for five tests in two passes, and the line of totals.
    ASSERT_EQ(lines.size(), 12u) << table.out;
    EXPECT_EQ(lines.front(), "Test  Kind      Loop  Result  Measurements  Failures  Report");
    // The first 34 characters end before the measurement count, so the fixed column widths are
    // checked without depending on the numbers that follow.
    EXPECT_EQ(lines[1].substr(0, 34), "011   analyzer     1  fail        ") << table.out;
    EXPECT_NE(lines[1].find("not kept (--no-save)"), std::string::npos) << table.out;
    // Index 10 is the last row, test 015 in pass 2: the rows run through the whole sequence once
    // before the second pass begins.
    EXPECT_EQ(lines[10].substr(0, 22), "015   analyzer     2  ") << table.out;
    // Ten runs of 13 measurements make 130. The text stops before the number of failures, which is
    // left open.
    EXPECT_EQ(lines[11].rfind("10 tests: 0 passed, 10 did not pass; 130 measurements, ", 0), 0u) << table.out;
    // --quiet keeps the line of each test.
    EXPECT_NE(table.err.find("Test 015 analyzer loop 2: fail, 13 measurements"), std::string::npos) << table.err;
}

TEST_F(CommandLineTest, ListShowsTheTestsAndSequencesOfTheTestSet)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* bench;
        // Texts that standard output must contain. A leading line break ties a test number to the
        // start of a row, so that the same digits elsewhere do not count.
        std::vector<std::string> has;
        // Texts that must be absent, such as the number of a test that belongs to another Test
        // Set.
        std::vector<std::string> lacks;
    };
    const Case cases[] = {
        {{"list", "tests"},
         "default.yaml",
         {"Tests of R470 TA/LA (GSM/GPRS/EGPRS):\nTest  Band      Channels  Description\n",
          "\n011   GSM 900          3  GSM 900 verification, channels 1, 62, 124\n", "\n015   GSM 850  "},
         {"021", "498"}},
        {{"list", "sequences"}, "default.yaml", {"\n000       011 012 013 014 015  GSM 900, EGSM 900, "}, {"\n001  "}},
        // Without the bench: the Test Set named, no VISA library needed.
        {{"list", "tests", "--test-set", "R470 FS (GSM/GPRS/EGPRS)"},
         "no-such-bench.yaml",
         {"Tests of R470 FS (GSM/GPRS/EGPRS):", "\n021   GSM 900  "},
         {"\n011 "}},
        {{"list", "tests", "--test-set", "No Such Set"}, "no-such-bench.yaml", {"No tests of No Such Set in "}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        fs::remove_all(appDir);
        // Cases that name their Test Set get a library path that does not exist, so a listing that
        // reached for the bus would fail here.
        const Outcome o =
            Quillon(c.args, c.bench,
                    {{"QUILLON_VISA_LIBRARY",
                      std::string(c.bench) == "default.yaml" ? QUILLON_SIMVISA_PATH : dir.Path() + "/no-visa.so"}});
        // This holds for an unknown Test Set as well: an empty listing is an answer and not an
        // error, and its message goes to standard output.
        EXPECT_EQ(o.code, 0) << o.err;
        for (const std::string& h : c.has)
            EXPECT_NE(o.out.find(h), std::string::npos) << h << "\n" << o.out;
        for (const std::string& l : c.lacks)
            EXPECT_EQ(o.out.find(l), std::string::npos) << l << "\n" << o.out;
    }

    fs::remove_all(appDir);
    const Outcome tests = Quillon({"list", "tests", "--json"});
    ASSERT_EQ(tests.code, 0) << tests.err;
    const json list = json::parse(tests.out);
    EXPECT_EQ(list["test_set"], "R470 TA/LA (GSM/GPRS/EGPRS)");
    ASSERT_EQ(list["tests"].size(), 5u);
    // The entry is compared as a whole object, so adding or renaming a key of the JSON breaks this
    // test.
    EXPECT_EQ(list["tests"][0], json({{"number", "011"},
                                      {"description", "GSM 900 verification, channels 1, 62, 124"},
                                      {"band", "GSM 900"},
                                      {"channels", 3}}));
    const Outcome sequences = Quillon({"list", "sequences", "--json"});
    ASSERT_EQ(sequences.code, 0) << sequences.err;
    const json seq = json::parse(sequences.out);
    ASSERT_FALSE(seq["sequences"].empty());
    EXPECT_EQ(seq["sequences"][0]["number"], "000");
    EXPECT_EQ(seq["sequences"][0]["tests"], json({"011", "012", "013", "014", "015"}));
    // The figure for a sequence covers its tests together, 15 channels over the five.
    EXPECT_EQ(seq["sequences"][0]["channels"], 15);

    // A test the user added is listed with the factory ones; a damaged file is named and left out.
    ASSERT_TRUE(WriteFileAtomic(appDir + "/Tests/Test500.txt",
                                "@GeneralInformation\r\nTestFile=Test500.txt\r\nScriptFile=Script001.txt\r\n"
                                "SeqSetupFile=Script001.txt\r\nTestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\n"
                                "Band=GSM 900\r\nDescription=One channel\r\n\r\n@Index=1\r\nOffset=0\r\n"
                                "Channel=62\r\nCalFactor=0\r\n\r\n@Index=2\r\nOffset=1\r\nChannel=62\r\n"
                                "CalFactor=0\r\n\r\n@End\r\n"));
    // Has a TestSet line that matches the bench but nothing else of a test file, so it belongs to
    // the listing and still cannot be read.
    ASSERT_TRUE(WriteFileAtomic(appDir + "/Tests/Test501.txt", "TestSet=R470 TA/LA (GSM/GPRS/EGPRS)\r\n"));
    const Outcome added = Quillon({"list", "tests"});
    EXPECT_EQ(added.code, 0) << added.err;
    // The file has two @Index blocks, both on channel 62, and the list shows 1 and not 2.
    EXPECT_NE(added.out.find("\n500   GSM 900          1  One channel\n"), std::string::npos) << added.out;
    EXPECT_EQ(added.out.find("\n501 "), std::string::npos) << added.out;
    EXPECT_NE(added.err.find("Test501.txt cannot be used"), std::string::npos) << added.err;
}

// The bench could not be used: exit code 3, also where the run would otherwise go on without a
// Test Set.
TEST_F(CommandLineTest, NoTestSetOnTheBusEndsWithThree)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* says;
    };
    // --yes lets the start-up go on without a Test Set, so the command itself has to refuse; with
    // --no it stops earlier, with another message. The listing could do without the bus, so its
    // message names the option for that.
    const Case cases[] = {
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--yes"}, "No Test Set was found on the bus"},
        {{"run", "--sequence", "000", "--analyzer", "--no-prompt", "--yes"}, "No Test Set was found on the bus"},
        {{"run", "--test", "011", "--analyzer", "--no-prompt", "--no"}, "The bench is not complete"},
        {{"list", "tests", "--yes"}, "give --test-set NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        fs::remove_all(appDir);
        const Outcome o = Quillon(c.args, "summary-p3.yaml");
        EXPECT_EQ(o.code, 3) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // No summary table or empty listing is printed when the bench could not be used.
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(Files("AnlTest").empty());
    }
}

// --appdir and --bench, before or after the command's other options, win over QUILLON_APPDIR and
// QUILLON_BENCH.
TEST_F(CommandLineTest, AppDirAndBenchOptionsWinOverTheEnvironment)
{
    const std::string other = dir.Path() + "/other-appdir";
    // Replaces the fixture's QUILLON_APPDIR, so appDir can be reached only through the option; a
    // command that followed the environment would create the other folder.
    const std::map<std::string, std::string> env = {{"QUILLON_APPDIR", other}};
    const std::string faulted = std::string(QUILLON_BENCH_DIR) + "/faulted.yaml";
    const Outcome run = Quillon(
        {"run", "--appdir", appDir, "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--bench", faulted},
        "default.yaml", env);
    EXPECT_EQ(run.code, 1) << run.err;  // the faulted bench's failures, not the default bench's pass
    // The report, the record and the transcript of one run, found in the folder the option names.
    EXPECT_EQ(Files("AnlTest").size(), 3u);
    EXPECT_FALSE(fs::exists(other));

    const Outcome list = Quillon({"list", "tests", "--appdir", appDir}, "default.yaml", env);
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("\n011 "), std::string::npos) << list.out;
    const Outcome import = Quillon({"results", "import", "--appdir", appDir}, "default.yaml", env);
    EXPECT_EQ(import.code, 0) << import.err;
    EXPECT_TRUE(fs::exists(appDir + "/Data/results.sqlite3"));
    EXPECT_FALSE(fs::exists(other));
}

// Without a display and without a command the program says what it can do instead of letting Qt
// abort.
TEST_F(CommandLineTest, WithoutADisplayTheProgramNamesTheCommandsThatNeedNone)
{
    // The fixture has already removed the display variables. The three cases are then no display
    // at all, a DISPLAY on which no server is expected to answer, and Qt's xcb platform asked for
    // without a display.
    for (const std::map<std::string, std::string>& env :
         {std::map<std::string, std::string>{}, {{"DISPLAY", ":987"}}, {{"QT_QPA_PLATFORM", "xcb"}}}) {
        // The first map is empty, so begin() may not be dereferenced for it.
        SCOPED_TRACE(env.empty() ? "no DISPLAY" : env.begin()->first);
        const Outcome o = Quillon({}, "default.yaml", env);
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_NE(o.err.find("quillon --help"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("these need none: scan, list, run, results, serve, replay, instruments."),
                  std::string::npos)
            << o.err;
        // "Reinstalling" is a word from Qt's own message when it cannot load a platform plugin.
        // Its absence shows that the program gave its answer before Qt gave up.
        EXPECT_EQ(o.err.find("Reinstalling"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(appDir)) << "the program started";
    }
}

// The worked example of docs/scripts.md: its files, shown whole on the page, added to an AppDir and
// run on the simulated bench as the page says.
TEST_F(CommandLineTest, TheScriptsPageExampleAddsAProcedureThatRunsOnTheSimulatedBench)
{
    const fs::path examples = fs::path(QUILLON_SOURCE_DIR) / "docs" / "examples";
    const std::string page = ReadWholeFile(std::string(QUILLON_SOURCE_DIR) + "/docs/scripts.md").value_or("");
    ASSERT_FALSE(page.empty());
    std::vector<std::string> copied;
    ASSERT_EQ(Quillon({"list", "tests", "--test-set", "R470 TA/LA (GSM/GPRS/EGPRS)"}).code, 0);  // seeds the AppDir
    for (const auto& entry : fs::recursive_directory_iterator(examples)) {
        if (!entry.is_regular_file())
            continue;
        const std::string relative = fs::relative(entry.path(), examples).string();
        // The check below removes each CR LF and then any LF still left. The two results agree
        // only if there was no lone LF: "a\r\nb\n" gives "ab" on one side and "ab" with a line
        // break on the other.
        const std::string text = ReadWholeFile(entry.path().string()).value_or("");
        // The stored form: CR LF line ends, as the program's own files have.
        EXPECT_EQ(ReplaceAll(ReplaceAll(text, "\r\n", ""), "\n", ""), ReplaceAll(text, "\r\n", "")) << relative;
        EXPECT_NE(page.find("`" + relative + "`"), std::string::npos) << relative << " is not named on the page";
        // The page has plain LF, so the file is converted before it is looked for. The closing
        // fence follows the text directly, which means that the file has to end with a line break.
        EXPECT_NE(page.find("```\n" + ReplaceAll(text, "\r\n", "\n") + "```\n"), std::string::npos)
            << relative << " is not shown whole on the page";
        // copy_file does not create folders, which is why the AppDir had to be filled first.
        // Overwriting is allowed in case the factory data has a file of the same name.
        fs::copy_file(entry.path(), fs::path(appDir) / relative, fs::copy_options::overwrite_existing);
        copied.push_back(relative);
    }
    // A directory iterator gives no fixed order, so the list is sorted before it is compared.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"Scripts/Script500.txt", "Tests/Test500.txt"}));

    const Outcome list = Quillon({"list", "tests"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("\n500   GSM 900          2  Example: level and level step, channels 1 and 62\n"),
              std::string::npos)
        << list.out;

    const Outcome run = Quillon({"run", "--test", "500", "--analyzer", "--no-prompt", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    const json summary = json::parse(run.out);
    // Has to hold before tests[0] is used below.
    ASSERT_EQ(summary["tests"].size(), 1u);
    const json record =
        json::parse(ReadWholeFile(appDir + "/" + summary["tests"][0]["record"].get<std::string>()).value_or("{}"));
    std::vector<std::string> names;
    for (const json& m : record["measurements"]) {
        names.push_back(m["name"]);
        EXPECT_TRUE(m["pass"].get<bool>()) << m.dump();
    }
    // The order is level and then step, channel by channel. In GSM 900 the frequency is 890 MHz
    // plus 0.2 MHz per channel: channel 1 gives 890.2 and channel 62 gives 902.4. A step from -20
    // dBm to -40 dBm reads -40 - (-20) = -20, where a reading against 0 would be about -40.
    EXPECT_EQ(names, (std::vector<std::string>{"Level -20 dBm, 890.2 MHz", "Step -20 dBm to -40 dBm, 890.2 MHz",
                                               "Level -20 dBm, 902.4 MHz", "Step -20 dBm to -40 dBm, 902.4 MHz"}));
    // The step is judged against reference 1, the raw -20 dBm reading, not against 0.
    EXPECT_NEAR(record["measurements"][1]["reading"].get<double>(), -20.0, 0.5);
    const std::string report =
        ReadWholeFile(appDir + "/" + summary["tests"][0]["report"].get<std::string>()).value_or("");
    // The heading from the script and the line of the channel must stand directly one after the
    // other, with the CR LF ends of a saved report.
    EXPECT_NE(report.find("Example level check\r\nChannel 1, 890.2 MHz\r\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quillon
