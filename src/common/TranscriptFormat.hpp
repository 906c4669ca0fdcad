#pragma once
// The bus transcript file X.scpi.log as a format: its lines written and read back. The program
// writes it beside every saved report; the simulated bench reads it to replay the run, and tools
// read it to show or compare runs. docs/simulated-bench.md describes every field.
//
//   # Quillon bus transcript, format 2
//   # Bus transcript of <report file>, started <UTC time>
//   # time_us slot address [open code "text"] write "text" [read "reply"] status code "text" duration_us
//   section start-up
//   <one line per exchange of the bus scan and the identification>
//   section test
//   <one line per exchange of the test>
//   end <number of exchanges>
//
// A transcript of an older program has no format line (format 1): its heading comes first, it has
// neither sections nor the closing line, its status texts are not quoted, and the address of every
// exchange is the one its slot had last. It reads as it is, every exchange in the test section.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr int kTranscriptFormat = 2;
inline constexpr std::string_view kTranscriptFormatLine = "# Quillon bus transcript, format 2";

struct TranscriptExchange
{
    size_t Line = 0;          // where it stands in the file, from 1 (0 for one not read from a file)
    bool StartUp = false;     // in the start-up section: the bus scan and the identification
    int64_t AtUs = 0;         // since its section started
    std::string Slot;         // "sa", "sg", "ts", or "--" for a device of no slot (the scan)
    std::string Address;      // the VISA resource, e.g. GPIB0::14::INSTR
    bool OpenFailed = false;  // the session for this exchange could not be opened: OpenStatus says why
    int32_t OpenStatus = 0;
    std::string OpenText;
    std::string Written;  // as sent, without its line feed
    bool Query = false;   // a reply was read
    std::string Reply;    // every byte read, the closing line feed too
    int32_t Status = 0;   // the VISA status of the write, or of the write and the read
    std::string StatusText;
    int64_t DurationUs = 0;
    bool operator==(const TranscriptExchange& o) const = default;
};

struct TranscriptFile
{
    int Format = kTranscriptFormat;
    std::string What;        // the report the transcript belongs to, as its heading names it
    std::string StartedUtc;  // when the test started, as its heading says
    std::vector<TranscriptExchange> Exchanges;
};

// Why a transcript was refused: the line (from 1) and what is wrong with it.
struct TranscriptProblem
{
    size_t Line = 0;
    std::string What;
    // "line 12: ..." as messages show it.
    std::string Text() const;
};

// A text in double quotes with \ " and every control character escaped (\\, \", \0, \n, \r, \t,
// \xHH); other bytes, 8-bit ones too, as they are.
std::string QuoteTranscriptText(std::string_view text);

// One exchange's line, without its line feed.
std::string TranscriptLine(const TranscriptExchange& e);
// The whole file in the present format, with its heading, both sections and the closing line.
std::string TranscriptText(const TranscriptFile& file);

// Reads a transcript of either format. On refusal gives nullopt and says which line is wrong.
std::optional<TranscriptFile> ReadTranscript(std::string_view text, TranscriptProblem& problem);

// Whether a file's first bytes look like a transcript (either format), so that a bench path can be
// told from a bench file without reading all of it.
bool LooksLikeTranscript(std::string_view firstBytes);

}  // namespace quillon
