#include "store/PostgresDatabase.hpp"

#include <algorithm>
#include <string_view>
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
    const char* state = Pq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state == nullptr)
        return true;
    const std::string code = state;
    return code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0;
}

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

PostgresDatabase::PostgresDatabase(std::string uri, int connectTimeoutSeconds)
    : uri_(std::move(uri)), where_(DescribeConnectionUri(uri_)), timeout_(connectTimeoutSeconds)
{
}

PostgresDatabase::~PostgresDatabase()
{
    Drop();
}

void PostgresDatabase::Drop()
{
    if (conn_ != nullptr)
        Pq().PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
}

bool PostgresDatabase::Connected()
{
    if (conn_ != nullptr && Pq().PQstatus(conn_) == CONNECTION_OK)
        return true;
    Drop();
    if (LoadLibPq(error_) == nullptr)
        return false;
    // Keywords are read in order and the last one wins, so a time-out in the URI overrides ours.
    const std::string timeout = std::to_string(timeout_);
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "quillon", uri_.c_str(), nullptr};
    conn_ = Pq().PQconnectdbParams(keys, values, 1);
    if (conn_ != nullptr && Pq().PQstatus(conn_) == CONNECTION_OK) {
        Pq().PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        return true;
    }
    error_ = conn_ != nullptr ? Trimmed(Pq().PQerrorMessage(conn_)) : "out of memory";
    Drop();
    return false;
}

bool PostgresDatabase::Exec(const std::string& sql, const std::vector<Value>& params, std::vector<Row>* rows)
{
    if (!Connected())
        return false;
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = "q" + std::to_string(prepared_.size() + 1);
        PGresult* made = Pq().PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
        if (Pq().PQresultStatus(made) != PGRES_COMMAND_OK) {
            error_ = Trimmed(Pq().PQresultErrorMessage(made));
            const bool lost = ConnectionLost(conn_, made);
            Pq().PQclear(made);
            if (lost)
                Drop();
            return false;
        }
        Pq().PQclear(made);
        found = prepared_.emplace(sql, name).first;
    }
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
        if (std::holds_alternative<std::monostate>(params[i]))
            continue;
        if (const auto* d = std::get_if<double>(&params[i]))
            texts[i] = FormatNumber(*d);
        else if (const auto* n = std::get_if<int64_t>(&params[i]))
            texts[i] = std::to_string(*n);
        else
            texts[i] = std::get<std::string>(params[i]);
        values[i] = texts[i].c_str();
    }
    PGresult* result = Pq().PQexecPrepared(conn_, found->second.c_str(), static_cast<int>(params.size()), values.data(),
                                           nullptr, nullptr, 0);
    const ExecStatusType status = Pq().PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error_ = Trimmed(Pq().PQresultErrorMessage(result));
        if (error_.empty())
            error_ = Trimmed(Pq().PQerrorMessage(conn_));
        const bool lost = ConnectionLost(conn_, result);
        Pq().PQclear(result);
        if (lost)
            Drop();
        return false;
    }
    if (rows != nullptr) {
        const int n = Pq().PQntuples(result), columns = Pq().PQnfields(result);
        for (int r = 0; r < n; ++r) {
            Row row;
            row.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (Pq().PQgetisnull(result, r, c) != 0) {
                    row.emplace_back(std::monostate{});
                    continue;
                }
                const std::string text(Pq().PQgetvalue(result, r, c),
                                       static_cast<size_t>(Pq().PQgetlength(result, r, c)));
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
            rows->push_back(std::move(row));
        }
    }
    Pq().PQclear(result);
    return true;
}

bool PostgresDatabase::ExecScript(const std::string& sql)
{
    if (!Connected())
        return false;
    PGresult* result = Pq().PQexec(conn_, sql.c_str());
    const bool ok = Pq().PQresultStatus(result) == PGRES_COMMAND_OK || Pq().PQresultStatus(result) == PGRES_TUPLES_OK;
    const bool lost = !ok && ConnectionLost(conn_, result);
    if (!ok)
        error_ = Trimmed(Pq().PQresultErrorMessage(result));
    Pq().PQclear(result);
    if (lost)
        Drop();
    return ok;
}

void PostgresDatabase::Rollback()
{
    if (conn_ == nullptr || Pq().PQstatus(conn_) != CONNECTION_OK)
        return;
    if (Pq().PQtransactionStatus(conn_) == PQTRANS_IDLE)
        return;
    Pq().PQclear(Pq().PQexec(conn_, "ROLLBACK"));
}

}  // namespace quillon::store
