#pragma once
// A lab's shared results database on a PostgreSQL server, reached through libpq with a connection
// URI. The connection is made on first use and made again after the server went away, so a bench
// started while the server is down sends its records once the server is back.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "store/Database.hpp"

struct pg_conn;
struct pg_result;

namespace quillon::store {

// Checks a connection URI without connecting. Empty when it is well formed, otherwise why not.
std::string CheckConnectionUri(const std::string& uri);
// Where a URI points, for messages: host, port, database and user, never the password.
std::string DescribeConnectionUri(const std::string& uri);

// Every wait on the server is bounded, so that a server that accepts a connection and never
// answers, or a table another session keeps locked, holds a bench up for a few seconds and no more:
// - the connection, its login included, within the connection time-out: the URI's connect_timeout,
//   or `connectTimeoutSeconds` when the URI gives none or 0 (which libpq takes as "for ever");
// - a lock within the same time (lock_timeout), a statement within kStatementSeconds
//   (statement_timeout), both told to the server for each connection;
// - every answer, on the client's side, within the statement time plus the connection time-out
//   (the socket is polled with a deadline; libpq itself never waits), and TCP keepalives find a
//   peer that is gone.
// A wait that ran out drops the connection and sets TimedOut(); the next use connects again.
class PostgresDatabase : public Database
{
public:
    static constexpr int kStatementSeconds = 10;

    // `uri` must be well formed (CheckConnectionUri). Does not connect yet.
    explicit PostgresDatabase(std::string uri, int connectTimeoutSeconds = 3);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    bool Exec(const std::string& sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr) override;
    bool ExecAll(std::vector<Statement>& batch, bool inOpenTransaction) override;
    bool ExecScript(const std::string& sql) override;
    void Rollback() override;
    const std::string& Error() const override { return error_; }
    const std::string& Where() const override { return where_; }
    const char* Engine() const override { return "PostgreSQL"; }
    // Not connected yet: it connects at its first use.
    std::unique_ptr<Database> Another(std::string& error) const override
    {
        return std::make_unique<PostgresDatabase>(uri_, timeout_);
    }
    // Connects when not connected; false with Error() set when the server cannot be reached, does
    // not answer within the connection time-out, or refuses the login.
    bool Connected() override;
    bool TimedOut() const override { return timedOut_; }
    bool Notifies() const override { return true; }
    bool Listen(const std::string& channel) override;
    Notified AwaitNotification(int timeoutMs) override;
    // The bound of a connection, in seconds.

private:
    void Drop();
    // Sends what libpq holds and waits for the whole answer to the statement sent; null with
    // Error() set (and the connection dropped when it is lost or the wait ran out) when none came.
    pg_result* Await();
    // Keeps the error of a failed statement; drops the connection when it is lost.
    void Failed(pg_result* result);
    // Waits for the socket to be ready for `events` until `deadlineMs` (steady clock); the events
    // that are ready, 0 when the time ran out.
    short WaitFor(short events, int64_t deadlineMs);
    void RanOut(const char* what);

    std::string uri_;
    std::string where_;
    int timeout_;
    pg_conn* conn_ = nullptr;
    std::map<std::string, std::string> prepared_;  // statement text -> its prepared name
    int named_ = 0;                                // prepared names given so far
    std::string error_;
    bool timedOut_ = false;
    std::set<std::string> channels_;  // listened to (LISTEN), made again on each new connection
    bool relistened_ = false;         // a new connection listens again: notifications may be lost
};

}  // namespace quillon::store
