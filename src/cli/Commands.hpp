#pragma once
// `quillon COMMAND ...`: the program without its windows. Each command is one entry of the list in
// Commands.cpp; a command adds its options to its CLI11 subcommand and hands back what runs it.
// Adding a command is one entry there and one file with its SetUp function.
#include <functional>
#include <string>
#include <vector>

#include "cli/TerminalPlatform.hpp"

namespace CLI {
class App;
}

namespace quillon::cli {

// The exit codes of every command.
enum ExitCode : int {
    kExitPassed = 0,      // every measurement passed (or the command did what it was asked)
    kExitFailed = 1,      // a measurement failed, or a test was stopped before its end
    kExitUsage = 2,       // the command line was wrong; nothing was run or written
    kExitBench = 3,       // the bench could not be used: no VISA library, an instrument missing or gone, a time-out
    kExitDataFile = 4,    // a data file could not be used: a test, a sequence, the platform data
    kExitWriteFailed = 5  // a report, its record or transcript, or the log could not be written
};

// What every command is started with.
struct CommandContext
{
    Terminal terminal;
    LocaleFormats formats;
    std::string factoryDataFolder;  // share/quillon, for a new AppDir
};

// Runs a command after the parse; gives its exit code.
using CommandRun = std::function<int()>;
// Adds a command's options (and subcommands) to `command`, and gives what runs it.
using CommandSetUp = std::function<CommandRun(CLI::App& command, const CommandContext& context)>;

struct CommandEntry
{
    std::string name;
    std::string help;
    CommandSetUp setUp;
};

// Every command, in the order `quillon --help` lists them.
const std::vector<CommandEntry>& Commands();

// The commands' own set-up functions (ScanCommand.cpp, RunCommand.cpp, ResultsCommand.cpp).
CommandRun SetUpScan(CLI::App& command, const CommandContext& context);
CommandRun SetUpRun(CLI::App& command, const CommandContext& context);
CommandRun SetUpResults(CLI::App& command, const CommandContext& context);

// True when the program was started with arguments: the terminal face, not the windows.
inline bool WantsCommandLine(int argc)
{
    return argc > 1;
}

// Parses the command line and runs the command; gives the exit code.
int RunCommandLine(int argc, char** argv, const CommandContext& context);

}  // namespace quillon::cli
