#pragma once
// Writes the bench's live row (store/BenchState) as a run goes on, without ever holding the run up:
// the run hands over the latest state (Update costs a lock and a copy, no wait on the database), and
// a thread of the writer's own writes it on a connection of its own. States that come faster than
// kBenchStateMinInterval are coalesced (the latest wins); a running state is written again every
// heartbeat interval while nothing else comes. A database that is away or does not answer only
// costs the thread its bounded waits: the states meanwhile are dropped, and the writer goes on
// trying with the states that come after. A database that answers and refuses the row is a
// problem, kept for the owner to tell once.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "store/BenchState.hpp"
#include "store/Database.hpp"

namespace quillon::store {

// At most this many writes a second (250 ms apart).
inline constexpr std::chrono::milliseconds kBenchStateMinInterval{250};

class BenchStateWriter
{
public:
    // Opens the writer's own connection, its schema up to date; null with `error` set when it
    // cannot. Called on the writer's thread.
    using Opener = std::function<std::unique_ptr<Database>(std::string& error)>;

    explicit BenchStateWriter(Opener opener, std::chrono::milliseconds minInterval = kBenchStateMinInterval,
                              std::chrono::milliseconds heartbeat = kBenchStateHeartbeatInterval);
    // Writes what is still due within `kFinishWait`, then leaves the thread; one that is still
    // waiting on the database then is left to end by itself (it holds nothing of the owner's).
    ~BenchStateWriter();
    BenchStateWriter(const BenchStateWriter&) = delete;
    BenchStateWriter& operator=(const BenchStateWriter&) = delete;

    static constexpr std::chrono::milliseconds kFinishWait{1500};

    // The bench's state now (its UpdatedUtc is stamped when written). Never waits on the database.
    void Update(BenchState state);
    // Waits up to `limit` until every state handed over has been written or dropped; true when so.
    bool Flush(std::chrono::milliseconds limit);
    // The first refusal met since the last call (empty when none), for the owner to tell.
    std::string TakeProblem();
    // States written so far (for tests and the benchmark).
    int64_t Written() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillon::store
