/*
 * Carries out the program's dialogs, clock and printing with a terminal's streams. Program texts
 * are Windows-1252 and are converted to UTF-8, with control characters escaped, on the way out;
 * typed lines take the opposite way through TakeTerminalText. Messages go to standard error, and a
 * question is also shown on /dev/tty when standard error is redirected but the input is still a
 * terminal. A question is answered from the preset yesNo or serial first, then by the keyboard,
 * and otherwise ends the command with CommandEnded. TextPrinter collects placed texts and turns
 * them into plain lines in End.
 */
#include "cli/TerminalPlatform.hpp"

#include <stdio_ext.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "results/Printer.hpp"

namespace quillon::cli {

std::string ForTerminal(const std::string& cp1252)
{
    // Message texts use CR LF; a terminal wants LF. A CR of its own is escaped with the rest.
    return Cp1252ToUtf8(EscapeControls(ReplaceAll(cp1252, "\r\n", "\n"), true));
}

// Works on text that is UTF-8 already, and escapes the control characters a terminal could act on,
// including the two-byte C1 ones. Other bytes are copied as they are, so multi-byte characters
// stay whole.
std::string Utf8ForTerminal(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto u = static_cast<unsigned char>(utf8[i]);
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
        if (u == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
            // C2 9B becomes the four characters \x9b: the high half of 9B picks '9', the low half
            // 'b'. Advancing i consumes the second byte, which would otherwise be copied alone as
            // broken UTF-8.
            static constexpr char kHex[] = "0123456789abcdef";
            const auto c1 = static_cast<unsigned char>(utf8[++i]);
            out += "\\x";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 0xF];
        } else if (u < 0x20 || u == 0x7F) {
            out += EscapeControls(utf8.substr(i, 1), true);
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// Converts typed UTF-8 to Windows-1252 in place. An empty result means success; otherwise it is a
// reason worded to follow a subject, as in "The answer holds ...", and text has not been replaced.
std::string TakeTerminalText(std::string& text, bool noControls)
{
    std::string converted, refused;
    if (!Utf8ToCp1252Exact(text, converted, refused))
        return "holds " + refused +
               (EndsWith(refused, "not UTF-8") ? std::string()
                                               : ", which the program's texts (Windows-1252) cannot hold");
    if (noControls)
        for (const char c : converted)
            if (IsControlByte(static_cast<unsigned char>(c)))
                return "must not hold control characters (line breaks, tabs, escapes)";
    text = std::move(converted);
    return {};
}

TerminalPlatform::TerminalPlatform(Terminal terminal, LocaleFormats formats)
    : terminal_(terminal), formats_(std::move(formats))
{
}

void TerminalPlatform::Say(const std::string& text)
{
    SayUtf8(ReplaceAll(Cp1252ToUtf8(text), "\r\n", "\n"));
}

void TerminalPlatform::SayUtf8(const std::string& text)
{
    // The hook runs before anything is written, so its owner can deal first with what it has on
    // the terminal.
    if (beforeWriting)
        beforeWriting();
    const std::string shown = Utf8ForTerminal(text);
    std::fputs(shown.c_str(), terminal_.err);
    if (shown.empty() || shown.back() != '\n')
        std::fputc('\n', terminal_.err);
    std::fflush(terminal_.err);
}

// Gives a stream only when input is a terminal and standard error is not, as with 2>log; otherwise
// null, since the question is already visible or nobody is there to type. The open is tried once
// and a failure is remembered as null. The "e" in the mode keeps the descriptor from child
// processes such as lp.
FILE* TerminalPlatform::QuestionTerminal()
{
    if (!terminal_.inIsTty || terminal_.errIsTty)
        return nullptr;
    if (!questionTerminalTried_) {
        questionTerminalTried_ = true;
        questionTerminal_.reset(std::fopen("/dev/tty", "we"));
    }
    return questionTerminal_.get();
}

void TerminalPlatform::Prompt(const std::string& text)
{
    // What was typed before the question was shown answers nothing: an Enter pressed while a test
    // ran must not confirm cabling instructions nobody has read yet. It is dropped before the
    // prompt appears, so that nothing typed after seeing it is lost.
    if (terminal_.inIsTty) {
        // Two buffers can hold early typing: __fpurge empties the one in stdio, tcflush the one in
        // the terminal driver. Input from a pipe is left alone, as its lines may have been
        // prepared in advance.
        __fpurge(terminal_.in);
        ::tcflush(::fileno(terminal_.in), TCIFLUSH);
    }
    // ReadLine repeats this text when it has to ask again.
    lastPrompt_ = text;
    if (beforeWriting)
        beforeWriting();
    const std::string shown = ForTerminal(text);
    std::fputs(shown.c_str(), terminal_.err);
    std::fflush(terminal_.err);
    if (FILE* tty = QuestionTerminal()) {
        std::fputs(shown.c_str(), tty);
        std::fflush(tty);
    }
}

void TerminalPlatform::EndPromptLine()
{
    std::fputc('\n', terminal_.err);
    std::fflush(terminal_.err);
    if (FILE* tty = QuestionTerminal()) {
        std::fputc('\n', tty);
        std::fflush(tty);
    }
}

void TerminalPlatform::ShowQuestion(const std::string& text)
{
    // Callers have already put the question on standard error with Say, so this adds it only where
    // that stream is redirected.
    if (FILE* tty = QuestionTerminal()) {
        std::string shown = ForTerminal(text);
        if (shown.empty() || shown.back() != '\n')
            shown += '\n';
        std::fputs(shown.c_str(), tty);
        std::fflush(tty);
    }
}

// Gives one line without its line end, or nullopt at the end of input. An empty line is an answer,
// an empty string, and is not the same as nullopt.
std::optional<std::string> TerminalPlatform::ReadLine()
{
    for (;;) {
        std::string line;
        bool ended = false;
        for (;;) {
            const int c = std::fgetc(terminal_.in);
            if (c == EOF) {
                ended = true;
                break;
            }
            if (c == '\n')
                break;
            if (c != '\r')
                line += static_cast<char>(c);
        }
        // Input that ends after "yes" without a line break still counts as the answer "yes"; only
        // an end with nothing before it is no answer.
        if (ended && line.empty())
            return std::nullopt;
        // A line that cannot be converted is asked for again, except at the end of input, where no
        // further line can come.
        const std::string why = TakeTerminalText(line, false);
        if (why.empty() || ended)
            return why.empty() ? std::optional<std::string>(line) : std::nullopt;
        // Not taken as something else: asked again.
        SayUtf8("The answer " + why + "; type it again.");
        Prompt(lastPrompt_);
    }
}

MsgAnswer TerminalPlatform::MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                                       MsgIcon icon)
{
    Say(title + ": " + text);
    // A box with only an OK button is not waited for.
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    // The serial number typed with --serial is the confirmation the dialog asks for.
    if (serialGiven_ && StartsWith(text, "Confirm that the serial number is correct"))
        return MsgAnswer::Yes;
    // This tests whether an answer was preset, not which one. It comes after the serial
    // confirmation, so --no does not reject a number given with --serial.
    if (yesNo)
        return *yesNo ? MsgAnswer::Yes : MsgAnswer::No;
    if (terminal_.inIsTty) {
        ShowQuestion(title + ": " + text);
        for (;;) {
            Prompt("[y/n] ");
            const auto answer = ReadLine();
            if (!answer) {
                // The terminal's end (Ctrl-D) leaves the prompt's line open: the message below
                // starts a line of its own.
                EndPromptLine();
                break;
            }
            // Case and surrounding spaces do not matter, so " YES " is a yes. Anything else, a
            // bare Enter included, shows the prompt again; there is no default.
            const std::string a = ToLowerAscii(TrimSpaces(*answer));
            if (a == "y" || a == "yes")
                return MsgAnswer::Yes;
            if (a == "n" || a == "no")
                return MsgAnswer::No;
        }
    }
    // Reached without a terminal, and also after the input ended at the prompt.
    throw CommandEnded{2, "This question needs an answer: give --yes or --no."};
}

std::string TerminalPlatform::InputBox(const std::string& prompt, const std::string& title,
                                       const std::string& defaultText)
{
    Say(title + ": " + prompt);
    if (!serial.empty()) {
        // A serial number the program refused would be asked for again and again.
        if (++serialAsked_ > 1)
            throw CommandEnded{2, "The serial number given with --serial (" + serial + ") was not accepted."};
        serialGiven_ = true;
        return serial;
    }
    if (terminal_.inIsTty) {
        ShowQuestion(title + ": " + prompt);
        Prompt("> ");
        const auto answer = ReadLine();
        if (!answer)
            EndPromptLine();
        // The end of input gives an empty string, the same as a bare Enter.
        return answer.value_or(std::string());
    }
    throw CommandEnded{2, "This question needs an answer: give --serial with the serial number."};
}

void TerminalPlatform::DoEvents()
{
    if (onEvents)
        onEvents();
}

void TerminalPlatform::Sleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LocalTime TerminalPlatform::Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int64_t TerminalPlatform::TickMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set. Its start is arbitrary, so only
    // differences between two values mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string TerminalPlatform::ShortDate(const LocalTime& t)
{
    if (formats_.shortDate)
        return formats_.shortDate(t);
    char text[32];
    // Month first when the locale gives no format: 7 March 2026 is 03/07/2026. The remainders
    // bound the width so that the text fits the buffer.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.month % 100, t.day % 100, t.year % 10000);
    return text;
}

std::string TerminalPlatform::TimeText(const LocalTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

NumberLocale TerminalPlatform::Numbers()
{
    return formats_.numbers ? formats_.numbers() : NumberLocale{};
}

void TerminalPlatform::ShowHelp(const std::string& topic)
{
    Say("Help: the help pages are in the program's help folder" + (topic.empty() ? "." : " (" + topic + ")."));
}

void TerminalPlatform::EndProcess(int code)
{
    // Throwing instead of calling exit lets destructors run on the way to the command's handler.
    throw CommandEnded{code, {}};
}

// --- Printing -----------------------------------------------------------------------------------

namespace {
// Courier New 10 point, as the core's page layout places it: its character width and its line
// pitch. Rows are counted in that pitch; any other would put two placed lines on one row.
constexpr int kCharTwips = kPrintCharWidthTwips;
constexpr int kLineTwips = kPrintLineHeightTwips;
}  // namespace

bool TextPrinter::Begin(const std::string& documentName, std::string& error)
{
    documentName_ = documentName;
    placed_.clear();
    // Pages count from 0 here and in End, so the first page gets no form feed before it.
    page_ = 0;
    return true;
}

int TextPrinter::TextWidthTwips(const std::string& text) const
{
    // In Windows-1252 one byte is one character, so the byte count times the fixed width is the
    // text's width.
    return static_cast<int>(text.size()) * kCharTwips;
}

void TextPrinter::PlaceText(int xTwips, int yTwips, const std::string& text)
{
    placed_.push_back({page_, yTwips, xTwips, text});
}

void TextPrinter::NewPage()
{
    ++page_;
}

bool TextPrinter::End(std::string& error)
{
    // Texts may be placed in any order, but the lines are written top to bottom and left to right.
    // Stable sorting keeps the placing order for texts at the same spot.
    std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
        return a.page != b.page ? a.page < b.page : a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::string text;
    int page = 0, line = -1;
    std::string current;
    // A line of -1 means that the page has no open row yet, and then nothing is written.
    auto flush = [&] {
        if (line >= 0)
            text += current + "\n";
        current.clear();
    };
    for (const Placed& p : placed_) {
        const int row = p.y / kLineTwips;
        if (p.page != page) {
            flush();
            text += "\f";
            page = p.page;
            line = -1;
        }
        if (row != line) {
            flush();
            // Going from row 3 to row 6 writes two empty lines, for rows 4 and 5. Rows above a
            // page's first text are not written, because line is still -1 there.
            for (int blank = line + 1; line >= 0 && blank < row; ++blank)
                text += "\n";
            line = row;
        }
        // A text for column 10 after five characters is padded with five spaces. If the row
        // already reaches past the column, the text is appended at its end and overwrites nothing.
        const size_t column = static_cast<size_t>(std::max(0, p.x / kCharTwips));
        if (current.size() < column)
            current.resize(column, ' ');
        current += p.text;
    }
    flush();
    // Converted only after the layout, because a UTF-8 character can take several bytes and would
    // shift the columns.
    const std::string utf8 = Cp1252ToUtf8(text);
    // A non-empty variable sends the document to that file instead of the printer, after whatever
    // the file already holds.
    if (const char* to = std::getenv("QUILLON_PRINT_TO"); to != nullptr && *to != '\0') {
        const FileResult written = AppendToFile(to, utf8);
        if (!written) {
            error = written.error;
            ++failures_;
        }
        return written.ok;
    }
    FILE* lp = popen("lp -s -t quillon 2>/dev/null", "w");
    if (lp == nullptr) {
        error = "the print command lp could not be started";
        ++failures_;
        return false;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), lp);
    // popen starts a shell, so a missing lp shows up here as a non-zero status and not as a null
    // stream above. pclose also waits until lp has finished.
    if (pclose(lp) != 0) {
        error = "the print command lp failed (is a printer set up?)";
        ++failures_;
        return false;
    }
    return true;
}

}  // namespace quillon::cli
