/*
 * Serves the results database as HTML pages and JSON over HTTP, with an optional token in front of
 * the routes. A request passes the token check, reaches a handler registered by SetUp(), and
 * usually runs inside Serve(), which takes a pooled connection and turns thrown reasons into 503
 * or 400 answers. Live pages take another path: one watcher thread reads the benches' state
 * through its own connection and publishes a numbered text, and each open stream waits for that
 * number to move. The mutex wakeMutex guards this shared state. Bind() must succeed before Run()
 * or Start(), and Stop() ends the streams and joins the threads.
 */
#include "serve/Server.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/Files.hpp"
#include "common/Sha256.hpp"
#include "common/Text.hpp"
#include "results/ReportFiles.hpp"
#include "serve/Dashboard.hpp"
#include "serve/Html.hpp"
#include "serve/Pages.hpp"
#include "serve/Params.hpp"
#include "store/BenchState.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ResultsStore.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon::serve {

namespace fs = std::filesystem;

// Names are compared exactly as written, and only the listed spellings of the IPv6 address count.
// Anything else must be a full dotted IPv4 address, so a name that would merely resolve to this
// machine gives false.
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1" || host == "[::1]")
        return true;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1)
        return (ntohl(a.s_addr) >> 24) == 127;
    return false;
}

// Walks the longer text to its end and gathers every difference in one byte instead of returning
// at the first. For "abc" and "abd" the last step gives 0x63 ^ 0x64 = 0x07, so the result is
// false. Two empty texts are equal, which is why both callers turn away an empty token before they
// ask.
bool SameSecret(const std::string& a, const std::string& b)
{
    // Unequal lengths count as a difference from the start. The shorter text is read as if filled
    // up with zero bytes, so without this a text would equal itself followed by a NUL.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    const std::string& longer = a.size() >= b.size() ? a : b;
    for (size_t i = 0; i < longer.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ y);
    }
    return differ == 0;
}

// The checks run from the file itself to its content: a regular file, closed to group and others,
// readable, and with something on its first line. Each failure sets `error` and gives an empty
// text, so a caller can go by the empty result alone.
std::string ReadTokenFile(const std::string& path, std::string& error)
{
    // The word `struct` is needed here because a function of the same name hides the type.
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the token file " + path + " cannot be read";
        return {};
    }
    // Any permission bit for group or others is enough to refuse the file: mode 0640 leaves 0040
    // under this mask, while 0600 leaves nothing.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "the token file " + path + " may be read by other users; chmod 600 it";
        return {};
    }
    std::string why;
    const auto text = ReadWholeFile(path, &why, 4096);
    if (!text) {
        error = "the token file " + path + " cannot be read: " + why;
        return {};
    }
    // Cutting at the first CR or LF handles both kinds of line end. Without a line end
    // find_first_of gives npos and the whole text is kept. A blank first line ends in the error
    // below even when later lines hold text.
    std::string token = text->substr(0, text->find_first_of("\r\n"));
    token = TrimSpaces(token);
    if (token.empty())
        error = "the token file " + path + " holds no token on its first line";
    return token;
}

namespace {

constexpr const char* kTokenCookie = "quillon_token";
// 64u << 20 is 67,108,864 bytes (64 MiB), the limit handed to ReadWholeFile for a run's saved
// files and for the page's own files.
constexpr size_t kServedFileLimit = 64u << 20;

// A connection that hands every call to another one; the two below change one thing each.
class Forwarding : public store::Database
{
public:
    explicit Forwarding(std::unique_ptr<store::Database> db) : db_(std::move(db)) {}
    bool Exec(const std::string& sql, const std::vector<store::Value>& params = {},
              std::vector<store::Row>* rows = nullptr) override
    {
        return db_->Exec(sql, params, rows);
    }
    bool ExecAll(std::vector<store::Statement>& batch, bool inOpenTransaction) override
    {
        return db_->ExecAll(batch, inOpenTransaction);
    }
    bool ExecScript(const std::string& sql) override { return db_->ExecScript(sql); }
    const std::string& Error() const override { return db_->Error(); }
    const std::string& Where() const override { return db_->Where(); }
    const char* Engine() const override { return db_->Engine(); }
    bool Connected() override { return db_->Connected(); }
    bool TimedOut() const override { return db_->TimedOut(); }
    bool Notifies() const override { return db_->Notifies(); }
    bool Listen(const std::string& channel) override { return db_->Listen(channel); }
    Notified AwaitNotification(int timeoutMs) override { return db_->AwaitNotification(timeoutMs); }
    bool Begin() override { return db_->Begin(); }
    void Rollback() override { db_->Rollback(); }

private:
    std::unique_ptr<store::Database> db_;
};

// A read-only SQLite connection that knows when its file is no longer the one at its path (moved
// away, replaced by another): it is then no longer connected, and a new connection opens the file
// that is there now.
class WatchedFile : public Forwarding
{
public:
    WatchedFile(std::unique_ptr<store::Database> db, std::string path)
        : Forwarding(std::move(db)), path_(std::move(path))
    {
        // Remembers which file the path names as the wrapper is made, just after the connection
        // was opened. Connected() compares against this pair for the connection's whole life.
        Identity(device_, inode_);
    }
    // Answers from the file system alone and does not ask the wrapped connection. When another
    // file is renamed over the path, the path still exists but its inode differs, so this turns
    // false, and both Take() and Watch() then drop the connection.
    bool Connected() override
    {
        dev_t device = 0;
        ino_t inode = 0;
        return Identity(device, inode) && device == device_ && inode == inode_;
    }

private:
    // Device and inode together name a file independently of its path; an inode number alone may
    // occur on two file systems. False means that nothing could be looked up at the path.
    bool Identity(dev_t& device, ino_t& inode) const
    {
        struct stat st
        {
        };
        if (::stat(path_.c_str(), &st) != 0)
            return false;
        device = st.st_dev;
        inode = st.st_ino;
        return true;
    }

    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// A connection that serves pages and never listens for the benches' changes: a server's
// connection that listens is sent every change of every bench, and keeps them until it waits for
// them, which a page's connection never does.
class Quiet : public Forwarding
{
public:
    using Forwarding::Forwarding;
    // Take() puts this wrapper around the connections it opens for requests. Watch() opens its
    // connection without it, so that one keeps the engine's own answer.
    bool Notifies() const override { return false; }
};

// A pool of connections to the results database: each request takes one for its time and gives
// it back; one that failed is dropped, and the next request opens a new one.
class Connections
{
public:
    explicit Connections(std::function<std::unique_ptr<store::Database>(std::string&)> open) : open_(std::move(open)) {}

    // Holds a connection and hands it back to the pool when it goes out of scope. It reaches the
    // private Give() because it is nested in the pool's class. The pool must outlive it, since it
    // keeps only a reference.
    class Lease
    {
    public:
        Lease(Connections& pool, std::unique_ptr<store::Database> db) : pool_(pool), db_(std::move(db)) {}
        ~Lease()
        {
            if (db_ && !failed_)
                pool_.Give(std::move(db_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        store::Database& operator*() { return *db_; }
        void Failed() { failed_ = true; }

    private:
        Connections& pool_;
        std::unique_ptr<store::Database> db_;
        bool failed_ = false;
    };

    // A connection, or DatabaseAway.
    std::unique_ptr<store::Database> Take()
    {
        // Tries idle connections from the most recently returned one on, and discards those no
        // longer connected, until one is usable or none is left. The lock covers only the removal
        // from the list, so the check and the opening of a new connection do not hold up other
        // requests.
        for (;;) {
            std::unique_ptr<store::Database> db;
            {
                std::lock_guard lock(mutex_);
                if (idle_.empty())
                    break;
                db = std::move(idle_.back());
                idle_.pop_back();
            }
            // One whose database went away (a file moved or replaced) is let go for a new one.
            if (db->Connected())
                return db;
        }
        std::string error;
        // An unset `open_` is treated like a failed opening, so a server without an opener answers
        // that the database is away instead of calling an empty function.
        auto db = open_ ? open_(error) : nullptr;
        if (!db)
            throw DatabaseAway(error.empty() ? "The results database cannot be opened." : error);
        // The wrapper is added only here, at opening. Connections that come back through Give()
        // already have it, so reuse does not add another layer.
        return std::make_unique<Quiet>(std::move(db));
    }

private:
    void Give(std::unique_ptr<store::Database> db)
    {
        std::lock_guard lock(mutex_);
        // This bounds the idle connections, not the open ones: if 32 requests each hold a
        // connection and all give them back, 16 are kept and the other 16 are closed.
        if (idle_.size() < 16)
            idle_.push_back(std::move(db));
    }

    std::function<std::unique_ptr<store::Database>(std::string&)> open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<store::Database>> idle_;
};

// The default for options.Now. It uses the system clock because the value counts from 1970;
// waiting times in Watch() use the steady clock instead, which a change of the system time does
// not move.
int64_t SystemNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsApi(const httplib::Request& req)
{
    // rfind with position 0 tests the prefix only. "/api/runs" matches, while "/api" and
    // "/apis/runs" do not and so get HTML messages.
    return req.path.rfind("/api/", 0) == 0;
}

Params ParamsOf(const httplib::Request& req)
{
    Params p;
    for (const auto& [k, v] : req.params)
        p.emplace(k, v);
    return p;
}

// Splits the Cookie header at semicolons and trims each part, so "a=1; quillon_token=xyz" gives
// "xyz" for the token's name. The first match wins, the value is returned without decoding, and a
// missing cookie gives an empty text.
std::string CookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string cookies = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < cookies.size()) {
        size_t end = cookies.find(';', at);
        if (end == std::string::npos)
            end = cookies.size();
        std::string part = TrimSpaces(cookies.substr(at, end - at));
        // The "=" belongs to the comparison, so a cookie whose name merely begins with the wanted
        // one is passed over.
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

// A place inside the page's own origin to go back to after the token page: a path, never another site.
std::string SafeNext(const std::string& next)
{
    // A leading slash is not enough: browsers read "//host" as an address on another host, and
    // treat a backslash in second place the same way. So "/runs" is kept, while "//host" and
    // "/\host" become "/benches".
    if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\')))
        return "/benches";
    // The result ends up in a Location header, where a line break would end the header, so a text
    // with any control character is replaced as a whole.
    for (const char c : next)
        if (static_cast<unsigned char>(c) < 0x20)
            return "/benches";
    return next;
}

// The PostgreSQL URI with every session of it read-only (unless the URI sets its own options).
std::string ReadOnlyUri(const std::string& uri)
{
    // A second options parameter is not added beside one that the URI already has. Otherwise the
    // new one joins with "?" or "&", depending on whether the URI has a query. Decoded it reads:
    // -c default_transaction_read_only=on -c max_parallel_workers_per_gather=0.
    if (uri.find("options=") != std::string::npos)
        return uri;
    // The dashboard's statements are small look-ups through indexes: a plan of parallel scans, which
    // the server may prefer for them on a large table, reads every run instead.
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") +
           "options=-c%20default_transaction_read_only%3Don%20-c%20max_parallel_workers_per_gather%3D0";
}

}  // namespace

// The PostgreSQL text passes through WithoutPasswords after it is described, because the result is
// meant for display; the SQLite text is just the path.
std::string DescribeSetting(const store::StoreSetting& setting)
{
    if (setting.kind == store::StoreSetting::Kind::Postgres)
        return store::WithoutPasswords(store::DescribeConnectionUri(setting.target), setting.passwords);
    return "SQLite file " + setting.target;
}

// Every failure returns null with the reason in `error`, and the connection is tried before it is
// handed out. Only the SQLite one is wrapped, so that a replaced file is noticed later.
std::unique_ptr<store::Database> OpenReadOnly(const store::StoreSetting& setting, std::string& error)
{
    if (setting.kind == store::StoreSetting::Kind::Postgres) {
        auto db = std::make_unique<store::PostgresDatabase>(ReadOnlyUri(setting.target));
        if (!db->Connected()) {
            error = "The results database " + db->Where() + " cannot be reached: " + db->Error();
            return nullptr;
        }
        return db;
    }
    // A file that is not there is not made: no bench has recorded into it yet.
    if (!FileExists(setting.target)) {
        error = "There is no results database " + setting.target + " yet: no test has been recorded into it.";
        return nullptr;
    }
    auto db = store::SqliteDatabase::Open(setting.target, error);
    if (!db)
        return nullptr;
    // A file that is no database is told now, not as an empty page.
    std::vector<store::Row> rows;
    // query_only makes SQLite refuse writes on this connection. The SELECT is there because SQLite
    // opens files lazily: opening alone does not read the header, so a file of another format
    // would show itself only at the first real query.
    if (!db->Exec("PRAGMA query_only = ON") || !db->Exec("SELECT COUNT(*) FROM sqlite_master", {}, &rows)) {
        error = "The results database " + setting.target + " cannot be read: " + db->Error();
        return nullptr;
    }
    return std::make_unique<WatchedFile>(std::move(db), setting.target);
}

class DashboardServer::Impl
{
public:
    // `pool` is built from options.Open after `o` was moved into `options`, which works because
    // `options` is declared first. Now gets its default before any handler can call it. The
    // handlers registered by SetUp() capture `this`, so the object must stay where it is;
    // DashboardServer keeps it behind a pointer.
    explicit Impl(ServerOptions o) : options(std::move(o)), pool(options.Open)
    {
        if (!options.Now)
            options.Now = SystemNowMs;
        frame.Database = Hidden(options.Describe);
        SetUp();
    }

    // Applied to database error texts as well as to the description, since such a text may quote
    // the connection setting.
    std::string Hidden(const std::string& text) const { return store::WithoutPasswords(text, options.Passwords); }

    void SetUp();
    void Authorize();
    void Routes();
    void Files();
    void Live();
    void Watch();

    // Answers with the page or JSON that `make` gives, or with the page that says why not.
    template <typename Make>
    void Serve(const httplib::Request& req, httplib::Response& res, Make make);

    // Gives the same reason in the form that the caller's path asks for, JSON under /api/ and a
    // page elsewhere. Text may contain ids and paths taken from the request, so it goes through
    // ValidUtf8 before either form is made.
    void Message(const httplib::Request& req, httplib::Response& res, int status, const std::string& title,
                 const std::string& text)
    {
        res.status = status;
        if (IsApi(req))
            res.set_content(json{{"error", ValidUtf8(text)}, {"status", status}}.dump(), "application/json");
        else
            res.set_content(MessagePage(title, ValidUtf8(text), frame), "text/html; charset=utf-8");
    }

    // The run's saved file `which` ("report", "record", "transcript"): its path on this server,
    // or empty with `why` set.
    std::string FileOf(store::Database& db, const std::string& runId, const std::string& which, std::string& why);

    // Must stay declared before `pool`, whose initialiser reads it.
    ServerOptions options;
    Connections pool;
    PageFrame frame;
    httplib::Server http;
    // Atomic because Watch() also reads it in its waiting loop while it does not hold wakeMutex.
    std::atomic<bool> stopping{false};
    // Guards liveClients, liveVersion, liveText and the starting of `watcher`. Hold it only
    // briefly: each open stream and Watch() need it.
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::thread runner;
    std::thread watcher;
    int liveClients = 0;
    // Counts the published texts. 0 means that none has been made yet, which is also the number a
    // new stream starts from.
    uint64_t liveVersion = 0;
    std::string liveText;
    int port = 0;
};

// The connection goes back to the pool only after `make` has returned. When `make` throws, `db` is
// still owned here and is closed on the way out, so a connection that failed halfway is not
// reused. Exceptions other than these two go on to the handler set in SetUp() and become a 500. A
// 404 sent from inside `make` is a normal return and keeps the connection.
template <typename Make>
void DashboardServer::Impl::Serve(const httplib::Request& req, httplib::Response& res, Make make)
{
    std::unique_ptr<store::Database> db;
    try {
        db = pool.Take();
        make(*db);
        Connections::Lease back(pool, std::move(db));
    } catch (const DatabaseAway& away) {
        Message(req, res, 503, "Results database not reachable", Hidden(away.what()));
    } catch (const BadParameter& bad) {
        Message(req, res, 400, "Cannot show this", bad.Message);
    }
}

void DashboardServer::Impl::SetUp()
{
    // httplib calls this when it starts to listen and owns the queue it gets. The count is
    // captured now and is at least 4: with Threads = 2 there are still 4 workers.
    http.new_task_queue = [n = std::max(4, options.Threads)] { return new httplib::ThreadPool(n); };
    // Pages go out at once rather than waiting for the browser's acknowledgement of the last bytes.
    http.set_tcp_nodelay(true);
    // A connection occupies a worker while it is open, so these five-second limits keep silent or
    // stalled clients from holding workers for long.
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    http.set_keep_alive_timeout(5);
    // 65,536 bytes. The only route here that reads a body is the login form, which needs far less.
    http.set_payload_max_length(64 * 1024);
    // The policy allows scripts and styles from this server alone, so inline script or style
    // written into a page would be ignored by the browser; put it into the files under /static/.
    // connect-src 'self' is what lets a page open /api/events.
    http.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    // Takes what Serve() does not catch. The answer is a fixed sentence, so the exception's own
    // text stays out of the page.
    http.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        Message(req, res, 500, "Internal error", "The server could not make this page.");
    });
    http.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Answers the library made itself (a path no route has, a request it could not read) get a
        // page of their own; those a route made keep theirs.
        if (!res.body.empty())
            return;
        if (res.status == 404)
            Message(req, res, 404, "Not found", "There is no page at " + req.path + ".");
        else
            Message(req, res, res.status, "Cannot show this",
                    "The request cannot be served (HTTP " + std::to_string(res.status) + ").");
    });
    Authorize();
    Routes();
    Files();
    Live();
}

// With an empty token neither the check nor the /login route is registered, and all other routes
// answer directly. The handler runs before routing, so a route added later is covered without
// further work.
void DashboardServer::Impl::Authorize()
{
    if (options.Token.empty())
        return;
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The login path must pass without a token, or nobody could hand one in. The stylesheet
        // passes too; the scripts under /static/ do not.
        if (req.path == "/login" || req.path == "/static/dashboard.css")
            return httplib::Server::HandlerResponse::Unhandled;
        std::string given = CookieValue(req, kTokenCookie);
        const std::string auth = req.get_header_value("Authorization");
        // A Bearer header replaces the cookie's value, so a wrong header is refused even beside a
        // right cookie. 7 is the length of "Bearer " with its space.
        if (auth.rfind("Bearer ", 0) == 0)
            given = TrimSpaces(auth.substr(7));
        if (!given.empty() && SameSecret(given, options.Token))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 401;
        res.set_header("WWW-Authenticate", "Bearer realm=\"quillon\"");
        // The second argument of TokenPage tells whether a token was given and refused, as opposed
        // to none having been sent.
        if (IsApi(req))
            res.set_content(json{{"error", "This server needs its token."}, {"status", 401}}.dump(),
                            "application/json");
        else
            res.set_content(TokenPage(req.path, !given.empty()), "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Post("/login", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value("token");
        const std::string next = SafeNext(req.get_param_value("next"));
        if (token.empty() || !SameSecret(token, options.Token)) {
            res.status = 401;
            res.set_content(TokenPage(next, true), "text/html; charset=utf-8");
            return;
        }
        // The token goes back to the browser as a cookie that the page's script cannot read and
        // that no other site's page sends along.
        res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        // 303 makes the browser fetch the next page with GET instead of posting the token again.
        res.set_redirect(next, 303);
    });
}

void DashboardServer::Impl::Routes()
{
    http.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/benches"); });

    // The handlers below outlive this function, so they capture these helpers by value; a
    // reference would dangle as soon as Routes() returned. The inner lambdas may capture by
    // reference because Serve() runs them before it returns.
    const auto page = [this](httplib::Response& res, const std::string& html) {
        res.set_content(html, "text/html; charset=utf-8");
    };
    const auto api = [](httplib::Response& res, const json& data) { res.set_content(data.dump(), "application/json"); };

    http.Get("/benches", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) { page(res, BenchesPage(BenchesData(db, options.Now()), frame)); });
    });
    http.Get("/api/benches", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) { api(res, BenchesData(db, options.Now())); });
    });

    // Call this inside the function given to Serve(): the BadParameter it throws becomes a 400
    // there, while outside it would end as a 500. The readers note a problem in `bad`, and it is
    // thrown once, after all of them have run.
    const auto runFilter = [this](const httplib::Request& req) {
        static const char* const kinds[] = {"analyzer",           "generator",   "general-calibration",
                                            "custom-calibration", "system-test", "internal-loopback"};
        static const char* const results[] = {"pass", "fail", "stopped", "not-run"};
        const Params p = ParamsOf(req);
        std::optional<BadParameter> bad;
        RunFilter f;
        const int days = ReadCount(p, "days", 1, 1, 3660, bad);
        f.Span = ReadPeriod(p, options.Now(), days, bad);
        f.Bench = ReadText(p, "bench");
        f.Model = ReadText(p, "model");
        f.Serial = ReadText(p, "serial");
        f.Kind = ReadChoice(p, "kind", kinds, std::size(kinds), bad);
        f.Result = ReadChoice(p, "result", results, std::size(results), bad);
        f.Script = ReadSha256(p, "script", bad);
        f.Limit = ReadCount(p, "limit", 500, 1, kMaxRuns, bad);
        if (bad)
            throw *bad;
        return f;
    };
    http.Get("/runs", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const RunFilter f = runFilter(req);
            page(res, RunsPage(RunsData(db, f), BenchNames(db), frame));
        });
    });
    http.Get("/api/runs", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) { api(res, RunsData(db, runFilter(req))); });
    });

    // Gives two entries for each kind of file: its link, or null, and a "_why" text that stays
    // empty when the file is available. Each FileOf() call checks the report's digest anew, so a
    // run's page may read the report three times.
    const auto runFiles = [this](store::Database& db, const std::string& id) {
        json files = json::object();
        for (const char* which : {"report", "record", "transcript"}) {
            std::string why;
            if (!FileOf(db, id, which, why).empty())
                files[which] = "/runs/" + UrlEncode(id) + "/" + which;
            else
                files[which] = nullptr;
            files[std::string(which) + "_why"] = why;
        }
        return files;
    };
    // The id may not contain a slash, so "/runs/x/report" does not match here and goes to the
    // route in Files(). The Test Set routes below use (.+) instead, which lets a serial contain
    // slashes.
    http.Get(R"(/runs/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const std::string id = req.matches[1];
            if (auto run = RunData(db, id))
                page(res, RunPage(*run, runFiles(db, id), frame));
            else
                Message(req, res, 404, "Not found", "There is no run " + id + " in the results database.");
        });
    });
    http.Get(R"(/api/runs/([^/]+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const std::string id = req.matches[1];
            if (auto run = RunData(db, id)) {
                (*run)["files"] = runFiles(db, id);
                api(res, *run);
            } else {
                Message(req, res, 404, "Not found", "There is no run " + id + " in the results database.");
            }
        });
    });

    http.Get(R"(/testsets/(.+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const std::string serial = req.matches[1];
            // get_param_value gives an empty text when the parameter is absent, so TestSetData is
            // called the same way with or without a chosen measurement.
            if (auto data = TestSetData(db, serial, req.get_param_value("measurement")))
                page(res, TestSetPage(*data, frame));
            else
                Message(req, res, 404, "Not found", "No run of a Test Set with serial " + serial + " is recorded.");
        });
    });
    http.Get(R"(/api/testsets/(.+))", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const std::string serial = req.matches[1];
            if (auto data = TestSetData(db, serial, req.get_param_value("measurement")))
                api(res, *data);
            else
                Message(req, res, 404, "Not found", "No run of a Test Set with serial " + serial + " is recorded.");
        });
    });

    // Shared by the page and its JSON twin so that both read the parameters alike. Like runFilter,
    // it throws BadParameter and must run inside Serve().
    const auto failing = [this](const httplib::Request& req, store::Database& db) {
        const Params p = ParamsOf(req);
        std::optional<BadParameter> bad;
        const int days = ReadCount(p, "days", 7, 1, 3660, bad);
        const Period span = ReadPeriod(p, options.Now(), days, bad);
        const int limit = ReadCount(p, "limit", 50, 1, kMaxFailing, bad);
        if (bad)
            throw *bad;
        return FailingData(db, span, limit);
    };
    http.Get("/failing", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) { page(res, FailingPage(failing(req, db), frame)); });
    });
    http.Get("/api/failing", [=, this](const httplib::Request& req, httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) { api(res, failing(req, db)); });
    });
}

// Narrows down in steps: the recorded path is checked as text, then resolved through links and
// checked again, then the file's presence, and last the report's digest. An empty result always
// comes with `why`; on success `why` is left untouched.
std::string DashboardServer::Impl::FileOf(store::Database& db, const std::string& runId, const std::string& which,
                                          std::string& why)
{
    const std::optional<ReportPlace> place = ReportOf(db, runId);
    if (!place) {
        why = "the run was not saved";
        return {};
    }
    // The report is known by its path relative to the AppDir of its bench; only a file in this
    // server's results folder (its Data folder, links resolved) is handed out, and the report only
    // when it is the one recorded (its digest), so another bench's report of the same name is not
    // shown as this run's.
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(fs::path(options.AppDir) / "Data", ec);
    const fs::path relative(place->Path);
    // Any ".." part is refused, even in a path such as "Data/a/../b" that would end up inside the
    // folder again.
    bool climbs = relative.is_absolute();
    for (const auto& part : relative)
        climbs = climbs || part == "..";
    if (climbs || ec) {
        why = "its path lies outside the results folder";
        return {};
    }
    const fs::path report = fs::path(options.AppDir) / relative;
    // Record and transcript have no recorded path of their own; theirs are derived from the
    // report's.
    const std::string wanted = which == "report"   ? report.string()
                               : which == "record" ? RecordPathOf(report.string())
                                                   : TranscriptPathOf(report.string());
    const fs::path real = fs::weakly_canonical(wanted, ec);
    // The closing slash matters for the prefix test: without it "/srv/Data2/x" would pass as lying
    // inside "/srv/Data". The test uses the resolved path, so a link inside the folder that leads
    // elsewhere is refused.
    const std::string inside = data.string() + "/";
    if (ec || real.string().rfind(inside, 0) != 0) {
        why = "its path lies outside the results folder";
        return {};
    }
    if (!FileExists(real.string())) {
        why = "not on this server";
        return {};
    }
    // The digest is that of the report, whichever file was asked for, so a record or transcript is
    // given out only while its report still matches. A run recorded without a digest skips this
    // comparison.
    if (!place->Sha256.empty()) {
        const auto digest = Sha256OfFile(report.string());
        if (!digest || *digest != place->Sha256) {
            why = "the report on this server is not the one recorded";
            return {};
        }
    }
    return real.string();
}

void DashboardServer::Impl::Files()
{
    // The pattern admits just these three words, so FileOf() gets no other value for `which`, and
    // any other ending is a 404.
    http.Get(R"(/runs/([^/]+)/(report|record|transcript))", [this](const httplib::Request& req,
                                                                   httplib::Response& res) {
        Serve(req, res, [&](store::Database& db) {
            const std::string id = req.matches[1], which = req.matches[2];
            std::string why;
            const std::string path = FileOf(db, id, which, why);
            std::string error;
            // ReadWholeFile is not called when FileOf() refused. The message then uses `why`, and
            // otherwise the read error.
            const auto bytes = path.empty() ? std::nullopt : ReadWholeFile(path, &error, kServedFileLimit);
            if (!bytes) {
                Message(req, res, 404, "Not found",
                        "The " + which + " of run " + id + " cannot be shown: " + (path.empty() ? why : error) + ".");
                return;
            }
            // Reports and transcripts are the program's Windows-1252 texts; the record is UTF-8.
            res.set_content(*bytes, which == "record" ? "application/json" : "text/plain; charset=windows-1252");
            res.set_header("Content-Disposition", "inline; filename=\"" + fs::path(path).filename().string() + "\"");
        });
    });

    // The page's own files, by name: nothing else of the folder is served.
    for (const auto& [name, file, type] : {std::tuple{"dashboard.js", "dashboard.js", "text/javascript; charset=utf-8"},
                                           std::tuple{"dashboard.css", "dashboard.css", "text/css; charset=utf-8"},
                                           std::tuple{"chart.js", "chart.js", "text/javascript; charset=utf-8"}}) {
        // The names are copied into the handler as strings. The request's path never becomes part
        // of a file path: each route reads the one file fixed here.
        http.Get(std::string("/static/") + name, [this, file = std::string(file), type = std::string(type)](
                                                     const httplib::Request& req, httplib::Response& res) {
            std::string error;
            const auto bytes = ReadWholeFile(JoinPath(options.WebFolder, file), &error, kServedFileLimit);
            if (!bytes) {
                Message(req, res, 404, "Not found",
                        "The dashboard's file " + file + " is not installed: " + error + ".");
                return;
            }
            res.set_content(*bytes, type);
            res.set_header("Cache-Control", "max-age=3600");
        });
    }
}

void DashboardServer::Impl::Watch()
{
    // One look at the benches' state for every open page, through a connection of its own that
    // hears of each change (PostgreSQL tells it; a SQLite file is polled): the text is made once
    // per change, and each page's stream only waits for its number to move. The state is looked at
    // again at least every LivePollMs, so that a bench that stopped reporting is shown stopped.
    std::unique_ptr<store::Database> db;
    // Held at the top of each turn and whenever the shared live fields are touched, and released
    // around database work and waiting, so that a slow query does not block the streams.
    std::unique_lock lock(wakeMutex);
    while (!stopping) {
        if (liveClients == 0) {
            // Nobody follows: the connection is let go, so that changes do not pile up on it.
            db.reset();
            wake.wait(lock, [this] { return stopping || liveClients > 0; });
            continue;
        }
        lock.unlock();
        std::string text, error;
        if (db && !db->Connected())
            db.reset();
        // Opened directly and not taken from the pool, whose connections say that they do not
        // notify.
        if (!db)
            db = options.Open ? options.Open(error) : nullptr;
        // An exception that left this thread's function would end the whole program, so other
        // standard exceptions are caught as well and shown as "away". The next turn opens a new
        // connection.
        try {
            if (!db)
                throw DatabaseAway(error.empty() ? "The results database cannot be opened." : error);
            // A server-sent event is an event line, a data line and an empty line. dump() without
            // indentation stays on one line, which the data line needs.
            text = "event: benches\ndata: " + BenchesData(*db, options.Now()).dump() + "\n\n";
        } catch (const DatabaseAway& away) {
            db.reset();
            text = "event: away\ndata: " + json{{"error", ValidUtf8(Hidden(away.what()))}}.dump() + "\n\n";
        } catch (const std::exception&) {
            db.reset();
            text = "event: away\ndata: {\"error\":\"The benches' state cannot be read.\"}\n\n";
        }
        lock.lock();
        // An unchanged text does not move the number, so a database that stays away with the same
        // reason is told to each stream once, not at every look.
        if (text != liveText) {
            liveText = std::move(text);
            ++liveVersion;
            wake.notify_all();
        }
        if (stopping)
            break;
        lock.unlock();
        // In slices, so that the server's end is not kept waiting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.LivePollMs);
        // Ends early when a change is reported. With LivePollMs = 1000 and no change this is about
        // five waits of up to 200 ms, with `stopping` looked at before each.
        while (db && !stopping && std::chrono::steady_clock::now() < until &&
               !store::WaitForBenchStateChange(
                   *db, std::min(std::chrono::milliseconds(200), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     until - std::chrono::steady_clock::now())))) {
        }
        lock.lock();
        // Without a connection the loop above does not wait at all, so this pause keeps the
        // reopening from spinning.
        if (!db)
            wake.wait_for(lock, std::chrono::milliseconds(options.LivePollMs), [this] { return stopping.load(); });
    }
}

void DashboardServer::Impl::Live()
{
    // The benches' state as server-sent events: the whole list again whenever it changed, a
    // comment now and then to keep the connection, and an end when the server stops.
    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard lock(wakeMutex);
            // Each open stream occupies a worker, so at most half of options.Threads may be
            // streams and the rest stay free for pages: 16 of the default 32, and at least one for
            // a very small setting.
            if (liveClients >= std::max(1, options.Threads / 2)) {
                res.status = 503;
                res.set_content(json{{"error", "Too many live pages are open on this server."}, {"status", 503}}.dump(),
                                "application/json");
                return;
            }
            ++liveClients;
            // The watcher starts with the first stream and is then kept; when no stream is left it
            // sleeps until the next one comes.
            if (!watcher.joinable())
                watcher = std::thread([this] { Watch(); });
        }
        wake.notify_all();
        // httplib calls the provider again for each piece, so the number last sent must live
        // between calls. Starting at 0, a new stream gets the current text at once if one was ever
        // made, and otherwise waits for the first.
        auto seen = std::make_shared<uint64_t>(0);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(wakeMutex);
                const bool moved =
                    wake.wait_for(lock, std::chrono::seconds(15), [&] { return stopping || liveVersion != *seen; });
                if (stopping) {
                    lock.unlock();
                    sink.done();
                    return true;
                }
                // The text is copied under the lock and written after it is released, so a slow
                // browser does not hold up the others. A stream that missed several versions gets
                // only the newest, which is enough because each text is the whole state. A line
                // that starts with a colon is a comment that browsers ignore.
                std::string text = moved ? liveText : std::string(": still here\n\n");
                *seen = liveVersion;
                lock.unlock();
                // A failed write returns false, which ends the stream and leads to the release
                // function below.
                return sink.write(text.data(), text.size());
            },
            [this](bool) {
                // Balances the increment made when the stream was accepted. At zero, Watch() lets
                // its connection go on its next turn.
                std::lock_guard lock(wakeMutex);
                --liveClients;
            });
    });
}

DashboardServer::DashboardServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// A std::thread destroyed while still joinable ends the program, so the threads are joined here
// even if the owner never called Stop().
DashboardServer::~DashboardServer()
{
    Stop();
}

// Port 0 lets the system choose, and the chosen number is kept for Port(). Until a call succeeds
// Port() does not give a usable number.
bool DashboardServer::Bind(std::string& error)
{
    const std::string host = impl_->options.Host;
    if (impl_->options.Port == 0) {
        impl_->port = impl_->http.bind_to_any_port(host);
        if (impl_->port > 0)
            return true;
    } else if (impl_->http.bind_to_port(host, impl_->options.Port)) {
        impl_->port = impl_->options.Port;
        return true;
    }
    error = "cannot listen on " + host + ":" + std::to_string(impl_->options.Port) + ": " + std::strerror(errno);
    return false;
}

int DashboardServer::Port() const
{
    return impl_->port;
}

// Needs a successful Bind() first, and blocks the calling thread while the server listens.
void DashboardServer::Run()
{
    impl_->http.listen_after_bind();
}

void DashboardServer::Start()
{
    impl_->runner = std::thread([this] { Run(); });
}

// `stopping` is set first so that streams can end themselves; the runner returns only once its
// workers are done. The watcher is joined last because a request still being served could start
// it. A second call finds nothing to join. Do not call this from a request handler: it would wait
// for the worker it runs on.
void DashboardServer::Stop()
{
    if (!impl_)
        return;
    impl_->stopping = true;
    impl_->wake.notify_all();
    impl_->http.stop();
    if (impl_->runner.joinable())
        impl_->runner.join();
    if (impl_->watcher.joinable())
        impl_->watcher.join();
}

}  // namespace quillon::serve
