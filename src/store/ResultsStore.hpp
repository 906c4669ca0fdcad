#pragma once
// The results store: every finished test recorded as data beside its text report, in the SQLite
// file Data/results.sqlite3 of AppDir by default, or on a lab's PostgreSQL server. A record that
// cannot be written where it belongs waits in a local outbox (Data/results-outbox.sqlite3) and is
// sent, oldest first and once only, at the next start and after each later test. Nothing here
// makes a run fail: the report and the log are written before the record, and every fault of the
// database is reported to the user and otherwise left behind.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "results/RunRecord.hpp"
#include "state/AppState.hpp"
#include "store/Database.hpp"

namespace quillon {
class Platform;
}

namespace quillon::store {

class BenchStateWriter;

// What QUILLON_RESULTS_DB asks for.
struct StoreSetting
{
    enum class Kind { Off, Sqlite, Postgres, Invalid };
    Kind kind = Kind::Sqlite;
    std::string target;   // the SQLite file, or the PostgreSQL URI
    std::string problem;  // Invalid: why the value cannot be used, without its passwords
    // Every text of the value that may be a password, for WithoutPasswords: nothing the store says
    // shows one, whether the value can be used or not.
    std::vector<std::string> passwords;
};

inline constexpr const char* kStoreVariable = "QUILLON_RESULTS_DB";

// The texts of a value of the variable that may be a password, as given and %-decoded: what a URI
// (of any scheme, well formed or not) holds between "user:" and "@", and the values of password= and
// sslpassword= (in a URI's query or a key=value connection string).
std::vector<std::string> PasswordsIn(std::string_view value);
// `text` with each of `passwords` in it replaced by "(hidden)" (one shorter than four characters
// only where it is not part of a longer word).
inline constexpr const char* kHiddenPassword = "(hidden)";
std::string WithoutPasswords(std::string text, const std::vector<std::string>& passwords);

// Reads the variable's value (null: not set, which means the SQLite file of AppDir).
StoreSetting ReadStoreSetting(const char* value, const std::string& appDir);

// AppDir/Data/results.sqlite3 and AppDir/Data/results-outbox.sqlite3 (the Data folder as it is
// spelt on disk).
std::string DefaultStorePath(const std::string& appDir);
std::string OutboxPath(const std::string& appDir);
// True for the name of a file the store keeps in the Data folder by itself: the default database
// or the outbox, or one of SQLite's files beside either.
bool IsStoreFileName(std::string_view name);

class ResultsStore : public RunRecordSink
{
public:
    ResultsStore(std::string appDir, StoreSetting setting, Platform& platform);
    ~ResultsStore() override;

    // Opens the database, brings its schema up to date and sends what waits in the outbox; tells
    // the user what is wrong with the setting or the database.
    void Start();

    // Records one finished test (after its report and log record were written).
    void TestFinished(const RunRecord& record) override;
    // Whether the last test's record was written or queued.
    bool Kept() const override { return lastKept_; }
    // Records one test (TestFinished without the notes): true when the database took it or the
    // outbox keeps it for later. A record of a run id already there replaces it.
    bool Record(const RunRecord& record);

    // A run starts: a record queued in it is told on the status line again.
    void RunStarted() override { toldQueued_ = false; }
    // The running test's state goes to the database's bench_state row of this bench, from a
    // thread of its own (BenchStateWriter): this only hands it over. TestFinished marks the row
    // ended with the test's result before the record is written.
    void TestProgress(const RunRecord& open, int64_t expected, int64_t failures) override;
    // Waits up to `limit` until the live states handed over are written (or dropped); true when so.
    bool FlushLiveState(std::chrono::milliseconds limit);
    // "Results are queued" once per run, after the first test of the run that was queued.
    std::string TakeStatusNote() override;

    // Keeps the About box's figures (where records go, how many wait) in these, when given.
    void ShowFiguresIn(std::string* where, int64_t* queued);

    bool Enabled() const { return setting_.kind != StoreSetting::Kind::Off; }
    // Where records go, for the About box: "SQLite file …", "PostgreSQL database … on …", "off".
    std::string Describe() const;
    // Records waiting in the outbox.
    int64_t Queued() const { return queued_; }
    // Records sent from the outbox to the database since the start.
    int64_t Sent() const { return sent_; }
    // Why the database cannot be used now (its last error, or what is wrong with the setting);
    // empty when nothing is known.
    std::string Problem() const;
    // The outbox file.
    std::string OutboxFile() const { return OutboxPath(appDir_); }
    // The database records go to, open and up to date; null when recording is off or it cannot be
    // reached now.
    Database* Primary();
    // Sends what waits in the outbox; true when it is empty afterwards.
    bool SendQueued();
    // Reads the saved reports of a folder (an AppDir or its Data folder) into the database; the
    // text tells the user what was imported and what was skipped.
    std::string ImportFolder(const std::string& folder);
    // This bench's name, which its imports name (ImportStation).
    void SetStation(std::string station) { station_ = std::move(station); }

    static constexpr const char* kQueuedStatus = "Results database not reachable: results are queued.";

    // Queued records sent in one batch at most: this many, of at most kSendRows measurements
    // (unless one record alone holds more).
    static constexpr size_t kSendRecords = 64;
    static constexpr size_t kSendRows = 16384;

private:
    bool OpenPrimary();
    // Writes the records in one batch: how many the database took (all of them, or none).
    static size_t Send(Database& primary, const std::vector<RunRecord>& records,
                       const std::vector<std::string>& sources);
    // The live row's writer, made with the first state (none while recording is off or not usable).
    BenchStateWriter* Live();
    // Tells once, after a record the database took, what kept the live row from being written.
    void TellLiveProblem();
    Database* Outbox();
    bool Queue(const RunRecord& record, const std::string& source);
    // Tells the user once per distinct problem.
    void Tell(const std::string& text);
    // A text for the user without the setting's passwords.
    std::string Shown(const std::string& text) const;
    void TellQueued();
    void SetQueued(int64_t n);

    std::string appDir_;
    std::string station_;
    StoreSetting setting_;
    Platform& platform_;
    std::unique_ptr<Database> primary_;
    bool primaryReady_ = false;
    std::unique_ptr<Database> outbox_;
    int64_t queued_ = 0;
    int64_t sent_ = 0;
    bool lastKept_ = true;
    bool toldQueued_ = false;
    std::string note_;
    std::set<std::string> told_;
    std::unique_ptr<BenchStateWriter> live_;
    int64_t liveExpected_ = 0;    // the measurements of the test under way, as last told
    std::string liveRunId_;       // the test they were told of
    bool liveTold_ = false;       // the live row's problem was told (once in the program's life)
    bool lastToPrimary_ = false;  // the last record went to the database, not to the outbox
    std::string* whereShown_ = nullptr;
    int64_t* queuedShown_ = nullptr;
};

// The one owner of the results store the program records into. While it holds a store, the store
// is one of `state.RecordSinks`, the sinks every run driver hands its finished tests to; it takes
// the store out of them before the store goes, so the list never names a store that is gone.
// Moving it moves the ownership and the registration with it.
class RecordingStore
{
public:
    RecordingStore() = default;
    RecordingStore(AppState& state, std::unique_ptr<ResultsStore> store);
    RecordingStore(RecordingStore&& other) noexcept;
    RecordingStore& operator=(RecordingStore&& other) noexcept;
    ~RecordingStore();

    ResultsStore* get() const { return store_.get(); }
    ResultsStore* operator->() const { return store_.get(); }
    ResultsStore& operator*() const { return *store_; }
    explicit operator bool() const { return store_ != nullptr; }
    bool operator==(std::nullptr_t) const { return store_ == nullptr; }
    // Takes the store out of the sinks and closes it.
    void reset() { Release(); }

private:
    void Release();

    AppState* state_ = nullptr;
    std::unique_ptr<ResultsStore> store_;
};

}  // namespace quillon::store
