/*
 * Writes the exchanges of an instrument bus as lines of text and reads such a text back, telling
 * the line and the reason when it cannot. TranscriptText writes format 2: a format line, a
 * heading, a column line, a start-up and a test section, and a closing count. ReadTranscript also
 * reads format 1, which begins with the heading and has neither sections nor a count. It checks
 * the frame itself and passes each exchange line to ReadExchange, which moves a LineReader from
 * field to field. The first failure fills the TranscriptProblem and ends the reading, so no
 * partial transcript is returned. QuoteTranscriptText and LineReader::Quoted are inverses and must
 * change together.
 */
#include "common/TranscriptFormat.hpp"

#include <charconv>
#include <cstdio>

#include "common/Text.hpp"

namespace quillon {

namespace {

// TranscriptText writes these texts and the reader compares them byte for byte, so a changed blank
// or word makes files already written unreadable. kHeading also marks a format 1 file, as its
// first line.
constexpr std::string_view kHeading = "# Bus transcript of ";
constexpr std::string_view kStarted = ", started ";
constexpr std::string_view kColumns =
    "# time_us slot address [open code \"text\"] write \"text\" [read \"reply\"] status code \"text\" duration_us";
constexpr std::string_view kStartUpSection = "section start-up";
constexpr std::string_view kTestSection = "section test";

// The value of one hexadecimal digit, or -1 for another character. Upper case is accepted although
// QuoteTranscriptText writes lower case.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An address as a bare word when it is one, else quoted (an empty one, or one with a blank, a quote
// or a control character in it), so that the fields of a line stay apart.
std::string AddressField(const std::string& address)
{
    // ReadExchange looks at the first character alone to tell a quoted address from a bare one, so
    // a leading quote forces quoting, and an empty address must become "" to be seen as a field.
    bool bare = !address.empty() && address[0] != '"';
    for (const char c : address)
        bare = bare && static_cast<unsigned char>(c) > ' ' && !IsControlByte(static_cast<unsigned char>(c));
    return bare ? address : QuoteTranscriptText(address);
}

// Reads one line's fields from left to right; every failure says what was expected where.
class LineReader
{
public:
    // Keeps a view of the line and a reference to the problem, so both must outlive the reader.
    // The position at_ only moves forward.
    LineReader(std::string_view line, size_t number, TranscriptProblem& problem)
        : line_(line), number_(number), problem_(problem)
    {
    }

    // Returns false in each case, so that a reading method can report and give up in one
    // statement, and callers can chain the methods with || and stop at the first failure.
    bool Fail(const std::string& what)
    {
        problem_.Line = number_;
        problem_.What = what;
        return false;
    }
    bool AtEnd() const { return at_ >= line_.size(); }
    void SkipBlanks()
    {
        while (at_ < line_.size() && line_[at_] == ' ')
            ++at_;
    }
    // Takes exactly one blank. A second one is left in place and makes the next Word empty, so
    // doubled blanks between fields are refused further on. `after` names the field just read, for
    // the message.
    bool Blank(const char* after)
    {
        if (at_ < line_.size() && line_[at_] == ' ') {
            ++at_;
            return true;
        }
        return Fail(std::string(AtEnd() ? "the line ends" : "no blank follows") + " after " + after +
                    (AtEnd() ? ": it is cut short" : ""));
    }
    // A word up to the next blank (or the end of the line); may be empty.
    std::string_view Word()
    {
        const size_t from = at_;
        while (at_ < line_.size() && line_[at_] != ' ')
            ++at_;
        return line_.substr(from, at_ - from);
    }
    // Looks without moving, so the caller can still choose between Quoted and Word.
    bool PeekQuote() const { return at_ < line_.size() && line_[at_] == '"'; }
    bool Keyword(std::string_view word, const char* what)
    {
        const std::string_view got = Word();
        if (got == word)
            return true;
        if (got.empty())
            return Fail("the line ends before " + std::string(what) + ": it is cut short");
        return Fail("\"" + std::string(word) + "\" expected, found \"" + EscapeControls(got) + "\"");
    }
    bool Integer(int64_t& value, const char* what)
    {
        const std::string_view w = Word();
        const char* first = w.data();
        const char* last = w.data() + w.size();
        // from_chars does not accept a leading plus sign, so one is stepped over: "+5" gives 5,
        // and a lone "+" fails because no digits are left.
        if (!w.empty() && *first == '+')
            ++first;
        const auto [end, ec] = std::from_chars(first, last, value);
        // The whole word must be used up: "12x" stops at the x and fails, as does a number too
        // large for 64 bits.
        if (w.empty() || ec != std::errc() || end != last)
            return Fail(std::string(what) + " is not a whole number: \"" + EscapeControls(w) + "\"");
        return true;
    }
    bool Status(int32_t& value)
    {
        int64_t v = 0;
        if (!Integer(v, "the status"))
            return false;
        // The number is read in 64 bits first, so that 3000000000 is reported as out of range and
        // not wrapped to a negative status.
        if (v < INT32_MIN || v > INT32_MAX)
            return Fail("the status " + std::to_string(v) + " is out of range");
        value = static_cast<int32_t>(v);
        return true;
    }
    // A quoted text, its escapes undone.
    bool Quoted(std::string& out, const char* what)
    {
        out.clear();
        if (AtEnd())
            return Fail("the line ends before " + std::string(what) + ": it is cut short");
        if (!PeekQuote())
            return Fail(std::string(what) + " does not begin with a double quote");
        ++at_;
        // Runs until a quote that no backslash precedes as an escape. Leaving the loop in another
        // way means the line ended first, also when a backslash is its last character.
        while (at_ < line_.size()) {
            const char c = line_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                // QuoteTranscriptText escapes each control byte, a tab included, so a raw one
                // shows that the text was not written by it.
                if (IsControlByte(static_cast<unsigned char>(c)))
                    return Fail(std::string(what) + " holds a control character that is not escaped");
                out += c;
                continue;
            }
            if (at_ >= line_.size())
                break;
            const char e = line_[at_++];
            switch (e) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case '0':
                    // Takes no further digits: \012 is a NUL followed by "12".
                    out += '\0';
                    break;
                case 'x': {
                    // Each digit is looked up only if the line still has it, so a line cut inside
                    // the escape gives -1 and a message. \x1b gives 1 * 16 + 11 = 27.
                    const int hi = at_ < line_.size() ? HexValue(line_[at_]) : -1;
                    const int lo = at_ + 1 < line_.size() ? HexValue(line_[at_ + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        return Fail(std::string(what) + " has \\x without two hexadecimal digits");
                    out += static_cast<char>(hi * 16 + lo);
                    at_ += 2;
                    break;
                }
                default:
                    return Fail(std::string(what) + " has an unknown escape \\" + EscapeControls(std::string(1, e)));
            }
        }
        return Fail(std::string(what) + " has no closing double quote: the line is cut short or a quote is bad");
    }
    // The blank after a quoted text: anything else there is a double quote that was not escaped, or
    // one missing.
    bool AfterQuoted(const char* what)
    {
        // In "a"b" the text ends at the second quote and the b follows it directly; reporting that
        // here points at the bad quote and not at some later field.
        if (at_ < line_.size() && line_[at_] != ' ')
            return Fail(std::string(what) + " is followed by \"" + EscapeControls(line_.substr(at_, 1)) +
                        "\" where a blank belongs: a double quote in it is not escaped, or one is missing");
        return Blank(what);
    }
    // What is left of the line, without moving past it; ReadExchange needs it for the unquoted
    // status text of format 1.
    std::string_view Rest() const { return line_.substr(std::min(at_, line_.size())); }

private:
    std::string_view line_;
    size_t number_;
    TranscriptProblem& problem_;
    size_t at_ = 0;
};

// The slot words a line may carry. TranscriptLine uses the same test and writes "--" for another
// slot, so that its line can be read back.
bool IsSlot(std::string_view s)
{
    return s == "sa" || s == "sg" || s == "ts" || s == "--";
}

// Reads time, slot, address, an optional failed open, the text written, an optional reply, status
// and duration, in that fixed order. `e` must be fresh for each line: OpenFailed and Query are set
// to true here but never back to false. StartUp is left to the caller, who knows the section.
bool ReadExchange(std::string_view line, size_t number, int format, TranscriptExchange& e, TranscriptProblem& problem)
{
    LineReader r(line, number, problem);
    e.Line = number;
    // The time is padded on the left to ten columns, so a line usually begins with blanks.
    r.SkipBlanks();
    if (!r.Integer(e.AtUs, "the time") || !r.Blank("the time"))
        return false;
    if (e.AtUs < 0)
        return r.Fail("the time is negative");
    e.Slot = std::string(r.Word());
    if (!IsSlot(e.Slot))
        return r.Fail("the slot \"" + EscapeControls(e.Slot) + "\" is none of sa, sg, ts, --");
    if (!r.Blank("the slot"))
        return false;
    // In format 1 a quote has no special meaning and the address runs to the next blank.
    if (format >= 2 && r.PeekQuote()) {
        if (!r.Quoted(e.Address, "the address"))
            return false;
    } else {
        e.Address = std::string(r.Word());
    }
    if (!r.Blank("the address"))
        return false;
    std::string_view word = r.Word();
    // This part appears only when opening failed. Format 1 does not know it, and there the word
    // "open" fails the test for "write" below.
    if (format >= 2 && word == "open") {
        e.OpenFailed = true;
        if (!r.Blank("open") || !r.Status(e.OpenStatus) || !r.Blank("the open status") ||
            !r.Quoted(e.OpenText, "the open status text") || !r.AfterQuoted("the open status text"))
            return false;
        word = r.Word();
    }
    if (word != "write")
        return r.Fail(word.empty() ? "the line ends before \"write\": it is cut short"
                                   : "\"write\" expected, found \"" + EscapeControls(word) + "\"");
    if (!r.Blank("write") || !r.Quoted(e.Written, "the text written") || !r.AfterQuoted("the text written"))
        return false;
    word = r.Word();
    if (word == "read") {
        // The word "read" alone makes this a query, so a query whose reply was empty (read "")
        // stays different from a plain write.
        e.Query = true;
        if (!r.Blank("read") || !r.Quoted(e.Reply, "the reply") || !r.AfterQuoted("the reply"))
            return false;
        word = r.Word();
    }
    if (word != "status")
        return r.Fail(word.empty() ? "the line ends before its status: it is cut short"
                                   : "\"status\" expected, found \"" + EscapeControls(word) + "\"");
    if (!r.Blank("status") || !r.Status(e.Status))
        return false;
    if (format >= 2) {
        if (!r.Blank("the status") || !r.Quoted(e.StatusText, "the status text") || !r.AfterQuoted("the status text"))
            return false;
    } else {
        // The status text runs to the last blank, before the duration.
        const std::string_view rest = r.Rest();
        // The text is not quoted and may hold blanks, so the duration is found from the right. For
        // " OK done 1500us" the last blank is at 8, and substr(1, 7) gives "OK done". For "
        // 1500us" it is at 0 and the status text is empty.
        const size_t last = rest.rfind(' ');
        if (rest.empty() || rest[0] != ' ' || last == std::string_view::npos)
            return r.Fail("the line ends before its duration: it is cut short");
        e.StatusText = std::string(rest.substr(1, last > 0 ? last - 1 : 0));
        LineReader d(rest.substr(last + 1), number, problem);
        std::string_view w = d.Word();
        if (w.size() < 3 || w.substr(w.size() - 2) != "us")
            return d.Fail("the duration \"" + EscapeControls(w) + "\" does not end in us");
        LineReader n(w.substr(0, w.size() - 2), number, problem);
        if (!n.Integer(e.DurationUs, "the duration"))
            return false;
        if (e.DurationUs < 0)
            return n.Fail("the duration is negative");
        return true;
    }
    const std::string_view w = r.Word();
    // A blank behind the duration counts as something following, so the line must end right after
    // "us".
    if (!r.AtEnd())
        return r.Fail("something follows the duration");
    // At least one character must stand before the unit; "us" alone is refused.
    if (w.size() < 3 || w.substr(w.size() - 2) != "us")
        return r.Fail(w.empty() ? "the line ends before its duration: it is cut short"
                                : "the duration \"" + EscapeControls(w) + "\" does not end in us");
    // A second reader over the digits alone lets Integer check them, and its messages still carry
    // this line's number.
    LineReader n(w.substr(0, w.size() - 2), number, problem);
    if (!n.Integer(e.DurationUs, "the duration"))
        return false;
    if (e.DurationUs < 0)
        return n.Fail("the duration is negative");
    return true;
}

bool ReadHeading(std::string_view line, size_t number, TranscriptFile& file, TranscriptProblem& problem)
{
    if (line.substr(0, kHeading.size()) != kHeading) {
        problem = {number, "the heading \"" + std::string(kHeading) + "...\" is missing"};
        return false;
    }
    const std::string_view rest = line.substr(kHeading.size());
    // Searched from the right, because the name before it is free text and may contain the same
    // words: in "A, started B, started C" the name is "A, started B". Escapes that TranscriptText
    // put in the heading are not undone, and the start time is not checked.
    const size_t started = rest.rfind(kStarted);
    if (started == std::string_view::npos) {
        problem = {number, "the heading does not say when the test started"};
        return false;
    }
    file.What = std::string(rest.substr(0, started));
    file.StartedUtc = std::string(rest.substr(started + kStarted.size()));
    return true;
}

}  // namespace

std::string TranscriptProblem::Text() const
{
    return "line " + std::to_string(Line) + ": " + What;
}

// Unlike EscapeControls this also escapes the backslash and the double quote, so the text can be
// restored exactly: a"b becomes "a\"b". Bytes from 0x80 up that are no control bytes pass
// unchanged.
std::string QuoteTranscriptText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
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
                    // Always two digits, as LineReader::Quoted expects: the byte 0x1B becomes
                    // \x1b.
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

// Writes one exchange in the layout of format 2, without the line end. The open status appears
// only with OpenFailed and the reply only with Query; values set without their flag are not
// written.
std::string TranscriptLine(const TranscriptExchange& e)
{
    char at[32];
    // Right-aligned in ten columns; a longer time takes the room it needs and shifts the rest of
    // its line.
    std::snprintf(at, sizeof at, "%10lld", static_cast<long long>(e.AtUs));
    std::string out = at;
    out += ' ';
    out += IsSlot(e.Slot) ? e.Slot : std::string("--");
    out += ' ';
    out += AddressField(e.Address);
    if (e.OpenFailed) {
        out += " open " + std::to_string(e.OpenStatus) + " ";
        out += QuoteTranscriptText(e.OpenText);
    }
    out += " write ";
    out += QuoteTranscriptText(e.Written);
    if (e.Query) {
        out += " read ";
        out += QuoteTranscriptText(e.Reply);
    }
    out += " status " + std::to_string(e.Status) + " ";
    out += QuoteTranscriptText(e.StatusText);
    out += " " + std::to_string(e.DurationUs) + "us";
    return out;
}

// Makes two passes over the exchanges, so start-up ones come first however they are mixed, each
// group in its given order. Nothing is sorted here: the reader refuses a time that falls within a
// section, so the caller must supply them in order. Both section lines are written even when a
// section is empty, because the reader requires them.
std::string TranscriptText(const TranscriptFile& file)
{
    std::string out;
    out += kTranscriptFormatLine;
    out += '\n';
    // The heading is free text: a control character in it would break the file's lines.
    out += std::string(kHeading) + EscapeControls(file.What) + std::string(kStarted) + EscapeControls(file.StartedUtc);
    out += '\n';
    out += kColumns;
    out += '\n';
    out += kStartUpSection;
    out += '\n';
    // Counts both sections together; the reader compares the sum with the exchanges it has read.
    size_t count = 0;
    for (const TranscriptExchange& e : file.Exchanges)
        if (e.StartUp) {
            out += TranscriptLine(e) + "\n";
            ++count;
        }
    out += kTestSection;
    out += '\n';
    for (const TranscriptExchange& e : file.Exchanges)
        if (!e.StartUp) {
            out += TranscriptLine(e) + "\n";
            ++count;
        }
    out += "end " + std::to_string(count) + "\n";
    return out;
}

// Looks at the beginning only, so a true result does not mean that ReadTranscript will accept the
// text. The caller must pass enough bytes to cover one of the two beginnings.
bool LooksLikeTranscript(std::string_view firstBytes)
{
    return firstBytes.substr(0, kTranscriptFormatLine.size()) == kTranscriptFormatLine ||
           firstBytes.substr(0, kHeading.size()) == kHeading;
}

// Returns the whole transcript, or nullopt with `problem` filled. The lines are views into `text`,
// but the result holds its own strings.
std::optional<TranscriptFile> ReadTranscript(std::string_view text, TranscriptProblem& problem)
{
    problem = {};
    TranscriptFile file;
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t nl = text.find('\n', from);
        // A missing last line end is refused even when the line looks complete, since "end 12" cut
        // by one character would read as "end 1". Only LF ends a line; a CR before it stays in the
        // line, and the format line then no longer matches.
        if (nl == std::string_view::npos) {
            problem = {lines.size() + 1, "the last line has no line end: the transcript is cut short"};
            return std::nullopt;
        }
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    if (lines.empty()) {
        problem = {1, "the transcript is empty"};
        return std::nullopt;
    }
    size_t i = 0;
    // The heading begins with "# " as well, so it is excluded here. A first line without "# " goes
    // to the format 1 branch, where ReadHeading refuses it.
    if (lines[0].substr(0, 2) == "# " && lines[0].substr(0, kHeading.size()) != kHeading) {
        if (lines[0] != kTranscriptFormatLine) {
            // Tells a transcript of another format from a file that is no transcript, so the
            // message can name the format found.
            const std::string_view prefix = "# Quillon bus transcript, format ";
            if (lines[0].substr(0, prefix.size()) == prefix)
                problem = {1, "the transcript is in format " + EscapeControls(lines[0].substr(prefix.size())) +
                                  ", which this program does not know (it reads formats 1 and 2)"};
            else
                problem = {1, "the first line is neither \"" + std::string(kTranscriptFormatLine) +
                                  "\" nor a heading \"" + std::string(kHeading) + "...\""};
            return std::nullopt;
        }
        file.Format = 2;
        i = 1;
    } else {
        file.Format = 1;
    }
    // The index is tested first because ReadHeading is given lines[i]; it is out of range when the
    // file has a format line and nothing else.
    if (i >= lines.size() || !ReadHeading(lines[i], i + 1, file, problem)) {
        if (i >= lines.size())
            problem = {i + 1, "the heading \"" + std::string(kHeading) + "...\" is missing"};
        return std::nullopt;
    }
    ++i;
    // The column line, and in the older format any further comment line, says nothing to a reader.
    bool columns = false;
    // Comment lines are accepted only here. Further down a line beginning with "#" is read as an
    // exchange and fails at its time.
    while (i < lines.size() && lines[i].substr(0, 1) == "#") {
        columns = columns || lines[i] == kColumns;
        ++i;
    }
    if (file.Format >= 2 && !columns) {
        problem = {i + 1, "the column line \"" + std::string(kColumns) + "\" is missing"};
        return std::nullopt;
    }
    bool startUp = false;
    bool sawStartUp = false, sawTest = file.Format < 2, ended = false;
    // Below the smallest time ReadExchange accepts, which is 0, so the first exchange passes the
    // order check.
    int64_t lastAt = -1;
    for (; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t number = i + 1;
        // Tested before the line is looked at, so even an empty line after the closing line is
        // refused.
        if (ended) {
            problem = {number, "a line follows the closing line \"end\""};
            return std::nullopt;
        }
        if (file.Format >= 2) {
            if (line == kStartUpSection) {
                if (sawStartUp || sawTest) {
                    problem = {number, "the section \"start-up\" comes twice or after the test section"};
                    return std::nullopt;
                }
                sawStartUp = startUp = true;
                // The order of times is checked within a section only: the test section may begin
                // at a smaller time than the start-up section ended with.
                lastAt = -1;
                continue;
            }
            if (line == kTestSection) {
                if (sawTest) {
                    problem = {number, "the section \"test\" comes twice"};
                    return std::nullopt;
                }
                if (!sawStartUp) {
                    problem = {number, "the section \"start-up\" is missing before the test section"};
                    return std::nullopt;
                }
                sawTest = true;
                startUp = false;
                lastAt = -1;
                continue;
            }
            if (line.substr(0, 4) == "end ") {
                LineReader r(line.substr(4), number, problem);
                int64_t count = 0;
                if (!r.Integer(count, "the number of exchanges"))
                    return std::nullopt;
                if (!sawTest) {
                    problem = {number, "the closing line comes before the test section"};
                    return std::nullopt;
                }
                // Finds whole lines that were lost or added, which the checks of single lines
                // cannot see.
                if (count != static_cast<int64_t>(file.Exchanges.size())) {
                    problem = {number, "the closing line counts " + std::to_string(count) + " exchanges, and " +
                                           std::to_string(file.Exchanges.size()) +
                                           " are there: lines are missing or were added"};
                    return std::nullopt;
                }
                // The loop goes on instead of returning, so that a line after this one is noticed.
                ended = true;
                continue;
            }
            if (!sawStartUp) {
                problem = {number, "an exchange before the section \"start-up\""};
                return std::nullopt;
            }
        }
        if (file.Format < 2 && (line.substr(0, 8) == "section " || line.substr(0, 4) == "end ")) {
            problem = {1, "the format line \"" + std::string(kTranscriptFormatLine) +
                              "\" is missing, and the file has the sections of that format"};
            return std::nullopt;
        }
        TranscriptExchange e;
        if (!ReadExchange(line, number, file.Format, e, problem))
            return std::nullopt;
        e.StartUp = startUp;
        // Equal times are accepted: 100 after 100 passes, 99 after 100 does not.
        if (e.AtUs < lastAt) {
            problem = {number, "this exchange began at " + std::to_string(e.AtUs) + " us, before the one above it (" +
                                   std::to_string(lastAt) + " us): the exchanges are out of order"};
            return std::nullopt;
        }
        lastAt = e.AtUs;
        file.Exchanges.push_back(std::move(e));
    }
    // Catches a file cut exactly at a line end, which the check for the last line end lets
    // through. Format 1 has no closing line to look for.
    if (file.Format >= 2 && !ended) {
        problem = {lines.size() + 1,
                   "the closing line \"end <number of exchanges>\" is missing: the transcript is cut short"};
        return std::nullopt;
    }
    return file;
}

}  // namespace quillon
