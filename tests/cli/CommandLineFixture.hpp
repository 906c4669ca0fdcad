#pragma once
// The real executable as a child process on the simulated bench, with a temporary AppDir and no
// display: started with standard input from /dev/null and output to files, or on a terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "Pty.hpp"
#include "TempDir.hpp"
#include "common/Files.hpp"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace quillon::testing {

struct Outcome
{
    // Stays -1 when the child could not be started. A child ended by a signal gives 128 plus the
    // signal number, as a shell reports it, so signal 9 gives 137.
    int code = -1;
    std::string out;
    std::string err;
};

class CommandLineFixture : public ::testing::Test
{
protected:
    CommandLineFixture() : appDir(dir.Path() + "/app") {}

    // This process's environment with the bench, the AppDir and the simulated VISA library, and
    // without a display or a print file.
    std::vector<std::string> Environment(const std::string& bench, const std::map<std::string, std::string>& extra)
    {
        // A map keeps one entry per name, so the settings below replace inherited values instead
        // of adding a second entry.
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Only the first equals sign separates name from value: A=b=c becomes A with the value
            // b=c.
            const auto eq = entry.find('=');
            env[entry.substr(0, eq)] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        }
        for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUILLON_PRINT_TO"})
            env.erase(gone);
        env["QUILLON_APPDIR"] = appDir;
        env["QUILLON_VISA_LIBRARY"] = QUILLON_SIMVISA_PATH;
        env["QUILLON_BENCH"] = std::string(QUILLON_BENCH_DIR) + "/" + bench;
        // Applied last, so a test can override any setting above or bring back an erased variable
        // such as QUILLON_PRINT_TO.
        for (const auto& [k, v] : extra)
            env[k] = v;
        std::vector<std::string> envText;
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        return envText;
    }
    static std::vector<std::string> Arguments(const std::vector<std::string>& args)
    {
        // The first argument is also the path that posix_spawn runs, and it does no PATH search.
        std::vector<std::string> argText = {QUILLON_EXE};
        argText.insert(argText.end(), args.begin(), args.end());
        return argText;
    }

    // Starts `quillon args...` with standard input from /dev/null, no display, and standard output
    // and error written to the named files (truncated first; "/dev/null" throws them away). Gives
    // the child's pid, or -1 when it could not be started.
    pid_t StartQuillon(const std::vector<std::string>& args, const std::string& bench,
                       const std::map<std::string, std::string>& extra, const std::string& outPath,
                       const std::string& errPath)
    {
        std::vector<std::string> envText = Environment(bench, extra);
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = Arguments(args);
        std::vector<char*> argv;
        for (auto& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit code of a waitpid status: the code, or 128 plus the signal that ended the child.
    static int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

    // Runs `quillon args...` with standard input from /dev/null and no display.
    Outcome Quillon(const std::vector<std::string>& args, const std::string& bench = "default.yaml",
                    const std::map<std::string, std::string>& extra = {})
    {
        const std::string outPath = dir.Path() + "/stdout.txt", errPath = dir.Path() + "/stderr.txt";
        Outcome o;
        if (const pid_t pid = StartQuillon(args, bench, extra, outPath, errPath); pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            o.code = ExitCodeOf(status);
        }
        o.out = ReadWholeFile(outPath).value_or("");
        o.err = ReadWholeFile(errPath).value_or("");
        return o;
    }

    // Starts `quillon args...` on a terminal of its own.
    std::unique_ptr<PtyChild> OnTerminal(const std::vector<std::string>& args,
                                         const std::string& bench = "default.yaml",
                                         const PtyChild::Options& options = {},
                                         const std::map<std::string, std::string>& extra = {})
    {
        return std::make_unique<PtyChild>(Arguments(args), Environment(bench, extra), options);
    }

    // The files of one kind folder of the (one) date folder, sorted.
    std::vector<std::string> Files(const std::string& kind) const
    {
        namespace fs = std::filesystem;
        std::vector<std::string> names;
        const fs::path data = fs::path(appDir) / "Data";
        // A run that saved nothing may leave no Data folder; that gives an empty list, where
        // directory_iterator would throw.
        if (!fs::exists(data))
            return names;
        for (const auto& date : fs::directory_iterator(data)) {
            if (!date.is_directory() || !fs::exists(date.path() / kind))
                continue;
            // Names come back as kind/file, relative to the date folder, which is the form Read
            // takes.
            for (const auto& f : fs::directory_iterator(date.path() / kind))
                names.push_back((fs::path(kind) / f.path().filename()).string());
        }
        // Directory iteration has no defined order, so sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns the first folder found in Data, or an empty string if there is none. Data itself
    // must exist, because directory_iterator throws on a missing path.
    std::string DateFolder() const
    {
        namespace fs = std::filesystem;
        for (const auto& date : fs::directory_iterator(fs::path(appDir) / "Data"))
            if (date.is_directory())
                return date.path().string();
        return {};
    }
    // A missing file and an empty one both give an empty string; use Files to tell them apart.
    std::string Read(const std::string& relative) const
    {
        return ReadWholeFile(DateFolder() + "/" + relative).value_or("");
    }

    // Must stay declared before appDir, whose initializer calls dir.Path(); members are
    // initialized in declaration order.
    TempDir dir;
    std::string appDir;
};

}  // namespace quillon::testing
