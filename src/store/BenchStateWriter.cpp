#include "store/BenchStateWriter.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quillon::store {

namespace {

using Clock = std::chrono::steady_clock;

// After a failed write the next comes no sooner than this: a database that is away is not asked
// four times a second.
constexpr std::chrono::milliseconds kRetryAfterFailure{1000};

}  // namespace

// Everything the thread uses is here and shared with it, so that a thread still waiting on the
// database when its owner is gone holds nothing of the owner's.
struct BenchStateWriter::Shared
{
    Opener opener;
    std::chrono::milliseconds minInterval;
    std::chrono::milliseconds heartbeat;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<BenchState> pending;  // the latest state not written yet
    bool started = false;               // the thread runs
    bool busy = false;                  // the thread is writing
    bool stop = false;
    bool finished = false;
    int64_t written = 0;
    std::string problem;

    // The thread's own.
    std::unique_ptr<Database> db;

    // Writes the state; false when it could not be, with `why` set when that is worth a word: a
    // database that answered and refused. One that cannot be opened or reached now, or kept the
    // writer waiting past its time-outs, is away, as the records' own connection finds and tells.
    bool Write(const BenchState& state, std::string& why)
    {
        if (!db) {
            std::string ignored;
            db = opener(ignored);
            if (!db)
                return false;
        }
        if (WriteBenchState(*db, state))
            return true;
        const std::string error = db->Error();
        if (!db->TimedOut() && db->Connected())
            why = "The live state of the bench could not be written to the results database " + db->Where() + ": " +
                  error + ".";
        return false;
    }

    static void Run(const std::shared_ptr<Shared>& s)
    {
        std::unique_lock lock(s->mutex);
        Clock::time_point nextWrite = Clock::now();
        Clock::time_point heartbeatDue = Clock::time_point::max();
        std::optional<BenchState> last;  // the last state written (or tried), for the heartbeat
        while (true) {
            const Clock::time_point now = Clock::now();
            std::optional<BenchState> state;
            if (s->pending && (s->stop || now >= nextWrite)) {
                state = std::move(s->pending);
                s->pending.reset();
            } else if (!s->pending && s->stop) {
                break;
            } else if (!s->pending && last && last->State == kBenchRunning && now >= heartbeatDue) {
                state = last;
            } else {
                const bool beats = last && last->State == kBenchRunning;
                const Clock::time_point until = s->pending ? nextWrite
                                                : beats    ? heartbeatDue
                                                           : Clock::time_point::max();
                if (until == Clock::time_point::max())
                    s->changed.wait(lock);
                else
                    s->changed.wait_until(lock, until);
                continue;
            }
            s->busy = true;
            lock.unlock();
            state->UpdatedUtc.clear();  // stamped as it is written
            std::string why;
            const bool ok = s->Write(*state, why);
            lock.lock();
            s->busy = false;
            if (ok)
                ++s->written;
            else if (s->problem.empty() && !why.empty())
                s->problem = why;
            last = std::move(state);
            const Clock::time_point done = Clock::now();
            nextWrite = done + (ok ? s->minInterval : std::max(s->minInterval, kRetryAfterFailure));
            heartbeatDue = done + s->heartbeat;
            s->changed.notify_all();
        }
        s->finished = true;
        s->changed.notify_all();
    }
};

BenchStateWriter::BenchStateWriter(Opener opener, std::chrono::milliseconds minInterval,
                                   std::chrono::milliseconds heartbeat)
    : shared_(std::make_shared<Shared>())
{
    shared_->opener = std::move(opener);
    shared_->minInterval = minInterval;
    shared_->heartbeat = heartbeat;
}

BenchStateWriter::~BenchStateWriter()
{
    std::unique_lock lock(shared_->mutex);
    if (!shared_->started)
        return;
    shared_->stop = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, kFinishWait, [&] { return shared_->finished; });
}

void BenchStateWriter::Update(BenchState state)
{
    std::lock_guard lock(shared_->mutex);
    // A thread that has a state waiting wakes by itself when its write is due: it is woken only
    // for a state that finds none waiting (waking it at every measurement cost the run a switch
    // to it and back each time).
    const bool wake = !shared_->pending;
    shared_->pending = std::move(state);
    if (!shared_->started) {
        // The thread is started with the first state: a bench that runs no test starts none.
        try {
            std::thread(Shared::Run, shared_).detach();
            shared_->started = true;
        } catch (const std::system_error& e) {
            shared_->pending.reset();
            if (shared_->problem.empty())
                shared_->problem = std::string("The live state of the bench cannot be written: ") + e.what() + ".";
            return;
        }
    }
    if (wake)
        shared_->changed.notify_all();
}

bool BenchStateWriter::Flush(std::chrono::milliseconds limit)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit,
                                     [&] { return !shared_->started || (!shared_->pending && !shared_->busy); });
}

std::string BenchStateWriter::TakeProblem()
{
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->problem, {});
}

int64_t BenchStateWriter::Written() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->written;
}

}  // namespace quillon::store
