/*
 * Turns recorded bus exchanges into the transcript text and answers the lookups that this needs.
 * Start empties the buffers and sets time zero, Add in the header fills the entries, the text pool
 * and the address list, and Text writes a start-up transcript and then this one through the same
 * helper. Entries hold offsets and indexes, not strings, so an entry can be resolved only by the
 * transcript that recorded it, and only until its next Start.
 */
#include "state/BusTranscript.hpp"

#include <cstdio>

#include "common/Text.hpp"
#include "common/TranscriptFormat.hpp"

namespace quillon {

namespace {

const char* SlotName(int16_t slot)
{
    switch (slot) {
        case 0:
            return "sa";
        case 1:
            return "sg";
        case 2:
            return "ts";
        default:
            return "--";
    }
}

}  // namespace

void BusTranscript::Start()
{
    // Cleared, not freed: the next test records into the room the last one made.
    entries_.clear();
    pool_.clear();
    // Entries refer to this list by index, so the two are emptied together. The slot addresses and
    // the status texts stay, as no entry holds a place in them.
    addresses_.clear();
    if (entries_.capacity() < 512)
        entries_.reserve(512);
    if (pool_.capacity() < 16384)
        pool_.reserve(16384);
    // Taken after the reserves, so that making room does not count as time of the first exchange.
    start_ = Clock::now();
    recording_ = true;
}

// Tells a status not yet met from one whose description is empty, which StatusText cannot, so Add
// asks for each description once.
bool BusTranscript::HasStatusText(int32_t status) const
{
    for (const auto& [s, text] : statusTexts_)
        if (s == status)
            return true;
    return false;
}

const std::string& BusTranscript::Address(int16_t slot) const
{
    static const std::string kNone;
    return slot >= 0 && slot < 3 ? slotAddresses_[static_cast<size_t>(slot)] : kNone;
}

const std::string& BusTranscript::StatusText(int32_t status) const
{
    static const std::string kNone;
    for (const auto& [s, text] : statusTexts_)
        if (s == status)
            return text;
    return kNone;
}

std::string TranscriptQuote(std::string_view text)
{
    return QuoteTranscriptText(text);
}

const std::string& BusTranscript::AddressOf(const TranscriptEntry& e) const
{
    static const std::string kNone;
    return e.Address < addresses_.size() ? addresses_[e.Address] : kNone;
}

namespace {

void AppendEntries(const BusTranscript& t, std::string& out, size_t& count)
{
    // One exchange record, reused: its strings keep their room from line to line.
    TranscriptExchange x;
    // The record is reused, so each pass sets every field that could carry over from the exchange
    // before.
    for (const TranscriptEntry& e : t.Entries()) {
        x.AtUs = e.AtUs;
        x.Slot.assign(SlotName(e.Slot));
        x.Address.assign(t.AddressOf(e));
        // VISA errors are negative; a positive open status is a warning, passed on as a number
        // without its text.
        x.OpenFailed = e.OpenStatus < 0;
        x.OpenStatus = e.OpenStatus;
        x.OpenText.assign(x.OpenFailed ? t.StatusText(e.OpenStatus) : std::string());
        x.Written.assign(t.Written(e));
        x.Query = e.Query;
        x.Reply.assign(e.Query ? t.Read(e) : std::string_view());
        x.Status = e.Status;
        x.StatusText.assign(t.StatusText(e.Status));
        x.DurationUs = e.DurationUs;
        out += TranscriptLine(x);
        out += '\n';
        ++count;
    }
}

}  // namespace

std::string BusTranscript::Text(const std::string& what, const std::string& startedUtc,
                                const BusTranscript* startUp) const
{
    TranscriptFile heading;
    heading.What = what;
    heading.StartedUtc = startedUtc;
    // The heading and the empty sections as the format writes them, the exchanges in between.
    const std::string empty = TranscriptText(heading);
    const std::string startUpSection = "section start-up\n";
    const std::string testSection = "section test\n";
    // The section line must be spelled as TranscriptText writes it, or the search misses and the
    // heading is cut. What follows it in the empty transcript is dropped and written anew below.
    const size_t headEnd = empty.find(startUpSection) + startUpSection.size();
    std::string out = empty.substr(0, headEnd);
    out.reserve(headEnd + (entries_.size() + (startUp != nullptr ? startUp->entries_.size() : 0)) * 96 + pool_.size());
    size_t count = 0;
    if (startUp != nullptr)
        AppendEntries(*startUp, out, count);
    out += testSection;
    AppendEntries(*this, out, count);
    // The count runs on through both sections: 5 start-up exchanges and 20 of the test give "end
    // 25".
    out += "end " + std::to_string(count) + "\n";
    return out;
}

}  // namespace quillon
