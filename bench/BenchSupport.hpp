#pragma once
// The desktop every benchmark runs on: nothing is shown and nothing waits, so that only the
// program's own work is timed.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Platform.hpp"

namespace quillon::bench {

// Places nothing; text widths are those of a fixed-pitch font.
class NullPrinter : public Printer
{
public:
    bool Begin(const std::string&, std::string&) override { return true; }
    int PageWidthTwips() const override { return 12240; }
    int PageHeightTwips() const override { return 15840; }
    void SetFont(const PrintFont&) override {}
    int TextWidthTwips(const std::string& text) const override { return static_cast<int>(text.size()) * 120; }
    void PlaceText(int, int, const std::string&) override {}
    void NewPage() override {}
    bool End(std::string&) override { return true; }
};

// Answers every notice with OK and every question with `question`, and counts the message boxes; a
// benchmark that expects none checks `messages`.
class QuietPlatform : public Platform
{
public:
    MsgAnswer MessageBox(const std::string&, const std::string&, MsgButtons buttons, MsgIcon) override
    {
        ++messages;
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : question;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string& defaultText) override
    {
        return inputAnswer.value_or(defaultText);
    }
    void DoEvents() override {}
    void Sleep(int) override {}
    void Beep() override {}
    void Hourglass(bool) override {}
    LocalTime Now() override { return now; }
    int64_t TickMs() override { return 0; }
    std::string ShortDate(const LocalTime&) override { return "12/22/2026"; }
    std::string TimeText(const LocalTime&) override { return timeText; }
    NumberLocale Numbers() override { return {}; }
    void ShowHelp(const std::string&) override {}
    Printer& GetPrinter() override { return printer; }
    [[noreturn]] void EndProcess(int code) override { std::exit(code); }

    MsgAnswer question = MsgAnswer::No;
    std::optional<std::string> inputAnswer;  // nullopt: the default text is taken
    LocalTime now{};
    std::string timeText = "00:00:00";
    long messages = 0;
    NullPrinter printer;
};

}  // namespace quillon::bench
