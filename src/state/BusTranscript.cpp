#include "state/BusTranscript.hpp"

#include <cstdio>

#include "common/Text.hpp"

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
    if (entries_.capacity() < 512)
        entries_.reserve(512);
    if (pool_.capacity() < 16384)
        pool_.reserve(16384);
    start_ = Clock::now();
    recording_ = true;
}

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
    return slot >= 0 && slot < 3 ? addresses_[static_cast<size_t>(slot)] : kNone;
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
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (IsControlByte(u)) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", u);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string BusTranscript::Text(const std::string& what, const std::string& startedUtc) const
{
    std::string out = "# Bus transcript of " + what + ", started " + startedUtc + "\n";
    out += "# time_us slot address write \"text\" [read \"reply\"] status code text duration_us\n";
    for (const TranscriptEntry& e : entries_) {
        char at[32];
        std::snprintf(at, sizeof at, "%10lld", static_cast<long long>(e.AtUs));
        out += at;
        out += ' ';
        out += SlotName(e.Slot);
        out += ' ';
        out += Address(e.Slot);
        out += " write ";
        out += TranscriptQuote(Written(e));
        if (e.Query) {
            out += " read ";
            out += TranscriptQuote(Read(e));
        }
        out += " status " + std::to_string(e.Status) + " " + StatusText(e.Status);
        out += " " + std::to_string(e.DurationUs) + "us\n";
    }
    return out;
}

}  // namespace quillon
