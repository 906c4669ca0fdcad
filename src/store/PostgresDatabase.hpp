#pragma once
// A lab's shared results database on a PostgreSQL server, reached through libpq with a connection
// URI. The connection is made on first use and made again after the server went away, so a bench
// started while the server is down sends its records once the server is back.
#include <map>
#include <memory>
#include <string>

#include "store/Database.hpp"

struct pg_conn;

namespace quillon::store {

// Checks a connection URI without connecting. Empty when it is well formed, otherwise why not.
std::string CheckConnectionUri(const std::string& uri);
// Where a URI points, for messages: host, port, database and user, never the password.
std::string DescribeConnectionUri(const std::string& uri);

class PostgresDatabase : public Database
{
public:
    // `uri` must be well formed (CheckConnectionUri). Does not connect yet.
    explicit PostgresDatabase(std::string uri, int connectTimeoutSeconds = 3);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    bool Exec(const std::string& sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr) override;
    bool ExecScript(const std::string& sql) override;
    void Rollback() override;
    const std::string& Error() const override { return error_; }
    const std::string& Where() const override { return where_; }
    const char* Engine() const override { return "PostgreSQL"; }
    // Connects when not connected; false with Error() set when the server cannot be reached or
    // refuses the login.
    bool Connected() override;

private:
    void Drop();

    std::string uri_;
    std::string where_;
    int timeout_;
    pg_conn* conn_ = nullptr;
    std::map<std::string, std::string> prepared_;  // statement text -> its prepared name
    std::string error_;
};

}  // namespace quillon::store
