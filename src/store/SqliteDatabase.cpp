#include "store/SqliteDatabase.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/BoundedFile.hpp"

namespace quillon::store {

namespace {
// Pages the write-ahead log may hold before it is copied into the database (SQLite's own default
// for the checkpoints it makes itself).
constexpr int kCheckpointPages = 1000;
// The log starts again from its beginning only when a write finds all of it copied. A writer that
// commits without pause gives the checkpointer no such moment, so past this size it copies the log
// itself between two of its commits, waiting for the checkpointer's copy and for readers to leave
// the log (within the busy time-out), so that its next commit starts the log again: the log's
// size stays bounded.
constexpr int kWriterCheckpointPages = 8 * kCheckpointPages;
}  // namespace

// Copies the log into the database on its own connection and thread whenever asked, without
// waiting for readers or the writer (a passive checkpoint), so the writer never waits for it.
class SqliteDatabase::Checkpointer
{
public:
    explicit Checkpointer(std::string path) : path_(std::move(path)) {}
    ~Checkpointer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a checkpoint; false when the thread cannot do it, so the caller does it itself.
    bool Request()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_)
                return false;
            pending_ = true;
            if (!thread_.joinable()) {
                try {
                    thread_ = std::thread([this] { Loop(); });
                } catch (const std::system_error&) {
                    failed_ = true;
                    return false;
                }
            }
        }
        wake_.notify_one();
        return true;
    }

    // Held, no checkpoint of this checkpointer runs.
    std::unique_lock<std::mutex> Alone() { return std::unique_lock<std::mutex>(copying_); }

private:
    void Loop()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            return;
        }
        // A connection learns that the file is in WAL mode from its first read; until then a
        // checkpoint does nothing.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return pending_ || stop_; });
            if (stop_)
                break;
            pending_ = false;
            lock.unlock();
            {
                const std::lock_guard<std::mutex> copy(copying_);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            lock.lock();
        }
        lock.unlock();
        sqlite3_close_v2(db);
    }

    std::string path_;
    std::mutex mutex_;
    std::mutex copying_;  // held while a checkpoint of the thread's runs
    std::condition_variable wake_;
    bool pending_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};

int SqliteDatabase::OnCommit(void* self, sqlite3* db, const char*, int pages)
{
    if (pages < kCheckpointPages)
        return SQLITE_OK;
    auto* me = static_cast<SqliteDatabase*>(self);
    if (pages >= kWriterCheckpointPages) {
        // SQLite refuses a checkpoint at once, busy handler or not, while another one runs: the
        // checkpointer's is waited for.
        std::unique_lock<std::mutex> alone;
        if (me->checkpointer_)
            alone = me->checkpointer_->Alone();
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (!me->checkpointer_)
        me->checkpointer_ = std::make_unique<Checkpointer>(me->path_);
    if (!me->checkpointer_->Request())
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

std::string ToSqlitePlaceholders(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            out += '?';
            continue;
        }
        out += c;
    }
    return out;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::Open(const std::string& path, std::string& error, int busyTimeoutMs)
{
    // A device or a pipe in the file's place is never opened: SQLite would wait on a pipe for ever
    // and read /dev/zero as an endless empty database.
    if (const std::string why = NotAFileProblem(path); !why.empty()) {
        error = "The results database " + path + " cannot be opened: " + why + ".";
        return nullptr;
    }
    auto db = std::make_unique<SqliteDatabase>(path);
    const int rc = sqlite3_open_v2(path.c_str(), &db->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        error = "The results database " + path +
                " cannot be opened: " + (db->db_ != nullptr ? sqlite3_errmsg(db->db_) : sqlite3_errstr(rc)) + ".";
        return nullptr;
    }
    sqlite3_busy_timeout(db->db_, busyTimeoutMs);
    sqlite3_extended_result_codes(db->db_, 1);
    // The journal mode is the first read of the file: a damaged file fails here, before any write.
    std::vector<Row> mode;
    // In WAL mode NORMAL keeps every committed test across a crash of the program; only a power cut
    // may take the last ones back, never the file's integrity, and the text reports hold them.
    if (!db->Exec("PRAGMA journal_mode=WAL", {}, &mode) || !db->Exec("PRAGMA synchronous=NORMAL") ||
        !db->Exec("PRAGMA foreign_keys=ON")) {
        error = "The results database " + path + " cannot be used: " + db->Error() + ".";
        return nullptr;
    }
    // In place of SQLite's own checkpoints, which the writer would make at its commit.
    sqlite3_wal_hook(db->db_, &SqliteDatabase::OnCommit, db.get());
    return db;
}

SqliteDatabase::SqliteDatabase(std::string path) : path_(std::move(path)) {}

std::unique_ptr<Database> SqliteDatabase::Another(std::string& error) const
{
    return Open(path_, error);
}

SqliteDatabase::~SqliteDatabase()
{
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    // As SQLite advises for every connection before it closes: the statistics of the tables this
    // connection's queries could have used an index for are gathered again where they are missing
    // or out of date (the trends, the most failing measurements), so later queries are planned
    // from them. Quick when nothing changed; a failure leaves the file as it was.
    sqlite3_exec(db_, "PRAGMA optimize", nullptr, nullptr, nullptr);
    // The checkpointer's connection closes first, so that closing the last one copies what is left
    // of the log into the database and removes the log.
    checkpointer_.reset();
    sqlite3_close_v2(db_);
}

bool SqliteDatabase::Fail(const std::string& what)
{
    error_ = what + ": " + sqlite3_errmsg(db_);
    return false;
}

bool SqliteDatabase::Exec(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows)
{
    sqlite3_stmt* stmt = nullptr;
    if (auto found = statements_.find(sql); found != statements_.end()) {
        stmt = found->second;
    } else {
        const std::string text = ToSqlitePlaceholders(sql);
        if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK)
            return Fail("preparing \"" + sql.substr(0, 60) + "\"");
        statements_.emplace(sql, stmt);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // As strict as the server: a value short or over is a fault, not a NULL.
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size())) {
        error_ = "\"" + sql.substr(0, 60) + "\" takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                 " values, given " + std::to_string(params.size());
        return false;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&params[i]))
            rc = sqlite3_bind_int64(stmt, at, *n);
        else if (const auto* d = std::get_if<double>(&params[i]))
            rc = sqlite3_bind_double(stmt, at, *d);
        else if (const auto* s = std::get_if<std::string>(&params[i]))
            // `params` outlives the statement's run, and the bindings are cleared before it ends.
            rc = sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
        else
            rc = sqlite3_bind_null(stmt, at);
        if (rc != SQLITE_OK) {
            sqlite3_clear_bindings(stmt);
            return Fail("binding a value");
        }
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            Fail("running \"" + sql.substr(0, 60) + "\"");
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return false;
        }
        if (rows == nullptr)
            continue;
        Row row;
        const int n = sqlite3_column_count(stmt);
        row.reserve(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back(std::monostate{});
                    break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(
                        std::string(text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
        }
        rows->push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return true;
}

bool SqliteDatabase::ExecScript(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error_ = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

void SqliteDatabase::Rollback()
{
    if (sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace quillon::store
