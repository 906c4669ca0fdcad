#pragma once
// The bus conversation of one test: every write and query the command layer sends while a test
// runs, with what came back, its VISA status and how long it took. Kept as plain entries while the
// test runs (recording costs a clock read and two string copies per exchange) and turned into text
// only when the report is saved, as the transcript file beside it.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

struct TranscriptEntry
{
    int64_t AtUs = 0;        // since the transcript started
    int64_t DurationUs = 0;  // of the write, or of the write and the read
    int32_t Status = 0;      // the VISA status
    int16_t Slot = 0;        // 0 spectrum analyzer, 1 signal generator, 2 Test Set, -1 none (the scan)
    bool Query = false;      // a reply was read
    uint16_t Address = 0;    // the resource, as a place in the transcript's list of addresses
    // The session of the exchange could not be opened (the write then fails on no session): the
    // open's status, which says why.
    int32_t OpenStatus = 0;
    // What was sent and what came back, as places in the transcript's text pool (see Written/Read).
    uint32_t WrittenAt = 0, WrittenSize = 0, ReadAt = 0, ReadSize = 0;
};

class BusTranscript
{
public:
    using Clock = std::chrono::steady_clock;

    // Forgets what was recorded and starts recording, with time 0 now.
    void Start();
    // Stops recording; the entries stay until the next Start.
    void Stop() { recording_ = false; }
    bool Recording() const { return recording_; }

    // The time of an exchange's start, for Add.
    Clock::time_point Now() const { return Clock::now(); }
    // Records one exchange that began at `began` and ended now. The status text is looked up only
    // the first time a status is met (`describe` is called then).
    template <typename Describe>
    void Add(Clock::time_point began, int16_t slot, const std::string& address, const std::string& written, bool query,
             const std::string& read, int32_t status, Describe&& describe, int32_t openStatus = 0)
    {
        if (!recording_)
            return;
        const Clock::time_point ended = Clock::now();
        TranscriptEntry e;
        e.AtUs = Micros(began - start_);
        e.DurationUs = Micros(ended - began);
        e.Status = status;
        e.Slot = slot;
        e.Query = query;
        // Texts go into one pool, so recording an exchange allocates nothing most of the time.
        e.WrittenAt = static_cast<uint32_t>(pool_.size());
        e.WrittenSize = static_cast<uint32_t>(written.size());
        pool_ += written;
        e.ReadAt = static_cast<uint32_t>(pool_.size());
        e.ReadSize = static_cast<uint32_t>(read.size());
        pool_ += read;
        e.Address = AddressIndex(address);
        e.OpenStatus = openStatus;
        entries_.push_back(e);
        if (slot >= 0 && slot < 3 && slotAddresses_[static_cast<size_t>(slot)] != address)
            slotAddresses_[static_cast<size_t>(slot)] = address;
        if (!HasStatusText(status))
            statusTexts_.emplace_back(status, describe(status));
        if (openStatus != 0 && !HasStatusText(openStatus))
            statusTexts_.emplace_back(openStatus, describe(openStatus));
    }

    const std::vector<TranscriptEntry>& Entries() const { return entries_; }
    std::string_view Written(const TranscriptEntry& e) const { return {pool_.data() + e.WrittenAt, e.WrittenSize}; }
    std::string_view Read(const TranscriptEntry& e) const { return {pool_.data() + e.ReadAt, e.ReadSize}; }
    // The resource of a slot as the transcript last saw it.
    const std::string& Address(int16_t slot) const;
    // The resource an exchange went to.
    const std::string& AddressOf(const TranscriptEntry& e) const;
    const std::string& StatusText(int32_t status) const;

    // The transcript as text (common/TranscriptFormat.hpp): a heading naming `what` and
    // `startedUtc`, the exchanges of `startUp` (the bus scan and identification before the test;
    // none when null), then one line per exchange of the test:
    //   <µs since start> <slot> <address> write "<text>" [read "<reply>"] status <n> "<text>" <µs>us
    // Texts are quoted with \ and " and every control character escaped (\\, \", \0, \n, \r, \t,
    // \xHH), so a line is one exchange and reads back to the very bytes of the bus.
    std::string Text(const std::string& what, const std::string& startedUtc,
                     const BusTranscript* startUp = nullptr) const;

private:
    static int64_t Micros(Clock::duration d)
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    }
    bool HasStatusText(int32_t status) const;
    uint16_t AddressIndex(const std::string& address)
    {
        for (size_t i = 0; i < addresses_.size(); ++i)
            if (addresses_[i] == address)
                return static_cast<uint16_t>(i);
        // A bench has at most a few dozen devices; past the index's range the last one stands for the rest.
        if (addresses_.size() >= 0xFFFF)
            return 0xFFFE;
        addresses_.push_back(address);
        return static_cast<uint16_t>(addresses_.size() - 1);
    }

    bool recording_ = false;
    Clock::time_point start_{};
    std::vector<TranscriptEntry> entries_;
    std::string pool_;
    std::array<std::string, 3> slotAddresses_;
    std::vector<std::string> addresses_;
    std::vector<std::pair<int32_t, std::string>> statusTexts_;
};

// A text quoted for a transcript line: in double quotes, with \ " and control characters escaped.
std::string TranscriptQuote(std::string_view text);

}  // namespace quillon
