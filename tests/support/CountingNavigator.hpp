#pragma once
// A navigator for window tests: opens nothing, counts the returns to the task selector and the
// About box.
#include "controls/Navigator.hpp"

namespace quillon::testing {

class CountingNavigator : public NoWindows
{
public:
    void ShowTaskSelector() override { ++taskSelector; }
    void ShowAbout() override { ++about; }
    int taskSelector = 0;
    int about = 0;
};

}  // namespace quillon::testing
