#pragma once
// What every fuzz target shares: a platform that answers without a person, a scratch folder, the
// fake VISA library loaded through the program's loader, and the split of an input into parts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "NullPrinter.hpp"
#include "data/ChanData.hpp"
#include "platform/Platform.hpp"

namespace quillon {
namespace visa {
class VisaLibrary;
}
}  // namespace quillon

namespace quillon::fuzz {

// Thrown where the program would end (EndProcess, a shut-down): the run of that input is over.
struct Ended : std::runtime_error
{
    Ended() : std::runtime_error("the program would end") {}
};

// Stops a run that never ends: far more waiting or event handling than any input can need.
inline constexpr int kMaxWaits = 200000;

// Message boxes are answered Yes and No in turn (OK when that is the only button); input boxes give
// the queued answers, then empty text (Cancel). Sleeping advances the clock.
class FuzzPlatform : public Platform
{
public:
    MsgAnswer MessageBox(const std::string& text, const std::string& title, MsgButtons buttons,
                         MsgIcon icon = MsgIcon::None) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText = {}) override;
    void DoEvents() override { Wait(); }
    void Sleep(int milliseconds) override
    {
        Wait();
        clockMs += milliseconds > 0 ? milliseconds : 0;
    }
    void Beep() override {}
    void Hourglass(bool) override {}
    LocalTime Now() override { return {2026, 12, 22, 9, 30, 0}; }
    int64_t TickMs() override { return clockMs; }
    std::string ShortDate(const LocalTime&) override { return "12/22/2026"; }
    std::string TimeText(const LocalTime&) override { return "09:30:00"; }
    NumberLocale Numbers() override { return {'.', ',', true}; }
    void ShowHelp(const std::string&) override {}
    Printer& GetPrinter() override { return printer; }
    [[noreturn]] void EndProcess(int) override { throw Ended(); }

    std::vector<std::string> inputs;  // answers of the input boxes, in order
    size_t messages = 0;
    std::vector<std::string> shown;  // the text of every message box, in order
    int64_t clockMs = 0;

private:
    void Wait();
    size_t nextInput_ = 0;
    int waits_ = 0;
    bool yes_ = false;
    NullPrinter printer;
};

// A fresh folder under TMPDIR (or /dev/shm, or /tmp), removed with its content at the end.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    void Write(const std::string& rel, std::string_view bytes) const;
    // Everything in the folder, removed (the folder stays).
    void Empty() const;

private:
    std::string path_;
};

// The input cut at every line "%%" (the line ends around it go with the marker), at most `parts`
// parts; missing parts are empty.
std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t parts);

// The fake VISA library, loaded once through the program's loader; the process ends when it
// cannot be loaded.
std::shared_ptr<visa::VisaLibrary> FakeVisa();

// Test 512 on a PCS band plan of three channels (512, 661, 810), the plan the targets measure on.
inline void UsePcsPlan(clsChanData& chanData)
{
    chanData.Test = "512";
    chanData.BandCode = "pcs";
    chanData.Channels = {"", "512", "661", "810"};
    chanData.ChanSpacing = {"", "0.2"};
    chanData.MinChan = {"", "512"};
    chanData.MaxChan = {"", "885"};
    chanData.MinSGFreq = {"", "1805.2"};
    chanData.OffsetFreq = "-95";
}

// Ends the process with a message: a promise of the code under test was broken for this input.
[[noreturn]] void Broken(const std::string& what);

}  // namespace quillon::fuzz
