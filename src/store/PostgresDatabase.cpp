#include "store/PostgresDatabase.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Numbers.hpp"
#include "store/LibPq.hpp"

namespace quillon::store {

namespace {

// libpq, for code that runs only once LoadLibPq has succeeded (a URI was parsed or a connection
// made).
const LibPq& Pq()
{
    std::string ignored;
    return *LoadLibPq(ignored);
}

// Type oids of the columns the store reads (pg_type.h).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// libpq ends its messages with a newline, which would break up the sentences they are put into;
// null gives an empty text.
std::string Trimmed(const char* text)
{
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A failure of the connection rather than of the statement: no SQLSTATE (libpq's own), a
// connection exception (class 08) or the server shutting down (57P..). libpq may still call such
// a connection good, so it is dropped and made again on next use.
bool ConnectionLost(pg_conn* conn, const PGresult* result)
{
    if (Pq().PQstatus(conn) != CONNECTION_OK)
        return true;
    // Also null when there is no result at all, which libpq returns when it could not send the
    // command or ran out of memory.
    const char* state = Pq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state == nullptr)
        return true;
    const std::string code = state;
    // rfind at position 0 tests the prefix only: "08006" and "57P01" count as lost, "23505" (a
    // duplicate key) keeps the connection.
    return code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0;
}

// Owns the array PQconninfoParse returns and frees it on every way out; a null array is allowed.
struct ConninfoOptions
{
    PQconninfoOption* options = nullptr;
    ~ConninfoOptions() { Pq().PQconninfoFree(options); }
};

// The options whose values libpq checks only when it connects, checked here so that a value it
// would refuse is a fault of the setting, told as such, rather than a server that refused.
const char* const kIntegerOptions[] = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                       "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
struct ChoiceOption
{
    const char* keyword;
    std::vector<std::string> values;
};
const ChoiceOption kChoiceOptions[] = {
    {"sslmode", {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}},
    {"gssencmode", {"disable", "prefer", "require"}},
    {"channel_binding", {"disable", "prefer", "require"}},
    {"target_session_attrs", {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"}},
};

bool IsDecimal(std::string_view text)
{
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 10)
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

std::string CheckOption(const std::string& key, const std::string& value)
{
    if (key == "port") {
        // One port, or one for each host of a list.
        size_t from = 0;
        while (true) {
            const size_t comma = value.find(',', from);
            const std::string port = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (!port.empty() && (!IsDecimal(port) || port[0] == '-' || std::stol(port) < 1 || std::stol(port) > 65535))
                return "the port \"" + port + "\" is not a number from 1 to 65535";
            if (comma == std::string::npos)
                return {};
            from = comma + 1;
        }
    }
    for (const char* integer : kIntegerOptions)
        if (key == integer && !value.empty() && !IsDecimal(value))
            return "the " + key + " \"" + value + "\" is not a whole number";
    for (const ChoiceOption& choice : kChoiceOptions) {
        if (key != choice.keyword || value.empty())
            continue;
        if (std::find(choice.values.begin(), choice.values.end(), value) != choice.values.end())
            return {};
        std::string list;
        for (size_t i = 0; i < choice.values.size(); ++i)
            list += (i == 0 ? "" : i + 1 == choice.values.size() ? " or " : ", ") + choice.values[i];
        return "the " + key + " \"" + value + "\" is none of " + list;
    }
    return {};
}

}  // namespace

std::string CheckConnectionUri(const std::string& uri)
{
    if (std::string error; LoadLibPq(error) == nullptr)
        return error;
    char* message = nullptr;
    ConninfoOptions parsed{Pq().PQconninfoParse(uri.c_str(), &message)};
    if (parsed.options != nullptr) {
        for (PQconninfoOption* o = parsed.options; o->keyword != nullptr; ++o)
            if (o->val != nullptr)
                if (std::string why = CheckOption(o->keyword, o->val); !why.empty())
                    return why;
        return {};
    }
    std::string why = message != nullptr ? Trimmed(message) : "it cannot be read";
    Pq().PQfreemem(message);
    return why;
}

std::string DescribeConnectionUri(const std::string& uri)
{
    if (std::string error; LoadLibPq(error) == nullptr)
        return "PostgreSQL (its client library " + LibPqFile() + " could not be loaded)";
    ConninfoOptions parsed{Pq().PQconninfoParse(uri.c_str(), nullptr)};
    if (parsed.options == nullptr)
        return "PostgreSQL (an unreadable URI)";
    // Parsing fills in only what the URI itself gives, so the usual defaults stand here for a
    // missing host or port. Host db1 and database lab alone give "PostgreSQL database lab on
    // localhost port 5432".
    std::string host = "localhost", port = "5432", db, user;
    for (PQconninfoOption* o = parsed.options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr || *o->val == '\0')
            continue;
        const std::string key = o->keyword;
        if (key == "host")
            host = o->val;
        else if (key == "port")
            port = o->val;
        else if (key == "dbname")
            db = o->val;
        else if (key == "user")
            user = o->val;
    }
    std::string where =
        "PostgreSQL database " + (db.empty() ? std::string("(the user's own)") : db) + " on " + host + " port " + port;
    if (!user.empty())
        where += " as " + user;
    return where;
}

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The connection time-out a URI gives, or 0 when it gives none (or 0, libpq's "for ever").
int UriConnectTimeout(const std::string& uri)
{
    ConninfoOptions parsed{Pq().PQconninfoParse(uri.c_str(), nullptr)};
    for (PQconninfoOption* o = parsed.options; o != nullptr && o->keyword != nullptr; ++o)
        if (o->val != nullptr && std::string_view(o->keyword) == "connect_timeout")
            return std::max(0, static_cast<int>(ParseInteger(o->val).value_or(0)));
    return 0;
}

// A statement's parameters as the texts libpq sends (NULL for none).
class ParamTexts
{
public:
    explicit ParamTexts(const std::vector<Value>& params) : texts_(params.size()), values_(params.size(), nullptr)
    {
        for (size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<std::monostate>(params[i]))
                continue;
            if (const auto* d = std::get_if<double>(&params[i]))
                texts_[i] = FormatNumber(*d);
            else if (const auto* n = std::get_if<int64_t>(&params[i]))
                texts_[i] = std::to_string(*n);
            else
                texts_[i] = std::get<std::string>(params[i]);
            values_[i] = texts_[i].c_str();
        }
    }
    int Count() const { return static_cast<int>(values_.size()); }
    const char* const* Values() const { return values_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> values_;
};

// The rows of a result, typed by their columns' types.
void ReadRows(const PGresult* result, std::vector<Row>& rows)
{
    const int n = Pq().PQntuples(result), columns = Pq().PQnfields(result);
    for (int r = 0; r < n; ++r) {
        Row row;
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (Pq().PQgetisnull(result, r, c) != 0) {
                row.emplace_back(std::monostate{});
                continue;
            }
            const std::string text(Pq().PQgetvalue(result, r, c), static_cast<size_t>(Pq().PQgetlength(result, r, c)));
            switch (Pq().PQftype(result, c)) {
                case kInt2:
                case kInt4:
                case kInt8:
                    row.emplace_back(static_cast<int64_t>(ParseInteger(text).value_or(0)));
                    break;
                case kFloat4:
                case kFloat8:
                case kNumeric:
                    row.emplace_back(ParseNumber(text).value_or(0.0));
                    break;
                case kBool:
                    row.emplace_back(static_cast<int64_t>(text == "t" ? 1 : 0));
                    break;
                default:
                    row.emplace_back(text);
            }
        }
        rows.push_back(std::move(row));
    }
}

bool Good(const PGresult* result)
{
    const ExecStatusType status = Pq().PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
}

// The server gave up waiting by itself: a lock held longer than lock_timeout (55P03), a statement
// longer than statement_timeout (57014).
bool ServerRanOut(const PGresult* result)
{
    const char* state = Pq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state != nullptr && (std::string_view(state) == "55P03" || std::string_view(state) == "57014");
}

}  // namespace

PostgresDatabase::PostgresDatabase(std::string uri, int connectTimeoutSeconds)
    : uri_(std::move(uri)), where_(DescribeConnectionUri(uri_)), timeout_(std::max(1, connectTimeoutSeconds))
{
    if (std::string error; LoadLibPq(error) != nullptr)
        if (const int given = UriConnectTimeout(uri_); given > 0)
            timeout_ = given;
}

PostgresDatabase::~PostgresDatabase()
{
    Drop();
}

// Prepared statements live in the server's session, so their names must be forgotten with the
// connection; a kept name would be unknown to the next session. Calling it without a connection is
// harmless, and Pq() is then not touched.
void PostgresDatabase::Drop()
{
    // In non-blocking mode PQfinish sends its goodbye only as far as the socket takes it at once.
    if (conn_ != nullptr)
        Pq().PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
}

short PostgresDatabase::WaitFor(short events, int64_t deadlineMs)
{
    while (true) {
        const int64_t left = deadlineMs - NowMs();
        if (left <= 0)
            return 0;
        pollfd fd{Pq().PQsocket(conn_), events, 0};
        if (fd.fd < 0)
            return POLLERR;
        const int n = ::poll(&fd, 1, static_cast<int>(std::min<int64_t>(left, 60'000)));
        if (n > 0)
            return fd.revents != 0 ? fd.revents : events;
        if (n < 0 && errno != EINTR)
            return POLLERR;
    }
}

void PostgresDatabase::RanOut(const char* what)
{
    error_ = std::string("the server did not ") + what;
    timedOut_ = true;
    Drop();
}

bool PostgresDatabase::Connected()
{
    if (conn_ != nullptr && Pq().PQstatus(conn_) == CONNECTION_OK)
        return true;
    Drop();
    timedOut_ = false;
    if (LoadLibPq(error_) == nullptr)
        return false;
    // Keywords are read in order and the last one wins: the URI's own keepalive settings override
    // these. Its connect_timeout is ours already (libpq's own is not applied to a connection made
    // without waiting in libpq).
    const std::string idle = std::to_string(timeout_);
    const std::string userTimeout = std::to_string((kStatementSeconds + timeout_) * 1000);
    const char* keys[] = {"application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {"quillon", "1", idle.c_str(), "1", "3", userTimeout.c_str(), uri_.c_str(), nullptr};
    const int64_t deadline = NowMs() + int64_t{timeout_} * 1000;
    conn_ = Pq().PQconnectStartParams(keys, values, 1);
    if (conn_ == nullptr) {
        error_ = "out of memory";
        return false;
    }
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (Pq().PQstatus(conn_) != CONNECTION_BAD && polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
        const short events = polled == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (WaitFor(events, deadline) == 0) {
            RanOut(("answer within the connection time-out (" + std::to_string(timeout_) + " s)").c_str());
            return false;
        }
        polled = Pq().PQconnectPoll(conn_);
    }
    if (polled != PGRES_POLLING_OK || Pq().PQstatus(conn_) != CONNECTION_OK) {
        error_ = Trimmed(Pq().PQerrorMessage(conn_));
        Drop();
        return false;
    }
    Pq().PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (Pq().PQsetnonblocking(conn_, 1) != 0) {
        error_ = Trimmed(Pq().PQerrorMessage(conn_));
        Drop();
        return false;
    }
    // The server's own bounds for this connection's statements and locks (in milliseconds).
    const std::string bounds = "SET statement_timeout = " + std::to_string(kStatementSeconds * 1000) +
                               "; SET lock_timeout = " + std::to_string(timeout_ * 1000);
    if (Pq().PQsendQuery(conn_, bounds.c_str()) == 0) {
        Failed(nullptr);
        return false;
    }
    PGresult* set = Await();
    if (set == nullptr)
        return false;
    if (!Good(set)) {
        Failed(set);
        Pq().PQclear(set);
        Drop();
        return false;
    }
    Pq().PQclear(set);
    // The channels listened to on the connection that was lost are listened to again; what was told
    // on them meanwhile never comes, which AwaitNotification says.
    if (!channels_.empty()) {
        std::string listen;
        for (const std::string& channel : channels_)
            listen += "LISTEN \"" + channel + "\";";
        if (Pq().PQsendQuery(conn_, listen.c_str()) == 0) {
            Failed(nullptr);
            return false;
        }
        PGresult* listened = Await();
        if (listened == nullptr)
            return false;
        const bool good = Good(listened);
        if (!good)
            Failed(listened);
        Pq().PQclear(listened);
        if (!good) {
            Drop();
            return false;
        }
        relistened_ = true;
    }
    return true;
}

bool PostgresDatabase::Listen(const std::string& channel)
{
    if (channels_.count(channel) != 0)
        return Connected();
    // A channel is a name; one that is not a plain one is refused rather than quoted.
    for (const char c : channel)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            error_ = "the channel \"" + channel + "\" is not a plain name";
            return false;
        }
    if (!ExecScript("LISTEN \"" + channel + "\""))
        return false;
    channels_.insert(channel);
    return true;
}

Database::Notified PostgresDatabase::AwaitNotification(int timeoutMs)
{
    const int64_t deadline = NowMs() + std::max(0, timeoutMs);
    if (!Connected())
        return Notified::Failed;
    timedOut_ = false;
    if (std::exchange(relistened_, false))
        return Notified::Yes;
    while (true) {
        bool came = false;
        while (PGnotify* notice = Pq().PQnotifies(conn_)) {
            came = true;
            Pq().PQfreemem(notice);
        }
        if (came)
            return Notified::Yes;
        const short ready = WaitFor(POLLIN, deadline);
        if (ready == 0)
            return Notified::TimedOut;
        if (Pq().PQconsumeInput(conn_) == 0) {
            Failed(nullptr);
            return Notified::Failed;
        }
    }
}

PGresult* PostgresDatabase::Await()
{
    const int64_t deadline = NowMs() + int64_t{kStatementSeconds + timeout_} * 1000;
    // What libpq could not send at once goes as the socket takes it; an answer that comes on the way
    // is read so that the server is not kept waiting for its reader.
    while (true) {
        const int flushed = Pq().PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            Failed(nullptr);
            return nullptr;
        }
        const short ready = WaitFor(POLLIN | POLLOUT, deadline);
        if (ready == 0) {
            RanOut("take the statement in time");
            return nullptr;
        }
        if ((ready & POLLIN) != 0 && Pq().PQconsumeInput(conn_) == 0) {
            Failed(nullptr);
            return nullptr;
        }
    }
    // The first error, or else the last result (as PQexec gives for several statements).
    PGresult* kept = nullptr;
    while (true) {
        while (Pq().PQisBusy(conn_) != 0) {
            if (WaitFor(POLLIN, deadline) == 0) {
                Pq().PQclear(kept);
                RanOut(("answer within " + std::to_string(kStatementSeconds + timeout_) + " s").c_str());
                return nullptr;
            }
            if (Pq().PQconsumeInput(conn_) == 0) {
                Pq().PQclear(kept);
                Failed(nullptr);
                return nullptr;
            }
        }
        PGresult* next = Pq().PQgetResult(conn_);
        if (next == nullptr)
            break;
        if (kept == nullptr || (Good(kept) && !Good(next))) {
            Pq().PQclear(kept);
            kept = next;
        } else if (Good(kept)) {
            Pq().PQclear(kept);
            kept = next;
        } else {
            Pq().PQclear(next);
        }
    }
    if (kept == nullptr)
        Failed(nullptr);
    return kept;
}

void PostgresDatabase::Failed(PGresult* result)
{
    error_ = result != nullptr ? Trimmed(Pq().PQresultErrorMessage(result)) : std::string();
    if (error_.empty() && conn_ != nullptr)
        error_ = Trimmed(Pq().PQerrorMessage(conn_));
    if (result != nullptr && ServerRanOut(result)) {
        timedOut_ = true;
        return;
    }
    if (result == nullptr || ConnectionLost(conn_, result))
        Drop();
}

bool PostgresDatabase::Exec(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows)
{
    if (!Connected())
        return false;
    timedOut_ = false;
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = "q" + std::to_string(++named_);
        if (Pq().PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr) == 0) {
            Failed(nullptr);
            return false;
        }
        PGresult* made = Await();
        if (made == nullptr)
            return false;
        if (!Good(made)) {
            Failed(made);
            Pq().PQclear(made);
            return false;
        }
        Pq().PQclear(made);
        found = prepared_.emplace(sql, name).first;
    }
    const ParamTexts texts(params);
    if (Pq().PQsendQueryPrepared(conn_, found->second.c_str(), texts.Count(), texts.Values(), nullptr, nullptr, 0) ==
        0) {
        Failed(nullptr);
        return false;
    }
    PGresult* result = Await();
    if (result == nullptr)
        return false;
    if (!Good(result)) {
        Failed(result);
        Pq().PQclear(result);
        return false;
    }
    if (rows != nullptr)
        ReadRows(result, *rows);
    Pq().PQclear(result);
    return true;
}

bool PostgresDatabase::ExecAll(std::vector<Statement>& batch, bool)
{
    if (!Connected())
        return false;
    timedOut_ = false;
    if (batch.empty())
        return true;
    // In pipeline mode every statement goes out before any answer is read, and one sync ends the
    // batch: outside a transaction the statements up to it are one transaction of their own, and
    // after a failure the server skips the rest up to the sync. A statement seen for the first
    // time is prepared within the same batch when it is worth keeping.
    const LibPq& pq = Pq();
    if (pq.PQenterPipelineMode(conn_) != 1) {
        Failed(nullptr);
        return false;
    }
    struct Sent
    {
        size_t statement;
        std::string preparedName;  // the answer is that of preparing the statement under this name
    };
    std::vector<Sent> sent;
    sent.reserve(batch.size() + 4);
    for (size_t i = 0; i < batch.size(); ++i) {
        const Statement& statement = batch[i];
        const ParamTexts texts(statement.params);
        std::string name;
        if (const auto found = prepared_.find(statement.sql); found != prepared_.end()) {
            name = found->second;
        } else if (statement.keep) {
            name = "q" + std::to_string(++named_);
            if (pq.PQsendPrepare(conn_, name.c_str(), statement.sql.c_str(), 0, nullptr) != 1) {
                Failed(nullptr);
                return false;
            }
            sent.push_back({i, name});
        }
        const int ok = name.empty() ? pq.PQsendQueryParams(conn_, statement.sql.c_str(), texts.Count(), nullptr,
                                                           texts.Values(), nullptr, nullptr, 0)
                                    : pq.PQsendQueryPrepared(conn_, name.c_str(), texts.Count(), texts.Values(),
                                                             nullptr, nullptr, 0);
        if (ok != 1) {
            Failed(nullptr);
            return false;
        }
        sent.push_back({i, {}});
    }
    if (pq.PQpipelineSync(conn_) != 1) {
        Failed(nullptr);
        return false;
    }
    const int64_t deadline = NowMs() + int64_t{kStatementSeconds + timeout_} * 1000;
    // The batch goes as the socket takes it; answers that come meanwhile are read, so that the
    // server is not kept waiting for its reader.
    while (true) {
        const int flushed = pq.PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            Failed(nullptr);
            return false;
        }
        const short ready = WaitFor(POLLIN | POLLOUT, deadline);
        if (ready == 0) {
            RanOut("take the statements in time");
            return false;
        }
        if ((ready & POLLIN) != 0 && pq.PQconsumeInput(conn_) == 0) {
            Failed(nullptr);
            return false;
        }
    }
    // The answers: each statement's result and a null after it, then the sync's own result. The
    // first failure is the one told.
    bool failed = false, lost = false, answered = false;
    std::string error;
    size_t at = 0;
    while (true) {
        while (pq.PQisBusy(conn_) != 0) {
            if (WaitFor(POLLIN, deadline) == 0) {
                RanOut(("answer within " + std::to_string(kStatementSeconds + timeout_) + " s").c_str());
                return false;
            }
            if (pq.PQconsumeInput(conn_) == 0) {
                Failed(nullptr);
                return false;
            }
        }
        PGresult* result = pq.PQgetResult(conn_);
        if (result == nullptr) {
            if (answered && at < sent.size()) {
                ++at;
                answered = false;
                continue;
            }
            // Nothing where an answer was due: the connection ended.
            if (!failed)
                error = Trimmed(pq.PQerrorMessage(conn_));
            failed = lost = true;
            break;
        }
        const ExecStatusType status = pq.PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            pq.PQclear(result);
            break;
        }
        answered = true;
        if (at < sent.size() && Good(result)) {
            const Sent& item = sent[at];
            if (!item.preparedName.empty())
                prepared_.emplace(batch[item.statement].sql, item.preparedName);
            else if (batch[item.statement].rows != nullptr)
                ReadRows(result, *batch[item.statement].rows);
        } else if (status != PGRES_PIPELINE_ABORTED) {
            if (!failed) {
                error = Trimmed(pq.PQresultErrorMessage(result));
                if (error.empty())
                    error = Trimmed(pq.PQerrorMessage(conn_));
                timedOut_ = ServerRanOut(result);
            }
            lost = lost || ConnectionLost(conn_, result);
            failed = true;
        } else {
            failed = true;
        }
        pq.PQclear(result);
        if (lost)
            break;
    }
    if (!lost && pq.PQexitPipelineMode(conn_) != 1) {
        if (!failed)
            error = Trimmed(pq.PQerrorMessage(conn_));
        failed = lost = true;
    }
    if (failed)
        error_ = error;
    if (lost)
        Drop();
    return !failed;
}

bool PostgresDatabase::ExecScript(const std::string& sql)
{
    if (!Connected())
        return false;
    timedOut_ = false;
    if (Pq().PQsendQuery(conn_, sql.c_str()) == 0) {
        Failed(nullptr);
        return false;
    }
    PGresult* result = Await();
    if (result == nullptr)
        return false;
    const bool ok = Good(result);
    if (!ok)
        Failed(result);
    Pq().PQclear(result);
    return ok;
}

void PostgresDatabase::Rollback()
{
    if (conn_ == nullptr || Pq().PQstatus(conn_) != CONNECTION_OK)
        return;
    if (Pq().PQtransactionStatus(conn_) == PQTRANS_IDLE)
        return;
    // Keeps the error that made the caller roll back.
    const std::string error = error_;
    const bool timedOut = timedOut_;
    if (Pq().PQsendQuery(conn_, "ROLLBACK") != 0)
        Pq().PQclear(Await());
    else
        Drop();
    error_ = error;
    timedOut_ = timedOut || timedOut_;
}

}  // namespace quillon::store
