// quillon results import [FOLDER]: saved text reports read into the results store, as the results
// manager's Import button does. quillon results send: what waits in the outbox sent to the
// database, and the records an earlier run left incomplete finished. quillon results find: the
// runs made with one version of a script (by its SHA-256). No bus, no VISA library and no display
// are needed.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/AppDir.hpp"
#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "cli/Commands.hpp"
#include "cli/Session.hpp"
#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "store/ReportImport.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"

namespace quillon::cli {

namespace {

// The setting's faults that leave nothing to do: usage errors (exit 2), told here.
std::optional<int> UnusableSetting(const store::StoreSetting& setting, const CommandContext& context,
                                   const char* forWhat)
{
    // Fills the text for the two unusable kinds, Off and Invalid; any other setting leaves with
    // nullopt, which tells the caller to go on.
    std::string text;
    if (setting.kind == store::StoreSetting::Kind::Off)
        text = std::string("recording of results is off (") + store::kStoreVariable +
               "=off), so there is no database " + forWhat +
               "; unset it for the SQLite file of AppDir or give a postgresql:// URI.";
    else if (setting.kind == store::StoreSetting::Kind::Invalid)
        text = std::string(store::kStoreVariable) + " cannot be used: " + setting.problem + ".";
    else
        return std::nullopt;
    std::fputs(("error: " + text + "\n").c_str(), context.terminal.err);
    return kExitUsage;
}

int Send(const CommandContext& context)
{
    Session session(context);
    AppState& state = session.state;
    state.AppDir = ChooseAppDir();
    // Set before anything is written, right after the AppDir is chosen; Import and Find keep the
    // same order.
    SetWriteRoot(state.AppDir);
    // Needs the AppDir first, because the SQLite file used when the variable is unset belongs to
    // it.
    const store::StoreSetting setting = store::ReadStoreSetting(std::getenv(store::kStoreVariable), state.AppDir);
    if (const auto code = UnusableSetting(setting, context, "to send to"))
        return *code;
    if (const auto made = MakeFolders(state.AppDir); !made) {
        std::fputs(("error: the folder " + state.AppDir + " could not be created: " + made.error + ".\n").c_str(),
                   context.terminal.err);
        return kExitWriteFailed;
    }
    // The records of a running copy are its own to finish: without the lock only the outbox is sent.
    InstanceLock lock;
    // Failing to get the lock is no error here. The lock is declared before the store and so
    // destroyed after it, which keeps it in place while the store closes.
    const bool holds = lock.Acquire(state.AppDir) == InstanceLock::Result::Acquired;
    // Done before the store is opened, and only with the lock, since what looks left over may
    // belong to a copy that is still running.
    if (holds)
        TidyAfterKilledCopy(state.AppDir);
    const store::RecordingStore results =
        OpenResultsStore(state, session.platform, std::getenv(store::kStoreVariable), holds);
    if (!results)
        return kExitWriteFailed;
    results->SendQueued();
    // Both counts are read after SendQueued, so `waiting` is what could not be sent this time.
    const int64_t sent = results->Sent(), waiting = results->Queued();
    std::string text = "Sent " + std::to_string(sent) + (sent == 1 ? " queued result" : " queued results") + " to " +
                       results->Describe() + ".";
    if (waiting > 0) {
        const std::string why = results->Problem();
        text += " " + std::to_string(waiting) + (waiting == 1 ? " result waits" : " results wait") + " in " +
                results->OutboxFile() + (why.empty() ? std::string() : ": " + why) + ".";
    } else {
        text += " Nothing waits in the outbox.";
    }
    if (!holds)
        text += " Another copy of Quillon is running on " + state.AppDir +
                ", so the records it may still be writing were left to it.";
    std::fputs((Cp1252ToUtf8(text) + "\n").c_str(), context.terminal.out);
    std::fflush(context.terminal.out);
    // Results still waiting make the command fail, so a script can tell that it has to be run
    // again; sending nothing from an empty outbox passes.
    return waiting > 0 ? kExitWriteFailed : kExitPassed;
}

int Import(const std::string& folderGiven, const CommandContext& context)
{
    Session session(context);
    // Prints the error and hands the code back, so that a fault can be told and returned in one
    // statement.
    const auto fail = [&context](int code, const std::string& text) {
        std::fputs(Utf8ForTerminal("error: " + text + "\n").c_str(), context.terminal.err);
        return code;
    };
    // Tested before the AppDir is chosen or any folder made, so a mistyped folder leaves nothing
    // behind.
    if (!folderGiven.empty() && !FolderExists(folderGiven))
        return fail(kExitUsage, "the folder " + folderGiven +
                                    (FileExists(folderGiven) ? " is no folder" : " does not exist") +
                                    "; give an AppDir or its Data folder.");
    AppState& state = session.state;
    state.AppDir = ChooseAppDir();
    SetWriteRoot(state.AppDir);
    const store::StoreSetting setting = store::ReadStoreSetting(std::getenv(store::kStoreVariable), state.AppDir);
    // The setting decides whether there is a database at all; nothing is written when it does not.
    if (const auto code = UnusableSetting(setting, context, "to import into"))
        return *code;
    if (const auto made = MakeFolders(state.AppDir); !made)
        return fail(kExitWriteFailed, "the folder " + state.AppDir + " could not be created: " + made.error + ".");
    // Has to precede the import, which is given the station's name below.
    if (const std::string problem = ChooseBenchName(state); !problem.empty())
        return fail(kExitUsage, problem);

    // Records an earlier run left incomplete are finished first, with their own run ids, so the
    // import does not add them again under new ones; a running copy's are left to it.
    InstanceLock lock;
    const bool holds = lock.Acquire(state.AppDir) == InstanceLock::Result::Acquired;
    const store::RecordingStore results =
        OpenResultsStore(state, session.platform, std::getenv(store::kStoreVariable), holds);
    // An import writes straight into the database and needs it reachable now; the outbox that Send
    // empties is no substitute, so a missing primary database ends the command.
    store::Database* db = results ? results->Primary() : nullptr;
    if (db == nullptr)
        return fail(kExitWriteFailed, "the results database " +
                                          (results ? results->Describe() : std::string("of ") + store::kStoreVariable) +
                                          " cannot be written now. Nothing was imported.");
    // Without a folder the import reads this AppDir. ImportStation is given both folders, so it
    // can tell the AppDir's own reports from those brought from elsewhere.
    const std::string folder = folderGiven.empty() ? state.AppDir : folderGiven;
    const store::ImportSummary summary = store::ImportReports(
        *db, folder, store::LocaleOf(session.platform), store::ImportStation(folder, state.AppDir, state.Station));
    const std::string text = store::DescribeImport(summary, folder, db->Where()) + "\n";
    std::fputs(ForTerminal(text).c_str(), context.terminal.out);
    std::fflush(context.terminal.out);
    // Unreadable files are listed and skipped: the readable reports are in, so the import did its work.
    return summary.Failure.empty() ? kExitPassed : kExitWriteFailed;
}

// What the parser fills for results find; Find insists on exactly one of the digest and the script
// file.
struct FindOptions
{
    std::string scriptSha256;
    std::string scriptFile;
    bool json = false;
};

// A SHA-256 digest has 32 bytes, hence 64 hex digits; capitals are accepted here and lowered by
// Find.
bool IsSha256Hex(const std::string& s)
{
    return s.size() == 64 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

int Find(const FindOptions& o, const CommandContext& context)
{
    Session session(context);
    const auto fail = [&context](int code, const std::string& text) {
        std::fputs(Utf8ForTerminal("error: " + text + "\n").c_str(), context.terminal.err);
        return code;
    };
    // The two tests are equal when both options are missing and when both are given, so one
    // comparison refuses both cases.
    if (o.scriptSha256.empty() == o.scriptFile.empty())
        return fail(kExitUsage, "give the script's digest with --script-sha256 HEX, or the script with --script FILE.");
    // Lowered so that the search and the output use one form of the digest, however it was typed.
    // With --script the digest is still empty here and is replaced by the file's own.
    std::string digest = ToLowerAscii(o.scriptSha256);
    if (!o.scriptFile.empty()) {
        const auto d = Sha256OfFile(o.scriptFile);
        if (!d)
            return fail(kExitDataFile, "the script " + o.scriptFile + " cannot be read.");
        digest = *d;
    }
    AppState& state = session.state;
    state.AppDir = ChooseAppDir();
    SetWriteRoot(state.AppDir);
    const store::StoreSetting setting = store::ReadStoreSetting(std::getenv(store::kStoreVariable), state.AppDir);
    if (const auto code = UnusableSetting(setting, context, "to search"))
        return *code;
    // Unlike Send and Import, a search makes no folder: a missing AppDir is told as an error, not
    // created.
    if (!FolderExists(state.AppDir))
        return fail(kExitUsage, "the folder " + state.AppDir + " does not exist, so it has no results database.");
    // The false stands where Send and Import pass whether they hold the lock. A search takes no
    // lock, so it must leave incomplete records alone.
    const store::RecordingStore results =
        OpenResultsStore(state, session.platform, std::getenv(store::kStoreVariable), false);
    store::Database* db = results ? results->Primary() : nullptr;
    if (db == nullptr)
        return fail(kExitWriteFailed, "the results database " +
                                          (results ? results->Describe() : std::string("of ") + store::kStoreVariable) +
                                          " cannot be read now.");
    // A failed query and a query without matches are different things: the first ends here with an
    // error, the second goes on with an empty list.
    const auto runs = store::RunsWithScript(*db, digest);
    if (!runs)
        return fail(kExitWriteFailed, "the results database " + db->Where() + " cannot be read: " + db->Error() + ".");
    std::string out;
    if (o.json) {
        using nlohmann::json;
        // Made an array from the start, so that no runs print as [] and not as null.
        json list = json::array();
        for (const store::FoundRun& r : *runs)
            list.push_back({{"run_id", r.RunId},
                            {"start_utc", r.StartUtc},
                            {"station", Cp1252ToUtf8(r.Station)},
                            {"test", Cp1252ToUtf8(r.TestNumber)},
                            {"kind", KindName(r.Kind)},
                            {"result", OutcomeName(r.Outcome)},
                            {"script_file", Cp1252ToUtf8(r.ScriptFile)},
                            {"report", r.ReportPath.empty() ? json(nullptr) : json(Cp1252ToUtf8(r.ReportPath))}});
        // dump throws on text that is not UTF-8, which is why names and paths are converted from
        // code page 1252 above. A run without a saved report has null there.
        out = json{{"script_sha256", digest}, {"runs", list}}.dump(2) + "\n";
        // Written as it is, without ForTerminal, because the JSON is already UTF-8 and meant for
        // other programs.
        std::fputs(out.c_str(), context.terminal.out);
    } else {
        // The sentence ends with a full stop when no run follows and with a colon when a list
        // does.
        out = std::to_string(runs->size()) + (runs->size() == 1 ? " run" : " runs") + " in " + db->Where() +
              " made with the script of SHA-256 " + digest + (runs->empty() ? "." : ":") + "\n";
        for (const store::FoundRun& r : *runs)
            out += r.StartUtc + "  " + r.Station + "  test " + r.TestNumber + "  " + KindName(r.Kind) + "  " +
                   OutcomeName(r.Outcome) + "  " + r.ScriptFile + "  " +
                   (r.ReportPath.empty() ? std::string("(not saved)") : r.ReportPath) + "  " + r.RunId + "\n";
        std::fputs(ForTerminal(out).c_str(), context.terminal.out);
    }
    std::fflush(context.terminal.out);
    // Finding no run is an answer, not a failure, so it passes too.
    return kExitPassed;
}

}  // namespace

CommandRun SetUpResults(CLI::App& command, const CommandContext& context)
{
    // Not required by the parser, which would then not name an unknown word; the run tells instead.
    command.require_subcommand(0, 1);
    CLI::App* send = command.add_subcommand(
        "send", "Send the results waiting in the outbox to the database and finish records an earlier run left");
    CLI::App* import = command.add_subcommand(
        "import",
        "Read the saved text reports of a folder into the results database; reports already there are skipped");
    // Shared with the returned function: the parser fills the string after this function has
    // ended, and an empty one means that no folder was given.
    auto folder = std::make_shared<std::string>();
    import->add_option("FOLDER", *folder, "An AppDir or its Data folder (default: this AppDir's Data folder)");
    CLI::App* find =
        command.add_subcommand("find",
                               "List the runs made with one version of a script: the runs whose records hold "
                               "its SHA-256, oldest first");
    auto findOptions = std::make_shared<FindOptions>();
    // A validator returns an empty string to accept the value and a message to refuse it, so a
    // digest of the wrong length is told by the parser before Find runs.
    find->add_option("--script-sha256", findOptions->scriptSha256, "The SHA-256 of the script, in hex")
        ->type_name("HEX")
        ->check(CLI::Validator(
            [](std::string& s) { return IsSha256Hex(s) ? std::string() : std::string("is not 64 hex digits"); },
            "HEX"));
    find->add_option("--script", findOptions->scriptFile, "A script file: the runs made with this version of it")
        ->type_name("FILE");
    find->add_flag("--json", findOptions->json, "Print the runs as JSON");
    // Runs after parsing, when parsed() tells which subcommand was given; at most one can be. The
    // subcommands belong to `command` and the context is held by reference, so both must outlive
    // this function.
    return [import, send, find, folder, findOptions, &context]() -> int {
        if (import->parsed())
            return Import(*folder, context);
        if (send->parsed())
            return Send(context);
        if (find->parsed())
            return Find(*findOptions, context);
        // Reached when results is given without a subcommand, which the parser lets through.
        std::fputs("error: give a subcommand of results (import, send or find); quillon results --help tells more.\n",
                   context.terminal.err);
        return kExitUsage;
    };
}

}  // namespace quillon::cli
