#pragma once
// What the two run pickers (frmSelectRun, frmSelectSeq) share: the highlighted entry, the Test Set
// row, the buttons, Select that opens the run window for the entry, double-click, Back and Quit.
#include <cstddef>
#include <functional>
#include <string>

#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

class RunPicker
{
public:
    int ListIndex = -1;  // the highlighted entry, -1 for none
    ButtonState cmdSelect;
    ButtonState cmdBack;
    ButtonState cmdQuit;
    std::string lblTestSet;
    // Set once Select or Back has closed the picker.
    bool Closed = false;

    // A click on an entry.
    virtual void Click(int index) = 0;
    // While Select is enabled and an entry is highlighted: sets what the run window runs for it
    // and opens the run window.
    void Select();
    // A double-click on an entry: the click, then Select. Nothing while Select is disabled.
    void DoubleClick(int index);
    void Back();
    [[noreturn]] void Quit();

    // Opens the run window for the entry chosen (RunMode and what it runs are set).
    std::function<void()> OpenRunWindow;
    std::function<void()> Changed;

    virtual ~RunPicker() = default;

protected:
    RunPicker(AppState& state, Platform& platform, Navigator& navigator, ButtonState select, ButtonState back,
              ButtonState quit);

    void Render();
    virtual size_t EntryCount() const = 0;
    // Sets RunMode and what the run window runs for entry `index`.
    virtual void Choose(size_t index) = 0;

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
};

}  // namespace quillon
