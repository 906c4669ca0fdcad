#pragma once
// A dashboard server for one test: the real server on a free loopback port over a results
// database of either engine (a SQLite file in a temporary AppDir, or a database on a throwaway
// PostgreSQL server), with runs written into it by the store as the program writes them, and an
// HTTP client to ask it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "../store/StoreFixtures.hpp"
#include "serve/Server.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"

namespace quillon::testing {

using nlohmann::json;

// Noon UTC on 3 January 2027: the server's "now" in these tests (its days are UTC days).
inline constexpr int64_t kNoonMs = 1798977600000;
inline constexpr const char* kToday = "2027-01-03";

// A run of `bench` on the Test Set `serial`, started at `startUtc`, with `readings` of the one
// measurement "Output power" between -10 and -8 dBm (a reading outside fails).
inline RunRecord BenchRun(const std::string& id, const std::string& bench, const std::string& serial,
                          const std::string& startUtc, std::vector<double> readings, RunKind kind = RunKind::Analyzer)
{
    RunRecord r = SampleRecord(id, 0, serial);
    r.Station = bench;
    r.StartUtc = startUtc;
    r.EndUtc = startUtc.substr(0, 17) + "59.000Z";
    r.Kind = kind;
    r.SequenceName.clear();
    r.LoopPass = 0;
    r.Saved = false;
    r.ReportPath.clear();
    r.ReportSha256.clear();
    int order = 0;
    for (double v : readings) {
        MeasurementRecord m;
        m.Order = ++order;
        m.Channel = 62;
        m.Name = order == 1 ? "Output power" : "Level #" + std::to_string(order);
        m.Lower = -10;
        m.Upper = -8;
        m.Reading = v;
        m.Unit = "dBm";
        m.Passed = v >= -10 && v <= -8;
        m.FrequencyMHz = 947.4;
        m.CableFactorDb = 0.5;
        r.Measurements.push_back(m);
        ++r.MeasurementsMade;
        r.Failures += m.Passed ? 0 : 1;
    }
    r.Outcome = r.Failures > 0 ? RunOutcome::Fail : RunOutcome::Pass;
    return r;
}

class ServedTest : public EngineTest
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        appDir = dir_ / "app";
        std::filesystem::create_directories(appDir + "/Data");
        if (GetParam() == Engine::Sqlite) {
            setting.kind = store::StoreSetting::Kind::Sqlite;
            setting.target = store::DefaultStorePath(appDir);
            std::string error;
            auto file = store::SqliteDatabase::Open(setting.target, error);
            ASSERT_TRUE(file) << error;
            ASSERT_TRUE(store::Migrate(*file, error)) << error;
            db = std::move(file);
        } else {
            setting.kind = store::StoreSetting::Kind::Postgres;
            setting.target = server_->NewDatabase("served");
            setting.passwords = {PostgresServer::kPassword};
            db = std::make_unique<store::PostgresDatabase>(setting.target);
            std::string error;
            ASSERT_TRUE(store::Migrate(*db, error)) << error;
        }
    }
    void TearDown() override
    {
        if (dashboard)
            dashboard->Stop();
    }

    void Write(const RunRecord& r) { ASSERT_EQ(store::WriteRun(*db, r), store::WriteResult::Written) << db->Error(); }

    serve::ServerOptions Options()
    {
        serve::ServerOptions o;
        o.Host = "127.0.0.1";
        o.Port = 0;
        o.AppDir = appDir;
        o.WebFolder = std::string(QUILLON_BUILT_SHARE_DIR) + "/web";
        o.Describe = serve::DescribeSetting(setting);
        o.Passwords = setting.passwords;
        o.Now = [] { return kNoonMs; };
        o.LivePollMs = 50;
        o.Open = [s = setting](std::string& error) { return serve::OpenReadOnly(s, error); };
        return o;
    }

    // Starts the server with `options` (Options() when not given).
    void Serve(std::optional<serve::ServerOptions> options = std::nullopt)
    {
        dashboard = std::make_unique<serve::DashboardServer>(options ? *options : Options());
        std::string error;
        ASSERT_TRUE(dashboard->Bind(error)) << error;
        dashboard->Start();
        client = std::make_unique<httplib::Client>("127.0.0.1", dashboard->Port());
        client->set_read_timeout(10, 0);
    }

    // GET `path`: status and body (status -1 when no answer came).
    std::pair<int, std::string> Get(const std::string& path, const httplib::Headers& headers = {})
    {
        auto res = client->Get(path, headers);
        if (!res)
            return {-1, httplib::to_string(res.error())};
        return {res->status, res->body};
    }
    json Api(const std::string& path)
    {
        const auto [status, body] = Get(path);
        EXPECT_EQ(status, 200) << path << ": " << body;
        return json::parse(body, nullptr, false);
    }

    std::string appDir;
    store::StoreSetting setting;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<serve::DashboardServer> dashboard;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace quillon::testing
