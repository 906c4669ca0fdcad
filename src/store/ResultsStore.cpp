/*
 * Takes finished run records to the database the setting names and keeps them in a local SQLite
 * outbox whenever that database does not take them. TestFinished first empties the outbox through
 * SendQueued, then writes to the primary, and falls through to Queue when either step fails. Both
 * databases are opened on first need and migrated before use, so Start need not have succeeded for
 * a later test to be recorded. queued_ follows the outbox's row count and changes through
 * SetQueued, which also refreshes the figure shown elsewhere. Failures become texts for the user
 * and return values.
 */
#include "store/ResultsStore.hpp"

#include <utility>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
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

}  // namespace

StoreSetting ReadStoreSetting(const char* value, const std::string& appDir)
{
    StoreSetting s;
    const std::string text = value != nullptr ? TrimSpaces(value) : std::string();
    // Unset, blank and "sqlite" in any letter case all choose the default file.
    if (text.empty() || EqualsNoCase(text, "sqlite")) {
        s.kind = StoreSetting::Kind::Sqlite;
        s.target = DefaultStorePath(appDir);
    } else if (EqualsNoCase(text, "off")) {
        s.kind = StoreSetting::Kind::Off;
    } else if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        // The target is kept even when the check below fails; Kind::Invalid is what stops its use,
        // as OpenPrimary opens nothing for that kind.
        s.target = text;
        if (const std::string why = CheckConnectionUri(text); why.empty()) {
            s.kind = StoreSetting::Kind::Postgres;
        } else {
            s.kind = StoreSetting::Kind::Invalid;
            s.problem = "the database URI in " + std::string(kStoreVariable) + " is malformed: " + why;
        }
    } else {
        s.kind = StoreSetting::Kind::Invalid;
        s.target = text;
        s.problem = std::string(kStoreVariable) + " is \"" + text +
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

std::string ResultsStore::Describe() const
{
    switch (setting_.kind) {
        case StoreSetting::Kind::Off:
            return "off (" + std::string(kStoreVariable) + "=off)";
        case StoreSetting::Kind::Sqlite:
            return "SQLite file " + setting_.target;
        case StoreSetting::Kind::Postgres:
            return DescribeConnectionUri(setting_.target);
        case StoreSetting::Kind::Invalid:
            return "not usable: " + setting_.problem;
    }
    return {};
}

void ResultsStore::Tell(const std::string& text)
{
    // The whole text is the key, kept for the life of this object. The same fault is shown once,
    // but a text with another run id or error in it is a new one.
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
    } else {
        OpenPrimary();
    }
    // Also done for an invalid setting: Outbox() then counts what waits, and SendQueued stops when
    // Primary() gives null. Checking for the file first avoids creating an empty outbox.
    if (FileExists(OutboxPath(appDir_)))
        SendQueued();
}

bool ResultsStore::OpenPrimary()
{
    // Once opened and migrated, only the connection is asked about; the schema is not looked at
    // again.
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
        // The object is kept after a failed connection, so later calls ask the same one again and
        // ImportFolder can still quote its error.
        if (!primary_)
            primary_ = std::make_unique<PostgresDatabase>(setting_.target);
        if (!primary_->Connected()) {
            // Only a refusal is shown. A server that is merely out of reach gives false without a
            // message, and the caller queues.
            if (Refused(primary_->Error()))
                Tell("The results database " + primary_->Where() + " refused the connection: " + primary_->Error() +
                     ". Results wait in " + OutboxPath(appDir_) + " until it accepts them.");
            return false;
        }
    } else {
        // Off and Invalid have no primary.
        return false;
    }
    std::string error;
    if (!Migrate(*primary_, error)) {
        // A server that went away meanwhile is no fault of the schema; try again with the next test.
        if (primary_->Connected())
            Tell(error + " Results wait in " + OutboxPath(appDir_) + ".");
        if (setting_.kind == StoreSetting::Kind::Sqlite)
            primary_.reset();
        return false;
    }
    // Set only after Migrate succeeded, so a failed attempt goes through opening and migrating
    // again.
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
    // Returns before the primary is touched, so true does not mean that the primary can be
    // reached.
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
    // Each record is written to the primary before it is deleted from the outbox. A stop between
    // the two leaves it in both, and the next send replaces the same run instead of adding one.
    // The first failure ends the loop, so later records do not overtake it.
    for (const std::string& id : *ids) {
        std::string source;
        const std::optional<RunRecord> record = ReadRun(*outbox, id, &source);
        if (!record) {
            Tell("A queued result (run " + id + ") cannot be read from " + outbox->Where() + ": " + outbox->Error() +
                 ".");
            return false;
        }
        // Written, or there already from an earlier send that ended before the outbox heard of it.
        if (WriteRun(*primary, *record, source) == WriteResult::Failed) {
            // A lost server connection is left untold here, since the record simply waits; a
            // SQLite file or a live server that fails is reported.
            if (setting_.kind == StoreSetting::Kind::Sqlite || primary->Connected())
                Tell("The results database " + primary->Where() + " did not take a queued result (run " + id +
                     "): " + primary->Error() + ". It stays in " + outbox->Where() + ".");
            return false;
        }
        if (!DeleteRun(*outbox, id)) {
            Tell("A sent result (run " + id + ") cannot be taken out of " + outbox->Where() + ": " + outbox->Error() +
                 ". It will not be sent twice.");
            return false;
        }
        // Lowered per record, so the count is right even if a later one fails.
        SetQueued(queued_ - 1);
    }
    return true;
}

std::string ResultsStore::ImportFolder(const std::string& folder)
{
    Database* db = Primary();
    if (db == nullptr)
        return "The results database " + Describe() + " cannot be reached now" +
               (primary_ ? ": " + primary_->Error() : std::string()) + ". Nothing was imported.";
    const ImportSummary summary = ImportReports(*db, folder, LocaleOf(platform_));
    return DescribeImport(summary, folder, db->Where());
}

bool ResultsStore::Queue(const RunRecord& record, const std::string& source)
{
    Database* outbox = Outbox();
    // A null outbox ends the test before WriteRun, and the message then leaves out the database's
    // error.
    if (outbox == nullptr || WriteRun(*outbox, record, source) == WriteResult::Failed) {
        Tell("The result of test " + record.TestNumber + " (run " + record.RunId + ") could not be recorded" +
             (outbox != nullptr ? ": " + outbox->Error() : std::string()) + ". Its report was saved as usual.");
        return false;
    }
    // Counted afresh because a run already in the outbox is replaced, not added: with 3 waiting,
    // queueing one of them again leaves 3. Adding one is only the fallback when the count fails.
    SetQueued(CountRuns(*outbox).value_or(queued_ + 1));
    TellQueued();
    return true;
}

void ResultsStore::TestFinished(const RunRecord& record)
{
    if (!Enabled())
        return;
    // Older queued records go first, so records arrive in the order they were made.
    if (setting_.kind != StoreSetting::Kind::Invalid && SendQueued()) {
        // Needed although SendQueued gave true, as that may have returned without opening the
        // primary.
        if (Database* primary = Primary()) {
            if (WriteRun(*primary, record) != WriteResult::Failed)
                return;
            // A server that went away meanwhile only queues; anything else is worth a word.
            if (setting_.kind == StoreSetting::Kind::Sqlite || primary->Connected())
                Tell("The results database " + primary->Where() + " did not take a result: " + primary->Error() +
                     ". Results wait in " + OutboxPath(appDir_) + ".");
        }
    }
    // Reached with an invalid setting, an outbox that could not be emptied, no primary, or a
    // failed write. In the second case the primary is not tried, which keeps the order.
    Queue(record, "run");
}

}  // namespace quillon::store
