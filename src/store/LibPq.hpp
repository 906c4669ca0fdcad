#pragma once
// The PostgreSQL client library, loaded when a PostgreSQL store is first used instead of linked
// to the program: a bench that records into its SQLite file (the default), and every command that
// records nothing, never loads it nor the twenty libraries it brings (Kerberos, LDAP, SASL, TLS),
// which lengthened every start by several milliseconds.
#include <libpq-fe.h>

#include <string>

namespace quillon::store {

// The functions of libpq the store calls.
#define QUILLON_LIBPQ_FUNCTIONS(X) \
    X(PQclear)                     \
    X(PQconnectPoll)               \
    X(PQconnectStartParams)        \
    X(PQconninfoFree)              \
    X(PQconninfoParse)             \
    X(PQconsumeInput)              \
    X(PQenterPipelineMode)         \
    X(PQerrorMessage)              \
    X(PQexitPipelineMode)          \
    X(PQfinish)                    \
    X(PQflush)                     \
    X(PQfreemem)                   \
    X(PQftype)                     \
    X(PQgetResult)                 \
    X(PQgetisnull)                 \
    X(PQgetlength)                 \
    X(PQgetvalue)                  \
    X(PQisBusy)                    \
    X(PQnfields)                   \
    X(PQnotifies)                  \
    X(PQntuples)                   \
    X(PQpipelineSync)              \
    X(PQresultErrorField)          \
    X(PQresultErrorMessage)        \
    X(PQresultStatus)              \
    X(PQsendPrepare)               \
    X(PQsendQuery)                 \
    X(PQsendQueryParams)           \
    X(PQsendQueryPrepared)         \
    X(PQsetNoticeProcessor)        \
    X(PQsetnonblocking)            \
    X(PQsocket)                    \
    X(PQstatus)                    \
    X(PQtransactionStatus)

struct LibPq
{
#define QUILLON_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    QUILLON_LIBPQ_FUNCTIONS(QUILLON_LIBPQ_MEMBER)
#undef QUILLON_LIBPQ_MEMBER
};

// The file loaded: QUILLON_LIBPQ when set, otherwise libpq.so.5 from the system's library path.
std::string LibPqFile();

// The library, loaded at the first call and kept. Null, with `error` naming the file and why,
// when it cannot be loaded or lacks one of the functions.
const LibPq* LoadLibPq(std::string& error);

}  // namespace quillon::store
