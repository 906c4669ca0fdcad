// quillon results import [FOLDER]: saved text reports read into the results store, as the results
// manager's Import button does. No bus, no VISA library and no display are needed.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>

#include "app/AppDir.hpp"
#include "app/Shell.hpp"
#include "cli/Commands.hpp"
#include "cli/Session.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "store/ReportImport.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::cli {

namespace {

int Import(const std::string& folderGiven, const CommandContext& context)
{
    Session session(context);
    const auto fail = [&context](int code, const std::string& text) {
        std::fputs(Utf8ForTerminal("error: " + text + "\n").c_str(), context.terminal.err);
        return code;
    };
    if (!folderGiven.empty() && !FolderExists(folderGiven))
        return fail(kExitUsage, "the folder " + folderGiven +
                                    (FileExists(folderGiven) ? " is no folder" : " does not exist") +
                                    "; give an AppDir or its Data folder.");
    AppState& state = session.state;
    state.AppDir = ChooseAppDir();
    const store::StoreSetting setting = store::ReadStoreSetting(std::getenv(store::kStoreVariable), state.AppDir);
    // The setting decides whether there is a database at all; nothing is written when it does not.
    if (setting.kind == store::StoreSetting::Kind::Off)
        return fail(kExitUsage, std::string("recording of results is off (") + store::kStoreVariable +
                                    "=off), so there is no database to import into; unset it for the SQLite "
                                    "file of AppDir or give a postgresql:// URI.");
    if (setting.kind == store::StoreSetting::Kind::Invalid)
        return fail(kExitUsage, std::string(store::kStoreVariable) + " cannot be used: " + setting.problem + ".");
    if (const auto made = MakeFolders(state.AppDir); !made)
        return fail(kExitWriteFailed, "the folder " + state.AppDir + " could not be created: " + made.error + ".");
    if (const std::string problem = ChooseBenchName(state); !problem.empty())
        return fail(kExitUsage, problem);

    const std::unique_ptr<store::ResultsStore> results =
        OpenResultsStore(state, session.platform, std::getenv(store::kStoreVariable));
    store::Database* db = results ? results->Primary() : nullptr;
    if (db == nullptr)
        return fail(kExitWriteFailed, "the results database " +
                                          (results ? results->Describe() : std::string("of ") + store::kStoreVariable) +
                                          " cannot be written now. Nothing was imported.");
    const std::string folder = folderGiven.empty() ? state.AppDir : folderGiven;
    const store::ImportSummary summary = store::ImportReports(
        *db, folder, store::LocaleOf(session.platform), store::ImportStation(folder, state.AppDir, state.Station));
    const std::string text = store::DescribeImport(summary, folder, db->Where()) + "\n";
    std::fputs(ForTerminal(text).c_str(), context.terminal.out);
    std::fflush(context.terminal.out);
    // Unreadable files are listed and skipped: the readable reports are in, so the import did its work.
    return summary.Failure.empty() ? kExitPassed : kExitWriteFailed;
}

}  // namespace

CommandRun SetUpResults(CLI::App& command, const CommandContext& context)
{
    // Not required by the parser, which would then not name an unknown word; the run tells instead.
    command.require_subcommand(0, 1);
    CLI::App* import = command.add_subcommand(
        "import",
        "Read the saved text reports of a folder into the results database; reports already there are skipped");
    auto folder = std::make_shared<std::string>();
    import->add_option("FOLDER", *folder, "An AppDir or its Data folder (default: this AppDir's Data folder)");
    return [import, folder, &context]() -> int {
        if (import->parsed())
            return Import(*folder, context);
        std::fputs("error: give a subcommand of results (import); quillon results --help tells more.\n",
                   context.terminal.err);
        return kExitUsage;
    };
}

}  // namespace quillon::cli
