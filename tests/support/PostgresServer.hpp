#pragma once
// A throwaway PostgreSQL cluster for one test: initdb into a temporary folder, a server that listens
// on a Unix socket in that folder and on no TCP port, stopped and removed at the end. As root the
// server runs as the postgres user (initdb refuses root). Logins need a password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <pwd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.hpp"
#include "store/PostgresDatabase.hpp"

namespace quillon::testing {

class PostgresServer
{
public:
    static constexpr const char* kUser = "quillon";
    static constexpr const char* kPassword = "bench-secret";

    // The folder of the server programs, or empty when none is installed.
    static std::string BinFolder()
    {
        for (const char* version : {"17", "16", "15", "14", "13"}) {
            const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
            if (std::filesystem::exists(bin + "/initdb") && std::filesystem::exists(bin + "/pg_ctl"))
                return bin;
        }
        return {};
    }

    // Why the server cannot be started here (empty when it can).
    static std::string Unavailable()
    {
        if (BinFolder().empty())
            return "the PostgreSQL server programs (initdb, pg_ctl under /usr/lib/postgresql/<version>/bin) are not "
                   "installed; install Debian's postgresql package";
        if (::geteuid() == 0 && ::getpwnam("postgres") == nullptr)
            return "running as root and there is no postgres user to run the server as";
        return {};
    }

    PostgresServer()
    {
        bin_ = BinFolder();
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw != nullptr && ::chown(dir_.Path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot hand " << dir_.Path() << " to the postgres user";
            runAs_ = "runuser -u postgres -- ";
        }
        dir_.Write("pw", kPassword);
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw != nullptr && ::chown((dir_ / "pw").c_str(), pw->pw_uid, pw->pw_gid) != 0)
                ADD_FAILURE() << "cannot hand the password file to the postgres user";
        }
        ok_ = Run(runAs_ + bin_ + "/initdb -D " + Data() + " -U " + kUser + " --pwfile=" + dir_ / "pw" +
                  " --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C --no-sync > " +
                  dir_ / "initdb.log" + " 2>&1") &&
              Start();
    }
    ~PostgresServer()
    {
        if (running_)
            Run(runAs_ + bin_ + "/pg_ctl -D " + Data() + " -m immediate -w stop > /dev/null 2>&1");
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Folder() const { return dir_.Path(); }

    bool Start()
    {
        running_ = Run(runAs_ + bin_ + "/pg_ctl -D " + Data() + " -l " + dir_ / "server.log" + " -w -o \"-k " +
                       dir_.Path() + " -c listen_addresses='' -c fsync=off\" start > /dev/null 2>&1");
        return running_;
    }
    // Stops at once, as a crash or a pulled cable would.
    bool StopImmediately()
    {
        running_ = !Run(runAs_ + bin_ + "/pg_ctl -D " + Data() + " -m immediate -w stop > /dev/null 2>&1");
        return !running_;
    }

    std::string Uri(const std::string& database = "postgres", const std::string& password = kPassword) const
    {
        return std::string("postgresql://") + kUser + ":" + password + "@/" + database + "?host=" + dir_.Path();
    }

    // A fresh database for one case.
    std::string NewDatabase(const std::string& name)
    {
        store::PostgresDatabase admin(Uri());
        if (!admin.Exec("CREATE DATABASE " + name))
            ADD_FAILURE() << "CREATE DATABASE " << name << ": " << admin.Error();
        return Uri(name);
    }

    std::string Log() const
    {
        std::string text;
        for (const char* name : {"initdb.log", "server.log"}) {
            std::ifstream in(dir_ / name);
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

private:
    std::string Data() const { return dir_ / "data"; }
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

    TempDir dir_;
    std::string bin_;
    std::string runAs_;
    bool ok_ = false;
    bool running_ = false;
};

// Skips the running test, saying why, when no server can be started here.
#define QUILLON_NEED_POSTGRES()                                                                      \
    do {                                                                                             \
        if (const std::string why = ::quillon::testing::PostgresServer::Unavailable(); !why.empty()) \
            GTEST_SKIP() << "PostgreSQL test not run: " << why;                                      \
    } while (false)

}  // namespace quillon::testing
