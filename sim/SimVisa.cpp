// The VISA library itself: sessions, find lists, reads and writes with their time-outs, attributes
// and status texts, over the devices of the loaded bench.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Bench.hpp"
#include "Format.hpp"
#include "Replay.hpp"
#include "Resource.hpp"
#include "SimApi.hpp"
#include "bus/VisaTypes.hpp"
#include "common/BoundedFile.hpp"
#include "common/Text.hpp"

using namespace quillon::visa;
using quillon::sim::Bench;
using quillon::sim::Clock;
using quillon::sim::Device;
using quillon::sim::GpibAddress;
using quillon::sim::Replay;

// C linkage keeps the plain names such as viOpen that VISA clients link to or look up by name, and
// default visibility exports them even when the library is built with hidden symbols.
#define VISA_EXPORT extern "C" __attribute__((visibility("default")))

// The mark that tells the program it is on the simulated bench (kSimulatedBenchSymbol): its name and
// its text are the same.
VISA_EXPORT const char quillon_simulated_bench[] = "quillon_simulated_bench";

// For the program's replay: the first divergence of the transcript played as the bench (empty while
// there is none, and on a bench file), and how many of its exchanges were not replayed (-1 on a
// bench file). The text stays valid until the next call.
VISA_EXPORT const char* quillon_replay_divergence()
{
    // ReplayDivergence returns a temporary, so its text needs a home that outlives the call. One
    // per thread means that a call on another thread cannot change the text under this caller's
    // pointer.
    static thread_local std::string text;
    text = quillon::sim::ReplayDivergence();
    return text.c_str();
}

VISA_EXPORT int quillon_replay_remaining()
{
    return quillon::sim::ReplayRemaining();
}

namespace {

constexpr ViUInt32 kDefaultTimeoutMs = 2000;
constexpr ViUInt32 kImplVersion = 0x00100000;  // 1.0
// VISA packs a version with the major number from bit 20 upwards, so 0x00700000 >> 20 gives 7 and
// kImplVersion gives 1 in the same way.
constexpr ViUInt32 kSpecVersion = 0x00700000;  // VISA 7.0
const char* const kManufacturer = "Quillon Simulated Bench";

// One record serves all three kinds of handle. Get compares the kind, so a find list passed where
// an instrument is wanted is refused like an unknown handle.
struct Session
{
    enum class Kind { ResourceManager, Instrument, FindList };
    explicit Session(Kind k) : kind(k) {}
    Kind kind;
    // The resource manager this session was opened through, which viClose uses to find what to
    // close along with it. It stays 0 on a resource manager itself; no handle is ever 0, so
    // closing one manager cannot take another with it.
    ViSession rm = 0;
    GpibAddress address;
    ViUInt32 timeoutMs = kDefaultTimeoutMs;
    unsigned char termChar = '\n';
    // With termCharEn false, as a session starts, viRead does not stop at termChar and runs to the
    // end of the reply or the byte count.
    bool termCharEn = false, sendEndEn = true, suppressEndEn = false;
    // For a find list: the names viFindRsrc matched, and in `next` the index of the one viFindNext
    // hands out next.
    std::vector<std::string> found;
    size_t next = 0;
};

// The state behind all calls, both the VISA functions and the test interface. While any session
// exists, `bench` is not null: a manager is opened only after EnsureBench succeeds, and whatever
// replaces or drops the bench does so with no sessions open or clears them. viFindRsrc, viOpen and
// ParseCommon rely on this when they use `bench` unchecked after finding the manager.
struct Library
{
    // Guards every other member. It is not recursive, so a function that holds it must not call
    // one that locks it again, such as ReadBytes or WriteBytes.
    std::mutex mu;
    std::unique_ptr<Bench> bench;
    // A transcript played as the bench; `bench` is then one without devices.
    std::unique_ptr<Replay> replay;
    std::string benchPath;
    // Set by Install: the bench was chosen through the test interface, so EnsureBench ignores the
    // environment, even if that load failed. FollowEnvironment takes it back.
    bool pinned = false;
    // Why the last load failed. viStatusDesc adds it to the text of VI_ERROR_SYSTEM_ERROR, the
    // status viOpenDefaultRM returns without a bench.
    std::string error;
    std::map<ViObject, Session> sessions;
    ViObject nextId = 0x1000;
    // Successful viClear calls by address, which DeviceState reports under the key "clears".
    std::map<GpibAddress, int> clears;
};

Library& Lib()
{
    // Built on the first call, which C++ makes thread-safe, so a caller that runs during static
    // initialisation still finds it ready.
    static Library lib;
    return lib;
}

bool IsFile(const std::string& p)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file counts, while a directory or a
    // missing path does not.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bench QUILLON_BENCH names, else the default bench beside this library (build tree) or in the
// installation's share folder.
std::string DefaultBenchPath();

std::string SelectedBenchPath()
{
    // Read anew on each call, so a change of the variable is seen by the next resource manager. An
    // empty value counts as unset.
    if (const char* env = std::getenv("QUILLON_BENCH"); env != nullptr && *env != '\0')
        return env;
    // Every resource manager opened asks again; where the default bench lies does not change while
    // the library is loaded, and looking for it costs a dladdr and up to four stat calls.
    static const std::string path = DefaultBenchPath();
    return path;
}

std::string DefaultBenchPath()
{
    Dl_info info{};
    // dladdr on a function of this library yields the path the library was loaded from, so the
    // search starts there and not in the working directory. With the library in
    // /usr/lib/x86_64-linux-gnu, the third candidate is /usr/share/quillon/benches/default.yaml.
    if (::dladdr(reinterpret_cast<void*>(&DefaultBenchPath), &info) != 0 && info.dli_fname != nullptr) {
        std::string self = info.dli_fname;
        const size_t slash = self.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
        // lib/ or lib/<multiarch>/ under the installation prefix, and the configured share folder.
        for (const std::string& c : {dir + "/benches/default.yaml", dir + "/../share/quillon/benches/default.yaml",
                                     dir + "/../../share/quillon/benches/default.yaml",
                                     std::string(QUILLON_SIM_SHARE_DIR) + "/benches/default.yaml"})
            if (IsFile(c))
                return c;
        // No candidate exists. The first one is returned all the same, so the loader has a
        // definite path to try and to report.
        return dir + "/benches/default.yaml";
    }
    return "benches/default.yaml";
}

// A bench file, or a saved transcript (X.scpi.log) to replay.
struct LoadedBench
{
    // Null after a failed load, and set for a transcript too, so callers test this pointer alone
    // to learn whether a load worked.
    std::unique_ptr<Bench> bench;
    std::unique_ptr<Replay> replay;
};

LoadedBench LoadBenchPath(const std::string& path, std::string& error)
{
    LoadedBench loaded;
    // The suffix alone decides how the file is read: "run.scpi.log" is replayed as a transcript,
    // and any other name goes to the bench loader.
    if (!quillon::EndsWith(path, ".scpi.log")) {
        loaded.bench = Bench::FromFile(path, error);
        return loaded;
    }
    std::string why;
    // A transcript is as large as its test made it; the bound is a saved result's.
    const auto text = quillon::ReadBoundedFile(path, quillon::kResultFileLimit, why);
    if (!text) {
        error = "the transcript " + path + " cannot be read: " + why;
        return loaded;
    }
    loaded.replay = Replay::FromText(*text, path, error);
    if (loaded.replay) {
        // Recorded durations are waited for only when the variable is exactly "1"; unset or with
        // any other value, the replay answers at once.
        const char* timing = std::getenv("QUILLON_REPLAY_TIMING");
        loaded.replay->SetTiming(timing != nullptr && std::string(timing) == "1");
        // A bench without devices lets code that walks or searches the devices run unchanged
        // during a replay: loops do nothing and Find gives null.
        loaded.bench = std::make_unique<Bench>();
    }
    return loaded;
}

// Makes sure a bench is loaded before a resource manager opens; the caller holds the lock. False
// means that none could be loaded, with the reason in `error`.
bool EnsureBench(Library& l)
{
    if (l.pinned)
        return l.bench != nullptr;
    const std::string path = SelectedBenchPath();
    // The same path keeps the loaded bench, so device states, logs and faults carry over from one
    // resource manager to the next. An edit to the file is not noticed here; FollowEnvironment
    // forces a fresh load.
    if (l.bench && path == l.benchPath)
        return true;
    // Another bench is only taken up between uses, never under open sessions.
    if (l.bench && !l.sessions.empty())
        return true;
    std::string err;
    LoadedBench loaded = LoadBenchPath(path, err);
    // The path is stored even if the load failed, but the test above also asks for a bench, so the
    // next resource manager tries the same path again.
    l.benchPath = path;
    l.error = err;
    l.bench = std::move(loaded.bench);
    l.replay = std::move(loaded.replay);
    l.clears.clear();
    return l.bench != nullptr;
}

// Puts a bench in place for the test interface; the caller holds the lock. `b` may be null: a
// failed load still removes the old bench and pins the library, so viOpenDefaultRM fails until
// another load works or FollowEnvironment is called.
void Install(Library& l, std::unique_ptr<Bench> b, std::string path, std::string err,
             std::unique_ptr<Replay> replay = nullptr)
{
    // The old handles refer to devices that are about to go. nextId is not set back, so a stale
    // handle stays invalid and does not soon turn into a new session.
    l.sessions.clear();
    l.clears.clear();
    l.bench = std::move(b);
    l.replay = std::move(replay);
    l.benchPath = std::move(path);
    l.error = std::move(err);
    l.pinned = true;
}

// Looks up a handle of one kind, with null for an unknown handle or another kind. The caller must
// hold the lock, and the pointer is good only until it is released, since another thread may then
// close the session.
Session* Get(Library& l, ViObject vi, Session::Kind kind)
{
    auto it = l.sessions.find(vi);
    if (it == l.sessions.end() || it->second.kind != kind)
        return nullptr;
    return &it->second;
}

Session* GetAny(Library& l, ViObject vi)
{
    auto it = l.sessions.find(vi);
    return it == l.sessions.end() ? nullptr : &it->second;
}

ViObject NewSession(Library& l, Session s)
{
    ViObject id = l.nextId++;
    // When the counter wraps it starts again at 0x1000. A handle of 0 would read as the null
    // object in viClose and as "no manager" in Session::rm.
    if (l.nextId == 0)
        l.nextId = 0x1000;
    l.sessions.emplace(id, std::move(s));
    return id;
}

// Copies a text into a caller's buffer, cut to VI_FIND_BUFLEN - 1 characters and always ended with
// a zero byte. `dest` must have room for VI_FIND_BUFLEN bytes unless the text is known to be
// shorter; null is skipped, which makes such outputs optional.
void CopyName(char* dest, const std::string& s)
{
    if (dest == nullptr)
        return;
    const size_t n = std::min(s.size(), static_cast<size_t>(VI_FIND_BUFLEN - 1));
    std::memcpy(dest, s.data(), n);
    dest[n] = '\0';
}

// The bench keeps ownership of the device. Sessions hold an address and not a pointer, so each
// operation looks the device up again under the lock.
Device* DeviceOf(Library& l, const Session& s)
{
    return l.bench ? l.bench->Find(s.address) : nullptr;
}

// Sends one message to the device of a session, for viWrite and the formatted writes alike.
// `written` may be null and is set to 0 first, so it is 0 after any failure.
ViStatus WriteBytes(ViSession vi, const char* data, size_t n, ViUInt32* written)
{
    Library& l = Lib();
    std::unique_lock lock(l.mu);
    if (written != nullptr)
        *written = 0;
    Session* s = Get(l, vi, Session::Kind::Instrument);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (l.replay) {
        int64_t waitUs = 0;
        // The replay compares the data with the next recorded exchange and moves on, so one
        // program message must reach it in one call and not in pieces.
        const ViStatus st = l.replay->Write(s->address, std::string_view(data, n), waitUs);
        if (st >= VI_SUCCESS && written != nullptr)
            *written = static_cast<ViUInt32>(n);
        // The recorded duration is slept through without the lock, so other sessions go on
        // meanwhile. `s` must not be used from here on.
        lock.unlock();
        if (waitUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
        return st;
    }
    Device* d = DeviceOf(l, *s);
    if (d == nullptr || d->Vanished())
        return VI_ERROR_NLISTENERS;
    d->CountWrite();
    d->Receive(std::string_view(data, n), Clock::now());
    if (written != nullptr)
        *written = static_cast<ViUInt32>(n);
    return VI_SUCCESS;
}

// Reads up to `max` bytes: to the end of the reply, the termination character when enabled, or the
// count, waiting for the reply up to the session's time-out without holding the lock.
ViStatus ReadBytes(ViSession vi, std::string& out, size_t max, bool stopAtTermChar)
{
    Library& l = Lib();
    std::unique_lock lock(l.mu);
    Session* s = Get(l, vi, Session::Kind::Instrument);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (l.replay) {
        int64_t waitUs = 0;
        const ViStatus st = l.replay->Read(s->address, out, waitUs);
        // The reply and its status are already copied out, so the lock can go before the wait;
        // nothing below touches the session.
        lock.unlock();
        if (waitUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
        if (st >= VI_SUCCESS && out.size() > max) {
            out.resize(max);
            return VI_SUCCESS_MAX_CNT;
        }
        return st;
    }
    const auto start = Clock::now();
    // An infinite time-out borrows the default 2000 ms as its deadline. That deadline ends the
    // wait only while the device has no output; once a reply is on its way, the wait goes on until
    // it is ready.
    const ViUInt32 tmo = s->timeoutMs == VI_TMO_INFINITE ? kDefaultTimeoutMs : s->timeoutMs;
    const bool infinite = s->timeoutMs == VI_TMO_INFINITE;
    const auto deadline = start + std::chrono::milliseconds(tmo);
    for (;;) {
        // The lock was released during the sleep, so the session may have been closed or the bench
        // replaced. The session and the device are therefore looked up afresh on each round.
        s = Get(l, vi, Session::Kind::Instrument);
        if (s == nullptr)
            return VI_ERROR_INV_OBJECT;
        Device* d = DeviceOf(l, *s);
        const auto now = Clock::now();
        Clock::time_point wake = deadline;
        // A vanished device is not reported as such here: the read waits and ends in VI_ERROR_TMO,
        // whereas a write to it fails at once with VI_ERROR_NLISTENERS.
        if (d != nullptr && !d->Vanished() && d->HasOutput()) {
            if (d->OutputReadyAt() <= now) {
                bool end = false;
                // -1 stands for no stop character. termChar is unsigned and gives 0 to 255, so
                // even the byte 0xFF cannot be taken for -1.
                const int stop = stopAtTermChar && s->termCharEn ? s->termChar : -1;
                std::string chunk = d->TakeOutput(max, stop, end);
                out = std::move(chunk);
                // The end of the reply is tested first, so a reply whose last byte is also the
                // termination character returns VI_SUCCESS and not VI_SUCCESS_TERM_CHAR.
                if (end)
                    return VI_SUCCESS;
                // The cast brings termChar to the type of the text's bytes; without it, a value
                // from 0x80 up would never compare equal where char is signed.
                if (s->termCharEn && !out.empty() && out.back() == static_cast<char>(s->termChar))
                    return VI_SUCCESS_TERM_CHAR;
                return VI_SUCCESS_MAX_CNT;
            }
            // Sleeps to whichever comes first. With a time-out of 2000 ms and a reply due after
            // 300 ms it wakes at 300 and takes it; with one due after 3000 ms it wakes at 2000 and
            // returns VI_ERROR_TMO, taking nothing from the device.
            wake = infinite ? d->OutputReadyAt() : std::min(deadline, d->OutputReadyAt());
        }
        if (now >= deadline && !(infinite && d != nullptr && d->HasOutput()))
            return VI_ERROR_TMO;
        // Released for the sleep, so that other threads can write, close or load a bench while
        // this one waits.
        lock.unlock();
        std::this_thread::sleep_until(wake);
        lock.lock();
    }
}

// One whole reply for the formatted reads.
ViStatus ReadMessage(ViSession vi, std::string& msg)
{
    msg.clear();
    {
        // A replayed reply comes whole, with the status it was recorded with.
        Library& l = Lib();
        std::unique_lock lock(l.mu);
        if (l.replay) {
            // ReadBytes takes the same mutex, so holding it across the call would deadlock. The
            // limit of SIZE_MAX means the reply is never cut.
            lock.unlock();
            return ReadBytes(vi, msg, SIZE_MAX, false);
        }
    }
    // Gathers the reply in pieces of up to 1 << 20 = 1048576 bytes. A reply of 2.5 times that size
    // takes three rounds: two end with VI_SUCCESS_MAX_CNT and the third with VI_SUCCESS. Each
    // round has the session's full time-out.
    for (;;) {
        std::string chunk;
        const ViStatus st = ReadBytes(vi, chunk, 1 << 20, false);
        // `msg` may hold earlier pieces at this point; the formatted reads put an empty text in
        // its place when the status is an error.
        if (st < 0)
            return st;
        msg += chunk;
        if (st != VI_SUCCESS_MAX_CNT)
            return VI_SUCCESS;
    }
}

// The library's own wording for a status, or null for one it does not know. viStatusDesc asks a
// loaded transcript first, so this is the fallback during a replay.
const char* StatusText(ViStatus s)
{
    switch (s) {
        case VI_SUCCESS:
            return "VI_SUCCESS: Operation completed successfully.";
        case VI_SUCCESS_EVENT_DIS:
            return "VI_SUCCESS_EVENT_DIS: Specified event is already disabled for at least one of the specified "
                   "mechanisms.";
        case VI_SUCCESS_QUEUE_EMPTY:
            return "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but queue was already empty.";
        case VI_SUCCESS_TERM_CHAR:
            return "VI_SUCCESS_TERM_CHAR: The specified termination character was read.";
        case VI_SUCCESS_MAX_CNT:
            return "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count.";
        case VI_SUCCESS_DEV_NPRESENT:
            return "VI_SUCCESS_DEV_NPRESENT: Session opened, but the device did not respond.";
        case VI_WARN_NULL_OBJECT:
            return "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized.";
        case VI_WARN_NSUP_ATTR_STATE:
            return "VI_WARN_NSUP_ATTR_STATE: The attribute state is not supported.";
        case VI_WARN_UNKNOWN_STATUS:
            return "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted.";
        case VI_ERROR_SYSTEM_ERROR:
            return "VI_ERROR_SYSTEM_ERROR: Unknown system error (miscellaneous error).";
        case VI_ERROR_INV_OBJECT:
            return "VI_ERROR_INV_OBJECT: The given session or object reference is invalid.";
        case VI_ERROR_RSRC_LOCKED:
            return "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be "
                   "performed, because the resource is locked.";
        case VI_ERROR_INV_EXPR:
            return "VI_ERROR_INV_EXPR: Invalid expression specified for search.";
        case VI_ERROR_RSRC_NFOUND:
            return "VI_ERROR_RSRC_NFOUND: Insufficient location information or the requested device or resource is not "
                   "present in the system.";
        case VI_ERROR_INV_RSRC_NAME:
            return "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error.";
        case VI_ERROR_INV_ACC_MODE:
            return "VI_ERROR_INV_ACC_MODE: Invalid access mode.";
        case VI_ERROR_TMO:
            return "VI_ERROR_TMO: Timeout expired before operation completed.";
        case VI_ERROR_CLOSING_FAILED:
            return "VI_ERROR_CLOSING_FAILED: Unable to deallocate the previously allocated data structures "
                   "corresponding to this session or object reference.";
        case VI_ERROR_NSUP_ATTR:
            return "VI_ERROR_NSUP_ATTR: The specified attribute is not defined or supported by the referenced session, "
                   "event, or find list.";
        case VI_ERROR_NSUP_ATTR_STATE:
            return "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid, or is not supported "
                   "as defined by the session, event, or find list.";
        case VI_ERROR_ATTR_READONLY:
            return "VI_ERROR_ATTR_READONLY: The specified attribute is Read Only.";
        case VI_ERROR_ALLOC:
            return "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation.";
        case VI_ERROR_IO:
            return "VI_ERROR_IO: Could not perform operation because of I/O error.";
        case VI_ERROR_INV_FMT:
            return "VI_ERROR_INV_FMT: A format specifier in the format string is invalid.";
        case VI_ERROR_NSUP_FMT:
            return "VI_ERROR_NSUP_FMT: A format specifier in the format string is not supported.";
        case VI_ERROR_NLISTENERS:
            return "VI_ERROR_NLISTENERS: No Listeners condition is detected (both NRFD and NDAC are deasserted).";
        case VI_ERROR_NCIC:
            return "VI_ERROR_NCIC: The interface associated with this session is not currently the controller in "
                   "charge.";
        case VI_ERROR_NSUP_OPER:
            return "VI_ERROR_NSUP_OPER: The given session or object reference does not support this operation.";
        case VI_ERROR_USER_BUF:
            return "VI_ERROR_USER_BUF: A specified user buffer is not valid or cannot be accessed for the required "
                   "size.";
        case VI_ERROR_INV_PARAMETER:
            return "VI_ERROR_INV_PARAMETER: The value of some parameter (which parameter is not known) is invalid.";
        case VI_ERROR_CONN_LOST:
            return "VI_ERROR_CONN_LOST: The connection for the given session has been lost.";
        // Reached when no divergence stands behind the status, for instance on a bench file; after
        // one, the replay's own description is used instead.
        case quillon::sim::kDivergence:
            return "VI_ERROR_INV_SETUP: Unable to start operation because setup is invalid (due to attributes being "
                   "set to an inconsistent state).";
        default:
            return nullptr;
    }
}

// Callers name T outright, because its size is the number of bytes written to the caller's
// variable and must match the attribute's VISA type. A wider T would overwrite what lies next to
// it. memcpy makes no demand on the alignment of `state`.
template <typename T>
ViStatus Put(void* state, T value)
{
    if (state == nullptr)
        return VI_ERROR_USER_BUF;
    std::memcpy(state, &value, sizeof value);
    return VI_SUCCESS;
}

ViStatus PutText(void* state, const std::string& s)
{
    if (state == nullptr)
        return VI_ERROR_USER_BUF;
    CopyName(static_cast<char*>(state), s);
    return VI_SUCCESS;
}

}  // namespace

VISA_EXPORT ViStatus viOpenDefaultRM(ViSession* vi)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (vi == nullptr)
        return VI_ERROR_INV_PARAMETER;
    *vi = 0;
    // The bench is loaded here, on the first resource manager, and not when the library is. After
    // a failure, viStatusDesc for this status also gives the reason.
    if (!EnsureBench(l))
        return VI_ERROR_SYSTEM_ERROR;
    Session s(Session::Kind::ResourceManager);
    *vi = NewSession(l, std::move(s));
    return VI_SUCCESS;
}

// Searches the bench for names that match `expr`. With three matches, `retCnt` is 3, `desc` holds
// the first, and viFindNext gives the other two before it returns VI_ERROR_RSRC_NFOUND. `vi`,
// `retCnt` and `desc` may each be null, and all are blanked before any check so that a failure
// leaves no stale values.
VISA_EXPORT ViStatus viFindRsrc(ViSession sesn, const char* expr, ViFindList* vi, ViUInt32* retCnt, char* desc)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (vi != nullptr)
        *vi = 0;
    if (retCnt != nullptr)
        *retCnt = 0;
    if (desc != nullptr)
        *desc = '\0';
    if (Get(l, sesn, Session::Kind::ResourceManager) == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (expr == nullptr)
        return VI_ERROR_INV_EXPR;
    std::vector<std::string> found;
    if (l.replay) {
        // The order of the recorded scan is kept, since the program will identify the devices in
        // the order found and the transcript was made that way. The loop over the bench then adds
        // nothing.
        for (const GpibAddress& a : l.replay->Devices()) {
            const std::string name = quillon::sim::ResourceName(a);
            const auto m = quillon::sim::MatchResourcePattern(expr, name);
            if (m == quillon::sim::PatternResult::Invalid)
                return VI_ERROR_INV_EXPR;
            if (m == quillon::sim::PatternResult::Match)
                found.push_back(name);
        }
    }
    for (const auto& d : l.bench->Devices()) {
        if (d->Vanished())
            continue;
        const std::string name = quillon::sim::ResourceName(d->Address());
        const auto m = quillon::sim::MatchResourcePattern(expr, name);
        if (m == quillon::sim::PatternResult::Invalid)
            return VI_ERROR_INV_EXPR;
        if (m == quillon::sim::PatternResult::Match)
            found.push_back(name);
    }
    // Without devices no pattern has been tried yet, so a malformed one would pass for a search
    // that found nothing. Trying it on a made-up name tells the two apart.
    if (l.bench->Devices().empty() && !(l.replay && !l.replay->Devices().empty()) &&
        quillon::sim::MatchResourcePattern(expr, "GPIB0::0::INSTR") == quillon::sim::PatternResult::Invalid)
        return VI_ERROR_INV_EXPR;
    if (found.empty())
        return VI_ERROR_RSRC_NFOUND;
    CopyName(desc, found.front());
    if (retCnt != nullptr)
        *retCnt = static_cast<ViUInt32>(found.size());
    // Without `vi` no find list is made, so the caller has nothing to close.
    if (vi != nullptr) {
        Session s(Session::Kind::FindList);
        s.rm = sesn;
        s.found = std::move(found);
        // Entry 0 has already gone out through `desc`, so viFindNext starts with the second.
        s.next = 1;
        *vi = NewSession(l, std::move(s));
    }
    return VI_SUCCESS;
}

VISA_EXPORT ViStatus viFindNext(ViFindList vi, char* desc)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (desc != nullptr)
        *desc = '\0';
    Session* s = Get(l, vi, Session::Kind::FindList);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (s->next >= s->found.size())
        return VI_ERROR_RSRC_NFOUND;
    // The list stays open after its last name; it goes with viClose or with its resource manager.
    CopyName(desc, s->found[s->next++]);
    return VI_SUCCESS;
}

VISA_EXPORT ViStatus viOpen(ViSession sesn, const char* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi)
{
    (void)timeout;
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (vi != nullptr)
        *vi = 0;
    if (Get(l, sesn, Session::Kind::ResourceManager) == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (vi == nullptr)
        return VI_ERROR_INV_PARAMETER;
    // A name without "::" is malformed, while one that has it but is not a GPIB instrument, such
    // as "TCPIP0::host::INSTR", is refused below as not present.
    if (name == nullptr || std::strstr(name, "::") == nullptr)
        return VI_ERROR_INV_RSRC_NAME;
    // Any combination of the three lowest bits is accepted: 4 passes, 8 is refused. The mode has
    // no further effect, and no lock is taken.
    if ((mode & ~ViAccessMode{7}) != 0)
        return VI_ERROR_INV_ACC_MODE;
    const auto a = quillon::sim::ParseResourceName(name);
    if (!a)
        return VI_ERROR_RSRC_NFOUND;
    if (l.replay) {
        // A recorded failed open is used up by this call, so it must be made once for each viOpen
        // and only after the arguments have been checked.
        const ViStatus st = l.replay->Open(*a);
        if (st < VI_SUCCESS)
            return st;
    } else {
        const Device* d = l.bench->Find(*a);
        if (d == nullptr || d->Vanished())
            return VI_ERROR_RSRC_NFOUND;
    }
    // The session starts with the defaults of Session, including the 2000 ms time-out; a time-out
    // set on the resource manager is not passed on.
    Session s(Session::Kind::Instrument);
    s.rm = sesn;
    s.address = *a;
    *vi = NewSession(l, std::move(s));
    return VI_SUCCESS;
}

VISA_EXPORT ViStatus viClose(ViObject vi)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (vi == 0)
        return VI_WARN_NULL_OBJECT;
    auto it = l.sessions.find(vi);
    if (it == l.sessions.end())
        return VI_ERROR_INV_OBJECT;
    // Find lists and instruments both carry the manager's handle in `rm`, so one pass removes them
    // all. erase returns the next element, which keeps the iterator valid while the map shrinks.
    if (it->second.kind == Session::Kind::ResourceManager) {
        // Closing a resource manager closes everything opened through it.
        for (auto j = l.sessions.begin(); j != l.sessions.end();)
            j = j->second.rm == vi ? l.sessions.erase(j) : std::next(j);
    }
    l.sessions.erase(vi);
    return VI_SUCCESS;
}

VISA_EXPORT ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 cnt, ViUInt32* retCnt)
{
    // A null buffer is accepted with a count of 0, which sends an empty message.
    if (buf == nullptr && cnt > 0)
        return VI_ERROR_USER_BUF;
    return WriteBytes(vi, reinterpret_cast<const char*>(buf), cnt, retCnt);
}

VISA_EXPORT ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 cnt, ViUInt32* retCnt)
{
    if (retCnt != nullptr)
        *retCnt = 0;
    if (buf == nullptr)
        return VI_ERROR_USER_BUF;
    std::string data;
    const ViStatus st = ReadBytes(vi, data, cnt, true);
    if (st < 0)
        return st;
    // ReadBytes was given `cnt` as its limit, so the data fits the buffer. No zero byte is added:
    // the caller must go by the count. Positive statuses such as VI_SUCCESS_MAX_CNT come with data
    // too, and so only negative ones return early above.
    std::memcpy(buf, data.data(), data.size());
    if (retCnt != nullptr)
        *retCnt = static_cast<ViUInt32>(data.size());
    return st;
}

VISA_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask)
{
    (void)mask;
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    // Formatted writes go straight to the device and formatted reads take a whole reply, so no
    // buffer is kept between calls and a valid session is all there is to check.
    return Get(l, vi, Session::Kind::Instrument) != nullptr ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

// The bench raises no events; clients that switch them off before closing (pyvisa) are told so.
VISA_EXPORT ViStatus viDisableEvent(ViSession vi, ViUInt32 eventType, ViUInt16 mechanism)
{
    (void)eventType;
    (void)mechanism;
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return GetAny(l, vi) != nullptr ? VI_SUCCESS_EVENT_DIS : VI_ERROR_INV_OBJECT;
}

VISA_EXPORT ViStatus viDiscardEvents(ViSession vi, ViUInt32 eventType, ViUInt16 mechanism)
{
    (void)eventType;
    (void)mechanism;
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return GetAny(l, vi) != nullptr ? VI_SUCCESS_QUEUE_EMPTY : VI_ERROR_INV_OBJECT;
}

VISA_EXPORT ViStatus viVPrintf(ViSession vi, const char* fmt, va_list ap)
{
    if (fmt == nullptr)
        return VI_ERROR_USER_BUF;
    va_list args;
    // On some platforms va_list is an array type, and a parameter of that type is really a
    // pointer, so &ap would not be a va_list*. The local copy gives FormatWrite a proper one.
    va_copy(args, ap);
    std::string out;
    ViStatus st = quillon::sim::FormatWrite(fmt, &args, out);
    va_end(args);
    if (st < 0)
        return st;
    // The formatted text goes out as a single message, by length, so a zero byte within it does
    // not end it.
    return WriteBytes(vi, out.data(), out.size(), nullptr);
}

VISA_EXPORT ViStatus viPrintf(ViSession vi, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const ViStatus st = viVPrintf(vi, fmt, ap);
    va_end(ap);
    return st;
}

// Reads one whole reply and only then applies the format, so a format that uses part of the reply
// does not leave the rest for the next call.
VISA_EXPORT ViStatus viVScanf(ViSession vi, const char* fmt, va_list ap)
{
    if (fmt == nullptr)
        return VI_ERROR_USER_BUF;
    std::string msg;
    const ViStatus st = ReadMessage(vi, msg);
    va_list args;
    va_copy(args, ap);
    // After a failed read the caller's buffers hold empty text and their counts 0.
    const ViStatus r = quillon::sim::FormatRead(st < 0 ? std::string() : msg, fmt, &args);
    va_end(args);
    // The read's own error comes before whatever the format made of the empty text.
    return st < 0 ? st : r;
}

VISA_EXPORT ViStatus viScanf(ViSession vi, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const ViStatus st = viVScanf(vi, fmt, ap);
    va_end(ap);
    return st;
}

// Writes, then reads the answer, with a single argument list for both formats: the values for
// `wfmt` first, then the pointers for `rfmt`. The lock is not held between the two steps, so
// threads that share an instrument must take turns themselves.
VISA_EXPORT ViStatus viVQueryf(ViSession vi, const char* wfmt, const char* rfmt, va_list ap)
{
    if (wfmt == nullptr || rfmt == nullptr)
        return VI_ERROR_USER_BUF;
    va_list args;
    // One copy serves both formats, since FormatRead goes on where FormatWrite stopped. For "%d"
    // and "%lf" with the arguments 3 and &y, the write takes the 3 and the read stores through &y.
    va_copy(args, ap);
    std::string out;
    ViStatus st = quillon::sim::FormatWrite(wfmt, &args, out);
    if (st >= 0)
        st = WriteBytes(vi, out.data(), out.size(), nullptr);
    std::string msg;
    if (st >= 0)
        st = ReadMessage(vi, msg);
    const ViStatus r = quillon::sim::FormatRead(st < 0 ? std::string() : msg, rfmt, &args);
    va_end(args);
    return st < 0 ? st : r;
}

VISA_EXPORT ViStatus viQueryf(ViSession vi, const char* wfmt, const char* rfmt, ...)
{
    va_list ap;
    va_start(ap, rfmt);
    const ViStatus st = viVQueryf(vi, wfmt, rfmt, ap);
    va_end(ap);
    return st;
}

VISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* state)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    Session* s = GetAny(l, vi);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    // These three are answered for every kind of session; what follows depends on the kind.
    switch (attr) {
        case VI_ATTR_RSRC_MANF_NAME:
            return PutText(state, kManufacturer);
        case VI_ATTR_RSRC_IMPL_VERSION:
            return Put<ViUInt32>(state, kImplVersion);
        case VI_ATTR_RSRC_SPEC_VERSION:
            return Put<ViUInt32>(state, kSpecVersion);
        default:
            break;
    }
    if (s->kind == Session::Kind::FindList)
        return VI_ERROR_NSUP_ATTR;
    if (s->kind == Session::Kind::ResourceManager) {
        if (attr == VI_ATTR_TMO_VALUE)
            return Put<ViUInt32>(state, s->timeoutMs);
        if (attr == VI_ATTR_RSRC_NAME)
            return PutText(state, "");
        if (attr == VI_ATTR_RSRC_CLASS)
            return PutText(state, "");
        return VI_ERROR_NSUP_ATTR;
    }
    switch (attr) {
        case VI_ATTR_RSRC_NAME:
            return PutText(state, quillon::sim::ResourceName(s->address));
        case VI_ATTR_RSRC_CLASS:
            return PutText(state, "INSTR");
        case VI_ATTR_INTF_TYPE:
            return Put<ViUInt16>(state, VI_INTF_GPIB);
        case VI_ATTR_INTF_NUM:
            return Put<ViUInt16>(state, static_cast<ViUInt16>(s->address.board));
        case VI_ATTR_GPIB_PRIMARY_ADDR:
            return Put<ViUInt16>(state, static_cast<ViUInt16>(s->address.primary));
        case VI_ATTR_GPIB_SECONDARY_ADDR:
            // GpibAddress holds a board and a primary address only, so no instrument here has a
            // secondary one.
            return Put<ViUInt16>(state, VI_NO_SEC_ADDR);
        case VI_ATTR_TMO_VALUE:
            return Put<ViUInt32>(state, s->timeoutMs);
        case VI_ATTR_TERMCHAR:
            return Put<unsigned char>(state, s->termChar);
        case VI_ATTR_TERMCHAR_EN:
            return Put<ViBoolean>(state, s->termCharEn);
        case VI_ATTR_SEND_END_EN:
            return Put<ViBoolean>(state, s->sendEndEn);
        case VI_ATTR_SUPPRESS_END_EN:
            return Put<ViBoolean>(state, s->suppressEndEn);
        case VI_ATTR_IO_PROT:
            return Put<ViUInt16>(state, VI_PROT_NORMAL);
        case VI_ATTR_RM_SESSION:
            return Put<ViSession>(state, s->rm);
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

VISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    Session* s = GetAny(l, vi);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (attr == VI_ATTR_TMO_VALUE && s->kind != Session::Kind::FindList) {
        // Refused rather than cut to 32 bits, where 0x100000000 would turn into a time-out of 0.
        // VI_TMO_INFINITE, 0xFFFFFFFF, still fits.
        if (value > 0xFFFFFFFFull)
            return VI_ERROR_NSUP_ATTR_STATE;
        s->timeoutMs = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    }
    // Checked before the kind of session, so writing one of these gives VI_ERROR_ATTR_READONLY on
    // find lists and resource managers as well.
    switch (attr) {
        case VI_ATTR_RSRC_MANF_NAME:
        case VI_ATTR_RSRC_IMPL_VERSION:
        case VI_ATTR_RSRC_SPEC_VERSION:
        case VI_ATTR_RSRC_NAME:
        case VI_ATTR_RSRC_CLASS:
        case VI_ATTR_INTF_TYPE:
        case VI_ATTR_INTF_NUM:
        case VI_ATTR_GPIB_PRIMARY_ADDR:
        case VI_ATTR_GPIB_SECONDARY_ADDR:
        case VI_ATTR_RM_SESSION:
            return VI_ERROR_ATTR_READONLY;
        default:
            break;
    }
    if (s->kind != Session::Kind::Instrument)
        return VI_ERROR_NSUP_ATTR;
    // Takes 0 or 1 and refuses anything else, leaving the setting as it was.
    auto flag = [&](bool& target) {
        if (value > 1)
            return VI_ERROR_NSUP_ATTR_STATE;
        target = value == 1;
        return VI_SUCCESS;
    };
    switch (attr) {
        case VI_ATTR_TERMCHAR:
            if (value > 0xFF)
                return VI_ERROR_NSUP_ATTR_STATE;
            s->termChar = static_cast<unsigned char>(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
            return flag(s->termCharEn);
        case VI_ATTR_SEND_END_EN:
            return flag(s->sendEndEn);
        case VI_ATTR_SUPPRESS_END_EN:
            return flag(s->suppressEndEn);
        case VI_ATTR_IO_PROT:
            // The normal protocol is the only one, so there is nothing to store: asking for it
            // succeeds and any other value is refused.
            return value == VI_PROT_NORMAL ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

VISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc)
{
    (void)vi;
    if (desc == nullptr)
        return VI_ERROR_USER_BUF;
    {
        // The lock lives in this inner block because the VI_ERROR_SYSTEM_ERROR branch below locks
        // the same mutex again. A recorded text wins over the built-in one, so a replayed run
        // shows the descriptions of the original run.
        Library& l = Lib();
        std::lock_guard lock(l.mu);
        if (l.replay)
            if (const auto recorded = l.replay->StatusText(status)) {
                CopyName(desc, *recorded);
                return VI_SUCCESS;
            }
    }
    const char* text = StatusText(status);
    if (text == nullptr) {
        // The buffer is filled even for an unknown status, so a caller that ignores the returned
        // warning still has a text to show.
        CopyName(desc, "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted.");
        return VI_WARN_UNKNOWN_STATUS;
    }
    std::string t = text;
    if (status == VI_ERROR_SYSTEM_ERROR) {
        Library& l = Lib();
        std::lock_guard lock(l.mu);
        if (!l.error.empty())
            t += " The bench could not be loaded: " + l.error;
    }
    CopyName(desc, t);
    return VI_SUCCESS;
}

VISA_EXPORT ViStatus viClear(ViSession vi)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    Session* s = Get(l, vi, Session::Kind::Instrument);
    if (s == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (l.replay) {
        // A clear is not compared with the transcript, so it cannot cause a divergence; it is only
        // counted.
        ++l.clears[s->address];
        return VI_SUCCESS;
    }
    Device* d = DeviceOf(l, *s);
    if (d == nullptr || d->Vanished())
        return VI_ERROR_NLISTENERS;
    d->DeviceClear();
    ++l.clears[s->address];
    return VI_SUCCESS;
}

namespace {

// The common part of both parse calls. It opens no session and does not touch the replay's
// position, so parsing a name never uses up a recorded failed open. `type` and `num` may be null
// and are written only on success.
ViStatus ParseCommon(ViSession rm, const char* name, ViUInt16* type, ViUInt16* num, GpibAddress& a)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (Get(l, rm, Session::Kind::ResourceManager) == nullptr)
        return VI_ERROR_INV_OBJECT;
    if (name == nullptr || std::strstr(name, "::") == nullptr)
        return VI_ERROR_INV_RSRC_NAME;
    const auto p = quillon::sim::ParseResourceName(name);
    // A name must be well formed and also belong to a device of the bench or the transcript; a
    // valid address with nothing at it is reported as not found.
    if (!p || (l.bench->Find(*p) == nullptr && !(l.replay && l.replay->Has(*p))))
        return VI_ERROR_RSRC_NFOUND;
    a = *p;
    if (type != nullptr)
        *type = VI_INTF_GPIB;
    if (num != nullptr)
        *num = static_cast<ViUInt16>(p->board);
    return VI_SUCCESS;
}

}  // namespace

VISA_EXPORT ViStatus viParseRsrc(ViSession rm, const char* name, ViUInt16* type, ViUInt16* num)
{
    GpibAddress a;
    return ParseCommon(rm, name, type, num, a);
}

VISA_EXPORT ViStatus viParseRsrcEx(ViSession rm, const char* name, ViUInt16* type, ViUInt16* num, char* rsrcClass,
                                   char* expanded, char* alias)
{
    GpibAddress a;
    const ViStatus st = ParseCommon(rm, name, type, num, a);
    if (st < 0)
        return st;
    CopyName(rsrcClass, "INSTR");
    CopyName(expanded, quillon::sim::ResourceName(a));
    CopyName(alias, "");
    return st;
}

namespace quillon::sim {

bool LoadBench(const std::string& path)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    std::string err;
    LoadedBench loaded = LoadBenchPath(path, err);
    // Taken before the move below, which leaves loaded.bench null.
    const bool ok = loaded.bench != nullptr;
    Install(l, std::move(loaded.bench), path, err, std::move(loaded.replay));
    return ok;
}

bool LoadBenchText(const std::string& yaml)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    std::string err;
    auto b = Bench::FromText(yaml, ".", err);
    const bool ok = b != nullptr;
    // Stands in for a file path, and is what BenchPath returns while this bench is loaded.
    Install(l, std::move(b), "(text)", err);
    return ok;
}

void FollowEnvironment()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    l.pinned = false;
    // With the path and the bench gone, the next viOpenDefaultRM loads afresh even if the
    // environment names the same file. The sessions must go too, since they may not outlive their
    // bench.
    l.benchPath.clear();
    l.bench.reset();
    l.replay.reset();
    l.sessions.clear();
}

std::string LastError()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return l.error;
}

std::string BenchPath()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return l.benchPath;
}

void ClearLogs()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    // The bench is null after a failed load or FollowEnvironment, so the test interface checks it
    // where the VISA calls can rely on an open session.
    if (l.bench)
        for (const auto& d : l.bench->Devices())
            d->ClearLog();
    l.clears.clear();
}

std::vector<std::string> Received(int address, int board)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (!l.bench)
        return {};
    // GpibAddress has the board first, while this function takes the address first, so the order
    // in the braces matters.
    const Device* d = l.bench->Find({board, address});
    return d != nullptr ? d->Log() : std::vector<std::string>{};
}

bool AddFault(int address, const Fault& fault, int board)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    // A misspelt kind would inject nothing while the test that asked for it went on as if it had.
    if (!IsFaultKind(fault.kind))
        return false;
    // A transcript's bench has no devices, so faults cannot be added during a replay and the call
    // returns false.
    Device* d = l.bench ? l.bench->Find({board, address}) : nullptr;
    if (d == nullptr)
        return false;
    d->AddFault(fault);
    return true;
}

void ClearFaults(int address, int board)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    if (Device* d = l.bench ? l.bench->Find({board, address}) : nullptr)
        d->ClearFaults();
}

std::string ReplayDivergence()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return l.replay ? l.replay->Divergence() : std::string();
}

int ReplayRemaining()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    return l.replay ? static_cast<int>(l.replay->Remaining()) : -1;
}

int OpenSessions()
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    // Every handle counts: a resource manager with one instrument and one find list open makes 3.
    return static_cast<int>(l.sessions.size());
}

std::string DeviceState(int address, const std::string& key, int board)
{
    Library& l = Lib();
    std::lock_guard lock(l.mu);
    const Device* d = l.bench ? l.bench->Find({board, address}) : nullptr;
    if (d == nullptr)
        return {};
    // Answered here because the count is kept in the library and not in the device. A device that
    // was never cleared gives "0", whereas an address without a device has already given "".
    if (key == "clears") {
        auto it = l.clears.find({board, address});
        return std::to_string(it == l.clears.end() ? 0 : it->second);
    }
    return d->State(key);
}

}  // namespace quillon::sim
