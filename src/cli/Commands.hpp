#pragma once
// `quillon COMMAND ...`: the program without its windows. Each command is one entry of the list in
// Commands.cpp; a command adds its options to its CLI11 subcommand and hands back what runs it.
// Adding a command is one entry there and one file with its SetUp function.
#include <functional>
#include <memory>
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
    // The command reaches for the bench (and so takes --bench beside --appdir).
    bool usesBench = true;
};

// Every command, in the order `quillon --help` lists them.
const std::vector<CommandEntry>& Commands();

// The commands' own set-up functions (ScanCommand.cpp, RunCommand.cpp, ResultsCommand.cpp,
// ServeCommand.cpp, InstrumentsCommand.cpp).
CommandRun SetUpScan(CLI::App& command, const CommandContext& context);
CommandRun SetUpRun(CLI::App& command, const CommandContext& context);
CommandRun SetUpResults(CLI::App& command, const CommandContext& context);
CommandRun SetUpList(CLI::App& command, const CommandContext& context);
CommandRun SetUpServe(CLI::App& command, const CommandContext& context);
CommandRun SetUpReplay(CLI::App& command, const CommandContext& context);
CommandRun SetUpInstruments(CLI::App& command, const CommandContext& context);

// The options every command takes for where it works: `--appdir DIR` (QUILLON_APPDIR) and, for a
// command that uses the bench, `--bench FILE` (QUILLON_BENCH). An option given wins over the
// environment variable: it is put into the environment before the command runs, so the program
// and the simulated bench read the one setting.
struct PlaceOptions
{
    std::string appDir;
    std::string bench;
    std::string station;
    bool replayTiming = false;
};
void AddPlaceOptions(CLI::App& command, PlaceOptions& options, bool usesBench);
void ApplyPlaceOptions(const PlaceOptions& options);

// What `quillon` without a command says when there is no display to open the windows on; the
// commands named are those that need none (all of them).
std::string NoDisplayMessage(const std::string& why);

// True when the program was started with arguments: the terminal face, not the windows.
inline bool WantsCommandLine(int argc)
{
    return argc > 1;
}

// The parser with every command of the table, their options and what runs each: what
// RunCommandLine parses with, and what the manual page is written from.
struct CommandLine
{
    explicit CommandLine(const CommandContext& context);
    ~CommandLine();
    std::unique_ptr<CLI::App> app;
    std::vector<std::pair<CLI::App*, CommandRun>> runs;
    std::shared_ptr<PlaceOptions> places;
};

// Parses the command line and runs the command; gives the exit code.
int RunCommandLine(int argc, char** argv, const CommandContext& context);

// The manual page quillon(1), in roff, from the command table: every command with its help line,
// its subcommands and options, then the exit codes, the environment and the files.
std::string ManualPage(const CommandContext& context);

}  // namespace quillon::cli
