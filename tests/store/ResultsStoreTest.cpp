// The results store as the program uses it: the setting read from QUILLON_RESULTS_DB, records going
// to the SQLite file of AppDir or a PostgreSQL server, and the outbox that keeps every record the
// database could not take (a malformed URI, a refused login, a damaged or locked file, a server
// that went away) until it can, sending each once and in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "FakePlatform.hpp"
#include "MeasurementCounts.hpp"
#include "StoreFixtures.hpp"
#include "app/About.hpp"
#include "app/Shell.hpp"
#include "common/Files.hpp"
#include "store/BenchState.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ResultsStore.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon {
namespace {

using namespace store;
using testing::FakePlatform;
using testing::PostgresServer;
using testing::SampleRecord;
using testing::TempDir;

// Pads n to twelve digits, so Id(7) is 00000000-0000-4000-8000-000000000007. The result has the 36
// characters of a UUID and fits the buffer with its closing zero.
std::string Id(int n)
{
    char text[64];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Run ids in the database, in the order they were recorded.
std::vector<std::string> IdsIn(Database& db)
{
    // An unreadable database comes back as a one-element list holding the error, so the comparison
    // in the test fails with the reason in its output instead of looking like an empty database.
    return RunIdsInOrder(db).value_or(std::vector<std::string>{"(unreadable: " + db.Error() + ")"});
}

// Reads through a connection of its own, apart from the store's, so a test sees what has really
// been committed to the file. A failure to open is returned as a list entry too, for the same
// reason as in IdsIn.
std::vector<std::string> IdsInFile(const std::string& path)
{
    std::string error;
    auto db = SqliteDatabase::Open(path, error);
    if (!db)
        return {"(cannot open: " + error + ")"};
    return IdsIn(*db);
}

std::vector<std::string> Ids(std::initializer_list<int> numbers)
{
    std::vector<std::string> ids;
    for (int n : numbers)
        ids.push_back(Id(n));
    return ids;
}

// One AppDir for a whole test. Opening a second store over the same dir stands for the next start
// of the program: what the first store left in the database or the outbox is still there. Stores
// are declared after the fixture in the tests, so they are destroyed before the folder and the
// platform they were given.
struct Fixture
{
    Fixture() { platform.acceptAllOk = true; }

    // A null setting stands for an unset variable. Start has already run when this returns, so the
    // messages of a failed start and the sending of records left from an earlier store can be
    // checked right after the call.
    std::unique_ptr<ResultsStore> Open(const char* setting)
    {
        auto store = std::make_unique<ResultsStore>(dir.Path(), ReadStoreSetting(setting, dir.Path()), platform);
        store->Start();
        return store;
    }

    // A test as the run driver hands it over: the record, then the status line's note.
    void Finish(ResultsStore& store, const RunRecord& record)
    {
        // The record must go in first, because the note tells what became of it. Empty notes are
        // dropped, so the size of status is the number of times the user was told.
        store.TestFinished(record);
        if (std::string note = store.TakeStatusNote(); !note.empty())
            status.push_back(note);
    }

    TempDir dir;
    FakePlatform platform;
    std::vector<std::string> status;
};

TEST(StoreSetting, TheVariableChoosesWhereRecordsGo)
{
    struct Case
    {
        const char* value;
        StoreSetting::Kind kind;
        const char* problem;  // a part of the reason for an unusable value
    };
    // The value is passed in directly and the environment is left alone. The rows cover unset and
    // empty (both mean SQLite), stray spaces and capitals around "off", both URI schemes, and
    // three ways to be unusable: a bracket that is never closed, an unknown query parameter and a
    // foreign scheme.
    const Case cases[] = {
        {nullptr, StoreSetting::Kind::Sqlite, ""},
        {"", StoreSetting::Kind::Sqlite, ""},
        {"sqlite", StoreSetting::Kind::Sqlite, ""},
        {"off", StoreSetting::Kind::Off, ""},
        {" OFF ", StoreSetting::Kind::Off, ""},
        {"postgresql://lab@db.example/quillon", StoreSetting::Kind::Postgres, ""},
        {"postgres://lab:pw@/quillon?host=/run/postgresql", StoreSetting::Kind::Postgres, ""},
        {"postgresql://[::1/quillon", StoreSetting::Kind::Invalid, "QUILLON_RESULTS_DB is malformed"},
        {"postgresql://lab@h/db?colour=blue", StoreSetting::Kind::Invalid, "invalid URI query parameter"},
        {"mysql://lab@h/db", StoreSetting::Kind::Invalid, "\"mysql://lab@h/db\", which is none of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        const StoreSetting s = ReadStoreSetting(c.value, "/lab/appdir");
        EXPECT_EQ(s.kind, c.kind);
        // An empty c.problem is found at position 0 of whatever text there is, so this check bears
        // only on the Invalid rows.
        EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
        if (c.kind == StoreSetting::Kind::Sqlite) {
            EXPECT_EQ(s.target, "/lab/appdir/Data/results.sqlite3");
        }
    }
}

// The About box and every message of the store name where records go, never with a password,
// whatever the value holds.
TEST(ResultsStore, NoMessageAndNoAboutBoxShowsAPasswordOfTheSetting)
{
    const std::string values[] = {
        "postgresql://quillon:XYZZY@[::1/quillon",
        "mysql://quillon:XYZZY@h/db",
        "postgresql://quillon:XYZZY@/quillon?host=/nowhere&port=99999",
        "postgresql://quillon:XYZZY@/quillon?host=/nowhere&sslmode=sometimes",
        "postgresql://quillon:p%40ss%2FXYZZY@/quillon?host=/nowhere",
        "postgresql://quillon:XYZZY@/quillon?host=/nowhere",
        "postgresql:///quillon?host=/nowhere&password=XYZZY",
        "postgresql:///quillon?host=/nowhere&sslpassword=XYZZY&user=q",
        "host=/nowhere password='XY\\ZZY' user=q",
        "user=quillon password=XYZZY host=[",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        TempDir dir;
        AppState state;
        state.AppDir = dir.Path();
        FakePlatform platform;
        platform.acceptAllOk = true;
        auto store = OpenResultsStore(state, platform, value.c_str());
        ASSERT_TRUE(store);
        store->TestFinished(SampleRecord(Id(1)));
        store->TestFinished(SampleRecord(Id(2)));
        std::string said = state.ResultsDbWhere + "\n" + GpibPageText(state) + "\n" + store->Describe() + "\n" +
                           store->ImportFolder(dir.Path());
        for (const auto& m : platform.messages)
            said += "\n" + m.text;
        EXPECT_FALSE(state.ResultsDbWhere.empty());
        EXPECT_EQ(said.find("XYZZY"), std::string::npos) << said;
        EXPECT_EQ(said.find("XY\\ZZY"), std::string::npos) << said;
        EXPECT_EQ(store->Queued(), 2) << said;
    }
}

// The store opened for the run drivers is one of AppState's sinks exactly as long as its owner
// holds it: a moved owner takes the registration along; one that lets go (reset, or the end of
// its scope, as `results import` and `results send` leave theirs) takes the store out, and the
// other sinks stay.
TEST(ResultsStore, TheStoreIsASinkOnlyWhileItsOwnerHoldsIt)
{
    struct OtherSink : RunRecordSink
    {
        void TestFinished(const RunRecord&) override {}
    } other;
    TempDir dir;
    AppState state;
    state.AppDir = dir.Path();
    FakePlatform platform;
    platform.acceptAllOk = true;
    state.RecordSinks.push_back(&other);
    using Sinks = std::vector<RunRecordSink*>;

    RecordingStore first = OpenResultsStore(state, platform, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(state.RecordSinks, (Sinks{&other, first.get()}));
    RecordingStore moved = std::move(first);
    EXPECT_TRUE(first == nullptr);
    EXPECT_EQ(state.RecordSinks, (Sinks{&other, moved.get()}));
    moved.reset();
    EXPECT_TRUE(moved == nullptr);
    EXPECT_EQ(state.RecordSinks, Sinks{&other});

    {
        const RecordingStore scoped = OpenResultsStore(state, platform, nullptr);
        EXPECT_EQ(state.RecordSinks.size(), 2u);
    }
    EXPECT_EQ(state.RecordSinks, Sinks{&other});
    // An owner given another store lets the first go.
    RecordingStore replaced = OpenResultsStore(state, platform, nullptr);
    replaced = OpenResultsStore(state, platform, nullptr);
    EXPECT_EQ(state.RecordSinks, (Sinks{&other, replaced.get()}));
    // Recording off: nothing is owned and nothing joins the sinks.
    const RecordingStore off = OpenResultsStore(state, platform, "off");
    EXPECT_FALSE(off);
    EXPECT_EQ(state.RecordSinks, (Sinks{&other, replaced.get()}));
}

TEST(ResultsStore, RecordsGoToTheSqliteFileOfAppDirInWalMode)
{
    Fixture f;
    auto store = f.Open(nullptr);
    f.Finish(*store, SampleRecord(Id(1)));
    f.Finish(*store, SampleRecord(Id(2)));
    EXPECT_TRUE(f.platform.messages.empty());
    EXPECT_EQ(IdsInFile(f.dir / "Data/results.sqlite3"), Ids({1, 2}));
    std::string error;
    // A second connection opened while the store is still alive. WAL mode is kept in the database
    // file itself, so this connection reports the mode the store set.
    auto db = SqliteDatabase::Open(f.dir / "Data/results.sqlite3", error);
    std::vector<Row> rows;
    ASSERT_TRUE(db->Exec("PRAGMA journal_mode", {}, &rows));
    EXPECT_EQ(AsText(rows[0][0]), "wal");
    EXPECT_EQ(store->Queued(), 0);
    // With nothing ever queued the outbox file is not even created.
    EXPECT_FALSE(FileExists(f.dir / "Data/results-outbox.sqlite3"));
}

TEST(ResultsStore, OffRecordsNothing)
{
    Fixture f;
    auto store = f.Open("off");
    f.Finish(*store, SampleRecord(Id(1)));
    EXPECT_FALSE(FileExists(f.dir / "Data/results.sqlite3"));
    EXPECT_FALSE(FileExists(f.dir / "Data/results-outbox.sqlite3"));
    EXPECT_TRUE(f.platform.messages.empty());
}

TEST(ResultsStore, AnUnusableSettingIsToldAndItsRecordsWaitUntilItIsMended)
{
    Fixture f;
    {
        // The inner block ends the first store before the next one opens the same outbox, as
        // leaving and restarting the program would.
        auto store = f.Open("postgresql://[::1/quillon");
        ASSERT_EQ(f.platform.messages.size(), 1u);
        EXPECT_NE(f.platform.messages[0].text.find("QUILLON_RESULTS_DB is malformed"), std::string::npos);
        EXPECT_NE(f.platform.messages[0].text.find(OutboxPath(f.dir.Path())), std::string::npos);
        f.Finish(*store, SampleRecord(Id(1)));
        f.Finish(*store, SampleRecord(Id(2)));
        EXPECT_EQ(store->Queued(), 2);
        EXPECT_EQ(f.status, std::vector<std::string>{ResultsStore::kQueuedStatus});  // once per run
        // A new run arms the status note again. Records 1 and 2 share one note, record 3 brings
        // the second, while the message box count stays at the one from the start.
        store->RunStarted();
        f.Finish(*store, SampleRecord(Id(3)));
        EXPECT_EQ(f.status.size(), 2u);
        EXPECT_EQ(f.platform.messages.size(), 1u);
    }
    // Mended: the next start sends them in order.
    auto store = f.Open(nullptr);
    EXPECT_EQ(store->Queued(), 0);
    EXPECT_EQ(IdsInFile(f.dir / "Data/results.sqlite3"), Ids({1, 2, 3}));
    // The outbox file remains but holds no runs: sent records are taken out of it, so a later
    // start has nothing to send twice.
    EXPECT_EQ(IdsInFile(OutboxPath(f.dir.Path())), std::vector<std::string>{});
}

TEST(ResultsStore, ADamagedFileIsToldByPathLeftAsItIsAndItsRecordsWait)
{
    Fixture f;
    // Two typical pages of plain letters without the SQLite header, which SQLite answers with
    // "file is not a database".
    const std::string junk(8192, 'x');
    f.dir.Write("Data/results.sqlite3", junk);
    const std::string path = f.dir / "Data/results.sqlite3";
    {
        auto store = f.Open(nullptr);
        ASSERT_EQ(f.platform.messages.size(), 1u);
        EXPECT_NE(f.platform.messages[0].text.find(path), std::string::npos) << f.platform.messages[0].text;
        EXPECT_NE(f.platform.messages[0].text.find("not a database"), std::string::npos);
        f.Finish(*store, SampleRecord(Id(1)));
        f.Finish(*store, SampleRecord(Id(2)));
        EXPECT_EQ(store->Queued(), 2);
        EXPECT_EQ(f.platform.messages.size(), 1u);  // told once
    }
    // Compared byte for byte: the store neither repaired, emptied nor replaced the file, so the
    // user can still try to rescue it.
    EXPECT_EQ(f.dir.Read("Data/results.sqlite3"), junk);
    // The user moves the damaged file away; the next start records what waited.
    std::filesystem::rename(path, path + ".damaged");
    auto store = f.Open(nullptr);
    EXPECT_EQ(IdsInFile(path), Ids({1, 2}));
    EXPECT_EQ(store->Queued(), 0);
}

// A server that stops answering in the middle of a connection (stopped, not gone: its socket stays
// open) is left after the statement bound, with TimedOut() set and the connection dropped; once it
// answers again the next statement connects afresh.
TEST(PostgresDatabase, AServerThatStopsAnsweringIsLeftAfterTheStatementBound)
{
    QUILLON_NEED_POSTGRES();
    PostgresServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    PostgresDatabase db(server.NewDatabase("lab") + "&connect_timeout=1");
    std::vector<Row> rows;
    ASSERT_TRUE(db.Exec("SELECT pg_backend_pid()", {}, &rows)) << db.Error();
    const pid_t backend = static_cast<pid_t>(AsInt(rows[0][0]));
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    const bool answered = db.Exec("SELECT 1");
    ::kill(backend, SIGCONT);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(db.TimedOut());
    EXPECT_NE(db.Error().find("did not answer"), std::string::npos) << db.Error();
    rows.clear();
    ASSERT_TRUE(db.Exec("SELECT pg_backend_pid()", {}, &rows)) << db.Error();
    EXPECT_FALSE(db.TimedOut());
    EXPECT_NE(AsInt(rows[0][0]), backend);
}

TEST(ResultsStore, ALockedFileQueuesTheRecordAndTheNextTestSendsBothInOrder)
{
    Fixture f;
    auto store = f.Open(nullptr);
    f.Finish(*store, SampleRecord(Id(1)));
    const std::string path = f.dir / "Data/results.sqlite3";
    std::string error;
    auto other = SqliteDatabase::Open(path, error);  // another program holding the write lock
    ASSERT_TRUE(other && other->Exec("BEGIN EXCLUSIVE")) << error;
    f.Finish(*store, SampleRecord(Id(2)));
    EXPECT_EQ(store->Queued(), 1);
    ASSERT_EQ(f.platform.messages.size(), 1u);
    EXPECT_NE(f.platform.messages[0].text.find(path), std::string::npos) << f.platform.messages[0].text;
    EXPECT_NE(f.platform.messages[0].text.find("locked"), std::string::npos) << f.platform.messages[0].text;
    ASSERT_TRUE(other->Exec("ROLLBACK"));
    f.Finish(*store, SampleRecord(Id(3)));
    EXPECT_EQ(store->Queued(), 0);
    EXPECT_EQ(IdsIn(*other), Ids({1, 2, 3}));
    EXPECT_TRUE(testing::CountsAgreeWithRows(*other));
}

// Each test gets a server of its own with an empty database "lab", so one that stops its server or
// spoils its schema cannot disturb another.
class PostgresStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: the skip returns from SetUp, and googletest then leaves out the test
        // body. The same holds for the failed ASSERT below, so the bodies can use server_ and uri_
        // without checking them.
        QUILLON_NEED_POSTGRES();
        server_ = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server_->Ok()) << server_->Log();
        uri_ = server_->NewDatabase("lab");
    }
    // Connects anew on each call, so it also works after the server was stopped and started again.
    std::vector<std::string> IdsOnServer()
    {
        PostgresDatabase db(uri_);
        return IdsIn(db);
    }

    Fixture f_;
    std::unique_ptr<PostgresServer> server_;
    std::string uri_;
};

TEST_F(PostgresStore, ADatabaseThatRefusesIsToldByNameAndItsRecordsArriveOnceItAccepts)
{
    struct Case
    {
        std::string name;
        std::string uri;
        std::function<void()> arrange;
        std::string told;
    };
    // The cases run in this order on one server and one AppDir. The first two spoil only the URI,
    // so their arrange does nothing; the third keeps the right URI and spoils the database
    // instead.
    const std::vector<Case> cases = {
        {"wrong password", server_->Uri("lab", "not-the-password"), [] {}, "password authentication failed"},
        {"no such database", server_->Uri("nowhere"), [] {}, "database \"nowhere\" does not exist"},
        {"newer schema", uri_,
         [this] {
             PostgresDatabase db(uri_);
             std::string error;
             ASSERT_TRUE(Migrate(db, error)) << error;
             ASSERT_TRUE(db.Exec("INSERT INTO schema_version (version, applied_utc) VALUES (99, 'later')"));
         },
         "has schema version 99, newer than this program knows"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        f_.platform.messages.clear();
        // Ids go on across the cases (1 and 2, then 3 and 4, then 5 and 6), so the last check can
        // compare the whole history in order.
        const int first = ++n, second = ++n;
        {
            auto store = f_.Open(c.uri.c_str());
            ASSERT_EQ(f_.platform.messages.size(), 1u);
            const std::string& told = f_.platform.messages[0].text;
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            // The server listens on a socket, so the message names its folder as the host. The
            // next two checks keep both the right and the wrong password out of what the user is
            // shown.
            EXPECT_NE(told.find("on " + server_->Folder()), std::string::npos) << told;
            EXPECT_EQ(told.find(PostgresServer::kPassword), std::string::npos) << told;
            EXPECT_EQ(told.find("not-the-password"), std::string::npos) << told;
            f_.Finish(*store, SampleRecord(Id(first)));
            f_.Finish(*store, SampleRecord(Id(second)));
            EXPECT_EQ(store->Queued(), 2);
        }
        if (c.name == "newer schema") {
            PostgresDatabase db(uri_);
            ASSERT_TRUE(db.Exec("DELETE FROM schema_version WHERE version = 99"));
        }
        // Set right: the queued records arrive at the next start, once.
        f_.platform.messages.clear();
        // Each returned store is destroyed at the end of its statement, so these are two full
        // starts. The first sends the queue; the second would show a record that was sent but not
        // taken out of the outbox.
        f_.Open(uri_.c_str());
        f_.Open(uri_.c_str());
        EXPECT_TRUE(f_.platform.messages.empty()) << f_.platform.messages[0].text;
        const std::vector<std::string> ids = IdsOnServer();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Id(first)), 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), Id(second)), 1);
        EXPECT_EQ(IdsInFile(OutboxPath(f_.dir.Path())), std::vector<std::string>{});
    }
    EXPECT_EQ(IdsOnServer(), Ids({1, 2, 3, 4, 5, 6}));
}

// Records queued in the outbox go to the server many to a transaction. Whatever stops a send in
// the middle (a record the server refuses, a server that stops), every record arrives once, in
// order, and leaves the outbox only once the server has committed it.
TEST_F(PostgresStore, QueuedRecordsGoManyToATransactionAndEachOnceWhateverStopsTheSend)
{
    constexpr int kQueued = 150, kStopAt = 70;
    struct Case
    {
        const char* what;
        const char* trigger;  // what the server does on the record kStopAt
        bool stopServer;
        int arrivedFirst;  // records on the server after the first send
        bool told;
    };
    const Case cases[] = {
        {"all taken", "NULL", false, kQueued, false},
        {"one refused in the second batch", "RAISE EXCEPTION 'refused for the test'", false, kStopAt - 1, true},
        {"the server stopped in the second batch", "PERFORM pg_sleep(8)", true,
         static_cast<int>(ResultsStore::kSendRecords), false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uri = server_->NewDatabase("batches_" + std::to_string(++round));
        {
            PostgresDatabase db(uri);
            std::string error;
            ASSERT_TRUE(Migrate(db, error)) << error;
            // Each insert of a run notes its transaction; the record kStopAt meets the case's trigger.
            ASSERT_TRUE(db.ExecScript(
                "CREATE TABLE sends (tx BIGINT NOT NULL);"
                "CREATE FUNCTION note_send() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "INSERT INTO sends VALUES (txid_current()); IF NEW.run_id = '" +
                Id(kStopAt) + "' THEN " + c.trigger +
                "; END IF; RETURN NEW; END $$;"
                "CREATE TRIGGER note_send BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION note_send();"))
                << db.Error();
        }
        TempDir dir;
        {
            MakeFolders(dir / "Data");
            std::string error;
            auto outbox = SqliteDatabase::Open(OutboxPath(dir.Path()), error);
            ASSERT_TRUE(outbox && Migrate(*outbox, error)) << error;
            for (int n = 1; n <= kQueued; ++n)
                ASSERT_EQ(WriteRun(*outbox, SampleRecord(Id(n), 13)), WriteResult::Written) << outbox->Error();
        }
        std::vector<std::string> all;
        for (int n = 1; n <= kQueued; ++n)
            all.push_back(Id(n));
        const auto on = [&] {
            PostgresDatabase db(uri);
            return IdsIn(db);
        };
        FakePlatform platform;
        platform.acceptAllOk = true;
        std::thread stopper;
        if (c.stopServer)
            stopper = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                server_->StopImmediately();
            });
        {
            ResultsStore store(dir.Path(), ReadStoreSetting(uri.c_str(), dir.Path()), platform);
            store.Start();
            if (stopper.joinable())
                stopper.join();
            EXPECT_EQ(store.Queued(), kQueued - c.arrivedFirst);
            EXPECT_EQ(store.Sent(), c.arrivedFirst);
        }
        if (c.stopServer) {
            ASSERT_TRUE(server_->Start()) << server_->Log();
        }
        EXPECT_EQ(on(), std::vector<std::string>(all.begin(), all.begin() + c.arrivedFirst));
        EXPECT_EQ(IdsInFile(OutboxPath(dir.Path())), std::vector<std::string>(all.begin() + c.arrivedFirst, all.end()));
        ASSERT_EQ(platform.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(platform.messages[0].text.find("(run " + Id(kStopAt) + "): "), std::string::npos)
                << platform.messages[0].text;
        }
        {
            PostgresDatabase db(uri);
            std::vector<Row> rows;
            ASSERT_TRUE(db.Exec("SELECT COUNT(DISTINCT tx) FROM sends", {}, &rows)) << db.Error();
            // The records that arrived came in full batches (and, after a refusal, one by one up to it).
            if (!c.told) {
                EXPECT_LE(AsInt(rows[0][0]), (c.arrivedFirst + 63) / 64);
            }
            ASSERT_TRUE(db.ExecScript("DROP TRIGGER note_send ON runs;")) << db.Error();
        }
        // Mended: the next start sends the rest, once.
        {
            ResultsStore store(dir.Path(), ReadStoreSetting(uri.c_str(), dir.Path()), platform);
            store.Start();
            EXPECT_EQ(store.Queued(), 0);
        }
        EXPECT_EQ(on(), all);
        EXPECT_EQ(IdsInFile(OutboxPath(dir.Path())), std::vector<std::string>{});
        PostgresDatabase db(uri);
        EXPECT_TRUE(testing::CountsAgreeWithRows(db));
    }
}

TEST_F(PostgresStore, AServerThatStopsMidSequenceGetsEveryRunOnceAfterItRestarts)
{
    auto store = f_.Open(uri_.c_str());
    f_.Finish(*store, SampleRecord(Id(1), 50));
    f_.Finish(*store, SampleRecord(Id(2), 50));
    ASSERT_TRUE(server_->StopImmediately());
    f_.Finish(*store, SampleRecord(Id(3), 50));
    f_.Finish(*store, SampleRecord(Id(4), 50));
    EXPECT_EQ(store->Queued(), 2);
    EXPECT_EQ(f_.status, std::vector<std::string>{ResultsStore::kQueuedStatus});
    EXPECT_TRUE(f_.platform.messages.empty()) << f_.platform.messages[0].text;  // a server away is no fault
    EXPECT_EQ(IdsInFile(OutboxPath(f_.dir.Path())), Ids({3, 4}));

    ASSERT_TRUE(server_->Start()) << server_->Log();
    f_.Finish(*store, SampleRecord(Id(5), 50));
    EXPECT_EQ(store->Queued(), 0);
    EXPECT_EQ(IdsOnServer(), Ids({1, 2, 3, 4, 5}));
    PostgresDatabase db(uri_);
    std::vector<Row> rows;
    ASSERT_TRUE(db.Exec("SELECT COUNT(*) FROM measurements", {}, &rows));
    EXPECT_EQ(AsInt(rows[0][0]), 250);
    EXPECT_TRUE(testing::CountsAgreeWithRows(db));
    std::string error;
    auto outbox = SqliteDatabase::Open(OutboxPath(f_.dir.Path()), error);
    ASSERT_TRUE(outbox) << error;
    EXPECT_TRUE(testing::CountsAgreeWithRows(*outbox));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

using namespace store;

// A database that takes the records but refuses the live row (here a trigger; in a lab, rights on
// bench_state not granted): told once in the program's life, the records written as always.
TEST(ResultsStoreLiveRow, ARowTheDatabaseRefusesIsToldOnceAndTheRecordsAreWritten)
{
    Fixture f;
    auto store = f.Open(nullptr);
    const std::string path = f.dir / "Data/results.sqlite3";
    {
        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db && db->ExecScript("CREATE TRIGGER no_live BEFORE INSERT ON bench_state BEGIN SELECT "
                                         "RAISE(ABORT, 'no live rows here'); END"))
            << error;
    }
    for (int n : {1, 2, 3}) {
        const RunRecord record = SampleRecord(Id(n));
        store->TestProgress(record, 3, 1);
        ASSERT_TRUE(store->FlushLiveState(std::chrono::seconds(5)));
        f.Finish(*store, record);
        ASSERT_TRUE(store->FlushLiveState(std::chrono::seconds(5)));
    }
    ASSERT_EQ(f.platform.messages.size(), 1u);
    EXPECT_NE(f.platform.messages[0].text.find("no live rows here"), std::string::npos) << f.platform.messages[0].text;
    EXPECT_NE(f.platform.messages[0].text.find(path), std::string::npos) << f.platform.messages[0].text;
    EXPECT_EQ(IdsInFile(path), Ids({1, 2, 3}));
    EXPECT_EQ(store->Queued(), 0);
}

// The live row goes where the records go: into the database a record goes to, and nowhere while
// recording is off or its setting cannot be used.
TEST(ResultsStoreLiveRow, TheRowGoesWhereTheRecordsGo)
{
    struct Case
    {
        const char* setting;
        bool row;
    };
    for (const Case c : {Case{nullptr, true}, Case{"sqlite", true}, Case{"off", false}, Case{"mysql://lab", false}}) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "(not set)");
        Fixture f;
        auto store = f.Open(c.setting);
        RunRecord record = SampleRecord(Id(1));
        store->TestProgress(record, 3, 1);
        f.Finish(*store, record);
        ASSERT_TRUE(store->FlushLiveState(std::chrono::seconds(5)));
        const std::string path = f.dir / "Data/results.sqlite3";
        if (!c.row) {
            EXPECT_FALSE(FileExists(path));
            continue;
        }
        std::string error;
        auto db = SqliteDatabase::Open(path, error);
        ASSERT_TRUE(db) << error;
        const auto rows = ReadBenchStates(*db);
        ASSERT_TRUE(rows && rows->size() == 1u) << db->Error();
        EXPECT_EQ(rows->front().Bench, "bench-7");
        EXPECT_EQ(rows->front().State, kBenchEnded);
        EXPECT_EQ(rows->front().LastResult, "fail");
        EXPECT_EQ(rows->front().MeasurementIndex, 3);
        EXPECT_EQ(rows->front().MeasurementCount, 3);
        EXPECT_EQ(rows->front().Failures, 1);
        EXPECT_EQ(rows->front().LastReading, "Output power ch 63 #3: -9.247 dBm");
    }
}

}  // namespace
}  // namespace quillon
