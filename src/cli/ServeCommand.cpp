// quillon serve: the lab's web view over the results database the program records into (the SQLite
// file of AppDir, or the lab's PostgreSQL server of QUILLON_RESULTS_DB). It only reads: the file is
// opened read-only and every PostgreSQL session is a read-only one. It listens on this machine alone
// unless told otherwise; on any other address it asks every visitor for its token.
#include <pthread.h>
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "app/AppDir.hpp"
#include "cli/Commands.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "serve/Server.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::cli {

namespace {

struct ServeOptions
{
    std::string listen = "127.0.0.1:8080";
    std::string tokenFile;
};

// "HOST:PORT", "[V6]:PORT"; false when it is not one.
bool SplitListen(const std::string& text, std::string& host, int& port)
{
    // The last colon separates the port, so the colons of an IPv6 address stay in the host:
    // "[::1]:8080" gives "[::1]" and 8080, and the brackets are then removed. The outputs may
    // already be changed when the result is false.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string digits = text.substr(colon + 1);
    // Five digits at most keep std::stoi within int; 99999 still gets through here and is refused
    // by the 65535 limit below.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535 && !host.empty();
}

int Serve(const ServeOptions& options, const CommandContext& context)
{
    // Prints the reason on standard error and hands the code back, so that a refusal is a single
    // return statement.
    const auto fail = [&context](int code, const std::string& text) {
        std::fputs(Utf8ForTerminal("error: " + text + "\n").c_str(), context.terminal.err);
        return code;
    };
    // Address, token and store setting are checked in this order before a socket is bound, so a
    // usage error leaves nothing to undo.
    serve::ServerOptions server;
    if (!SplitListen(options.listen, server.Host, server.Port))
        return fail(kExitUsage, "--listen " + options.listen + " is not HOST:PORT (for instance 127.0.0.1:8080).");
    if (!options.tokenFile.empty()) {
        std::string why;
        server.Token = serve::ReadTokenFile(options.tokenFile, why);
        // An empty token means the file could not be used, and why says so. Going on would start
        // the server with no token although one was asked for.
        if (server.Token.empty())
            return fail(kExitUsage, why + ".");
    } else if (!serve::IsLoopbackHost(server.Host)) {
        return fail(kExitUsage, "listening on " + server.Host +
                                    " lets other machines in: give --token-file FILE with the token they must give.");
    }
    const std::string appDir = ChooseAppDir();
    // getenv gives null when the variable is unset, and ReadStoreSetting receives that null as it
    // is.
    const store::StoreSetting setting = store::ReadStoreSetting(std::getenv(store::kStoreVariable), appDir);
    if (setting.kind == store::StoreSetting::Kind::Off)
        return fail(kExitUsage, std::string("recording of results is off (") + store::kStoreVariable +
                                    "=off), so there is no database to show.");
    if (setting.kind == store::StoreSetting::Kind::Invalid)
        return fail(kExitUsage, std::string(store::kStoreVariable) + " cannot be used: " + setting.problem + ".");
    server.AppDir = appDir;
    server.WebFolder = JoinPath(context.factoryDataFolder, "web");
    server.Passwords = setting.passwords;
    server.Describe = serve::DescribeSetting(setting);
    // The setting is captured by value, so the opener does not depend on this function's local
    // variable.
    server.Open = [setting](std::string& error) { return serve::OpenReadOnly(setting, error); };

    // The signals that end the server are taken by this thread alone, before any other starts.
    sigset_t ending;
    // Threads inherit the mask of the thread that creates them, so the block must come before the
    // server exists. A signal that arrives before sigwait stays pending and is taken there,
    // instead of killing the process.
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A visitor who closes the connection early would otherwise end the process with SIGPIPE;
    // ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    serve::DashboardServer dashboard(server);
    std::string error;
    if (!dashboard.Bind(error))
        return fail(kExitWriteFailed, error + ".");
    const bool v6 = server.Host.find(':') != std::string::npos;
    const std::string address =
        "http://" + (v6 ? "[" + server.Host + "]" : server.Host) + ":" + std::to_string(dashboard.Port()) + "/";
    std::fputs(Utf8ForTerminal("Serving the results of the " + server.Describe + " at " + address +
                               (server.Token.empty() ? "" : " (token required)") + "\n")
                   .c_str(),
               context.terminal.out);
    std::fflush(context.terminal.out);
    dashboard.Start();
    int signal = 0;
    // This thread sleeps here until one of the three signals comes. Being stopped that way is the
    // normal end, hence kExitPassed.
    sigwait(&ending, &signal);
    dashboard.Stop();
    return kExitPassed;
}

}  // namespace

CommandRun SetUpServe(CLI::App& command, const CommandContext& context)
{
    // The options are shared with the returned lambda because parsing and running happen after
    // this function returns; --listen keeps its default when it is not given.
    auto options = std::make_shared<ServeOptions>();
    command
        .add_option("--listen", options->listen,
                    "The address and port to serve on (default 127.0.0.1:8080, this machine alone)")
        ->type_name("HOST:PORT");
    command
        .add_option("--token-file", options->tokenFile,
                    "A file (mode 600) whose first line is the token every visitor must give; needed to listen on "
                    "another address than this machine's loopback")
        ->type_name("FILE");
    return [options, &context]() { return Serve(*options, context); };
}

}  // namespace quillon::cli
