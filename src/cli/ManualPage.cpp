// quillon(1), written from the command table at build time, so the page lists exactly the commands
// and options the parser takes. (help2man would read only `quillon --help`, which shows the
// commands but not their options, and would need the program run at build time.)
#include <CLI/CLI.hpp>
#include <string>

#include "cli/Commands.hpp"
#include "state/Version.hpp"

namespace quillon::cli {

namespace {

// Text for roff: backslashes and hyphens escaped, and no line that starts with a control character.
std::string Roff(const std::string& text)
{
    // Two passes, in this order: the characters are escaped first, then the line starts are
    // guarded. The other way round, the backslash of the guard would itself be escaped and show up
    // in the text.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    std::string lines;
    size_t start = 0;
    // The `<=` lets a text that ends in a newline, or an empty one, go through a last empty line,
    // which ends the loop. The newlines of the input are kept one for one.
    while (start <= out.size()) {
        const size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A dot or an apostrophe at the start of a line marks a roff request, and the line would
        // vanish from the page. The zero-width \& in front prevents that: ".txt files" becomes
        // "\&.txt files".
        if (!line.empty() && (line.front() == '.' || line.front() == '\''))
            line.insert(0, "\\&");
        lines += line;
        if (end == std::string::npos)
            break;
        lines += '\n';
        start = end + 1;
    }
    return lines;
}

// The value's name as a reader wants it: the parser's "TEXT:NNN" (type, then what its check
// takes) gives NNN, "INT:INT in [1 - 32767]" INT, "TEXT:{general,custom}" general|custom.
std::string ValueName(const std::string& typeName)
{
    const size_t colon = typeName.find(':');
    if (colon == std::string::npos)
        return typeName;
    std::string checked = typeName.substr(colon + 1);
    // A set of choices: the braces go and the commas become bars.
    if (!checked.empty() && checked.front() == '{' && checked.back() == '}') {
        checked = checked.substr(1, checked.size() - 2);
        for (char& c : checked)
            if (c == ',')
                c = '|';
        return checked;
    }
    // Only a check made up wholly of capitals counts as a name. "INT in [1 - 32767]" has blanks
    // and digits, so the type before the colon is used; the same happens when nothing follows the
    // colon.
    const bool word = !checked.empty() && checked.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    return word ? checked : typeName.substr(0, colon);
}

// "--test NNN", "--quiet", "FOLDER".
std::string OptionTitle(const CLI::Option& option)
{
    // A positional argument is shown in italics by its name alone. Other options are bold,
    // followed by a value name when they have a type size and a type name.
    if (!option.nonpositional())
        return "\\fI" + Roff(option.get_name()) + "\\fR";
    std::string title = "\\fB" + Roff(option.get_name()) + "\\fR";
    if (option.get_type_size() != 0 && !option.get_type_name().empty())
        title += " \\fI" + Roff(ValueName(option.get_type_name())) + "\\fR";
    return title;
}

// Appends one .TP paragraph per option to `page`. The line after .TP is the tag, so the title has
// to stay on one line with the description below it.
void Options(const CLI::App& command, std::string& page)
{
    for (const CLI::Option* option : command.get_options()) {
        // The synopsis already shows --help for all commands.
        if (option->get_name() == "--help")
            continue;
        page += ".TP\n" + OptionTitle(*option) + "\n" + Roff(option->get_description()) + "\n";
    }
}

// The command as typed, with its positional arguments in the order the parser holds them.
std::string Usage(const CLI::App& command, const std::string& path)
{
    std::string usage = "\\fBquillon " + Roff(path) + "\\fR";
    for (const CLI::Option* option : command.get_options())
        if (!option->nonpositional())
            usage += " [\\fI" + Roff(option->get_name()) + "\\fR]";
    // The help flag is in this list too, so a count of 1 means there is nothing beyond it to
    // announce.
    if (command.get_options().size() > 1)
        usage += " [\\fIOPTIONS\\fR]";
    return usage;
}

}  // namespace

// Builds the whole page as roff text. The command table is set up as for a real run but no
// arguments are parsed; only names, types and descriptions are read from it.
std::string ManualPage(const CommandContext& context)
{
    CommandLine line(context);
    const CLI::App& app = *line.app;
    std::string page;
    // The date field is left empty, so the page does not change with the day it is built.
    page += ".TH QUILLON 1 \"\" \"Quillon " + PackageVersion() + "\" \"User Commands\"\n";
    // The form "name \- description" on one line is what whatis and apropos index.
    page += ".SH NAME\nquillon \\- verify radio Test Sets on a GPIB instrument bench\n";
    page +=
        ".SH SYNOPSIS\n.B quillon\n.br\n\\fBquillon\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n"
        "\\fBquillon\\fR [\\fICOMMAND\\fR] \\fB\\-\\-help\\fR\n.br\n\\fBquillon \\-\\-version\\fR\n";
    page += ".SH DESCRIPTION\n" + Roff(app.get_description()) + "\n.PP\n" +
            Roff(
                "With a command the program runs that command on the terminal: no window is opened and no "
                "display is needed. Without a command and without a display it says so and ends with exit "
                "code 2.") +
            "\n";
    page += ".SH COMMANDS\n";
    // The empty filter asks for all declared subcommands. Without an argument the call would
    // return only those met while parsing, and nothing has been parsed here.
    for (const CLI::App* command : app.get_subcommands({})) {
        const auto subs = command->get_subcommands({});
        if (subs.empty()) {
            page += ".SS \"" + Usage(*command, command->get_name()) + "\"\n" + Roff(command->get_description()) + "\n";
            Options(*command, page);
            continue;
        }
        // The quotes make the heading a single argument of .SS despite its blanks.
        page += ".SS \"\\fBquillon " + Roff(command->get_name()) + "\\fR \\fISUBCOMMAND\\fR\"\n" +
                Roff(command->get_description()) + "\n";
        for (const CLI::App* sub : subs) {
            // .RS indents the options below their subcommand and needs the .RE that follows them;
            // without it, each further subcommand would move deeper.
            page += ".TP\n" + Usage(*sub, command->get_name() + " " + sub->get_name()) + "\n" +
                    Roff(sub->get_description()) + "\n.RS\n";
            Options(*sub, page);
            // The command's own options, taken after its subcommand too.
            Options(*command, page);
            page += ".RE\n";
        }
    }
    page += ".SH EXIT STATUS\n";
    // The numbers come from the constants, the texts are kept by hand: a new exit code appears on
    // the page only when a row is added here.
    const std::pair<int, const char*> codes[] = {
        {kExitPassed, "Every measurement passed, or the command did what it was asked."},
        {kExitFailed, "A measurement failed or was invalid, or a test was stopped before its end."},
        {kExitUsage, "The command line was wrong (or a question had no option to answer it); nothing was run."},
        {kExitBench,
         "The bench could not be used: no VISA library, no Test Set, an instrument missing or gone, "
         "a time-out, the program already running on this AppDir, a reference instrument out of calibration "
         "when the calibration register says OutOfCalibration=refuse."},
        {kExitDataFile,
         "A data file could not be used: a test, a sequence, a script, the platform data, the calibration "
         "register."},
        {kExitWriteFailed,
         "A report, its record or transcript, the log, the JUnit file or a printout could not be "
         "written."},
    };
    for (const auto& [code, text] : codes)
        page += ".TP\n.B " + std::to_string(code) + "\n" + Roff(text) + "\n";
    page += ".SH ENVIRONMENT\n";
    // Also kept by hand, unlike the options, since the parser's table is not consulted for them.
    // The names and texts go through Roff below, so they are written here without escapes.
    const std::pair<const char*, const char*> variables[] = {
        {"QUILLON_APPDIR",
         "The program's data folder (default: $XDG_DATA_HOME/quillon or "
         "~/.local/share/quillon); --appdir wins over it."},
        {"QUILLON_VISA_LIBRARY",
         "The VISA library to load (default: the usual places of a VISA installation, "
         "then the simulated bench)."},
        {"QUILLON_BENCH", "The bench file of the simulated bench; --bench wins over it."},
        {"QUILLON_RESULTS_DB", "The results database: a SQLite file, a postgresql:// address, or off."},
        {"QUILLON_PRINT_TO", "A file that printouts are appended to as text instead of going to lp."},
    };
    for (const auto& [name, text] : variables)
        page += ".TP\n.B " + Roff(name) + "\n" + Roff(text) + "\n";
    // A roff request counts only at the start of a line, so each later literal opens with a
    // newline to close the text before it.
    page += ".SH FILES\n.TP\n.I /usr/share/doc/quillon/docs/command-line.md\n" +
            Roff("The command line in full: output formats, JSON and JUnit files, the record beside each report.") +
            "\n.TP\n.I /usr/share/doc/quillon/docs/metrology.md\n" +
            Roff(
                "The calibration register of the reference instruments (ReferenceInstruments.txt in the data "
                "folder) and the digests of the procedure each record holds.") +
            "\n.TP\n.I /usr/share/doc/quillon/docs/report.schema.json\n" +
            Roff("The JSON Schema of the record written beside each saved report.") +
            "\n.TP\n.I /usr/lib/quillon/sim/libquillon\\-simvisa.so\n" +
            Roff("The simulated bench, a VISA library of its own, with its benches in /usr/lib/quillon/sim/benches.") +
            "\n";
    return page;
}

}  // namespace quillon::cli
