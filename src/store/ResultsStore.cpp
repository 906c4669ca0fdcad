#include "store/ResultsStore.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/Files.hpp"
#include "common/KillPoint.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "store/BenchStateWriter.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ReportImport.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon::store {

namespace {

constexpr const char* kNotification = "Notification";
constexpr std::string_view kStoreFileName = "results.sqlite3";
constexpr std::string_view kOutboxFileName = "results-outbox.sqlite3";

std::string DataFolder(const std::string& appDir)
{
    return ResolvePath(JoinPath(appDir, "Data"));
}

// A server that answered and refused (a wrong password, an unknown role or database), or a setting
// libpq cannot use (an invalid port), rather than a server that cannot be reached just now or is
// starting up or shutting down.
bool Refused(const std::string& error)
{
    // Tested first because PostgreSQL sends "FATAL:" with these too: "FATAL: the database system
    // is starting up" would otherwise count as a refusal.
    if (error.find("the database system is") != std::string::npos)
        return false;
    return error.find("FATAL:") != std::string::npos || error.find("invalid") != std::string::npos;
}

std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A server that took part in a failure and is still there: worth a word. One that went away, or
// kept the store waiting past its time-outs, is one that cannot be reached now (no new attempt to
// connect is made to find out, which would wait once more).
bool Answering(Database& db)
{
    return !db.TimedOut() && db.Connected();
}

}  // namespace

std::vector<std::string> PasswordsIn(std::string_view value)
{
    std::vector<std::string> found;
    const auto add = [&found](std::string_view text) {
        if (text.empty())
            return;
        found.emplace_back(text);
        if (std::string decoded = PercentDecoded(text); decoded != text && !decoded.empty())
            found.push_back(std::move(decoded));
    };
    // scheme://user:password@host: the password may hold a raw "@" or "/", so every "@" after the
    // user's colon may end it.
    for (size_t at = value.find("://"); at != std::string_view::npos; at = value.find("://", at + 3)) {
        const size_t start = at + 3;
        const size_t colon = value.find(':', start);
        if (colon == std::string_view::npos ||
            value.substr(start, colon - start).find_first_of("@/") != std::string_view::npos)
            continue;
        for (size_t end = value.find('@', colon + 1); end != std::string_view::npos; end = value.find('@', end + 1))
            add(value.substr(colon + 1, end - colon - 1));
    }
    // password=... and sslpassword=..., quoted or not, ended by a space or by the next URI parameter.
    const std::string lower = ToLowerAscii(value);
    for (size_t key = lower.find("password"); key != std::string::npos; key = lower.find("password", key + 8)) {
        size_t i = key + 8;
        while (i < value.size() && IsSpace(value[i]))
            ++i;
        if (i >= value.size() || value[i] != '=')
            continue;
        ++i;
        while (i < value.size() && IsSpace(value[i]))
            ++i;
        if (i < value.size() && value[i] == '\'') {
            // As written, and as read with its backslash escapes.
            const size_t open = i + 1;
            std::string quoted;
            for (++i; i < value.size() && value[i] != '\''; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                quoted += value[i];
            }
            add(quoted);
            add(value.substr(open, std::min(i, value.size()) - open));
            continue;
        }
        size_t end = i;
        while (end < value.size() && !IsSpace(value[end]))
            ++end;
        add(value.substr(i, end - i));
        add(value.substr(i, std::min(end, value.find_first_of("&#", i)) - i));
    }
    // The longest first, so that a password holding another is hidden whole.
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string WithoutPasswords(std::string text, const std::vector<std::string>& passwords)
{
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (const std::string& password : passwords) {
        // A short one is hidden where it stands alone, not inside every word that holds its letters.
        const bool alone = password.size() < 4;
        for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at)) {
            const size_t end = at + password.size();
            if (alone && ((at > 0 && word(text[at - 1])) || (end < text.size() && word(text[end])))) {
                ++at;
                continue;
            }
            text.replace(at, password.size(), kHiddenPassword);
            at += std::string_view(kHiddenPassword).size();
        }
    }
    return text;
}

StoreSetting ReadStoreSetting(const char* value, const std::string& appDir)
{
    StoreSetting s;
    const std::string text = value != nullptr ? TrimSpaces(value) : std::string();
    s.passwords = PasswordsIn(text);
    if (text.empty() || EqualsNoCase(text, "sqlite")) {
        s.kind = StoreSetting::Kind::Sqlite;
        s.target = DefaultStorePath(appDir);
    } else if (EqualsNoCase(text, "off")) {
        s.kind = StoreSetting::Kind::Off;
    } else if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        s.target = text;
        if (const std::string why = CheckConnectionUri(text); why.empty()) {
            s.kind = StoreSetting::Kind::Postgres;
        } else {
            s.kind = StoreSetting::Kind::Invalid;
            s.problem = "the database URI in " + std::string(kStoreVariable) +
                        " is malformed: " + WithoutPasswords(why, s.passwords);
        }
    } else {
        s.kind = StoreSetting::Kind::Invalid;
        s.target = text;
        s.problem = std::string(kStoreVariable) + " is \"" + WithoutPasswords(text, s.passwords) +
                    "\", which is none of \"off\", \"sqlite\" or a postgresql:// URI";
    }
    return s;
}

bool IsStoreFileName(std::string_view name)
{
    // What follows the file name must equal a suffix exactly: "results.sqlite3-wal" leaves "-wal"
    // and matches, "results.sqlite3.bak" leaves ".bak" and does not.
    for (const std::string_view file : {kStoreFileName, kOutboxFileName})
        if (name.starts_with(file))
            for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"})
                if (name.substr(file.size()) == suffix)
                    return true;
    return false;
}

std::string DefaultStorePath(const std::string& appDir)
{
    return JoinPath(DataFolder(appDir), kStoreFileName);
}

std::string OutboxPath(const std::string& appDir)
{
    return JoinPath(DataFolder(appDir), kOutboxFileName);
}

ResultsStore::ResultsStore(std::string appDir, StoreSetting setting, Platform& platform)
    : appDir_(std::move(appDir)), setting_(std::move(setting)), platform_(platform)
{
}

ResultsStore::~ResultsStore() = default;

std::string ResultsStore::Shown(const std::string& text) const
{
    return WithoutPasswords(text, setting_.passwords);
}

std::string ResultsStore::Describe() const
{
    switch (setting_.kind) {
        case StoreSetting::Kind::Off:
            return "off (" + std::string(kStoreVariable) + "=off)";
        case StoreSetting::Kind::Sqlite:
            return "SQLite file " + setting_.target;
        case StoreSetting::Kind::Postgres:
            return Shown(DescribeConnectionUri(setting_.target));
        case StoreSetting::Kind::Invalid:
            return "not usable: " + setting_.problem;
    }
    return {};
}

void ResultsStore::Tell(const std::string& said)
{
    const std::string text = Shown(said);
    if (!told_.insert(text).second)
        return;
    platform_.MessageBox(text, kNotification, MsgButtons::Ok, MsgIcon::Warning);
}

void ResultsStore::TellQueued()
{
    // A quieter way than Tell: the note waits until TakeStatusNote fetches it, and RunStarted
    // clears the flag so that the next run can set it again.
    if (toldQueued_)
        return;
    toldQueued_ = true;
    note_ = kQueuedStatus;
}

std::string ResultsStore::TakeStatusNote()
{
    // Hands the note over and empties it, so a second call gives nothing until another note is
    // set.
    return std::exchange(note_, {});
}

void ResultsStore::ShowFiguresIn(std::string* where, int64_t* queued)
{
    // The pointers are kept, not owned, so their targets must stay valid for as long as SetQueued
    // may be called, or be replaced by null here. The place is written just once, the count at
    // each change.
    whereShown_ = where;
    queuedShown_ = queued;
    if (whereShown_ != nullptr)
        *whereShown_ = Enabled() ? Describe() : std::string();
    SetQueued(queued_);
}

void ResultsStore::SetQueued(int64_t n)
{
    queued_ = n;
    if (queuedShown_ != nullptr)
        *queuedShown_ = n;
}

void ResultsStore::Start()
{
    if (!Enabled())
        return;
    if (setting_.kind == StoreSetting::Kind::Invalid) {
        Tell("Test results cannot be recorded in a database: " + setting_.problem +
             ". Reports and the log are saved as always; results wait in " + OutboxPath(appDir_) +
             " until the setting is mended.");
    }
    // A server that cannot be reached is tried once: the outbox is only counted then.
    const bool reachable = setting_.kind != StoreSetting::Kind::Invalid && OpenPrimary();
    if (FileExists(OutboxPath(appDir_))) {
        if (reachable)
            SendQueued();
        else
            Outbox();
    }
}

bool ResultsStore::OpenPrimary()
{
    if (primaryReady_)
        return primary_->Connected();
    if (setting_.kind == StoreSetting::Kind::Sqlite) {
        MakeFolders(DataFolder(appDir_));
        std::string error;
        primary_ = SqliteDatabase::Open(setting_.target, error);
        if (!primary_) {
            Tell(error + " Reports and the log are saved as always; results wait in " + OutboxPath(appDir_) + ".");
            return false;
        }
    } else if (setting_.kind == StoreSetting::Kind::Postgres) {
        if (!primary_)
            primary_ = std::make_unique<PostgresDatabase>(setting_.target);
        if (!primary_->Connected()) {
            if (Refused(primary_->Error()))
                Tell("The results database " + primary_->Where() + " refused the connection: " + primary_->Error() +
                     ". Results wait in " + OutboxPath(appDir_) + " until it accepts them.");
            return false;
        }
    } else {
        return false;
    }
    std::string error;
    if (!Migrate(*primary_, error)) {
        // A server that went away meanwhile is no fault of the schema; try again with the next test.
        if (Answering(*primary_))
            Tell(error + " Results wait in " + OutboxPath(appDir_) + ".");
        if (setting_.kind == StoreSetting::Kind::Sqlite)
            primary_.reset();
        return false;
    }
    primaryReady_ = true;
    return true;
}

Database* ResultsStore::Primary()
{
    return OpenPrimary() ? primary_.get() : nullptr;
}

Database* ResultsStore::Outbox()
{
    if (outbox_)
        return outbox_.get();
    MakeFolders(DataFolder(appDir_));
    std::string error;
    // Held in a local until the schema is ready, so outbox_ is never left holding an unprepared
    // database.
    auto db = SqliteDatabase::Open(OutboxPath(appDir_), error);
    if (!db) {
        Tell(error);
        return nullptr;
    }
    if (!Migrate(*db, error)) {
        Tell(error);
        return nullptr;
    }
    // Counts what earlier sessions left behind, while db still owns the database.
    SetQueued(CountRuns(*db).value_or(0));
    outbox_ = std::move(db);
    return outbox_.get();
}

bool ResultsStore::SendQueued()
{
    if (!outbox_ && !FileExists(OutboxPath(appDir_)))
        return true;
    Database* outbox = Outbox();
    if (outbox == nullptr)
        return false;
    if (queued_ == 0)
        return true;
    Database* primary = Primary();
    if (primary == nullptr)
        return false;
    const auto ids = RunIdsInOrder(*outbox);
    if (!ids) {
        Tell("The results outbox " + outbox->Where() + " cannot be read: " + outbox->Error() + ".");
        return false;
    }
    // Many records a batch (one round trip to a server), oldest first; each is taken out of the
    // outbox only once the batch that holds it is committed. A batch the database refuses is sent
    // again a record at a time, so that the records before the refused one arrive and the message
    // names it.
    for (size_t from = 0; from < ids->size();) {
        std::vector<RunRecord> records;
        std::vector<std::string> sources;
        size_t rows = 0;
        for (size_t i = from; i < ids->size() && records.size() < kSendRecords; ++i) {
            std::string source;
            std::optional<RunRecord> record = ReadRun(*outbox, (*ids)[i], &source);
            if (!record) {
                if (!records.empty())
                    break;  // those before it go first
                Tell("A queued result (run " + (*ids)[i] + ") cannot be read from " + outbox->Where() + ": " +
                     outbox->Error() + ".");
                return false;
            }
            if (!records.empty() && rows + record->Measurements.size() > kSendRows)
                break;
            rows += record->Measurements.size();
            records.push_back(std::move(*record));
            sources.push_back(std::move(source));
        }
        size_t sent = Send(*primary, records, sources);
        if (sent == 0 && records.size() > 1 && Answering(*primary))
            for (size_t i = 0; i < records.size() && Send(*primary, {records[i]}, {sources[i]}) == 1; ++i)
                ++sent;
        if (sent < records.size() && (setting_.kind == StoreSetting::Kind::Sqlite || Answering(*primary)))
            Tell("The results database " + primary->Where() + " did not take a queued result (run " +
                 records[sent].RunId + "): " + primary->Error() + ". It stays in " + outbox->Where() + ".");
        if (sent == 0)
            return false;
        KillPoint("sent");
        std::vector<std::string> done(ids->begin() + static_cast<std::ptrdiff_t>(from),
                                      ids->begin() + static_cast<std::ptrdiff_t>(from + sent));
        if (!DeleteRuns(*outbox, done)) {
            Tell("Sent results (runs " + done.front() + " to " + done.back() + ") cannot be taken out of " +
                 outbox->Where() + ": " + outbox->Error() + ". They will not be sent twice.");
            return false;
        }
        SetQueued(queued_ - static_cast<int64_t>(sent));
        sent_ += static_cast<int64_t>(sent);
        if (sent < records.size())
            return false;
        from += sent;
    }
    return true;
}

size_t ResultsStore::Send(Database& primary, const std::vector<RunRecord>& records,
                          const std::vector<std::string>& sources)
{
    // Written, or there already from an earlier send that ended before the outbox heard of it.
    std::vector<Statement> batch;
    std::vector<std::vector<Row>> found(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        AddWriteRunStatements(primary, batch, records[i], sources[i], found[i]);
    return primary.ExecAll(batch, false) ? records.size() : 0;
}

std::string ResultsStore::ImportFolder(const std::string& folder)
{
    Database* db = Primary();
    if (db == nullptr)
        return "The results database " + Describe() + " cannot be reached now" +
               (primary_ ? ": " + Shown(primary_->Error()) : std::string()) + ". Nothing was imported.";
    const ImportSummary summary =
        ImportReports(*db, folder, LocaleOf(platform_), ImportStation(folder, appDir_, station_));
    return Shown(DescribeImport(summary, folder, db->Where()));
}

bool ResultsStore::Queue(const RunRecord& record, const std::string& source)
{
    Database* outbox = Outbox();
    if (outbox == nullptr || WriteRun(*outbox, record, source) == WriteResult::Failed) {
        // Only a report that was saved is said to be.
        Tell("The result of test " + record.TestNumber + " (run " + record.RunId + ") could not be recorded" +
             (outbox != nullptr ? ": " + outbox->Error() : std::string()) +
             (record.Saved ? ". Its report was saved as usual." : ". Its report was not saved either."));
        return false;
    }
    SetQueued(CountRuns(*outbox).value_or(queued_ + 1));
    TellQueued();
    return true;
}

BenchStateWriter* ResultsStore::Live()
{
    if (live_)
        return live_.get();
    if (setting_.kind != StoreSetting::Kind::Sqlite && setting_.kind != StoreSetting::Kind::Postgres)
        return nullptr;
    // The writer's thread may outlive this store by a moment (a database that does not answer at
    // the end): its opener holds copies, nothing of the store's. A locked file is waited for
    // briefly; a server within the same bounds as the records' connection.
    live_ = std::make_unique<BenchStateWriter>(
        [kind = setting_.kind, target = setting_.target](std::string& error) -> std::unique_ptr<Database> {
            std::unique_ptr<Database> db;
            if (kind == StoreSetting::Kind::Sqlite)
                db = SqliteDatabase::Open(target, error, 500);
            else
                db = std::make_unique<PostgresDatabase>(target);
            if (db && !Migrate(*db, error))
                return nullptr;
            return db;
        });
    return live_.get();
}

void ResultsStore::TestProgress(const RunRecord& open, int64_t expected, int64_t failures)
{
    if (BenchStateWriter* live = Live()) {
        liveExpected_ = expected;
        liveRunId_ = open.RunId;
        live->Update(BenchStateOfTest(open, expected, failures));
    }
}

bool ResultsStore::FlushLiveState(std::chrono::milliseconds limit)
{
    return !live_ || live_->Flush(limit);
}

void ResultsStore::TellLiveProblem()
{
    if (!live_ || liveTold_)
        return;
    const std::string problem = live_->TakeProblem();
    // While the database is away its records are queued, which the user is told of; the live row
    // is not worth a word of its own then.
    if (problem.empty() || !lastToPrimary_)
        return;
    liveTold_ = true;
    Tell(problem + " What the bench is doing is not shown to the lab; its records are kept as always.");
}

void ResultsStore::TestFinished(const RunRecord& record)
{
    // The live row first: it must not wait for the record.
    if (BenchStateWriter* live = Live()) {
        BenchState ended = BenchStateOfTest(
            record, record.RunId == liveRunId_ ? liveExpected_ : int64_t(record.Measurements.size()), record.Failures);
        ended.State = kBenchEnded;
        ended.LastResult = OutcomeName(record.Outcome);
        live->Update(std::move(ended));
    }
    lastKept_ = Record(record);
    TellLiveProblem();
    KillPoint("database");
}

std::string ResultsStore::Problem() const
{
    if (setting_.kind == StoreSetting::Kind::Invalid)
        return setting_.problem;
    return primary_ ? primary_->Error() : std::string();
}

bool ResultsStore::Record(const RunRecord& record)
{
    lastToPrimary_ = false;
    if (!Enabled())
        return true;
    // Older queued records go first, so records arrive in the order they were made.
    if (setting_.kind != StoreSetting::Kind::Invalid && SendQueued()) {
        if (Database* primary = Primary()) {
            if (WriteRun(*primary, record) != WriteResult::Failed) {
                lastToPrimary_ = true;
                return true;
            }
            // A server that went away meanwhile only queues; anything else is worth a word.
            if (setting_.kind == StoreSetting::Kind::Sqlite || Answering(*primary))
                Tell("The results database " + primary->Where() + " did not take a result: " + primary->Error() +
                     ". Results wait in " + OutboxPath(appDir_) + ".");
        }
    }
    return Queue(record, "run");
}

RecordingStore::RecordingStore(AppState& state, std::unique_ptr<ResultsStore> store)
    : state_(&state), store_(std::move(store))
{
    if (store_)
        state_->RecordSinks.push_back(store_.get());
}

RecordingStore::RecordingStore(RecordingStore&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), store_(std::move(other.store_))
{
}

RecordingStore& RecordingStore::operator=(RecordingStore&& other) noexcept
{
    if (this != &other) {
        Release();
        state_ = std::exchange(other.state_, nullptr);
        store_ = std::move(other.store_);
    }
    return *this;
}

RecordingStore::~RecordingStore()
{
    Release();
}

void RecordingStore::Release()
{
    if (state_ != nullptr && store_) {
        auto& sinks = state_->RecordSinks;
        sinks.erase(std::remove(sinks.begin(), sinks.end(), store_.get()), sinks.end());
    }
    store_.reset();
    state_ = nullptr;
}

}  // namespace quillon::store
