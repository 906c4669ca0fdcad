/*
 * Finds the test files that fit the connected Test Set and shows the details of the highlighted
 * one. Load filters the files through ListTestEntries and clicks the first entry; Click stores the
 * number in RunContext.TestNumber, from which ShowTestInfo reads the test through ChanData. That
 * number is also what remains for the run, so Choose only sets the mode.
 */
#include "editors/SelectRun.hpp"

#include <algorithm>
#include <cctype>

#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {

namespace {

bool IsTestFileName(const std::string& name)
{
    // "Test", three digits and ".txt" make 11 characters; checking the length first keeps the
    // substr calls and the digit range inside the name.
    if (name.size() != 11 || !EqualsNoCase(name.substr(0, 4), "Test") || !EqualsNoCase(name.substr(7), ".txt"))
        return false;
    // The cast is needed because isdigit is undefined for a negative char, which a non-ASCII file
    // name can hold.
    return std::all_of(name.begin() + 4, name.begin() + 7,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ShowTestInfo(AppState& state, Platform& platform, TestInfoPanel& panel)
{
    auto& chan = state.ChanData;
    chan.Test = state.RunContext.TestNumber;
    if (!chan.GetChanInfo(state.AppDir, platform)) {
        // Emptying the panel keeps the details of the test shown before from standing beside the
        // new selection.
        panel = {};
        return false;
    }
    panel.lblBand = chan.Band;
    panel.lblDescr = chan.Descr;
    std::string channels;
    // Starts at 1, so element 0 of Channels is never shown.
    for (size_t i = 1; i < chan.Channels.size(); ++i)
        channels += ", " + chan.Channels[i];
    panel.lblChannels = channels.empty() ? std::string() : channels.substr(1);
    return true;
}

std::vector<std::string> ListTestEntries(const AppState& state,
                                         const std::function<bool(const std::vector<std::string>& lines)>& offer)
{
    std::vector<std::string> names = ListFolder(JoinPath(state.AppDir, "Tests"));
    // Names match whatever their letter case, so they sort that way too: "test100.txt" comes
    // before "Test500.txt", and the entries stay in ascending number.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
    std::vector<std::string> entries;
    for (const std::string& name : names) {
        if (!IsTestFileName(name))
            continue;
        const auto lines = ReadLines(JoinPath(JoinPath(state.AppDir, "Tests"), name));
        // A file that cannot be read is left out without a message. The entry keeps the file's own
        // letter case, so "test100.txt" is listed as "test100"; callers take the number from
        // positions 4 to 6.
        if (lines && offer(*lines))
            entries.push_back(name.substr(0, 7));
    }
    return entries;
}

frmSelectRun::frmSelectRun(AppState& state, Platform& platform, Navigator& navigator)
    : RunPicker(state, platform, navigator, {"&Select", "Selects the highlighted test", true},
                {"&Back", "Goes back to the Task Selector", true}, {"&Quit", "Exits the program", true})
{
}

void frmSelectRun::Load()
{
    const std::string& testSet = state_.RunContext.TestSetName;
    const bool wideGenerator = state_.GeneratorHighRange;
    lstTest = ListTestEntries(state_, [&](const std::vector<std::string>& lines) {
        const auto line =
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return KeyOf(l) == "TestSet"; });
        // A file without a TestSet line, or without the Band line after it, is no test to offer.
        if (line == lines.end() || ValueOf(*line) != testSet || line + 1 == lines.end())
            return false;
        // The line after TestSet is taken as the Band line by its position alone; its key is not
        // checked.
        return !(ValueOf(*(line + 1)) == "all" && !wideGenerator);
    });
    lblTestSet = testSet;
    ListIndex = -1;
    Info = {};
    // With no test to offer, TestNumber keeps its earlier value and ListIndex stays -1, so Select
    // does nothing.
    if (lstTest.empty()) {
        Render();
        return;
    }
    state_.RunContext.TestNumber = lstTest.front().substr(4, 3);
    Click(0);
}

void frmSelectRun::Click(int index)
{
    if (index < 0 || index >= static_cast<int>(lstTest.size()))
        return;
    ListIndex = index;
    // Must be set before ShowTestInfo, which reads the number from RunContext and not from the
    // list.
    state_.RunContext.TestNumber = lstTest[static_cast<size_t>(index)].substr(4, 3);
    ShowTestInfo(state_, platform_, Info);
    Render();
}

void frmSelectRun::Choose(size_t)
{
    state_.RunMode = "Run";
}

}  // namespace quillon
