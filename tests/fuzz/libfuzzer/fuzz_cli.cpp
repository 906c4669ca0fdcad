// The command line: any arguments through the parser the program builds (every command with its
// options), nothing run. What the parser accepts is checked against the rules of the options
// written out here; a refusal must say why and give the usage exit code.
// Input: one argument a line (the program's name comes first by itself).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "cli/Commands.hpp"
#include "common/Text.hpp"

using namespace quillon;

namespace {

bool ThreeDigits(const std::string& s)
{
    return s.size() == 3 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool NoControl(const std::string& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return false;
    return true;
}

// A text option holds what the terminal typed (UTF-8) as the program's Windows-1252 text: it must be
// well-formed UTF-8 (shortest forms, no surrogates) of characters Windows-1252 has.
bool Windows1252Text(const std::string& s)
{
    static const uint32_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                     0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        bool known = cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF);
        for (const uint32_t h : kHigh)
            known = known || cp == h;
        if (!known)
            return false;
        i += n;
    }
    return true;
}

struct Parsed
{
    bool accepted = false;
    int code = 0;  // of a refusal, as the program exits with it
    std::string said;
};

cli::CommandContext& Context()
{
    static cli::CommandContext context = [] {
        cli::CommandContext c;
        c.terminal.in = c.terminal.out = c.terminal.err = nullptr;
        c.formats.shortDate = [](const LocalTime&) { return std::string("12/22/2026"); };
        c.formats.numbers = [] { return NumberLocale{'.', ',', true}; };
        return c;
    }();
    return context;
}

const std::vector<std::string>& Values(CLI::App* command, const char* name)
{
    static const std::vector<std::string> none;
    const CLI::Option* o = command->get_option_no_throw(name);
    return o != nullptr ? o->results() : none;
}

size_t Count(CLI::App* command, const char* name)
{
    const CLI::Option* o = command->get_option_no_throw(name);
    return o != nullptr ? o->count() : 0;
}

// Parses as the program does; on an accepted line checks every option's rule.
Parsed Parse(const std::vector<std::string>& args)
{
    cli::CommandLine line(Context());
    CLI::App& app = *line.app;
    const auto& runs = line.runs;
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    Parsed p;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        p.code = app.exit(e, out, err);
        p.said = out.str() + err.str();
        if (p.code != 0 && err.str().empty())
            fuzz::Broken("a command line refused without a reason");
        return p;
    }
    p.accepted = true;
    size_t commands = 0;
    for (const auto& [command, run] : runs)
        commands += command->parsed() ? 1 : 0;
    if (commands > 1)
        fuzz::Broken("more than one command taken from one command line");
    CLI::App* run = app.get_subcommand("run");
    if (run->parsed()) {
        for (const char* name : {"--test", "--sequence"})
            for (const auto& v : Values(run, name))
                if (!ThreeDigits(v))
                    fuzz::Broken(std::string("the run took ") + name + " \"" + v + "\", which is not three digits");
        if (Count(run, "--test") > 0 && Count(run, "--sequence") > 0)
            fuzz::Broken("the run took both a test and a sequence");
        for (const auto& v : Values(run, "--cal"))
            if (v != "general" && v != "custom")
                fuzz::Broken("the run took the cable calibration \"" + v + "\"");
        if (Count(run, "--loops") > 0) {
            const int loops = run->get_option("--loops")->as<int>();
            if (loops < 1 || loops > 32767)
                fuzz::Broken("the run took " + std::to_string(loops) + " loops");
        }
        for (const auto& v : Values(run, "--comment"))
            if (!NoControl(v))
                fuzz::Broken("the run took a comment with a control character");
    }
    for (const char* name : {"run", "scan"}) {
        CLI::App* c = app.get_subcommand(name);
        if (c->parsed() && Count(c, "--yes") > 0 && Count(c, "--no") > 0)
            fuzz::Broken(std::string("the ") + name + " command took both --yes and --no");
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"quillon"};
    for (const auto& line : SplitLines(text)) {
        if (args.size() > 24)
            break;
        args.push_back(line.substr(0, line.find('\0')));
    }
    const Parsed p = Parse(args);
    (void)p;
    // An option value on its own: the test number is taken exactly when it is three digits.
    const std::string& value = args.size() > 1 ? args[1] : std::string();
    if (!value.empty() && value[0] != '-') {
        const Parsed test = Parse({"quillon", "run", "--test", value});
        if (test.accepted != ThreeDigits(value))
            fuzz::Broken("the run's --test \"" + value + "\" was " + (test.accepted ? "taken" : "refused"));
        // A count written in plain digits (no sign, no leading zero) is taken from 1 to 32767.
        if (value.find_first_not_of("0123456789") == std::string::npos && (value == "0" || value[0] != '0') &&
            value.size() <= 9) {
            const long n = std::stol(value);
            if (Parse({"quillon", "run", "--loops", value}).accepted != (n >= 1 && n <= 32767))
                fuzz::Broken("the run's --loops " + value + " was judged against its range wrongly");
        }
        const Parsed comment = Parse({"quillon", "run", "--comment", value});
        if (comment.accepted != (NoControl(value) && Windows1252Text(value)))
            fuzz::Broken("the run's --comment was " + std::string(comment.accepted ? "taken" : "refused") +
                         " against the text rule");
    }
    return 0;
}
