#pragma once
// The program's desktop when it runs from a shell: messages go to standard error, questions are
// asked on the terminal when there is one and otherwise take the answer an option gave, or end the
// command with a message naming that option. Nothing here needs a display.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"

namespace quillon::cli {

// The command's end with its exit code: thrown by EndProcess and by a question nobody can answer,
// caught where the command started.
struct CommandEnded
{
    int code = 0;
    std::string message;  // printed to standard error when not empty
};

// How the host formats dates and numbers, so that the terminal writes into the same date folders
// and with the same separators as the windows do on this machine.
struct LocaleFormats
{
    std::function<std::string(const LocalTime&)> shortDate;
    std::function<NumberLocale()> numbers;
};

// Where a command reads and writes, and whether they are terminals.
struct Terminal
{
    FILE* in = stdin;
    FILE* out = stdout;
    FILE* err = stderr;
    bool inIsTty = false;
    bool errIsTty = false;
};

// A text of the program (Windows-1252, CR LF or LF line ends) as it is written on the terminal: UTF-8,
// LF line ends, and every other control character escaped (\x1b, \r, \0, ...; see EscapeControls),
// so that nothing an instrument or a file put into it can act on the terminal.
std::string ForTerminal(const std::string& cp1252);
// The same for a text that is UTF-8 already (the command line's own words, the parser's messages):
// C0 controls but line feed and tab, DEL and the C1 controls are escaped.
std::string Utf8ForTerminal(const std::string& utf8);

// A text given on the command line or typed at a prompt (the terminal's UTF-8) made the program's
// Windows-1252 text, in place. Gives why it cannot be when it cannot ("holds "✓" (U+2713), which
// ..."; the text is then left as it was), else an empty text. With `noControls`, control characters
// are refused as well.
std::string TakeTerminalText(std::string& text, bool noControls);

// Plain text placed by the core's page layout becomes lines of text; `--print` hands each job to
// the system's print command (QUILLON_PRINT_TO=file writes the text there instead).
class TextPrinter : public Printer
{
public:
    bool Begin(const std::string& documentName, std::string& error) override;
    int PageWidthTwips() const override { return 12240; }
    int PageHeightTwips() const override { return 15840; }
    void SetFont(const PrintFont& font) override {}
    int TextWidthTwips(const std::string& text) const override;
    void PlaceText(int xTwips, int yTwips, const std::string& text) override;
    void NewPage() override;
    bool End(std::string& error) override;
    // Jobs that could not be handed on (for the command's exit code).
    int Failures() const { return failures_; }

private:
    struct Placed
    {
        int page, y, x;
        std::string text;
    };
    std::string documentName_;
    std::vector<Placed> placed_;
    int page_ = 0;
    int failures_ = 0;
};

class TerminalPlatform : public Platform
{
public:
    TerminalPlatform(Terminal terminal, LocaleFormats formats);

    // Answers given on the command line: --yes / --no for every question, --serial for the serial
    // number of an instrument whose identification gives none.
    std::optional<bool> yesNo;
    std::string serial;
    // Called whenever the core lets pending events run (the command's own checks hook in here).
    std::function<void()> onEvents;
    // Messages are still printed when quiet; only progress is not.
    bool quiet = false;
    // Called before anything is written on standard error, so that a line the command left open
    // (its progress line) is ended first and a message starts a line of its own.
    std::function<void()> beforeWriting;

    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                         MsgIcon icon = MsgIcon::None) override;
    std::string InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override;
    void DoEvents() override;
    void Sleep(int milliseconds) override;
    void Beep() override {}
    void Hourglass(bool) override {}
    LocalTime Now() override;
    int64_t TickMs() override;
    std::string ShortDate(const LocalTime& t) override;
    std::string TimeText(const LocalTime& t) override;
    NumberLocale Numbers() override;
    void ShowHelp(const std::string& topic) override;
    Printer& GetPrinter() override { return printer_; }
    [[noreturn]] void EndProcess(int code) override;

    // A line on standard error (a Windows-1252 text, shown as UTF-8).
    void Say(const std::string& text);
    // The same for a text that is UTF-8 already.
    void SayUtf8(const std::string& text);
    // Reads a line from the terminal; nullopt at its end. A line with a character that has no
    // Windows-1252 form is refused with a message, and the last prompt is shown again for another.
    std::optional<std::string> ReadLine();
    // Writes a prompt on standard error, left open for the answer typed after it.
    void Prompt(const std::string& text);
    // Shows a question that is about to be asked on the terminal also on the terminal itself when
    // standard error goes elsewhere (`2>log`): it went to standard error with the messages, and the
    // person at the terminal would otherwise wait for a question never seen.
    void ShowQuestion(const std::string& text);
    // Print jobs that failed: the run asked for printouts it did not get.
    int PrintFailures() const { return printer_.Failures(); }

private:
    // The controlling terminal when standard input is a terminal and standard error is not; null
    // otherwise or when it cannot be opened.
    FILE* QuestionTerminal();
    // Ends a prompt's line that the terminal's end left open.
    void EndPromptLine();

    Terminal terminal_;
    std::unique_ptr<FILE, int (*)(FILE*)> questionTerminal_{nullptr, &std::fclose};
    bool questionTerminalTried_ = false;
    LocaleFormats formats_;
    TextPrinter printer_;
    int serialAsked_ = 0;
    bool serialGiven_ = false;
    std::string lastPrompt_;
};

}  // namespace quillon::cli
