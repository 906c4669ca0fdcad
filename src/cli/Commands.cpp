/*
 * Turns a command line into one command's run and its exit code, all driven by a single table.
 * CommandLine walks the table to build a CLI11 subcommand for each entry and keeps the function
 * that will run it; RunCommandLine parses, puts the place options into the environment, then calls
 * the function of the command that was parsed. That order matters, because the settings reach the
 * command through environment variables. Parse failures, help and version end before the
 * environment is touched.
 */
#include "cli/Commands.hpp"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "state/Station.hpp"
#include "state/Version.hpp"

namespace quillon::cli {

const std::vector<CommandEntry>& Commands()
{
    // Built at the first call and kept for the life of the program, so references to its entries
    // stay valid. An entry without the last value takes `usesBench = true`, as scan, list and run
    // do; the others give false and so have no --bench or --replay-timing.
    static const std::vector<CommandEntry> commands = {
        {"scan", "Search the bus and identify the Test Set, as the task selector does at its start", SetUpScan},
        {"list", "List the tests or the sequences of the Test Set on the bus (or of --test-set NAME)", SetUpList},
        {"run", "Run a test or a sequence, saving and logging its results as the run window does", SetUpRun},
        {"results", "Work with the results database: import saved reports into it", SetUpResults, false},
        {"serve", "Serve the lab's web view of the results database: benches, runs, Test Sets, failures", SetUpServe,
         false},
        {"replay",
         "Run the test of a saved bus transcript again with the transcript as the bench, and compare the new report "
         "with the saved one",
         SetUpReplay, false},
        {"instruments", "List or change the calibration register of the bench's reference instruments",
         SetUpInstruments, false},
    };
    return commands;
}

// CLI11 keeps references to the fields and fills them during the parse, so `options` must outlive
// the parser's use of it.
void AddPlaceOptions(CLI::App& command, PlaceOptions& options, bool usesBench)
{
    // The validator accepts by returning an empty string and refuses by returning a message. An
    // empty folder has to be refused here, because ApplyPlaceOptions takes an empty string to mean
    // the option was not given and would silently ignore it.
    command.add_option("--appdir", options.appDir, "The program's data folder (instead of QUILLON_APPDIR)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& s) { return s.empty() ? std::string("must not be empty") : std::string(); }, ""));
    command
        .add_option("--station", options.station,
                    "The bench's name in every record and import (instead of QUILLON_STATION, AppDir's Station.txt "
                    "and the host name)")
        ->type_name("NAME")
        ->check(CLI::Validator([](std::string& s) { return CheckStationName(s, true); }, ""));
    if (usesBench)
        command
            .add_option("--bench", options.bench,
                        "The simulated bench's bench file (instead of QUILLON_BENCH; a real VISA library ignores it)")
            ->type_name("FILE")
            ->check(CLI::Validator(CLI::ExistingFile).description(""));
    if (usesBench)
        command.add_flag("--replay-timing", options.replayTiming,
                         "With a bus transcript as the bench (--bench X.scpi.log): wait the recorded duration of every "
                         "exchange (by default the replay does not wait)");
}

// The final 1 makes setenv replace a value already set. An option not given leaves its variable
// alone, so --replay-timing can switch the waiting on, but leaving it out does not clear a
// QUILLON_REPLAY_TIMING inherited from the shell.
void ApplyPlaceOptions(const PlaceOptions& options)
{
    if (!options.appDir.empty())
        ::setenv("QUILLON_APPDIR", options.appDir.c_str(), 1);
    if (!options.bench.empty())
        ::setenv("QUILLON_BENCH", options.bench.c_str(), 1);
    if (options.replayTiming)
        ::setenv("QUILLON_REPLAY_TIMING", "1", 1);
    if (!options.station.empty())
        ::setenv(kStationVariable, options.station.c_str(), 1);
}

std::string NoDisplayMessage(const std::string& why)
{
    std::string names;
    for (const CommandEntry& entry : Commands())
        names += (names.empty() ? "" : ", ") + entry.name;
    return "quillon: the windows cannot be opened: " + why +
           ".\nWithout a display, give a command; these need none: " + names +
           ".\nquillon --help tells more, quillon COMMAND --help the options of a command.\n";
}

// All commands fill the one PlaceOptions, which works because at most one command can be parsed.
// The set-up functions may keep a reference to `context` (SetUpInstruments does), so it must
// outlive the runs.
CommandLine::CommandLine(const CommandContext& context)
    : app(std::make_unique<CLI::App>(
          "Verifies radio Test Sets on a GPIB bench. Without a command, the program opens its windows.", "quillon")),
      places(std::make_shared<PlaceOptions>())
{
    app->set_version_flag("--version", VersionLine());
    // Zero commands is allowed by the parser; RunCommandLine answers that case itself, with the
    // list of names.
    app->require_subcommand(0, 1);
    app->fallthrough(false);
    for (const CommandEntry& entry : Commands()) {
        CLI::App* command = app->add_subcommand(entry.name, entry.help);
        AddPlaceOptions(*command, *places, entry.usesBench);
        // The set-up function has to run before the loop below, since it is what creates the
        // command's own subcommands. With fall-through on, `quillon results import --appdir D`
        // hands --appdir up from import to results, which knows it.
        runs.emplace_back(command, entry.setUp(*command, context));
        // The command's own subcommands (`list tests`, `results import`) take its options too.
        for (CLI::App* sub : command->get_subcommands({}))
            sub->fallthrough(true);
    }
}

// Defined here because deleting the CLI::App needs its full type, which the header only declares.
CommandLine::~CommandLine() = default;

int RunCommandLine(int argc, char** argv, const CommandContext& context)
{
    CommandLine line(context);
    CLI::App& app = *line.app;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with code 0 and the text for `out`.
        // Collecting both texts in streams lets them go to the terminal's own files.
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        std::fputs(out.str().c_str(), context.terminal.out);
        // The parser's messages repeat what was typed, which may hold anything.
        std::fputs(Utf8ForTerminal(err.str()).c_str(), context.terminal.err);
        std::fflush(context.terminal.out);
        // CLI11 has a different number for each kind of error; they are all reduced to the one
        // usage code, 2.
        return code == 0 ? kExitPassed : kExitUsage;
    }
    ApplyPlaceOptions(*line.places);
    // At most one command was parsed, so the first match is the only one.
    for (auto& [command, run] : line.runs)
        if (command->parsed() && run)
            return run();
    std::string names;
    for (const CommandEntry& entry : Commands())
        names += (names.empty() ? "" : ", ") + entry.name;
    std::fputs(("error: give a command (" + names + "); quillon --help tells more.\n").c_str(), context.terminal.err);
    return kExitUsage;
}

}  // namespace quillon::cli
