#pragma once
// The edit-test picker (frmSelectEdit): the tests of any Test Set of the platform data, whether the
// chosen one can be edited or serve as a template, Select to open the test editor, and Delete for
// user tests.
#include <functional>
#include <string>
#include <vector>

#include "controls/Navigator.hpp"
#include "editors/SelectRun.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

// The band that marks the general analog tests, which are never edited or used as templates.
inline constexpr const char* kGeneralAnalogBand = "(General Analog)";

// The Test Sets an editor offers: the "@TestSet" values of the platform data up to its "@End" line,
// without "All" and empty ones. A missing or malformed platform file has been reported and gives
// an empty list.
std::vector<std::string> EditorTestSets(const AppState& state, Platform& platform);

// The list entries ("Test512") of the tests whose first TestSet line has the value `testSet`.
std::vector<std::string> TestEntriesOf(const AppState& state, const std::string& testSet);

class frmSelectEdit
{
public:
    frmSelectEdit(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Select Test";
    std::vector<std::string> lstTestSet;
    std::string lstTestSetToolTip = "Lists the available Test Sets";
    int TestSetIndex = -1;
    std::vector<std::string> lstTest;
    std::string lstTestToolTip = "Lists the available tests";
    int ListIndex = -1;  // the highlighted test, -1 for none
    ButtonState cmdSelect{"&Select", "Selects the highlighted test", false};
    ButtonState cmdDelete{"&Delete", "Deletes the highlighted test", false};
    ButtonState cmdBack{"&Back", "Goes back to the Task Selector", true};
    ButtonState cmdQuit{"&Quit", "Exits the program", true};
    std::string lblInfo;  // whether the test can be edited or used as a template
    TestInfoPanel Info;
    // Set once Select or Back has closed the picker.
    bool Closed = false;

    // Lists the Test Sets and chooses the first.
    void Load();
    void ClickTestSet(int index);
    void Click(int index);
    void Select();
    void DoubleClick(int index);
    void Delete();
    void Back();
    [[noreturn]] void Quit();

    // Opens the test editor on RunContext.TestNumber.
    std::function<void()> OpenTestEditor;
    std::function<void()> Changed;

private:
    void Render();
    void ClearSelection();
    // The name of a sequence that lists the test, or empty.
    std::string SequenceUsing(const std::string& number) const;

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
};

}  // namespace quillon
