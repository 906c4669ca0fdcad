#pragma once
// The run-test picker (frmSelectRun): the connected Test Set's tests, the chosen test's band,
// channels and description, and Select to run it. Also ShowTestInfo, which other windows share.
#include <functional>
#include <string>
#include <vector>

#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

// The test-information panel: "Band:", "Channels:" and "Description:".
struct TestInfoPanel
{
    std::string lblBand;
    std::string lblChannels;
    std::string lblDescr;
};

// Fills the panel from the file of RunContext.TestNumber (through ChanData). The channels read
// ", " before each one with the first character dropped: 128 and 251 give " 128, 251". When the
// test cannot be read (the user has been told) the panel is emptied and the result is false.
bool ShowTestInfo(AppState& state, Platform& platform, TestInfoPanel& panel);

// The list entries ("Test512") of the test files in AppDir/Tests, in ascending number, for which
// `offer` says yes given the file's lines. Only names of the form Test<three digits>.txt count.
std::vector<std::string> ListTestEntries(const AppState& state,
                                         const std::function<bool(const std::vector<std::string>& lines)>& offer);

class frmSelectRun
{
public:
    frmSelectRun(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Select Test";
    std::vector<std::string> lstTest;
    std::string lstTestToolTip = "Lists the available tests";
    int ListIndex = -1;  // the highlighted entry, -1 for none
    ButtonState cmdSelect{"&Select", "Selects the highlighted test", true};
    ButtonState cmdBack{"&Back", "Goes back to the Task Selector", true};
    ButtonState cmdQuit{"&Quit", "Exits the program", true};
    std::string lblTestSet;
    TestInfoPanel Info;
    // Set once Select or Back has closed the picker.
    bool Closed = false;

    // Lists the tests whose TestSet is the connected Test Set's name (a test for "all" bands only
    // with the wide-range signal generator) and shows the first.
    void Load();
    // A click on an entry.
    void Click(int index);
    void Select();
    void DoubleClick(int index);
    void Back();
    [[noreturn]] void Quit();

    // Opens the run window for the test chosen (RunMode and TestNumber are set).
    std::function<void()> OpenRunWindow;
    std::function<void()> Changed;

private:
    void Render();

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
};

}  // namespace quillon
