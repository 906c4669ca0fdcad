#pragma once
// The benchmarks' own PostgreSQL server, shared by those that record into one or read from one.
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.hpp"
#include "common/Files.hpp"
#include "store/PostgresDatabase.hpp"

namespace quillon::bench {

// A throwaway PostgreSQL server for the benchmarks that record into one: initdb into a folder under
// /tmp, listening on a Unix socket there and on no TCP port (as root the server runs as the
// postgres user), started when first asked for and stopped at the end. Its data is not flushed to
// the disk (fsync=off), so what is timed is the program, the protocol and the server's own work.
class PgServer
{
public:
    static PgServer& Get()
    {
        static PgServer server;
        return server;
    }
    bool Ok() const { return ok_; }
    const std::string& Why() const { return why_; }
    std::string Uri(const std::string& db) const { return "postgresql://quillon:bench@/" + db + "?host=" + dir_; }
    // A new database of that name.
    bool Create(const std::string& name)
    {
        quillon::store::PostgresDatabase admin(Uri("postgres"));
        return admin.Exec("CREATE DATABASE " + name);
    }
    ~PgServer()
    {
        if (running_)
            Run(runAs_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop > /dev/null 2>&1");
        RemoveAppDir(dir_);
    }

private:
    PgServer()
    {
        for (const char* version : {"17", "16", "15", "14"})
            if (std::filesystem::exists(std::string("/usr/lib/postgresql/") + version + "/bin/pg_ctl")) {
                bin_ = std::string("/usr/lib/postgresql/") + version + "/bin";
                break;
            }
        char folder[] = "/tmp/quillon-bench-pg-XXXXXX";
        if (bin_.empty() || mkdtemp(folder) == nullptr) {
            why_ = "no PostgreSQL server programs under /usr/lib/postgresql";
            return;
        }
        dir_ = folder;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw == nullptr || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                why_ = "running as root with no postgres user to run the server as";
                return;
            }
            runAs_ = "runuser -u postgres -- ";
        }
        WriteFileAtomic(dir_ + "/pw", "bench");
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (::chown((dir_ + "/pw").c_str(), pw->pw_uid, pw->pw_gid) != 0)
                return;
        }
        ok_ = Run(runAs_ + bin_ + "/initdb -D " + dir_ + "/data -U quillon --pwfile=" + dir_ +
                  "/pw --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C --no-sync > " + dir_ +
                  "/initdb.log 2>&1") &&
              Run(runAs_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"-k " + dir_ +
                  " -c listen_addresses='' -c fsync=off\" start > /dev/null 2>&1");
        running_ = ok_;
        if (!ok_)
            why_ = "the PostgreSQL server did not start (see " + dir_ + "/server.log)";
    }
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

    std::string bin_, dir_, runAs_, why_;
    bool ok_ = false, running_ = false;
};

}  // namespace quillon::bench
