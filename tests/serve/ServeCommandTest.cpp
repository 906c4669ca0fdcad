// `quillon serve` as a user starts it: the real executable over the runs `quillon run` recorded, its
// address on standard output, its end on SIGTERM, and the settings it refuses before it listens.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <httplib.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "../cli/CommandLineFixture.hpp"
#include "common/Files.hpp"

namespace quillon::testing {
namespace {

using nlohmann::json;

// Runs the quillon executable as a child process and checks its serve command from the outside.
// StartServe launches it on a port the system picks and reads that port back from the child's
// output file, the test then asks over HTTP, and Terminate ends the child and hands back its exit
// code. These steps share the process id in server, which is positive only while there is a child
// to reap. A test that leaves early at a failed ASSERT never reaches Terminate, so the destructor
// kills what is left. Settings that are refused need no server: Quillon runs the program to its
// end and returns its code and output.
class ServeCommandTest : public CommandLineFixture
{
protected:
    ~ServeCommandTest() override
    {
        // The test for a positive id matters: kill with -1 would signal every process this user
        // may signal. waitpid then reaps the child so that no zombie outlives the test.
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
    }

    // Starts `quillon serve args...` and waits for the address it tells; the port, or 0.
    int StartServe(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
    {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The caller's args follow these defaults.
        std::vector<std::string> all = {"serve", "--listen", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        const std::string out = dir / "serve.out";
        server = StartQuillon(all, "default.yaml", env, out, dir / "serve.err");
        // 200 looks 25 ms apart give the program about five seconds; a start that failed leaves
        // server not positive and ends the loop at once.
        for (int i = 0; i < 200 && server > 0; ++i) {
            const std::string text = ReadWholeFile(out).value_or("");
            const size_t at = text.find("http://127.0.0.1:");
            // The file may be read while the line is half written, so the newline must be there
            // too: without it port 45678 could be read as 456. The prefix searched for is 17
            // characters long, and stoi stops at the first character that is no digit.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::stoi(text.substr(at + 17));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // ASSERT cannot be used in a function that returns a value, so the failure is added here
        // and the caller stops on the port 0.
        ADD_FAILURE() << "no address: " << ReadWholeFile(dir / "serve.err").value_or("");
        return 0;
    }

    // Ends the server as systemd would; its exit code.
    int Terminate()
    {
        ::kill(server, SIGTERM);
        int status = 0;
        ::waitpid(server, &status, 0);
        // The process is reaped and its id may be given to another one, so the destructor must not
        // signal it.
        server = -1;
        return ExitCodeOf(status);
    }

    pid_t server = -1;
};

TEST_F(ServeCommandTest, ServesTheRunsTheProgramRecorded)
{
    // Quillon returns when the run is over, so Bench 1 is recorded before Bench 2 starts and the
    // order expected below is fixed.
    ASSERT_EQ(Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet", "--station", "Bench 1"}).code,
              0);
    ASSERT_EQ(Quillon({"run", "--test", "012", "--generator", "--no-prompt", "--quiet", "--station", "Bench 2"}).code,
              0);
    const int port = StartServe({});
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    const auto runs = client.Get("/api/runs");
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->status, 200) << runs->body;
    const json data = json::parse(runs->body);
    // Fatal, because the lines below index both entries. The newest run comes first, so Bench 2 is
    // at 0 and Bench 1 at 1.
    ASSERT_EQ(data["runs"].size(), 2u) << runs->body;
    EXPECT_EQ(data["runs"][0]["bench"], "Bench 2");
    EXPECT_EQ(data["runs"][1]["bench"], "Bench 1");
    EXPECT_EQ(data["runs"][1]["test"], "011");
    // The saved report, as the run wrote it.
    const std::string id = data["runs"][1]["run_id"];
    const auto report = client.Get("/runs/" + id + "/report");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    std::string reportFile;
    // The length is tested first because compare throws when its start lies beyond the end, which
    // size() - 4 would do for a shorter name. If several names end in .txt, the last one is taken.
    for (const std::string& f : Files("AnlTest"))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".txt") == 0)
            reportFile = f;
    ASSERT_FALSE(reportFile.empty());
    EXPECT_EQ(report->body, Read(reportFile));
    const auto record = client.Get("/runs/" + id + "/record");
    ASSERT_TRUE(record);
    EXPECT_EQ(json::parse(record->body)["run_id"], id);
    const auto benches = client.Get("/benches");
    ASSERT_TRUE(benches);
    EXPECT_NE(benches->body.find("Bench 1"), std::string::npos);
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(ServeCommandTest, ATokenFileGuardsTheServer)
{
    ASSERT_EQ(Quillon({"run", "--test", "011", "--analyzer", "--no-prompt", "--quiet"}).code, 0);
    // The file ends in a newline while the header below carries the token without one, so the
    // request succeeds only if the newline is not taken as part of the token.
    dir.Write("token", "s3cret-token\n");
    ::chmod((dir / "token").c_str(), 0600);
    const int port = StartServe({"--token-file", dir / "token"});
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    // A 401 is still an answer: the result is empty only when the connection itself failed, hence
    // the two separate checks.
    const auto without = client.Get("/api/benches");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
    const auto with = client.Get("/api/benches", {{"Authorization", "Bearer s3cret-token"}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(ServeCommandTest, SettingsThatCannotBeUsedAreRefusedBeforeListening)
{
    // Each of the two files has one thing wrong: this one holds a token but is readable by group
    // and others, the next has mode 0600 but only a newline in it. So each message can come from
    // one cause alone.
    dir.Write("open-token", "tok\n");
    ::chmod((dir / "open-token").c_str(), 0644);
    dir.Write("empty-token", "\n");
    ::chmod((dir / "empty-token").c_str(), 0600);
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // A piece of the expected message on standard error, enough to tell the refusals apart,
        // since all of them end with code 2.
        const char* says;
    } cases[] = {
        {"another machine's address without a token", {"--listen", "0.0.0.0:8080"}, {}, "give --token-file FILE"},
        {"not an address", {"--listen", "8080"}, {}, "is not HOST:PORT"},
        {"a port beyond 65535", {"--listen", "127.0.0.1:70000"}, {}, "is not HOST:PORT"},
        {"a token file others may read", {"--token-file", dir / "open-token"}, {}, "chmod 600"},
        {"an empty token file", {"--token-file", dir / "empty-token"}, {}, "holds no token"},
        {"a token file that is not there", {"--token-file", dir / "none"}, {}, "cannot be read"},
        {"recording off", {}, {{"QUILLON_RESULTS_DB", "off"}}, "recording of results is off"},
        {"a setting that cannot be used", {}, {{"QUILLON_RESULTS_DB", "mysql://x"}}, "cannot be used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loopback default of StartServe is not added here, so a case that gives no --listen
        // runs with the program's own address.
        std::vector<std::string> args = {"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Quillon(args, "default.yaml", c.env);
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // The address line must not have been printed: a refusal has to come before the server
        // says it is serving.
        EXPECT_EQ(o.out.find("Serving"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillon::testing
