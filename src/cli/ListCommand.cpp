// quillon list tests|sequences: what the run pickers offer for the Test Set on the bus, or for a
// Test Set named with --test-set without reaching for the bench.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/Commands.hpp"
#include "cli/Session.hpp"
#include "cli/TextOption.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"
#include "data/TestFile.hpp"

namespace quillon::cli {

namespace {

// Filled by the parser and shared by both subcommands. An empty testSet means that the bench is
// asked; with neither yes nor no set, the session keeps its own way of answering questions.
struct ListOptions
{
    bool json = false;
    std::string testSet;
    bool yes = false;
    bool no = false;
    std::string serial;
};

// One row of the test list. The texts are held as cp1252 and converted only on output.
struct TestEntry
{
    std::string number;
    std::string description;
    std::string band;
    size_t channels = 0;
};

// Test<NNN>.txt in any letter case, as the run picker takes it.
bool IsTestFileName(const std::string& name)
{
    // The length check comes first and guards the rest: 4 letters, 3 digits and 4 characters of
    // extension make 11, so the offsets 4 and 7 exist. "TEST012.TXT" passes, "Test12.txt" does
    // not.
    return name.size() == 11 && EqualsNoCase(name.substr(0, 4), "Test") && EqualsNoCase(name.substr(7), ".txt") &&
           std::all_of(name.begin() + 4, name.begin() + 7,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The tests of `testSet` in ascending number. A test for the band "all" needs the wide-range
// generator: on the bus it is left out as the run picker leaves it out, without a bus it is kept.
// Files that cannot be read as tests are named on standard error and left out.
std::vector<TestEntry> TestsOf(const std::string& appDir, const std::string& testSet, bool onBus, bool wideGenerator,
                               TerminalPlatform& platform)
{
    const std::string folder = JoinPath(appDir, "Tests");
    std::vector<std::string> names = ListFolder(folder);
    std::vector<std::string> tests;
    for (const std::string& name : names)
        if (IsTestFileName(name))
            tests.push_back(name);
    // Comparing the digits as text gives numeric order because there are always three. The stable
    // sort keeps names that differ only in letter case in the order of the folder listing.
    std::stable_sort(tests.begin(), tests.end(),
                     [](const std::string& a, const std::string& b) { return a.substr(4, 3) < b.substr(4, 3); });
    std::vector<TestEntry> entries;
    for (const std::string& name : tests) {
        const std::string path = JoinPath(folder, name);
        std::string error;
        const auto lines = ReadLines(path, &error);
        if (!lines) {
            platform.Say("The test file " + path + " cannot be read (" + error + "); it is left out.");
            continue;
        }
        // The Test Set is looked up in the raw lines before the file is parsed. A file for another
        // Test Set, or without a TestSet line, is therefore passed over silently even if the rest
        // of it would not parse.
        const auto line =
            std::find_if(lines->begin(), lines->end(), [](const std::string& l) { return KeyOf(l) == "TestSet"; });
        if (line == lines->end() || ValueOf(*line) != testSet)
            continue;
        const auto data = ParseTestFile(*lines, error);
        if (!data) {
            platform.Say("The test file " + path + " cannot be used: " + error + "; it is left out.");
            continue;
        }
        if (onBus && data->Band == "all" && !wideGenerator)
            continue;
        entries.push_back({name.substr(4, 3), data->Descr, data->Band, data->Channels().size()});
    }
    return entries;
}

struct SequenceEntry
{
    SequenceFileData data;
    std::vector<std::string> bands;  // of its tests, each once, in the order met
    size_t channels = 0;             // of all its tests
};

// The sequences of `testSet`, found by trying each possible number from 000 upwards, so the result
// is in ascending order without a sort. Gaps in the numbering are normal and give no message; a
// file that exists but cannot be used does.
std::vector<SequenceEntry> SequencesOf(const std::string& appDir, const std::string& testSet,
                                       TerminalPlatform& platform)
{
    std::vector<SequenceEntry> entries;
    for (int n = 0; n < kSequenceCount; ++n) {
        // Room for three digits and the terminating zero, which fits numbers up to 999.
        char number[4];
        std::snprintf(number, sizeof number, "%03d", n);
        const std::string path = SequenceFilePath(appDir, number);
        if (!FileExists(path))
            continue;
        std::string error;
        const auto lines = ReadLines(path, &error);
        // One error text serves both steps: when the lines could not be read, the parser is not
        // called and the message still holds the reading error.
        const auto data = lines ? ParseSequenceFile(*lines, error) : std::nullopt;
        if (!data) {
            platform.Say("The sequence file " + path + " cannot be used (" + error + "); it is left out.");
            continue;
        }
        if (data->TestSet != testSet)
            continue;
        SequenceEntry entry{*data, {}, 0};
        // The number shown is the one the file was found under, whatever the parsed data holds.
        entry.data.Number = number;
        for (const std::string& test : data->Tests) {
            std::string testError;
            const auto testLines = ReadLines(TestFilePath(appDir, test), &testError);
            const auto testData = testLines ? ParseTestFile(*testLines, testError) : std::nullopt;
            // A test that cannot be read does not remove the sequence. Its number stays in the
            // list of tests, but its band and channels are missing from the summary, and no
            // message is given.
            if (!testData)
                continue;
            // Bands are listed once, channels are added up for every entry: a test of 4 channels
            // that occurs twice in the sequence adds one band and 8 channels.
            if (std::find(entry.bands.begin(), entry.bands.end(), testData->Band) == entry.bands.end())
                entry.bands.push_back(testData->Band);
            entry.channels += testData->Channels().size();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Rows as columns: two blanks between them, the numbers of `rightAligned` columns on the right.
std::string Table(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned)
{
    // The first row sets the number of columns, so there must be at least one row, and no row may
    // have more cells than it. The callers meet this by starting with the headings.
    std::vector<size_t> width(rows.front().size(), 0);
    // Widths are counted in bytes, which equals characters only while the cells are cp1252;
    // converting them to UTF-8 before this point would shift the columns.
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    std::string out;
    for (size_t n = 0; n < rows.size(); ++n) {
        std::string line;
        for (size_t c = 0; c < rows[n].size(); ++c) {
            const std::string& cell = rows[n][c];
            // The last cell is not padded, so lines carry no trailing blanks.
            if (c + 1 == rows[n].size()) {
                line += cell;
                break;
            }
            const std::string pad(width[c] - cell.size(), ' ');
            // Row 0 holds the headings and stays on the left even in a right-aligned column. Under
            // "Channels", 8 wide, the cell "12" gets six blanks in front.
            line += (n > 0 && rightAligned[c] ? pad + cell : cell + pad) + "  ";
        }
        out += line + "\n";
    }
    return out;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& between)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : between) + p;
    return out;
}

// Finds the Test Set, gathers its tests or sequences, and prints them as JSON or as a table. The
// return value is the exit code of the program.
int List(bool sequences, const ListOptions& o, const CommandContext& context)
{
    Session session(context);
    // The answer is preset only when one of the flags was given: true for --yes, false for --no.
    if (o.yes || o.no)
        session.platform.yesNo = o.yes;
    session.platform.serial = o.serial;
    std::string testSet = o.testSet;
    try {
        session.Prepare();
        if (testSet.empty()) {
            session.CheckLibrary();
            try {
                session.ScanAndIdentify();
            } catch (const CommandEnded& ended) {
                // An ending with code 0 and no message is not passed on here; the check for an
                // empty name below decides what to report. Any other ending goes to the outer
                // handler.
                if (ended.code != 0 || !ended.message.empty())
                    throw;
            }
            testSet = session.state.RunContext.TestSetName;
            if (testSet.empty())
                throw CommandEnded{kExitBench,
                                   "No Test Set was found on the bus; give --test-set NAME to list the "
                                   "tests of a Test Set without the bench."};
        } else {
            // The names in the files are compared as cp1252 bytes, so the option must be converted
            // first: "ü" is two bytes in UTF-8 and one in cp1252, and would never match otherwise.
            testSet = Utf8ToCp1252(testSet);
        }
    } catch (const CommandEnded& ended) {
        if (!ended.message.empty())
            session.platform.Say(ended.message);
        return ended.code;
    }
    const AppState& state = session.state;
    // Taken from the option, not from testSet, which by now holds a name in both cases.
    const bool onBus = o.testSet.empty();
    std::string out;
    using nlohmann::json;
    if (!sequences) {
        const auto tests = TestsOf(state.AppDir, testSet, onBus, state.GeneratorHighRange, session.platform);
        if (o.json) {
            // The JSON library throws on text that is not valid UTF-8 when it dumps, hence the
            // conversion of the cp1252 texts. An empty list is written as an empty array, with no
            // special case.
            json list = json::array();
            for (const TestEntry& t : tests)
                list.push_back({{"number", t.number},
                                {"description", Cp1252ToUtf8(t.description)},
                                {"band", Cp1252ToUtf8(t.band)},
                                {"channels", t.channels}});
            out = json{{"test_set", Cp1252ToUtf8(testSet)}, {"tests", list}}.dump(2) + "\n";
        } else if (tests.empty()) {
            out = "No tests of " + testSet + " in " + JoinPath(state.AppDir, "Tests") + ".\n";
        } else {
            std::vector<std::vector<std::string>> rows = {{"Test", "Band", "Channels", "Description"}};
            for (const TestEntry& t : tests)
                rows.push_back({t.number, t.band, std::to_string(t.channels), t.description});
            out = "Tests of " + testSet + ":\n" + Table(rows, {false, false, true, false});
        }
    } else {
        const auto list = SequencesOf(state.AppDir, testSet, session.platform);
        if (o.json) {
            json items = json::array();
            for (const SequenceEntry& s : list) {
                json bands = json::array();
                for (const std::string& b : s.bands)
                    bands.push_back(Cp1252ToUtf8(b));
                items.push_back({{"number", s.data.Number},
                                 {"description", Cp1252ToUtf8(s.data.Descr)},
                                 {"tests", s.data.Tests},
                                 {"bands", bands},
                                 {"channels", s.channels}});
            }
            out = json{{"test_set", Cp1252ToUtf8(testSet)}, {"sequences", items}}.dump(2) + "\n";
        } else if (list.empty()) {
            out = "No sequences of " + testSet + " in " + JoinPath(state.AppDir, "Sequences") + ".\n";
        } else {
            std::vector<std::vector<std::string>> rows = {{"Sequence", "Tests", "Band", "Channels", "Description"}};
            for (const SequenceEntry& s : list)
                rows.push_back({s.data.Number, Joined(s.data.Tests, " "), Joined(s.bands, ", "),
                                std::to_string(s.channels), s.data.Descr});
            out = "Sequences of " + testSet + ":\n" + Table(rows, {false, false, false, true, false});
        }
    }
    // The JSON text is UTF-8 already and must stay as it is; only the readable form is adapted to
    // the terminal.
    if (!o.json)
        out = ForTerminal(out);
    std::fputs(out.c_str(), context.terminal.out);
    std::fflush(context.terminal.out);
    // Finding nothing to list is a normal result, not an error.
    return kExitPassed;
}

}  // namespace

// Declares the subcommands and their options and returns the function that runs the chosen one
// after parsing.
CommandRun SetUpList(CLI::App& command, const CommandContext& context)
{
    // The parser writes into these fields through references after this function has returned. The
    // returned function shares ownership of them, so it must be kept until parsing is over;
    // `context` is held by reference and must outlive it as well.
    auto o = std::make_shared<ListOptions>();
    // No subcommand is accepted by the parser on purpose of the check below, which then answers
    // with its own message and kExitUsage.
    command.require_subcommand(0, 1);
    // -1 for no subcommand, 0 for tests, 1 for sequences; set by the callback during parsing.
    auto which = std::make_shared<int>(-1);
    // Both subcommands write to the same options object, which works because at most one of them
    // can be given.
    for (const bool sequences : {false, true}) {
        CLI::App* sub =
            command.add_subcommand(sequences ? "sequences" : "tests",
                                   sequences ? "The sequences of the Test Set" : "The tests of the Test Set");
        sub->add_flag("--json", o->json, "Print the list as JSON");
        sub->add_option("--test-set", o->testSet,
                        "The Test Set whose tests are listed, as its tests name it; the bench is not used")
            ->transform(TextOption(true))
            ->type_name("NAME");
        sub->add_option("--serial", o->serial,
                        "The serial number to use for an instrument whose identification gives none")
            ->transform(TextOption(true));
        auto* yes = sub->add_flag("--yes", o->yes, "Answer Yes to every question of the identification");
        auto* no = sub->add_flag("--no", o->no, "Answer No to every question of the identification");
        yes->excludes(no);
        sub->callback([which, sequences] { *which = sequences ? 1 : 0; });
    }
    return [o, which, &context]() -> int {
        if (*which < 0) {
            std::fputs("error: say what to list: quillon list tests, or quillon list sequences.\n",
                       context.terminal.err);
            return kExitUsage;
        }
        return List(*which == 1, *o, context);
    };
}

}  // namespace quillon::cli
