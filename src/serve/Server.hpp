#pragma once
// `quillon serve`: the dashboard's HTTP server. It reads the results database (a new connection
// per worker as it needs one, never writing), renders the pages and the API, streams the benches'
// state to open pages (server-sent events), and serves a run's saved files from the results folder
// alone. Every answer carries a policy that lets the page run only the program's own script.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/Database.hpp"
#include "store/ResultsStore.hpp"

namespace quillon::serve {

struct ServerOptions
{
    std::string Host = "127.0.0.1";
    int Port = 8080;  // 0: a free port, told by Port() after Bind()
    // The token every request must give (as "Authorization: Bearer …" or the cookie the token page
    // sets); empty: none is asked.
    std::string Token;
    // The AppDir whose Data folder holds the saved reports this server may hand out.
    std::string AppDir;
    // The folder of the page's own files: dashboard.js, dashboard.css and chart.js.
    std::string WebFolder;
    // Opens a new connection to the results database; null with `error` set when it cannot.
    std::function<std::unique_ptr<store::Database>(std::string& error)> Open;
    // Where the results are, for the foot of each page ("SQLite file …").
    std::string Describe;
    // Texts that must never be shown (the passwords of the database setting).
    std::vector<std::string> Passwords;
    // Worker threads: requests served at once, open live pages included.
    int Threads = 32;
    // Milliseconds since 1970 (the clock; tests give their own).
    std::function<int64_t()> Now;
    // The longest time between two looks at the benches' state for the live pages (a change is seen
    // sooner: PostgreSQL tells it, a SQLite file is polled every few tenths of a second).
    int LivePollMs = 1000;
};

class DashboardServer
{
public:
    explicit DashboardServer(ServerOptions options);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    // Takes the address; false with `error` set when it cannot be had.
    bool Bind(std::string& error);
    int Port() const;
    // Serves until Stop() (from another thread or a signal's watcher).
    void Run();
    // Run() in a thread of its own (tests, benchmarks).
    void Start();
    // Ends every open stream, stops listening and waits for the workers.
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// A new read-only connection to the database of the setting (SQLite or PostgreSQL): a SQLite file
// that is not there is not made, and every PostgreSQL session is a read-only one. Null with `error`
// set (naming the database and the reason) when it cannot be opened or reached.
std::unique_ptr<store::Database> OpenReadOnly(const store::StoreSetting& setting, std::string& error);

// Where the setting's results are, for the pages: "SQLite file …" or "PostgreSQL database … on …",
// without a password.
std::string DescribeSetting(const store::StoreSetting& setting);

// True for a host name or address of this machine alone: 127.0.0.0/8, ::1, localhost.
bool IsLoopbackHost(const std::string& host);

// The token of a token file: its first line without the spaces around it. Empty with `error` set
// when the file cannot be read, is empty, or is readable by other users than its owner.
std::string ReadTokenFile(const std::string& path, std::string& error);

// Two texts compared in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace quillon::serve
