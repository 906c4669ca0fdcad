// Choosing AppDir and filling a new one from the factory data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "CaseName.hpp"
#include "DiskFaults.hpp"
#include "TempDir.hpp"
#include "app/AppDir.hpp"
#include "app/ArchiveFormat.hpp"
#include "app/InstanceLock.hpp"
#include "common/Files.hpp"
#include "state/Station.hpp"

namespace quillon {
namespace {

using testing::TempDir;

TEST(AppDir, ChoiceFollowsTheEnvironment)
{
    struct Case
    {
        // Null stands for a variable that is not set, and "" for one set to nothing; both must be
        // passed over in the same way.
        const char* appDir;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // An explicit folder is used as it stands, while the other two get a subfolder added. The
    // slash ending "/x/" must not be doubled.
    const Case cases[] = {
        {"/data/lab", "/x", "/home/u", "/data/lab"},
        {"", "/x", "/home/u", "/x/quillon"},
        {nullptr, "/x/", "/home/u", "/x/quillon"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/quillon"},
        {nullptr, "", "/home/u", "/home/u/.local/share/quillon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseAppDir(c.appDir, c.xdg, c.home), c.expected);
}

TEST(AppDir, FactoryDataIsFoundBesideOrAboveTheProgramBeforeTheInstalledFolder)
{
    TempDir dir;
    dir.Write("build/share/quillon/InstrInfo.txt", "x");
    dir.Write("usr/share/quillon/InstrInfo.txt", "x");
    // From build/tests the search goes up to build and finds share/quillon there, ahead of the
    // installed folder. Nothing lies beside or above elsewhere/prog, so the second call falls back
    // to the installed folder, and the third, without either, gives an empty path.
    EXPECT_EQ(FindFactoryDataFolder(dir / "build/tests/prog", dir / "usr/share/quillon"), dir / "build/share/quillon");
    EXPECT_EQ(FindFactoryDataFolder(dir / "elsewhere/prog", dir / "usr/share/quillon"), dir / "usr/share/quillon");
    EXPECT_EQ(FindFactoryDataFolder(dir / "elsewhere/prog", dir / "usr/share/none"), "");
}

TEST(AppDir, MissingOrEmptyFolderNeedsSeedingAndAnyContentDoesNot)
{
    TempDir dir;
    EXPECT_TRUE(AppDirNeedsSeeding(dir / "new"));
    EXPECT_TRUE(AppDirNeedsSeeding(dir.Path()));
    // These checks build on one folder, step by step. If the lock file counted as content, a
    // folder holding nothing else would pass for one already in use.
    dir.Write(kLockFileName, "1\n");
    EXPECT_TRUE(AppDirNeedsSeeding(dir.Path()));
    dir.Write("Station.txt", "Station=Bench 7\r\n");  // the bench named before its first start
    EXPECT_TRUE(AppDirNeedsSeeding(dir.Path()));
    // The file is empty: that it exists is enough to mark the folder as in use.
    dir.Write("Data/x.txt", "");
    EXPECT_FALSE(AppDirNeedsSeeding(dir.Path()));
}

// The bench's name: QUILLON_STATION (which --station sets) over the line Station=NAME of AppDir's
// Station.txt over the host name; a name that cannot be used is told and the host name is used.
TEST(BenchName, TheVariableThenStationTxtThenTheHostName)
{
    struct Case
    {
        const char* variable;
        const char* file;  // Station.txt, or null for none
        std::string name;
        const char* from;     // a part of where the name came from
        const char* problem;  // a part of the problem, or empty
    };
    // The variable arrives as UTF-8 and the name is kept with one byte per character, so C3 BC
    // becomes FC; the check mark has no such byte and is refused. A refused variable goes straight
    // to the host name, even with a good Station.txt present. The key may be in lower case, and
    // spaces around key and name are dropped. The literals are split after the hex escapes because
    // the f that follows would be read as another hex digit.
    const Case cases[] = {
        {nullptr, nullptr, HostName(), "the host name", ""},
        {"", "Station=Bench 7\r\n", "Bench 7", "Station.txt", ""},
        {nullptr, "; the lab's name for this bench\r\nstation = Lab 2 \r\n", "Lab 2", "Station.txt", ""},
        {nullptr, "Station\r\n", HostName(), "the host name", ""},
        {nullptr, "Station=\r\n", HostName(), "the host name", ""},
        {nullptr, "Station=a\tb\r\n", HostName(), "the host name", "control characters"},
        {" Pr\xc3\xbc"
         "fplatz 3 ",
         "Station=Bench 7\r\n",
         "Pr\xfc"
         "fplatz 3",
         "QUILLON_STATION", ""},
        {"\xe2\x9c\x93", "Station=Bench 7\r\n", HostName(), "the host name", "QUILLON_STATION: the bench name"},
        {"x\x7f", nullptr, HostName(), "the host name", "control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + (c.file != nullptr ? c.file : "no file"));
        TempDir dir;
        if (c.file != nullptr)
            dir.Write("Station.txt", c.file);
        const StationChoice choice = ChooseStation(c.variable, dir.Path());
        EXPECT_EQ(choice.Name, c.name);
        EXPECT_NE(choice.From.find(c.from), std::string::npos) << choice.From;
        // An expected empty problem needs an exact comparison: searching for an empty string
        // succeeds in any text, so the other branch would let an unwanted problem pass.
        if (*c.problem == '\0') {
            EXPECT_EQ(choice.Problem, "");
        } else {
            EXPECT_NE(choice.Problem.find(c.problem), std::string::npos) << choice.Problem;
        }
    }
    // CheckStationName returns the problem, or nothing for a usable name. 64 characters is the
    // longest accepted.
    EXPECT_NE(CheckStationName(std::string(65, 'x'), true), "");
    EXPECT_EQ(CheckStationName(std::string(64, 'x'), true), "");
}

// What a start leaves in a new AppDir whose seeding failed, against what a user's AppDir holds.
struct LeftCase
{
    // Written with underscores because gtest takes only letters, digits and underscores in the
    // name of a parameterised case.
    const char* name;
    std::vector<std::string> files;
    bool needsSeeding;
};
QUILLON_PRINT_CASE_AS(LeftCase, c.name)

class AppDirLeftTest : public ::testing::TestWithParam<LeftCase>
{
};

TEST_P(AppDirLeftTest, OnlyTheResultsStoresOwnFilesLeaveItNeedingSeeding)
{
    const auto& c = GetParam();
    TempDir dir;
    // Each case starts with the lock file present, so the listed files alone decide the result.
    dir.Write(kLockFileName, "1\n");
    for (const auto& f : c.files)
        dir.Write(f, "x");
    EXPECT_EQ(AppDirNeedsSeeding(dir.Path()), c.needsSeeding);
}

// The store and its outbox, with the -wal, -shm and -journal files SQLite keeps beside them, may
// be there and the folder still counts as new. One other file, even a .bak of the store or the
// same name outside Data, makes it a folder in use that must not be seeded.
INSTANTIATE_TEST_SUITE_P(
    Contents, AppDirLeftTest,
    ::testing::Values(
        LeftCase{"store_file_and_its_log",
                 {"Data/results.sqlite3", "Data/results.sqlite3-wal", "Data/results.sqlite3-shm"},
                 true},
        LeftCase{
            "outbox_with_its_journal", {"Data/results-outbox.sqlite3", "Data/results-outbox.sqlite3-journal"}, true},
        LeftCase{"data_spelt_in_lower_case", {"data/results.sqlite3"}, true},
        LeftCase{"a_report_beside_the_store", {"Data/results.sqlite3", "Data/12_22_2026/AnlTest/GB1-001A.txt"}, false},
        LeftCase{"another_file_in_data", {"Data/results.sqlite3", "Data/notes.txt"}, false},
        LeftCase{"a_store_named_like_it", {"Data/results.sqlite3.bak"}, false},
        LeftCase{"store_files_outside_data", {"Results/results.sqlite3"}, false},
        LeftCase{"tests_beside_the_store", {"Data/results.sqlite3", "Tests/Test001.txt"}, false}),
    testing::CaseName<LeftCase>);

TEST(AppDir, SeedingCopiesTheFactoryEntriesAndUnpacksTheSoundArchives)
{
    TempDir factory, target;
    factory.Write("InstrInfo.txt", "@Instruments\r\n");
    factory.Write("PlatformData.txt", "pd");
    factory.Write("license.txt", "licence");
    factory.Write("help/index.html", "<p>help</p>");
    // The length is given because the data ends in a zero byte, which a plain literal would lose;
    // the copy must be exact for binary files.
    factory.Write("help/img/a.png", std::string("\x89PNG\0", 5));
    std::string tests, error;
    ASSERT_TRUE(WriteArchive({{"Test001.txt", "[Test]\r\n"}, {"Test002.txt", ""}}, tests, error)) << error;
    factory.Write("testfiles.cng", tests);
    // Two zero bytes make a sound archive without members: the Setups folder must appear and stay
    // empty.
    factory.Write("setupfiles.cng", std::string("\0\0", 2));
    // Damaged: copied as it is, for start-up's unpacking to report it.
    factory.Write("scriptfiles.cng", "s");
    factory.Write("Sequences/Sequence001.txt", "seq");
    factory.Write("benches/default.yaml", "not for AppDir");
    ASSERT_TRUE(SeedAppDir(target / "AppDir", factory.Path(), error)) << error;
    EXPECT_EQ(target.Read("AppDir/InstrInfo.txt"), "@Instruments\r\n");
    EXPECT_EQ(target.Read("AppDir/license.txt"), "licence");
    EXPECT_EQ(target.Read("AppDir/help/img/a.png"), std::string("\x89PNG\0", 5));
    EXPECT_EQ(target.Read("AppDir/Tests/Test001.txt"), "[Test]\r\n");
    EXPECT_EQ(target.Read("AppDir/Tests/Test002.txt"), "");
    EXPECT_EQ(ListFolder(target / "AppDir/Tests"), (std::vector<std::string>{"Test001.txt", "Test002.txt"}));
    EXPECT_TRUE(ListFolder(target / "AppDir/Setups").empty());
    EXPECT_EQ(target.Read("AppDir/scriptfiles.cng"), "s");
    // The exact listing also shows that the two sound archives were unpacked and not copied, while
    // the damaged one is there. The folder listing below shows in the same way that benches stayed
    // behind.
    EXPECT_EQ(ListFolder(target / "AppDir"),
              (std::vector<std::string>{"InstrInfo.txt", "PlatformData.txt", "license.txt", "scriptfiles.cng"}));
    EXPECT_EQ(target.Read("AppDir/Sequences/Sequence001.txt"), "seq");
    EXPECT_EQ(ListFolder(target / "AppDir", true), (std::vector<std::string>{"Sequences", "Setups", "Tests", "help"}));
    // The factory folder is left as it was.
    EXPECT_EQ(factory.Read("testfiles.cng"), tests);
}

// A factory folder with plain files, folders, two sound archives and a damaged one.
struct Factory
{
    TempDir dir;
    // What a new AppDir must hold afterwards, by path inside it.
    std::map<std::string, std::string> expected;

    Factory()
    {
        // Writes a factory file and records what the new AppDir must hold for it, so the two
        // cannot drift apart.
        auto put = [this](const std::string& rel, const std::string& data, const std::string& inAppDir) {
            dir.Write(rel, data);
            expected[inAppDir] = data;
        };
        put("InstrInfo.txt", "@Instruments\r\n", "InstrInfo.txt");
        put("license.txt", std::string(70000, 'l'), "license.txt");
        put("help/img/a.png", std::string("\x89PNG\0", 5), "help/img/a.png");
        for (int i = 0; i < 20; ++i)
            put("Sequences/Sequence" + std::to_string(i) + ".txt", "seq " + std::to_string(i),
                "Sequences/Sequence" + std::to_string(i) + ".txt");
        std::vector<ArchiveMember> tests, pictures;
        for (int i = 0; i < 40; ++i) {
            tests.push_back({"Test" + std::to_string(i) + ".txt", "[Test " + std::to_string(i) + "]\r\n"});
            // Members of a sound archive are expected under Tests, and the archive itself is not
            // recorded, since it must not turn up in AppDir.
            expected["Tests/" + tests.back().Name] = tests.back().Data;
        }
        pictures.push_back({"big.bmp", std::string(300000, 'B')});
        expected["Setups/big.bmp"] = pictures.back().Data;
        std::string bytes, error;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(WriteArchive(tests, bytes, error)) << error;
        dir.Write("testfiles.cng", bytes);
        EXPECT_TRUE(WriteArchive(pictures, bytes, error)) << error;
        dir.Write("setupfiles.cng", bytes);
        put("scriptfiles.cng", "damaged", "scriptfiles.cng");
    }
};

// Every file under `folder`, by path inside it, with its contents.
std::map<std::string, std::string> FilesUnder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // The folder must exist, or the iterator throws. Empty folders leave no trace in the result,
    // so tests that care about them list folders separately.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), folder).string()] = *ReadWholeFile(e.path().string());
    return files;
}

// Where a seeding is killed: at the n-th file written, at the n-th disk flush, or after the n-th
// entry was put in place (the first being the mark of a complete staging folder).
enum class KillAt { Write, Flush, Placed };

struct KillCase
{
    KillAt at;
    const char* name;
};
QUILLON_PRINT_CASE_AS(KillCase, c.name)

class SeedingKilled : public ::testing::TestWithParam<KillCase>
{
};

INSTANTIATE_TEST_SUITE_P(EveryStep, SeedingKilled,
                         ::testing::Values(KillCase{KillAt::Write, "Write"}, KillCase{KillAt::Flush, "Flush"},
                                           KillCase{KillAt::Placed, "Placed"}),
                         [](const auto& c) { return std::string(c.param.name); });

// A first, undisturbed seeding counts the steps of the chosen kind. Then, for each step from 1 to
// that count, a forked child seeds a fresh folder and ends at that step, and the parent checks
// what is left and seeds again.
TEST_P(SeedingKilled, LeavesEachFileAbsentOrWholeAndTheNextStartFinishesIt)
{
    const Factory factory;
    // How many steps of this kind a whole seeding takes.
    size_t steps = 0;
    {
        TempDir whole;
        // The probes only count here: a default WriteFault lets the write go ahead, as the seeding
        // must succeed. Each comparison adds 1 for the kind under test and 0 otherwise.
        testing::ProbeGuard probe(
            {[&](const std::string&, size_t) {
                 steps += GetParam().at == KillAt::Write;
                 return FileLayerProbe::WriteFault{};
             },
             [&](FileLayerProbe::Flush, const std::string&) { steps += GetParam().at == KillAt::Flush; }});
        SetPlacedProbe([&](const std::string&) { steps += GetParam().at == KillAt::Placed; });
        std::string error;
        ASSERT_TRUE(SeedAppDir(whole / "AppDir", factory.dir.Path(), error)) << error;
        // Cleared by hand before the loop: the parent seeds again in each round, and a probe still
        // counting would raise steps, the loop's own limit, as it ran.
        SetPlacedProbe({});
        ASSERT_EQ(FilesUnder(whole / "AppDir"), factory.expected);
    }
    // With no steps counted the loop would not run and the test would pass without having checked
    // anything.
    ASSERT_GT(steps, 0u);
    for (size_t kill = 1; kill <= steps; ++kill) {
        TempDir run;
        const std::string appDir = run / "AppDir";
        // The child has its own copy of memory, so the probes it sets do not reach the parent; the
        // two share just the files on disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            size_t seen = 0;
            auto step = [&](KillAt at) {
                // The kind is compared first, so seen counts matching steps alone. _exit runs no
                // destructors, so the child's copy of run does not delete the folder the parent is
                // about to look at, and nothing half done is tidied up. Status 0 means stopped at
                // the step, 3 that the seeding ended without reaching it.
                if (at == GetParam().at && ++seen == kill)
                    ::_exit(0);
            };
            SetFileLayerProbe({[&](const std::string&, size_t) {
                                   step(KillAt::Write);
                                   return FileLayerProbe::WriteFault{};
                               },
                               [&](FileLayerProbe::Flush, const std::string&) { step(KillAt::Flush); }});
            SetPlacedProbe([&](const std::string&) { step(KillAt::Placed); });
            std::string error;
            SeedAppDir(appDir, factory.dir.Path(), error);
            ::_exit(3);  // not killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << kill << " was not reached";
        for (const auto& [path, data] : FilesUnder(appDir)) {
            // Inside the staging folder anything goes; in AppDir a file is whole or not there.
            if (path.rfind(".quillon-", 0) == 0)
                continue;
            // Stops the test on an unknown path, before at() below would throw for it.
            ASSERT_EQ(factory.expected.count(path), 1u) << "killed at step " << kill << ": " << path;
            EXPECT_EQ(data, factory.expected.at(path)) << "killed at step " << kill << ": " << path;
        }
        // The next start.
        ASSERT_TRUE(AppDirNeedsSeeding(appDir)) << "killed at step " << kill;
        // The second seeding starts from whatever the killed one left, and must end with the same
        // files as an undisturbed one. A staging folder with files still in it would show up as
        // extra paths.
        std::string error;
        ASSERT_TRUE(SeedAppDir(appDir, factory.dir.Path(), error)) << error;
        EXPECT_EQ(FilesUnder(appDir), factory.expected) << "killed at step " << kill;
        // FilesUnder sees files alone, so this listing catches an empty staging folder left
        // behind.
        EXPECT_EQ(ListFolder(appDir, true), (std::vector<std::string>{"Sequences", "Setups", "Tests", "help"}))
            << "killed at step " << kill;
        EXPECT_FALSE(AppDirNeedsSeeding(appDir));
    }
}

TEST(AppDir, SeedingIntoAPlaceThatCannotBeAFolderFails)
{
    TempDir factory, target;
    factory.Write("license.txt", "l");
    target.Write("file", "x");
    std::string error;
    // A folder cannot be made below a plain file whatever rights the user has, so this fails for
    // root as well, where a permission set on a folder might not stop it.
    EXPECT_FALSE(SeedAppDir(target / "file/AppDir", factory.Path(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quillon
