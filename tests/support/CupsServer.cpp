#include "CupsServer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/Files.hpp"

extern char** environ;

namespace quillon::testing {

namespace {

const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kLpadmin = "/usr/sbin/lpadmin";
const char* const kLpstat = "/usr/bin/lpstat";

// Starts `argv` with standard output and error into `logPath`; its process id, or -1.
int Spawn(const std::vector<std::string>& argv, const std::string& logPath)
{
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

}  // namespace

bool CupsServer::Tool(const std::vector<std::string>& argv, std::string& output) const
{
    const std::string log = Path("tool.txt");
    const int pid = Spawn(argv, log);
    int status = 0;
    const bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    output = ReadWholeFile(log).value_or("");
    return ok;
}

CupsServer::CupsServer()
{
    for (const char* file : {kCupsd, kLpadmin, kLpstat})
        if (!FileExists(file)) {
            why_ = std::string(file) + " is missing (Debian packages cups-daemon and cups-client)";
            return;
        }
    // The server hands jobs to its filters as the lp user, which it can only become as root.
    if (::geteuid() != 0) {
        why_ = "a CUPS server of a test's own runs as root, and this test is not root";
        return;
    }
    // The server's children read the spool through this folder as the lp user.
    ::chmod(folder_.Path().c_str(), 0755);
    for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log"})
        std::filesystem::create_directories(Path(sub));
    socket_ = Path("cups.sock");
    const std::string cupsdConf =
        "Listen " + socket_ +
        "\nLogLevel info\nWebInterface No\nBrowsing No\nPreserveJobFiles Yes\nDefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    const std::string root = folder_.Path();
    const std::string filesConf = "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nTempDir " + root +
                                  "/spool/tmp\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nAccessLog " +
                                  root + "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                                  "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                  "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\nSandboxing Relaxed\n";
    if (!WriteFileAtomic(Path("cupsd.conf"), cupsdConf) || !WriteFileAtomic(Path("etc/cupsd.conf"), cupsdConf) ||
        !WriteFileAtomic(Path("cups-files.conf"), filesConf)) {
        why_ = "the server's configuration could not be written in " + root;
        return;
    }
    pid_ = Spawn({kCupsd, "-f", "-c", Path("cupsd.conf"), "-s", Path("cups-files.conf")}, Path("cupsd.txt"));
    if (pid_ <= 0) {
        why_ = "cupsd could not be started";
        return;
    }
    std::string output;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!Tool({kLpstat, "-h", socket_, "-r"}, output) || output.find("is running") == std::string::npos) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "cupsd ended at its start: " + ReadWholeFile(Path("cupsd.txt")).value_or("") +
                   ReadWholeFile(Path("log/error_log")).value_or("");
            return;
        }
        if (std::chrono::steady_clock::now() > until) {
            why_ = "cupsd did not come up within 15 s: " + output;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // No driver: a raw queue. Its device takes the job and drops it; the spool keeps the document.
    if (!Tool({kLpadmin, "-h", socket_, "-p", queue_, "-E", "-v", "file:///dev/null"}, output) ||
        !Tool({kLpadmin, "-h", socket_, "-d", queue_}, output))
        why_ = "lpadmin could not add the queue: " + output;
}

CupsServer::~CupsServer()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

std::vector<std::string> CupsServer::Documents(size_t expected) const
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        names.clear();
        for (const auto& entry : fs::directory_iterator(Path("spool"))) {
            const std::string name = entry.path().filename().string();
            // d<job>-<document>: the documents of the jobs, numbered in the order taken.
            if (name.size() > 1 && name[0] == 'd' && entry.is_regular_file())
                names.push_back(name);
        }
        if (names.size() >= expected || std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> documents;
    for (const std::string& name : names)
        documents.push_back(ReadWholeFile(Path("spool/" + name)).value_or(""));
    return documents;
}

}  // namespace quillon::testing
