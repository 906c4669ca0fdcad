// Files that are not files: a device (/dev/zero, which never ends) or a pipe with no writer (which
// never answers) in the place of the bench file or of a file of the AppDir. The real executable
// reads none of them: it names the file and says why, and it neither grows nor waits. Each run is
// watched, and killed when it grows past a bound or outlasts its time, so a fault cannot hang the
// suite or fill the machine's memory.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "CaseName.hpp"
#include "CommandLineFixture.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

using testing::Outcome;

enum class Stand { Device, Pipe };
[[maybe_unused]] void PrintTo(Stand stand, std::ostream* os)
{
    *os << (stand == Stand::Device ? "device" : "pipe");
}

struct Case
{
    const char* name;
    std::string file;  // relative to AppDir; "bench" for the bench file itself
    std::vector<std::string> args;
    int code;
    std::string says;  // before the reason; "<path>" stands for the file's path
};
QUILLON_PRINT_CASE_AS(Case, c.name)

// The resident size of a process in KiB, 0 when it cannot be read.
long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

class HostileFilesTest : public testing::CommandLineFixture,
                         public ::testing::WithParamInterface<std::tuple<Case, Stand>>
{
protected:
    static constexpr long kMostKiB = 1024 * 1024;  // far above what a command needs, even under the sanitizers
    static constexpr auto kLongest = std::chrono::seconds(45);

    struct Watched
    {
        Outcome outcome;
        bool killed = false;
        long peakKiB = 0;
    };

    // Runs `quillon args...` as the fixture does, killing it when it grows past kMostKiB or runs
    // longer than kLongest.
    Watched QuillonWatched(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra)
    {
        const std::string outPath = dir.Path() + "/stdout.txt", errPath = dir.Path() + "/stderr.txt";
        Watched w;
        if (const pid_t pid = StartQuillon(args, "default.yaml", extra, outPath, errPath); pid > 0) {
            const auto start = std::chrono::steady_clock::now();
            for (;;) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    w.outcome.code = ExitCodeOf(status);
                    break;
                }
                w.peakKiB = std::max(w.peakKiB, RssKiB(pid));
                if (w.peakKiB > kMostKiB || std::chrono::steady_clock::now() - start > kLongest) {
                    ::kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    w.killed = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        w.outcome.out = ReadWholeFile(outPath).value_or("");
        w.outcome.err = ReadWholeFile(errPath).value_or("");
        return w;
    }
};

TEST_P(HostileFilesTest, IsRefusedUnreadNamingTheFile)
{
    const auto& [c, stand] = GetParam();
    std::map<std::string, std::string> env;
    std::string path;
    if (c.file == "bench") {
        path = stand == Stand::Device ? std::string("/dev/zero") : dir.Path() + "/bench.fifo";
        env["QUILLON_BENCH"] = path;
    } else {
        // A filled AppDir first, then the one file taken away and the hostile thing put in its place.
        ASSERT_EQ(Quillon({"scan"}).code, 0);
        path = appDir + "/" + c.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
    }
    if (stand == Stand::Pipe)
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    else if (path != "/dev/zero")
        std::filesystem::create_symlink("/dev/zero", path);

    const Watched w = QuillonWatched(c.args, env);
    ASSERT_FALSE(w.killed) << (w.peakKiB > kMostKiB ? "it grew to " + std::to_string(w.peakKiB) + " KiB"
                                                    : std::string("it did not end"));
    EXPECT_EQ(w.outcome.code, c.code) << w.outcome.err;
    const std::string says =
        ReplaceAll(c.says, "<path>", path) +
        (stand == Stand::Device ? "it is a device, not a file" : "it is a pipe (FIFO), not a file");
    EXPECT_NE((w.outcome.err + w.outcome.out).find(says), std::string::npos) << says << "\n"
                                                                             << w.outcome.err << w.outcome.out;
}

const Case kCases[] = {
    {"BenchFile", "bench", {"scan"}, 3, "The bench could not be loaded: the bench file <path> cannot be read: "},
    {"InstrumentList", "InstrInfo.txt", {"scan", "--no"}, 0, "The list of known instruments <path> cannot be read: "},
    {"PlatformData",
     "PlatformData.txt",
     {"run", "--test", "011", "--analyzer", "--no-prompt"},
     4,
     "The platform file <path> cannot be used.\nIt cannot be read: "},
    {"TestFile",
     "Tests/Test011.txt",
     {"run", "--test", "011", "--analyzer", "--no-prompt"},
     4,
     "The test file <path> cannot be read: "},
    {"ScriptFile",
     "Scripts/Script001.txt",
     {"run", "--test", "011", "--analyzer", "--no-prompt"},
     4,
     "The script file <path> could not be read ("},
    {"ResultsDatabase",
     "Data/results.sqlite3",
     {"run", "--test", "011", "--analyzer", "--no-prompt"},
     0,
     "The results database <path> cannot be opened: "},
    {"ReportToImport", "Data/22 Dec 2026/AnlTest/GB44050123-001A.txt", {"results", "import"}, 0, "<path>: "},
};

INSTANTIATE_TEST_SUITE_P(Files, HostileFilesTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Stand::Device, Stand::Pipe)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Stand>>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Stand::Device ? "AsDevice" : "AsPipe");
                         });

}  // namespace
}  // namespace quillon
