#pragma once
// The embedded results database: one SQLite file, written ahead in WAL mode with foreign keys on
// and a bounded wait for a lock held by another program. The log is copied into the database file
// (checkpointed) by a thread of its own, so that a test's record costs the run only its commit.
#include <map>
#include <memory>
#include <string>

#include "store/Database.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::store {

class SqliteDatabase : public Database
{
public:
    // Opens the file, creating it when missing. nullptr with `error` set (naming the file) when it
    // cannot be opened or is not a database.
    static std::unique_ptr<SqliteDatabase> Open(const std::string& path, std::string& error, int busyTimeoutMs = 2000);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool Exec(const std::string& sql, const std::vector<Value>& params = {}, std::vector<Row>* rows = nullptr) override;
    bool ExecScript(const std::string& sql) override;
    void Rollback() override;
    // Takes the write lock at once, so a busy file is waited for rather than failing half-way.
    bool Begin() override { return Exec("BEGIN IMMEDIATE"); }
    const std::string& Error() const override { return error_; }
    const std::string& Where() const override { return path_; }
    std::unique_ptr<Database> Another(std::string& error) const override;
    const char* Engine() const override { return "SQLite"; }
    bool Connected() override { return true; }

    // Not open yet: use Open().
    explicit SqliteDatabase(std::string path);

private:
    bool Fail(const std::string& what);
    // Called by SQLite after each commit with the pages the log holds.
    static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
    class Checkpointer;

    std::string path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Checkpointer> checkpointer_;  // started at the first full log
    std::map<std::string, sqlite3_stmt*> statements_;
    std::string error_;
};

// "$1" placeholders become SQLite's "?1"; quoted text is left alone.
std::string ToSqlitePlaceholders(const std::string& sql);

}  // namespace quillon::store
