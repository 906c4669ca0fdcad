#include "FakePlatform.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace quillon::testing {

bool RecordingPrinter::Begin(const std::string& documentName, std::string& error)
{
    if (!available) {
        error = "No printer is installed.";
        return false;
    }
    documents.push_back(documentName);
    open = true;
    page = 0;
    return true;
}

int RecordingPrinter::TextWidthTwips(const std::string& text) const
{
    // A monospace face: 0.6 em per character.
    return static_cast<int>(text.size() * font.pointSize * 20 * 0.6);
}

void RecordingPrinter::PlaceText(int x, int y, const std::string& text)
{
    placed.push_back({x, y, text, page, font});
}

bool RecordingPrinter::End(std::string& error)
{
    open = false;
    if (!failOnEnd.empty()) {
        error = failOnEnd;
        return false;
    }
    return true;
}

FakePlatform::FakePlatform() = default;

FakePlatform::~FakePlatform() = default;

MsgAnswer FakePlatform::MessageBox(const std::string& text, const std::string& title, MsgButtons buttons, MsgIcon)
{
    messages.push_back({text, title, buttons});
    if (expected_.empty()) {
        if (acceptAllOk && buttons == MsgButtons::Ok)
            return MsgAnswer::Ok;
        ADD_FAILURE() << "unexpected message box \"" << title << "\": " << text;
        return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
    }
    Expected e = expected_.front();
    expected_.pop_front();
    if (!e.text.empty() && text.find(e.text) == std::string::npos)
        ADD_FAILURE() << "message box \"" << text << "\" does not contain \"" << e.text << "\"";
    if (buttons == MsgButtons::Ok && e.answer != MsgAnswer::Ok)
        ADD_FAILURE() << "an OK message box was given a Yes/No answer: " << text;
    return e.answer;
}

std::string FakePlatform::InputBox(const std::string& prompt, const std::string& title, const std::string&)
{
    inputPrompts.push_back(prompt);
    if (inputs.empty()) {
        ADD_FAILURE() << "unexpected input box \"" << title << "\": " << prompt;
        return {};
    }
    std::string a = inputs.front();
    inputs.pop_front();
    return a;
}

void FakePlatform::DoEvents()
{
    ++doEvents;
    if (onDoEvents)
        onDoEvents();
}

void FakePlatform::Sleep(int milliseconds)
{
    sleeps.push_back(milliseconds);
    clockMs += milliseconds;
}

LocalTime FakePlatform::Now()
{
    // The fake clock moves the time of day with the milliseconds slept.
    LocalTime t = now;
    int64_t secs = t.hour * 3600 + t.minute * 60 + t.second + clockMs / 1000;
    secs %= 86400;
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

std::string FakePlatform::ShortDate(const LocalTime& t)
{
    char buf[32];
    if (dateOrder == "DMY")
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", t.day, dateSeparator, t.month, dateSeparator, t.year);
    else if (dateOrder == "DMonY") {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::snprintf(buf, sizeof buf, "%d %s %04d", t.day, kMonths[(t.month + 11) % 12], t.year);
    } else if (dateOrder == "MDy")
        std::snprintf(buf, sizeof buf, "%d%c%d%c%02d", t.month, dateSeparator, t.day, dateSeparator, t.year % 100);
    else if (dateOrder == "YMD")
        std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", t.year, dateSeparator, t.month, dateSeparator, t.day);
    else
        std::snprintf(buf, sizeof buf, "%d%c%d%c%04d", t.month, dateSeparator, t.day, dateSeparator, t.year);
    return buf;
}

std::string FakePlatform::TimeText(const LocalTime& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

void FakePlatform::EndProcess(int code)
{
    throw ProcessEnded(code);
}

void FakePlatform::ExpectMessage(MsgAnswer answer, std::string expectText)
{
    expected_.push_back({answer, std::move(expectText)});
}

void FakePlatform::VerifyAllUsed()
{
    if (!expected_.empty())
        ADD_FAILURE() << expected_.size() << " queued message answer(s) were not used";
    if (!inputs.empty())
        ADD_FAILURE() << inputs.size() << " queued input(s) were not used";
}

}  // namespace quillon::testing
