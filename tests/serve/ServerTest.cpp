// The dashboard's server over a real results database of each engine: what each page and its JSON
// show against what the database holds, the answers to bad requests, the files it hands out and
// those it refuses, the token, a slow client, the database away, and the live stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ServeFixtures.hpp"
#include "common/Sha256.hpp"
#include "serve/Html.hpp"
#include "store/BenchState.hpp"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// Writes runs and bench states into a results database, starts the dashboard's server over it in
// the test's own process, and compares its pages and JSON with what was written. ServedTest
// supplies the database, the server and the client; a test writes its runs, calls Serve, then asks
// through Get or Api. The server's clock stands at noon on 3 January 2027, so periods and ages
// come out the same on every run. Raw sockets and a reader thread cover what a plain request
// cannot: clients that stall, and a stream that stays open. Each parameterized suite is
// instantiated separately, for both engines or for SQLite alone.
std::vector<std::string> RunIds(const json& runs)
{
    std::vector<std::string> ids;
    for (const json& r : runs["runs"])
        ids.push_back(r["run_id"]);
    return ids;
}

// Steps one character on from each hit, so overlapping hits would count too. The callers search
// for the start of a row tag, which gives one hit for each table row.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Five runs of two benches over three Test Set days: today (3 January), yesterday, 40 days ago.
class PagesTest : public ServedTest
{
protected:
    void SetUp() override
    {
        ServedTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Going on
        // would write through a database pointer that may never have been set.
        if (IsSkipped() || HasFatalFailure())
            return;
        // With limits of -10 and -8, the readings make r5 (-12), r4 (-11) and r2 (-7.5) fail,
        // while r1 (-9) and r3 (-9.5 and -9) pass. The expectations of all PagesTest tests rest on
        // these five runs, so a changed reading, bench or date changes several of them.
        Write(BenchRun("r5", "A", "S1", "2026-11-24T10:00:00.000Z", {-12}));
        Write(BenchRun("r4", "B", "S1", "2027-01-02T10:00:00.000Z", {-11}));
        Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
        RunRecord edited = BenchRun("r2", "A", "S1", "2027-01-03T09:00:00.000Z", {-7.5});
        // Only the digest sets this run apart in the script filter cases; it is 64 characters long
        // because the filter accepts nothing shorter.
        edited.ScriptFile = {"Scripts/Script002.txt", std::string(64, 'd')};
        Write(edited);
        Write(BenchRun("r3", "B", "S2", "2027-01-03T10:00:00.000Z", {-9.5, -9.0}, RunKind::Generator));
        Serve();
    }
};

// Bench A ran r5, r1 and r2, the last at 09:00 today; bench B ran r4 yesterday and r3 today. So r2
// and r3 are the ones to show.
TEST_P(PagesTest, BenchesShowEachBenchsLastResult)
{
    const json data = Api("/api/benches");
    // Fatal, because indexing a const JSON array past its end is undefined behaviour rather than
    // an error the test could report.
    ASSERT_EQ(data["benches"].size(), 2u) << data.dump();
    EXPECT_EQ(data["benches"][0]["bench"], "A");
    EXPECT_EQ(data["benches"][0]["last"]["run_id"], "r2");
    EXPECT_EQ(data["benches"][0]["last"]["result"], "fail");
    EXPECT_EQ(data["benches"][1]["bench"], "B");
    EXPECT_EQ(data["benches"][1]["last"]["run_id"], "r3");
    const auto [status, html] = Get("/benches");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Count(html, "<tr data-bench="), 2u);
    EXPECT_NE(html.find("href=\"/runs/r2\""), std::string::npos);
}

// One query string, put after both /api/runs and /runs. The ids are in the order expected, newest
// first, and more tells whether the limit left runs out.
struct RunsCase
{
    const char* name;
    const char* query;
    std::vector<std::string> ids;
    bool more;
};

TEST_P(PagesTest, RunsOfAPeriodFilteredNewestFirst)
{
    // An empty query means today alone, which is r3, r2 and r1. days counts today as its first
    // day, so days=2 adds 2 January and with it r4, but not r5 of 24 November, 40 days back. The
    // script cases use days=3660 to take in r5 as well.
    const RunsCase cases[] = {
        {"today", "", {"r3", "r2", "r1"}, false},
        {"bench", "?bench=A", {"r2", "r1"}, false},
        {"result", "?result=fail", {"r2"}, false},
        {"serial", "?serial=S2", {"r3"}, false},
        {"kind", "?kind=generator", {"r3"}, false},
        {"model", "?model=R3000&bench=B", {"r3"}, false},
        {"two days", "?from=2027-01-02&to=2027-01-03", {"r3", "r2", "r1", "r4"}, false},
        {"days", "?days=2", {"r3", "r2", "r1", "r4"}, false},
        {"yesterday alone", "?from=2027-01-02&to=2027-01-02", {"r4"}, false},
        {"long period and filters", "?from=2026-11-01&to=2027-01-03&bench=A&result=fail", {"r2", "r5"}, false},
        {"limit", "?limit=1", {"r3"}, true},
        // r2 alone was prepared from the edited script; the others from the script of digest c…c.
        {"script", "?days=3660&script=dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", {"r2"}, false},
        {"script in capitals",
         "?days=3660&script=CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",
         {"r3", "r1", "r4", "r5"},
         false},
        {"script and bench",
         "?days=3660&bench=B&script=cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
         {"r3", "r4"},
         false},
        {"nothing", "?bench=Z", {}, false},
    };
    for (const RunsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const json data = Api(std::string("/api/runs") + c.query);
        // Comparing whole vectors checks the order too. The page is checked only for its number of
        // rows.
        EXPECT_EQ(RunIds(data), c.ids);
        EXPECT_EQ(data["more"], c.more);
        const auto [status, html] = Get(std::string("/runs") + c.query);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(Count(html, "<tr data-run="), c.ids.size());
    }
}

TEST_P(PagesTest, ARunWithItsMeasurements)
{
    // r2 is the failed run: its one reading of -7.5 lies above the upper limit of -8.
    const json data = Api("/api/runs/r2");
    EXPECT_EQ(data["run"]["station"], "A");
    EXPECT_EQ(data["run"]["outcome"], "fail");
    ASSERT_EQ(data["measurements"].size(), 1u);
    const json& m = data["measurements"][0];
    EXPECT_EQ(m["name"], "Output power");
    EXPECT_EQ(m["reading"], -7.5);
    EXPECT_EQ(m["lower"], -10.0);
    EXPECT_EQ(m["upper"], -8.0);
    // 947.4 has no exact binary form, so this equality also shows that the number comes back from
    // the database and the JSON without being rounded.
    EXPECT_EQ(m["frequency_mhz"], 947.4);
    EXPECT_EQ(m["cable_factor_db"], 0.5);
    EXPECT_EQ(m["passed"], false);
    // Not saved: no file to link to.
    EXPECT_TRUE(data["files"]["report"].is_null());
    const auto [status, html] = Get("/runs/r2");
    EXPECT_EQ(status, 200);
    EXPECT_NE(html.find("<td class=\"n\">-7.5</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("result-fail"), std::string::npos);
    // The script it was prepared from, and a link to every run of that script version.
    EXPECT_EQ(data["run"]["script_sha256"], std::string(64, 'd'));
    // The ampersand between the two parameters stands as &amp; because the link is inside an HTML
    // attribute.
    EXPECT_NE(html.find("href=\"/runs?days=3660&amp;script=" + std::string(64, 'd') + "\">runs of this script</a>"),
              std::string::npos)
        << html;
}

// A trend runs from oldest to newest, the reverse of the runs list, and without a period it
// reaches back to r5, 40 days ago. S1 appears in runs of both benches, so the trend follows the
// Test Set and not the bench.
TEST_P(PagesTest, ATestSetsTrendOverTime)
{
    const json s1 = Api("/api/testsets/S1");
    std::vector<std::string> runs;
    for (const json& r : s1["runs"])
        runs.push_back(r["run_id"]);
    EXPECT_EQ(runs, (std::vector<std::string>{"r5", "r4", "r1", "r2"}));
    EXPECT_EQ(s1["measurement"], "Output power");
    std::vector<double> readings;
    std::vector<bool> passed;
    // One point for each run, in the same order as the runs above; of the four readings only -9
    // lies between the limits.
    for (const json& p : s1["points"]) {
        readings.push_back(p["reading"]);
        passed.push_back(p["passed"]);
        EXPECT_EQ(p["lower"], -10.0);
        EXPECT_EQ(p["upper"], -8.0);
    }
    EXPECT_EQ(readings, (std::vector<double>{-12, -11, -9, -7.5}));
    EXPECT_EQ(passed, (std::vector<bool>{false, false, true, false}));

    // The name must be encoded, as a bare # would start a URL fragment and cut the name short. S2
    // has one run, r3, which measured Output power first and Level #2 second. The fallback checked
    // below gives Level #2, so "first" there is not the order of measuring; by name it does come
    // first.
    const json s2 = Api("/api/testsets/S2?measurement=" + serve::UrlEncode("Level #2"));
    EXPECT_EQ(s2["measurement"], "Level #2");
    ASSERT_EQ(s2["points"].size(), 1u);
    EXPECT_EQ(s2["points"][0]["reading"], -9.0);
    // A measurement the Test Set does not have shows its first.
    EXPECT_EQ(Api("/api/testsets/S2?measurement=none")["measurement"], "Level #2");
    const auto [status, html] = Get("/testsets/S1");
    EXPECT_EQ(status, 200);
    // The page itself holds only the address from which its script fetches the points; the space
    // in the name is written %20 there.
    EXPECT_NE(html.find("<canvas id=\"trend\" data-src=\"/api/testsets/S1?measurement=Output%20power\""),
              std::string::npos)
        << html;
}

TEST_P(PagesTest, MostOftenFailingOverAPeriod)
{
    // The last 30 days: r4 and r2 failed Output power, measured in r4, r1, r2 and r3.
    const json month = Api("/api/failing");
    // Level #2 was measured in r3 and passed, so a measurement without a failure is not listed.
    ASSERT_EQ(month["measurements"].size(), 1u) << month.dump();
    const json& m = month["measurements"][0];
    EXPECT_EQ(m["name"], "Output power");
    // The failures are r4 (-11, bench B) and r2 (-7.5, bench A), both on Test Set S1. That makes
    // two benches but one Test Set: r3 measured the same thing on S2 and passed, so it adds to
    // measured and not to test_sets.
    EXPECT_EQ(m["failures"], 2);
    EXPECT_EQ(m["measured"], 4);
    EXPECT_EQ(m["test_sets"], 1);
    EXPECT_EQ(m["benches"], 2);
    // From November on, r5 counts too.
    EXPECT_EQ(Api("/api/failing?from=2026-11-01")["measurements"][0]["failures"], 3);
    // Today alone: r2.
    EXPECT_EQ(Api("/api/failing?from=2027-01-03")["measurements"][0]["failures"], 1);
}

// Runs the suite once for each engine, since filters, ordering and counts have to come out alike
// from both databases.
INSTANTIATE_TEST_SUITE_P(Engines, PagesTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

// Adds nothing to ServedTest but a suite name: GoogleTest binds parameters to the suite, and this
// one is instantiated for SQLite alone near the end.
class SqliteServedTest : public ServedTest
{
};

// Texts of every kind the database holds, written to run as script or to break out of markup.
constexpr const char* kHostile = "<script>alert(\"x\")</script> & 'q'";
// kHostile as it must appear in HTML, with each of < > & and both kinds of quotes replaced. The
// two strings have to be changed together.
constexpr const char* kHostileShown = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;";
// Closes an attribute value and then its tag, so it would do harm where a serial is put into a
// link or a data attribute rather than into text.
constexpr const char* kHostileSerial = "\"><img src=x onerror=alert(1)>";

TEST_P(SqliteServedTest, TextsFromTheDatabaseAreShownAsText)
{
    // The reading of -20 fails on purpose: /failing lists only measurements that failed, and the
    // hostile name has to appear there too.
    RunRecord r = BenchRun("hostile", kHostile, kHostileSerial, "2027-01-03T08:00:00.000Z", {-20});
    r.TestDescription = kHostile;
    r.Comment = kHostile;
    r.TestSetModel = "M&M</td>";
    r.Measurements[0].Name = "<b onmouseover=alert(2)>power</b>";
    Write(r);
    Serve();
    // The serial holds quotes, spaces and angle brackets, so it has to be encoded to travel as one
    // path segment.
    const std::string serialPath = "/testsets/" + serve::UrlEncode(kHostileSerial);
    const struct
    {
        std::string path;
        // Escaped texts that must be on the page. Without them a page that simply left the values
        // out would pass the search for raw markup.
        std::vector<std::string> shown;
    } pages[] = {
        {"/benches", {kHostileShown, "M&amp;M&lt;/td&gt;", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"}},
        {"/runs", {kHostileShown, "M&amp;M&lt;/td&gt;"}},
        {"/runs/hostile", {kHostileShown, "&lt;b onmouseover=alert(2)&gt;power&lt;/b&gt;"}},
        {serialPath, {kHostileShown, "&lt;b onmouseover=alert(2)&gt;power&lt;/b&gt;"}},
        {"/failing", {"&lt;b onmouseover=alert(2)&gt;power&lt;/b&gt;"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const auto [status, html] = Get(page.path);
        EXPECT_EQ(status, 200) << html;
        // These are the beginnings of the written texts and not bare tags, so script tags that
        // belong to the page itself do not count as a hit.
        for (const char* raw : {"<script>alert", "<img src=x", "<b onmouseover", "M&M</td>"})
            EXPECT_EQ(html.find(raw), std::string::npos) << raw << " in\n" << html;
        for (const std::string& shown : page.shown)
            EXPECT_NE(html.find(shown), std::string::npos) << shown << " not in\n" << html;
    }
    // The JSON gives the texts back as they are.
    const json run = Api("/api/runs/hostile");
    // Escaping belongs to the making of HTML. The database and the JSON keep the text unchanged,
    // and a caller of the API would otherwise see entities in it.
    EXPECT_EQ(run["run"]["comment"], kHostile);
    EXPECT_EQ(run["run"]["test_set_serial"], kHostileSerial);
}

// Unknown things give 404 and parameters that cannot be read give 400, on pages and API alike.
TEST_P(SqliteServedTest, BadRequestsAreRefusedWithAMessage)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    Serve();
    const struct
    {
        const char* path;
        int status;
        // A piece of the body as sent, so quotes around a repeated value are &quot; on a page and
        // \" in JSON. An empty text is found in any body, so that case checks the status alone.
        const char* says;
    } cases[] = {
        {"/nothing-here", 404, "There is no page at /nothing-here."},
        {"/api/nothing", 404, "There is no page at /api/nothing."},
        {"/runs/unknown-run", 404, "There is no run unknown-run"},
        {"/api/runs/unknown-run", 404, "There is no run unknown-run"},
        {"/testsets/NOPE", 404, "No run of a Test Set with serial NOPE"},
        {"/runs/r1/nothing", 404, "There is no page"},
        {"/static/other.js", 404, "There is no page"},
        {"/static/../CMakeLists.txt", 404, ""},
        {"/runs?from=2027-13-01", 400, "The parameter from is not a day written YYYY-MM-DD: &quot;2027-13-01&quot;."},
        {"/runs?to=yesterday", 400, "The parameter to is not a day"},
        {"/runs?from=2027-02-30", 400, "The parameter from is not a day"},
        {"/api/runs?limit=abc", 400, "The parameter limit is not a whole number from 1 to 5000: \\\"abc\\\"."},
        {"/api/runs?limit=0", 400, "The parameter limit is not a whole number"},
        {"/api/runs?limit=99999999999", 400, "The parameter limit is not a whole number"},
        {"/runs?days=-1", 400, "The parameter days is not a whole number"},
        {"/runs?days=1.5", 400, "The parameter days is not a whole number"},
        {"/runs?from=2027-01-05&to=2027-01-01", 400, "The period ends (to=2027-01-01) before it starts"},
        {"/runs?kind=%3Cscript%3E", 400, "The parameter kind is not one of analyzer, generator"},
        {"/api/runs?result=passed", 400, "The parameter result is not one of pass, fail, stopped, not-run"},
        {"/runs?script=abc", 400, "The parameter script is not a SHA-256 of 64 hexadecimal digits: &quot;abc&quot;."},
        {"/api/runs?script=gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg", 400,
         "The parameter script is not a SHA-256 of 64 hexadecimal digits"},
        {"/api/runs?script=ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc", 400,
         "The parameter script is not a SHA-256"},
        {"/failing?limit=x", 400, "The parameter limit is not a whole number from 1 to 1000"},
        {"/api/failing?from=03.01.2027", 400, "The parameter from is not a day"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [status, body] = Get(c.path);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(body.find(c.says), std::string::npos) << body;
        // The case with kind=%3Cscript%3E sends a tag as a value; no answer may hand it back as
        // markup.
        EXPECT_EQ(body.find("<script>"), std::string::npos);
    }
}

TEST_P(SqliteServedTest, SavedFilesComeFromTheResultsFolderAlone)
{
    // The path is relative to the AppDir, as in ReportPath. The three files written next share the
    // stem X, and that is how the record and the transcript are found from the report's path.
    const std::string folder = "Data/3 Jan 2027/AnlTest";
    dir_.Write("app/" + folder + "/X.txt", "THE REPORT");
    dir_.Write("app/" + folder + "/X.json", "{\"record\": 1}");
    dir_.Write("app/" + folder + "/X.scpi.log", "THE TRANSCRIPT");
    dir_.Write("app/InstrInfo.txt", "NOT A RESULT");
    dir_.Write("secret.txt", "SECRET");
    fs::create_directory_symlink(dir_.Path(), appDir + "/Data/link");
    const std::string digest = Sha256Hex("THE REPORT");
    const struct
    {
        const char* name;
        std::string path;
        // The refused paths outside the folder carry the right digest of their file, so nothing
        // but the place can be the reason for refusing them. An empty digest means none was
        // recorded, and the report is then served without comparison.
        std::string sha;
        bool served;
        const char* why;
    } cases[] = {
        {"the report", folder + "/X.txt", digest, true, ""},
        {"without a digest", folder + "/X.txt", "", true, ""},
        {"another report of that name", folder + "/X.txt", std::string(64, 'b'), false, "not the one recorded"},
        {"not on this server", folder + "/Y.txt", digest, false, "not on this server"},
        {"climbs out", "../secret.txt", Sha256Hex("SECRET"), false, "outside the results folder"},
        {"climbs out from Data", "Data/../../secret.txt", Sha256Hex("SECRET"), false, "outside the results folder"},
        {"absolute", dir_ / "secret.txt", Sha256Hex("SECRET"), false, "outside the results folder"},
        {"through a link", "Data/link/secret.txt", Sha256Hex("SECRET"), false, "outside the results folder"},
        {"AppDir outside Data", "InstrInfo.txt", Sha256Hex("NOT A RESULT"), false, "outside the results folder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Runs are numbered run1, run2 and so on in the order of the cases. The loop after Serve
        // starts its count again at 0 and must go through the cases in the same order to ask for
        // the right run.
        RunRecord r = BenchRun("run" + std::to_string(++n), "A", "S1", "2027-01-03T08:00:00.000Z", {-9});
        r.Saved = true;
        r.ReportPath = c.path;
        r.ReportSha256 = c.sha;
        Write(r);
    }
    Serve();
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "run" + std::to_string(++n);
        const json files = Api("/api/runs/" + id)["files"];
        const auto [status, body] = Get("/runs/" + id + "/report");
        // Checked for every case, so a refusal may not carry the file's contents in its message
        // either.
        EXPECT_EQ(body.find("SECRET"), std::string::npos);
        EXPECT_EQ(body.find("NOT A RESULT"), std::string::npos);
        if (c.served) {
            EXPECT_EQ(status, 200);
            EXPECT_EQ(body, "THE REPORT");
            EXPECT_EQ(files["report"], "/runs/" + id + "/report");
            // The run stores only the report's path; the record and the transcript are the files
            // beside it with the same stem.
            EXPECT_EQ(Get("/runs/" + id + "/record").second, "{\"record\": 1}");
            EXPECT_EQ(Get("/runs/" + id + "/transcript").second, "THE TRANSCRIPT");
        } else {
            EXPECT_EQ(status, 404);
            EXPECT_NE(body.find(c.why), std::string::npos) << body;
            // The JSON gives no link to a file the server would refuse, and report_why carries the
            // same reason as the 404 page.
            EXPECT_TRUE(files["report"].is_null());
            EXPECT_NE(files["report_why"].get<std::string>().find(c.why), std::string::npos) << files.dump();
            // A refused report takes its companions with it. With the wrong digest X.json does
            // exist, but it belongs to another report and is not handed out.
            EXPECT_EQ(Get("/runs/" + id + "/record").first, 404);
        }
    }
}

TEST_P(SqliteServedTest, WithATokenEveryRequestMustGiveIt)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    serve::ServerOptions o = Options();
    // Set before Serve, because the options are handed over when the server is made. With a token
    // set, loopback clients have to give it as well.
    o.Token = "lab-token-1";
    Serve(o);
    const struct
    {
        const char* name;
        const char* path;
        httplib::Headers headers;
        // An unknown page gives 401 and not 404, so a caller without the token does not learn
        // which pages exist. The wrong tokens include one that starts with the right one
        // (lab-token-10) and one that is only its beginning (lab-token), so a comparison of
        // prefixes would fail in either direction.
        int status;
    } cases[] = {
        {"no token", "/benches", {}, 401},
        {"no token, API", "/api/runs", {}, 401},
        {"no token, a file", "/static/dashboard.js", {}, 401},
        {"no token, an unknown page", "/nothing", {}, 401},
        {"wrong token", "/benches", {{"Authorization", "Bearer lab-token-2"}}, 401},
        {"a longer token", "/benches", {{"Authorization", "Bearer lab-token-10"}}, 401},
        {"another scheme", "/benches", {{"Authorization", "Basic lab-token-1"}}, 401},
        {"wrong cookie", "/benches", {{"Cookie", "quillon_token=lab-token"}}, 401},
        {"bearer", "/api/runs", {{"Authorization", "Bearer lab-token-1"}}, 200},
        {"cookie", "/benches", {{"Cookie", "theme=dark; quillon_token=lab-token-1"}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = Get(c.path, c.headers);
        EXPECT_EQ(status, c.status);
        // The refusal must not show anything of the run in the database, neither its measurement
        // nor its model.
        if (status == 401) {
            EXPECT_EQ(body.find("Output power"), std::string::npos);
            EXPECT_EQ(body.find("R3000"), std::string::npos);
        }
    }
    // The token page sets the cookie once the right token is entered, and goes back only to a page
    // of this server.
    const struct
    {
        const char* token;
        // The page to go to after the login. A path with one leading slash is kept;
        // //elsewhere.example/ also starts with a slash, but a browser takes it as another host,
        // so it is replaced by /benches like a full address.
        const char* next;
        int status;
        const char* location;
    } logins[] = {
        {"lab-token-1", "/runs?days=7", 303, "/runs?days=7"},
        {"lab-token-1", "//elsewhere.example/", 303, "/benches"},
        {"lab-token-1", "https://elsewhere.example/", 303, "/benches"},
        {"wrong", "/runs", 401, ""},
        {"", "/runs", 401, ""},
    };
    for (const auto& l : logins) {
        SCOPED_TRACE(std::string(l.token) + " " + l.next);
        // The client does not follow redirects unless told to, so the 303 and its headers can be
        // looked at here.
        const auto res = client->Post("/login", httplib::Params{{"token", l.token}, {"next", l.next}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, l.status);
        // A header that is absent reads as an empty string, which is what the refused logins
        // expect.
        EXPECT_EQ(res->get_header_value("Location"), l.location);
        if (l.status == 303)
            EXPECT_EQ(res->get_header_value("Set-Cookie"),
                      "quillon_token=lab-token-1; Path=/; HttpOnly; SameSite=Strict");
        else
            EXPECT_FALSE(res->has_header("Set-Cookie"));
    }
}

// Connects to the server and sends the start of a request that never ends.
int StalledClient(int port, const std::string& start)
{
    // The caller owns the descriptor that is returned and has to close it; -1 means that
    // connecting or sending failed, and the socket is then closed already.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // MSG_NOSIGNAL turns a connection closed by the server into an error code; otherwise SIGPIPE
    // would end the whole test program. An empty start sends nothing and leaves the connection
    // silent.
    if (!start.empty() && ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_P(SqliteServedTest, SlowClientsDoNotHoldUpOthers)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    Serve();
    // Clients that connect and say nothing, or stop half-way through their request line or
    // headers, and a live page that stays open.
    std::vector<int> stalled;
    // Of the ten connections, numbers 0, 3, 6 and 9 say nothing, 1, 4 and 7 stop inside the
    // request line, and 2, 5 and 8 send headers without the blank line that ends them.
    for (int i = 0; i < 10; ++i)
        stalled.push_back(StalledClient(dashboard->Port(), i % 3 == 0   ? ""
                                                           : i % 3 == 1 ? "GET /bench"
                                                                        : "GET /benches HTTP/1.1\r\nHost: x\r\n"));
    for (const int fd : stalled)
        ASSERT_GE(fd, 0);
    httplib::Client live("127.0.0.1", dashboard->Port());
    // The receiver returns this value for each piece of the stream, and false makes the client
    // give up the request. It is atomic because the test's thread changes it while the live thread
    // reads it.
    std::atomic<bool> streaming{true};
    std::thread liveThread([&] { live.Get("/api/events", [&](const char*, size_t) { return streaming.load(); }); });
    // Each stalled connection holds a worker until the server's read time-out (5 s); the others
    // are answered before any of them runs out.
    httplib::Client other("127.0.0.1", dashboard->Port());
    // Shorter than the five seconds after which the server drops a stalled connection. An answer
    // that had to wait for a worker to come free would therefore arrive too late and fail the
    // test.
    other.set_read_timeout(3, 0);
    other.set_connection_timeout(3, 0);
    for (int i = 0; i < 3; ++i) {
        const auto res = other.Get("/api/benches");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
    streaming = false;
    for (const int fd : stalled)
        ::close(fd);
    // Stop comes before join: the live request notices streaming only when more data arrives,
    // while the server's end closes the stream at once and lets the thread finish.
    dashboard->Stop();
    liveThread.join();
}

class DatabaseAwayTest : public ServedTest
{
};

TEST_P(DatabaseAwayTest, APageSaysTheDatabaseIsAway)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    // Each fault pairs the text that the pages must then show with the action that causes it. They
    // are applied in order without being undone, and the second SQLite fault relies on the first
    // having moved the real file away.
    std::vector<std::pair<std::string, std::function<void()>>> faults;
    if (GetParam() == Engine::Sqlite) {
        // The file (with the log beside it) moved away, then a file that is no database in its place.
        faults.emplace_back("There is no results database", [&] {
            // The test's own connection is closed first, as a SQLite file must not be moved while
            // it is open. The -wal file goes along because it can hold committed changes that are
            // not yet in the main file; after a clean close both side files may be gone, hence the
            // check.
            db.reset();
            for (const char* part : {"", "-wal", "-shm"})
                if (fs::exists(setting.target + part))
                    fs::rename(setting.target + part, dir_ / (std::string("moved") + part));
        });
        // 8192 bytes of x lack the header that every SQLite file starts with, so the file is there
        // but cannot be read as a database.
        faults.emplace_back("is not a database",
                            [&] { dir_.Write("app/Data/results.sqlite3", std::string(8192, 'x')); });
    } else {
        faults.emplace_back("cannot be", [&] { ASSERT_TRUE(server_->StopImmediately()); });
    }
    Serve();
    // Shows that the page works before the first fault, so the 503 below comes from the fault and
    // not from the set-up.
    ASSERT_EQ(Get("/benches").first, 200);
    for (auto& [says, fault] : faults) {
        SCOPED_TRACE(says);
        fault();
        for (const char* path : {"/benches", "/runs", "/runs/r1", "/testsets/S1", "/failing", "/api/benches"}) {
            SCOPED_TRACE(path);
            const auto [status, body] = Get(path);
            EXPECT_EQ(status, 503);
            EXPECT_NE(body.find(says), std::string::npos) << body;
            // The connection setting holds the password, and an error text from the database could
            // repeat it, so every page and the API are searched for it.
            EXPECT_EQ(body.find(PostgresServer::kPassword), std::string::npos) << body;
            EXPECT_EQ(body.find("exception"), std::string::npos);
        }
        EXPECT_NE(Get("/benches").second.find("Results database not reachable"), std::string::npos);
    }
    // Once back, the pages are there again.
    if (GetParam() == Engine::Postgres) {
        // The dashboard is never restarted, so a 200 shows that it finds its way back to the
        // database on its own.
        ASSERT_TRUE(server_->Start());
        EXPECT_EQ(Get("/benches").first, 200);
    } else {
        // The file of x has to be removed before the real one returns. The side files are handled
        // in the same way, so that none made meanwhile stays beside a database it does not belong
        // to.
        for (const char* part : {"", "-wal", "-shm"}) {
            fs::remove(setting.target + part);
            if (fs::exists(dir_ / (std::string("moved") + part)))
                fs::rename(dir_ / (std::string("moved") + part), setting.target + part);
        }
        const auto [status, body] = Get("/benches");
        EXPECT_EQ(status, 200) << body;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseAwayTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

// Reads a server-sent event stream into events, in a thread of its own.
class EventReader
{
public:
    EventReader(int port) : client_("127.0.0.1", port)
    {
        // Started in the body and not in the initializer list: the mutex, the condition and the
        // buffers are declared after thread_, so they would not exist yet when the thread first
        // used them.
        thread_ = std::thread([this] {
            client_.Get("/api/events", [this](const char* data, size_t n) {
                std::lock_guard lock(mutex_);
                // Pieces arrive cut at any point, so they are gathered first and only whole events
                // are taken out.
                buffer_.append(data, n);
                // A blank line ends an event. From "data: a\n\ndata: b" the loop takes "data: a"
                // and erases 9 characters, the 7 of the event and both newlines; "data: b" stays
                // until its own end arrives.
                for (size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                    events_.push_back(buffer_.substr(0, end));
                    buffer_.erase(0, end + 2);
                }
                changed_.notify_all();
                // False makes the client give up the request, which is how the destructor ends a
                // stream that is still delivering.
                return !stop_;
            });
            // Reached when the request is over for whatever reason. ended_ is set under the mutex
            // so that a waiting thread cannot miss it between its check and its sleep.
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~EventReader()
    {
        // The flag stops a stream at its next piece, and stop() closes the socket for one that is
        // silent. Only then can join return, and it must, because the thread uses the members that
        // are destroyed next.
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    // Waits for an event holding `text` (after the first `from` events); its index, or -1.
    int WaitFor(const std::string& text, size_t from = 0)
    {
        std::unique_lock lock(mutex_);
        int found = -1;
        // The condition is tested before the first sleep, so an event that has already arrived is
        // found at once. It also stores the index in found; when the stream ends or ten seconds
        // pass without a match, found is still -1.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (size_t i = from; i < events_.size(); ++i)
                if (events_[i].find(text) != std::string::npos) {
                    found = static_cast<int>(i);
                    return true;
                }
            return ended_;
        });
        return found;
    }
    // False when the stream is still open after ten seconds.
    bool WaitForEnd()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The beginning of an event whose blank line has not come yet; guarded by mutex_, like events_
    // and ended_.
    std::string buffer_;
    // Only ever appended to, so an index returned by WaitFor stays valid and can serve as the
    // start of the next search.
    std::vector<std::string> events_;
    // Atomic because the destructor sets it without taking the mutex.
    std::atomic<bool> stop_{false};
    bool ended_ = false;
};

// A bench in the middle of test 011, at measurement k of 13 with one failure. updatedUtc is what
// the tests vary: its distance from the server's fixed noon decides whether the bench still counts
// as running.
store::BenchState Running(const std::string& bench, int64_t k, const std::string& updatedUtc)
{
    store::BenchState st;
    st.Bench = bench;
    st.RunId = "live-" + bench;
    st.Test = "011";
    st.Kind = "analyzer";
    st.Model = "R470";
    st.Serial = "GB1";
    st.MeasurementIndex = k;
    st.MeasurementCount = 13;
    st.Failures = 1;
    st.LastReading = "Level: -20.02 dBm";
    st.StartedUtc = "2027-01-03T11:58:00.000Z";
    st.UpdatedUtc = updatedUtc;
    st.State = store::kBenchRunning;
    return st;
}

class LiveTest : public ServedTest
{
};

TEST_P(LiveTest, EachBenchShowsWhatItRunsNow)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    Write(BenchRun("r2", "B", "S1", "2027-01-03T09:00:00.000Z", {-7}));
    // A runs and reported 2 s ago; C last reported a minute ago; B ended a test not yet recorded as a run.
    ASSERT_TRUE(store::WriteBenchState(*db, Running("A", 5, "2027-01-03T11:59:58.000Z"))) << db->Error();
    // Stored as running like A, but 60 seconds old against A's 2, so the server has to show it as
    // stopped from the age of the report alone.
    ASSERT_TRUE(store::WriteBenchState(*db, Running("C", 2, "2027-01-03T11:59:00.000Z"))) << db->Error();
    store::BenchState ended = Running("B", 13, "2027-01-03T11:50:00.000Z");
    ended.State = store::kBenchEnded;
    // The opposite of r2, bench B's last recorded run, which failed at -7. A pass on the page can
    // therefore come only from the bench state.
    ended.LastResult = "pass";
    ASSERT_TRUE(store::WriteBenchState(*db, ended)) << db->Error();
    Serve();
    const json data = Api("/api/benches");
    ASSERT_EQ(data["benches"].size(), 3u) << data.dump();
    const json& a = data["benches"][0];
    EXPECT_EQ(a["state"], "running");
    EXPECT_EQ(a["now"]["k"], 5);
    EXPECT_EQ(a["now"]["n"], 13);
    EXPECT_EQ(a["now"]["failures"], 1);
    EXPECT_EQ(a["now"]["last_reading"], "Level: -20.02 dBm");
    EXPECT_EQ(a["last"]["run_id"], "r1");
    const json& b = data["benches"][1];
    EXPECT_EQ(b["state"], "ended");
    EXPECT_TRUE(b["now"].is_null());
    // No run live-B is recorded, so the last result is taken from the ended state and goes before
    // the recorded r2.
    EXPECT_EQ(b["last"]["run_id"], "live-B");
    EXPECT_EQ(b["last"]["result"], "pass");
    const json& c = data["benches"][2];
    EXPECT_EQ(c["state"], "stopped");
    // C has a state but no recorded run, and it did not end its test, so there is no last result
    // to show.
    EXPECT_TRUE(c["last"].is_null());
    const auto [status, html] = Get("/benches");
    // The text follows from the state: k of n, the failures with "failure" in the singular for 1,
    // and the last reading as it was written.
    EXPECT_NE(html.find("<td class=\"state state-running\">running</td><td class=\"now\">Test 011 analyzer, "
                        "measurement 5 of 13, 1 failure, last reading Level: -20.02 dBm</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<td class=\"state state-stopped\">stopped</td>"), std::string::npos);
}

TEST_P(LiveTest, TheLiveStreamTellsEachChange)
{
    Write(BenchRun("r1", "A", "S1", "2027-01-03T08:00:00.000Z", {-9}));
    ASSERT_TRUE(store::WriteBenchState(*db, Running("A", 1, "2027-01-03T11:59:58.000Z"))) << db->Error();
    serve::ServerOptions o = Options();
    // Longer than any wait below: a change is seen because the database tells it (or is polled).
    o.LivePollMs = 20000;
    // The poll interval of 20 seconds is twice what WaitFor allows, so a change found only by the
    // next poll would come too late.
    Serve(o);
    EventReader events(dashboard->Port());
    // The state written before Serve arrives without any further change. The search is for plain
    // text, and "k":1 would also match "k":10, so the indexes in this test stay at 1, 2 and 3.
    const int first = events.WaitFor("\"k\":1");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(store::WriteBenchState(*db, Running("A", 2, "2027-01-03T11:59:59.000Z"))) << db->Error();
    // Searching starts after the first hit, so the match has to be in a later event.
    const int next = events.WaitFor("\"k\":2", static_cast<size_t>(first) + 1);
    EXPECT_GT(next, first);
    // A run recorded is in the next look.
    Write(BenchRun("r2", "C", "S1", "2027-01-03T09:00:00.000Z", {-9}));
    // The change of A's state prompts the next look, so r2 has to be written before it. Bench C
    // occurs in no earlier write, and finding it shows that the new run was picked up.
    ASSERT_TRUE(store::WriteBenchState(*db, Running("A", 3, "2027-01-03T11:59:59.500Z"))) << db->Error();
    EXPECT_GT(events.WaitFor("\"bench\":\"C\"", static_cast<size_t>(next) + 1), next);
    // The server's end ends the stream rather than waiting on it.
    dashboard->Stop();
    // Checked while the reader still exists, because its destructor would end the stream itself
    // and hide a server that leaves it open.
    EXPECT_TRUE(events.WaitForEnd());
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

INSTANTIATE_TEST_SUITE_P(Engines, SqliteServedTest, ::testing::Values(Engine::Sqlite), EngineName);

TEST(Loopback, OnlyThisMachinesAddressesAreLoopback)
{
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"127.1.2.3", true},       {"localhost", true}, {"::1", true},
        {"0.0.0.0", false},   {"192.168.1.10", false},   {"::", false},       {"lab-server", false},
        {"128.0.0.1", false}, {"127.0.0.1.evil", false}, {"", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(serve::IsLoopbackHost(host), loopback) << host;
}

// A secret that is only the beginning of the other must not match, whichever side is the longer,
// and neither may an empty one.
TEST(Secret, ComparedWhole)
{
    EXPECT_TRUE(serve::SameSecret("abc", "abc"));
    EXPECT_FALSE(serve::SameSecret("abc", "abd"));
    EXPECT_FALSE(serve::SameSecret("abc", "abcd"));
    EXPECT_FALSE(serve::SameSecret("abcd", "abc"));
    EXPECT_FALSE(serve::SameSecret("", "a"));
}

}  // namespace
}  // namespace quillon::testing
