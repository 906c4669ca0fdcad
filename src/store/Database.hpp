#pragma once
// The little the results store needs from a SQL database, met by SQLite and by PostgreSQL alike, so
// that one schema and one set of queries serve both. Statements are written with "$1", "$2", ...
// placeholders (PostgreSQL's form; the SQLite side maps them to "?1", "?2", ...).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon::store {

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Row = std::vector<Value>;

Value Opt(const std::optional<double>& v);
// The program's texts are Windows-1252; the databases hold UTF-8. An empty text is stored as NULL.
Value Text(const std::string& s);
std::string TextOf(const Value& v);  // back to Windows-1252
std::optional<double> AsDouble(const Value& v);
int64_t AsInt(const Value& v);
std::string AsText(const Value& v);

// One statement of a batch: its text, its parameters and, when it gives rows, where they go.
struct Statement
{
    std::string sql;
    std::vector<Value> params;
    std::vector<Row>* rows = nullptr;
    // Worth keeping prepared for later batches (a statement whose text is made for one use is not).
    bool keep = true;
};

class Database
{
public:
    virtual ~Database() = default;

    // Runs one statement; the rows it gives (if any) go to `rows`. False with Error() set when the
    // statement failed.
    virtual bool Exec(const std::string& sql, const std::vector<Value>& params = {},
                      std::vector<Row>* rows = nullptr) = 0;
    // Runs the statements in order, stopping at the first that fails (false with Error() set).
    // Outside an open transaction they are one: all of them take effect or none. A server is sent
    // them all at once and answers them all at once, one round trip for the batch.
    virtual bool ExecAll(std::vector<Statement>& batch, bool inOpenTransaction);
    // Runs several statements without parameters (a migration step).
    virtual bool ExecScript(const std::string& sql) = 0;
    // What went wrong last, for a message.
    virtual const std::string& Error() const = 0;
    // Where the database is, for messages: a file path, or host, port and database of a server.
    virtual const std::string& Where() const = 0;
    // "SQLite" or "PostgreSQL".
    virtual const char* Engine() const = 0;
    // Another connection to the same database, for work on another thread (a connection serves one
    // thread at a time); nullptr with `error` set when it cannot be opened.
    virtual std::unique_ptr<Database> Another(std::string& error) const
    {
        error = "no second connection can be made to it";
        return nullptr;
    }
    // False when the connection is gone (a server that went away); true for a file.
    virtual bool Connected() = 0;
    // True when the last failure was a wait that ran out: the server did not answer, or a lock was
    // held, for longer than the database waits. Such a server is one that cannot be reached now.
    virtual bool TimedOut() const { return false; }

    // Notifications of changes that other connections make (PostgreSQL's LISTEN and NOTIFY); an
    // engine without them (SQLite) is polled by a reader instead.
    virtual bool Notifies() const { return false; }
    // Listens on `channel` from now on, also on the connections made after this one is lost.
    // False with Error() set when the database cannot be reached or refused it.
    virtual bool Listen(const std::string& channel) { return false; }
    enum class Notified { Yes, TimedOut, Failed };
    // Waits up to `timeoutMs` for a notification on the channels listened to: Yes when one came (all
    // those that came are taken at once) or when the connection was made again meanwhile, so that
    // some may have been missed; Failed when the database cannot be reached.
    virtual Notified AwaitNotification(int timeoutMs) { return Notified::Failed; }
    // Room for a reader that follows changes through this connection (store/BenchState) to keep
    // what it last saw; nothing else uses it.
    std::string seenMark;

    // Starts a transaction that will write.
    virtual bool Begin() { return Exec("BEGIN"); }
    bool Commit() { return Exec("COMMIT"); }
    // Ends an open transaction without its changes; keeps Error() as it was.
    virtual void Rollback() = 0;
};

// Keeps a transaction open until Commit(); rolls it back when left early.
class Transaction
{
public:
    explicit Transaction(Database& db) : db_(db), open_(db.Begin()) {}
    ~Transaction()
    {
        if (open_)
            db_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Open() const { return open_; }
    bool Commit()
    {
        if (!open_)
            return false;
        open_ = false;
        if (db_.Commit())
            return true;
        db_.Rollback();
        return false;
    }

private:
    Database& db_;
    bool open_;
};

}  // namespace quillon::store
