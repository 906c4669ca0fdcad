/*
 * Runs the steps common to the run pickers, leaving the list and the choice to the derived class.
 * Select works on ListIndex, and Back and Select both end by setting Closed before the last
 * Render, so the window can see it.
 */
#include "editors/RunPicker.hpp"

#include <utility>

#include "bus/ShutDown.hpp"

namespace quillon {

RunPicker::RunPicker(AppState& state, Platform& platform, Navigator& navigator, ButtonState select, ButtonState back,
                     ButtonState quit)
    : cmdSelect(std::move(select)),
      cmdBack(std::move(back)),
      cmdQuit(std::move(quit)),
      state_(state),
      platform_(platform),
      navigator_(navigator)
{
}

void RunPicker::Render()
{
    if (Changed)
        Changed();
}

void RunPicker::Select()
{
    if (!cmdSelect.Enabled || ListIndex < 0 || static_cast<size_t>(ListIndex) >= EntryCount())
        return;
    // Choose comes first because the run window opened next relies on the RunMode it sets.
    Choose(static_cast<size_t>(ListIndex));
    if (OpenRunWindow)
        OpenRunWindow();
    Closed = true;
    Render();
}

void RunPicker::DoubleClick(int index)
{
    if (!cmdSelect.Enabled)
        return;
    // Click sets the ListIndex that Select then reads.
    Click(index);
    Select();
}

void RunPicker::Back()
{
    platform_.Hourglass(true);
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    Closed = true;
    Render();
}

void RunPicker::Quit()
{
    ShutDown(state_, platform_);
}

}  // namespace quillon
