#pragma once
// The desktop every benchmark runs on: nothing is shown and nothing waits, so that only the
// program's own work is timed.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "NullPrinter.hpp"
#include "bus/Discovery.hpp"
#include "bus/Identify.hpp"
#include "data/TestFile.hpp"
#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon::bench {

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
    // The date of `t` as a US desktop writes it (the import learns the order from it).
    std::string ShortDate(const LocalTime& t) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.month % 100, t.day % 100, t.year % 10000);
        return text;
    }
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

// Answers the identification as if no task selector were open; a shut-down ends the benchmark.
class NoTaskSelector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override {}
    void DisableRunSequence() override {}
    std::string getRevision(const std::string& revision) override { return revision; }
    [[noreturn]] void ShutDown() override { std::abort(); }
};

// A fresh folder under /tmp with the factory installation, made the AppDir of `state` for a run
// today; false when no folder can be made.
inline bool MakeInstalledAppDir(AppState& state, std::string& appDir)
{
    namespace fs = std::filesystem;
    char folder[] = "/tmp/quillon-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    appDir = folder;
    const fs::path install = fs::path(QUILLON_BENCH_DIR) / ".." / ".." / "install";
    std::error_code ec;
    for (const char* file : {"InstrInfo.txt", "PlatformData.txt"})
        fs::copy(install / file, fs::path(appDir) / file, ec);
    for (const auto& [from, to] : {std::pair{"tests", "Tests"}, {"scripts", "Scripts"}, {"setups", "Setups"}})
        fs::copy(install / from, fs::path(appDir) / to, fs::copy_options::recursive, ec);
    state.AppDir = appDir;
    state.TodayFolder = "12_22_2026";
    state.RunMode = "Run";
    return true;
}

// Test 500 of `channels` GSM 900 channels in `appDir`.
inline bool WriteChannelTest(const std::string& appDir, int channels, Platform& platform)
{
    std::vector<std::string> list;
    for (int c = 0; c < channels; ++c)
        list.push_back(std::to_string(1 + (c * 7) % 124));
    return WriteTestFile(appDir,
                         MakeTestFile("500", "001", "R470 TA/LA (GSM/GPRS/EGPRS)", "GSM 900",
                                      "GSM 900, " + std::to_string(channels) + " channels", list),
                         platform);
}

// The loaded bench's instruments found and its Test Set identified, as the task selector does.
inline void FindAndIdentify(AppState& state, Platform& platform)
{
    FindInstruments(state, platform);
    NoTaskSelector link;
    IdentifyTestSet(state, platform, link);
}

inline void RemoveAppDir(const std::string& appDir)
{
    std::error_code ec;
    if (!appDir.empty())
        std::filesystem::remove_all(appDir, ec);
}

}  // namespace quillon::bench
