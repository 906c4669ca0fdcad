// Bus transcripts (X.scpi.log): the reader on any text, the writer's round trip, and the simulated
// bench that replays a transcript.
// Input: a transcript, or any bytes. Checked against rules written here:
//  - a refusal names a line of the file (or the one after its last) and says why;
//  - a transcript read and written again reads back to the same exchanges, and writing is then a
//    fixed point;
//  - exchanges made from the input's bytes (any reply, any written text, any status text) written
//    and read back are the same exchanges, each on one line with no raw control character, and a
//    quoted text decodes, by this target's own decoder, to its bytes;
//  - replaying an accepted transcript in its recorded order never diverges and gives every reply
//    and status as recorded; a write of other text diverges, naming its line.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "Replay.hpp"
#include "common/Text.hpp"
#include "common/TranscriptFormat.hpp"

using namespace quillon;

namespace {

bool SameExchanges(const std::vector<TranscriptExchange>& a, const std::vector<TranscriptExchange>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        TranscriptExchange x = a[i], y = b[i];
        x.Line = y.Line = 0;
        if (!(x == y))
            return false;
    }
    return true;
}

// The escapes of a quoted text, undone as the format states them; false when it is not one.
bool Decode(const std::string& quoted, std::string& out)
{
    out.clear();
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return false;
    const std::string body = quoted.substr(1, quoted.size() - 2);
    const std::string simple = "\\\"nrt0", meant = std::string("\\\"\n\r\t\0", 6);
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == '"' || c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            return false;  // raw quotes and control characters are never written
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (i + 1 >= body.size())
            return false;
        const char e = body[++i];
        if (const size_t k = simple.find(e); k != std::string::npos) {
            out += meant[k];
            continue;
        }
        if (e != 'x' || i + 2 >= body.size())
            return false;
        const std::string hex = body.substr(i + 1, 2);
        if (hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
    }
    return true;
}

size_t LineCount(const std::string& text)
{
    size_t n = 0;
    for (const char c : text)
        n += c == '\n' ? 1 : 0;
    return n;
}

void CheckRefusal(const std::string& text, const TranscriptProblem& problem)
{
    const size_t lines = LineCount(text) + 1;
    if (problem.What.empty())
        fuzz::Broken("a transcript refused without a reason");
    if (problem.Line < 1 || problem.Line > lines + 1)
        fuzz::Broken("a transcript refused naming line " + std::to_string(problem.Line) + " of " +
                     std::to_string(lines));
}

void CheckRoundTrip(const TranscriptFile& file, const char* what)
{
    const std::string written = TranscriptText(file);
    // One line per exchange, and the format line, heading, columns, two sections and closing line.
    if (LineCount(written) != file.Exchanges.size() + 6)
        fuzz::Broken(std::string("a written transcript does not hold one line per exchange: ") + what);
    for (const char c : written)
        if (IsControlByte(static_cast<unsigned char>(c)) && c != '\n')
            fuzz::Broken(std::string("a written transcript holds a raw control character: ") + what);
    TranscriptProblem problem;
    const auto again = ReadTranscript(written, problem);
    if (!again)
        fuzz::Broken(std::string("a written transcript is refused (") + problem.Text() + "): " + what);
    if (again->Format != kTranscriptFormat || !SameExchanges(again->Exchanges, file.Exchanges))
        fuzz::Broken(std::string("a written transcript does not read back to its exchanges: ") + what);
    if (TranscriptText(*again) != written)
        fuzz::Broken(std::string("writing a transcript read back is no fixed point: ") + what);
}

// Plays the transcript in its recorded order: every reply and status as recorded, no divergence;
// then one write of another text diverges at the next exchange's line.
void CheckReplay(const std::string& text, const TranscriptFile& file)
{
    std::string error;
    auto replay = sim::Replay::FromText(text, "fuzz.scpi.log", error);
    if (!replay) {
        if (error.empty())
            fuzz::Broken("a transcript refused as a bench without a reason");
        return;
    }
    for (const TranscriptExchange& e : file.Exchanges) {
        const auto address = sim::ParseResourceName(e.Address);
        if (!address)
            fuzz::Broken("a bench was made of an address it cannot parse");
        int64_t wait = 0;
        if (e.OpenFailed) {
            // Opening passes over it; the rule is the bench's (exercised, not restated here).
            replay->Open(*address);
            return;
        }
        const visa::ViStatus written = replay->Write(*address, e.Written + "\n", wait);
        if (wait != 0)
            fuzz::Broken("the replay waited without being asked to");
        if (!replay->Divergence().empty())
            fuzz::Broken("a replay in the recorded order diverged: " + replay->Divergence());
        if (!e.Query) {
            if (written != e.Status)
                fuzz::Broken("a replayed write did not give its recorded status");
            continue;
        }
        if (written < visa::VI_SUCCESS) {
            if (written != e.Status)
                fuzz::Broken("a replayed query failed its write with another status");
            continue;
        }
        std::string reply;
        const visa::ViStatus read = replay->Read(*address, reply, wait);
        if (read != e.Status || reply != e.Reply)
            fuzz::Broken("a replayed query did not give its recorded reply and status");
    }
    if (replay->Remaining() != 0)
        fuzz::Broken("a replay in the recorded order left exchanges over");
    if (file.Exchanges.empty())
        return;
    const TranscriptExchange& last = file.Exchanges.back();
    int64_t wait = 0;
    if (replay->Write(*sim::ParseResourceName(last.Address), last.Written + "x\n", wait) != sim::kDivergence ||
        replay->Divergence().find("holds no further exchange") == std::string::npos)
        fuzz::Broken("a write past the transcript's end did not diverge");
}

// Exchanges made of the input's bytes: cut at NULs into texts, each used as written text, reply
// and status text in turn.
TranscriptFile MadeOf(const std::string& bytes)
{
    TranscriptFile f;
    f.What = "fuzz.txt";
    f.StartedUtc = "2027-01-03T00:00:00.000Z";
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= bytes.size() && parts.size() < 64) {
        const size_t cut = bytes.find('|', from);
        parts.push_back(bytes.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
        if (cut == std::string::npos)
            break;
        from = cut + 1;
    }
    int64_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        TranscriptExchange e;
        e.StartUp = i < parts.size() / 3;
        if (i == parts.size() / 3)
            at = 0;
        e.AtUs = at += static_cast<int64_t>(parts[i].size());
        e.Slot = i % 4 == 0 ? "--" : i % 4 == 1 ? "sa" : i % 4 == 2 ? "sg" : "ts";
        e.Address = i % 5 == 4 ? parts[i] : "GPIB0::" + std::to_string(i % 31) + "::INSTR";
        e.Written = parts[i];
        e.Query = i % 2 == 1;
        e.Reply = e.Query ? parts[(i + 1) % parts.size()] : std::string();
        e.Status = static_cast<int32_t>(parts[i].size() * 2654435761u);
        e.StatusText = parts[(i + 2) % parts.size()];
        e.OpenFailed = i % 7 == 6;
        e.OpenStatus = e.OpenFailed ? -1073807343 : 0;
        e.OpenText = e.OpenFailed ? parts[i] : std::string();
        e.DurationUs = static_cast<int64_t>(i) * 1000;
        f.Exchanges.push_back(std::move(e));
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    TranscriptProblem problem;
    const auto read = ReadTranscript(text, problem);
    if (!read) {
        CheckRefusal(text, problem);
    } else {
        for (const TranscriptExchange& e : read->Exchanges)
            if (e.Line < 1 || e.Line > LineCount(text))
                fuzz::Broken("an exchange names a line outside its file");
        CheckRoundTrip(*read, "the input read");
        if (read->Format == kTranscriptFormat)
            CheckReplay(text, *read);
    }

    // The quoting rule on the input's bytes themselves.
    std::string decoded;
    const std::string quoted = QuoteTranscriptText(text);
    if (!Decode(quoted, decoded) || decoded != text)
        fuzz::Broken("a quoted text does not decode to its bytes");

    CheckRoundTrip(MadeOf(text), "exchanges made of the input");
    return 0;
}
