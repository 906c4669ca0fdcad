#pragma once
// The platform as tests see it: message boxes and input boxes answered from queues the test fills,
// every message recorded, a fake clock that sleeping advances, fixed locale values, a recording
// printer. A message box that the test did not queue an answer for fails the test.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.hpp"

namespace quillon::testing {

// Thrown by EndProcess so a test can see that the program would have ended.
struct ProcessEnded : std::runtime_error
{
    explicit ProcessEnded(int c) : std::runtime_error("process ended"), code(c) {}
    int code;
};

struct RecordedMessage
{
    std::string text;
    std::string title;
    MsgButtons buttons = MsgButtons::Ok;
};

struct PlacedText
{
    int x = 0;
    int y = 0;
    std::string text;
    int page = 0;
    PrintFont font;
};

class RecordingPrinter : public Printer
{
public:
    bool Begin(const std::string& documentName, std::string& error) override;
    int PageWidthTwips() const override { return pageWidth; }
    int PageHeightTwips() const override { return pageHeight; }
    void SetFont(const PrintFont& f) override { font = f; }
    int TextWidthTwips(const std::string& text) const override;
    void PlaceText(int x, int y, const std::string& text) override;
    void NewPage() override { ++page; }
    bool End(std::string& error) override;

    // Settings a test may change.
    int pageWidth = 12240;  // US Letter, twips
    int pageHeight = 15840;
    bool available = true;  // false: Begin fails as with no printer
    std::string failOnEnd;  // non-empty: End fails with this text

    // What was printed.
    std::vector<std::string> documents;
    std::vector<PlacedText> placed;
    int page = 0;
    bool open = false;
    PrintFont font;
};

class FakePlatform : public Platform
{
public:
    FakePlatform();
    ~FakePlatform() override;

    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                         MsgIcon icon = MsgIcon::None) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText = {}) override;
    void DoEvents() override;
    void Sleep(int milliseconds) override;
    void Beep() override { ++beeps; }
    void Hourglass(bool on) override
    {
        hourglass = on;
        hourglassChanges.push_back(on);
    }
    LocalTime Now() override;
    int64_t TickMs() override { return clockMs; }
    std::string ShortDate(const LocalTime& t) override;
    std::string TimeText(const LocalTime& t) override;
    NumberLocale Numbers() override { return numbers; }
    void ShowHelp(const std::string& topic) override { helpShown.push_back(topic); }
    Printer& GetPrinter() override { return printer; }
    [[noreturn]] void EndProcess(int code) override;

    // Queue the answer of the next message box; `expectText`, when given, must occur in its text.
    void ExpectMessage(MsgAnswer answer, std::string expectText = {});
    // Answers every OK-only message box without failing (for tests that only look at `messages`).
    bool acceptAllOk = false;
    void QueueInput(std::string answer) { inputs.push_back(std::move(answer)); }
    // Fails the running test when queued answers were not used.
    void VerifyAllUsed();

    // Runs on every DoEvents (a test's way to click a button during a run).
    std::function<void()> onDoEvents;

    // Settings.
    LocalTime now{2026, 12, 22, 9, 30, 0};
    NumberLocale numbers{'.', ',', true};
    // "MDY" gives 12/22/2026, "DMY" 22.12.2026 with '.', "YMD" 2026-12-22 with '-', "MDy" 12/22/26,
    // "DMonY" 22 Dec 2026 (the separator is not used there).
    std::string dateOrder = "MDY";
    char dateSeparator = '/';

    // Records.
    std::vector<RecordedMessage> messages;
    std::vector<std::string> inputPrompts;
    std::vector<std::string> helpShown;
    std::vector<int> sleeps;
    int64_t clockMs = 0;
    int doEvents = 0;
    int beeps = 0;
    bool hourglass = false;
    std::vector<bool> hourglassChanges;
    RecordingPrinter printer;

private:
    struct Expected
    {
        MsgAnswer answer;
        std::string text;
    };
    std::deque<Expected> expected_;
    std::deque<std::string> inputs;
};

}  // namespace quillon::testing
