/*
 * Builds the command line from a table of commands and runs the one that was named. RunCommandLine
 * lets each entry add its options to its own subcommand before the parse and keeps the function it
 * hands back; after the parse it calls the function of the subcommand that was seen. The exit code
 * is that function's, or the usage code when the parse ends in an error or no command was given.
 */
#include "cli/Commands.hpp"

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>

#include "state/Version.hpp"

namespace quillon::cli {

const std::vector<CommandEntry>& Commands()
{
    static const std::vector<CommandEntry> commands = {
        {"scan", "Search the bus and identify the Test Set, as the task selector does at its start", SetUpScan},
        {"run", "Run a test or a sequence, saving and logging its results as the run window does", SetUpRun},
        {"results", "Work with the results database: import saved reports into it", SetUpResults},
    };
    return commands;
}

int RunCommandLine(int argc, char** argv, const CommandContext& context)
{
    CLI::App app("Verifies radio Test Sets on a GPIB bench. Without a command, the program opens its windows.",
                 "quillon");
    app.set_version_flag("--version", std::string(kProductName) + " " + ProgramRevision());
    app.require_subcommand(0, 1);
    app.fallthrough(false);
    std::vector<std::pair<CLI::App*, CommandRun>> runs;
    for (const CommandEntry& entry : Commands()) {
        CLI::App* command = app.add_subcommand(entry.name, entry.help);
        runs.emplace_back(command, entry.setUp(*command, context));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        std::fputs(out.str().c_str(), context.terminal.out);
        std::fputs(err.str().c_str(), context.terminal.err);
        std::fflush(context.terminal.out);
        // CLI11 also reports --help and --version as exceptions, with code 0; its other codes are
        // replaced by this program's usage code.
        return code == 0 ? kExitPassed : kExitUsage;
    }
    for (auto& [command, run] : runs)
        if (command->parsed() && run)
            return run();
    std::string names;
    for (const CommandEntry& entry : Commands())
        names += (names.empty() ? "" : ", ") + entry.name;
    std::fputs(("error: give a command (" + names + "); quillon --help tells more.\n").c_str(), context.terminal.err);
    return kExitUsage;
}

}  // namespace quillon::cli
