#pragma once
// Everything the core needs from the user's desktop and the operating system. The Qt
// implementation lives in platform/qt; tests use the double in tests/support.
// All texts cross this interface as Windows-1252 bytes; the implementation converts at its edge.
#include <cstdint>
#include <string>

#include "common/Numbers.hpp"

namespace quillon {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Question, Warning, Critical };
enum class MsgAnswer { Ok, Yes, No };

struct LocalTime
{
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Page and text placement for the printer; every position is in twips (1/1440 inch).
struct PrintFont
{
    std::string name = "Courier New";
    double pointSize = 10;
    bool bold = false;
};

class Printer
{
public:
    virtual ~Printer() = default;
    // Starts a job; false with `error` set when no printer is available.
    virtual bool Begin(const std::string& documentName, std::string& error) = 0;
    virtual int PageWidthTwips() const = 0;
    virtual int PageHeightTwips() const = 0;
    virtual void SetFont(const PrintFont& font) = 0;
    // Width of a text in the current font, in twips.
    virtual int TextWidthTwips(const std::string& text) const = 0;
    virtual void PlaceText(int xTwips, int yTwips, const std::string& text) = 0;
    virtual void NewPage() = 0;
    // Ends the job; false with `error` set when the printer reported an error.
    virtual bool End(std::string& error) = 0;
};

class Platform
{
public:
    virtual ~Platform() = default;

    // Modal message box. Texts use real line breaks (callers turn "^" into CR LF first).
    virtual MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                                 MsgIcon icon = MsgIcon::None) = 0;
    // Modal input box; Cancel gives empty text.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText = {}) = 0;

    // Lets pending window events run (the only way a long run stays responsive).
    virtual void DoEvents() = 0;
    virtual void Sleep(int milliseconds) = 0;
    virtual void Beep() = 0;
    virtual void Hourglass(bool on) = 0;

    // Clock and locale.
    virtual LocalTime Now() = 0;
    // Monotonic milliseconds, for waits with a bound.
    virtual int64_t TickMs() = 0;
    virtual std::string ShortDate(const LocalTime& t) = 0;  // the locale's short date ("12/22/2026")
    virtual std::string TimeText(const LocalTime& t) = 0;   // "HH:mm:ss"
    virtual NumberLocale Numbers() = 0;

    // Shows a page of the help (empty topic: the contents).
    virtual void ShowHelp(const std::string& topic) = 0;

    // The printer for a new job (the default printer, or a PDF file when so configured).
    virtual Printer& GetPrinter() = 0;

    // Ends the process in order: closes every window and exits. Does not return.
    [[noreturn]] virtual void EndProcess(int code) = 0;
};

// "^" in message texts stands for a line break.
std::string CaretToCrLf(const std::string& text);

}  // namespace quillon
