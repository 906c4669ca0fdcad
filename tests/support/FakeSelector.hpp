#pragma once
// The task selector's side of start-up, recorded: which run buttons identification disabled, and
// its call to end the program as the exception ShutDownCalled.
#include <string>

#include "app/TaskSelector.hpp"

namespace quillon::testing {

struct ShutDownCalled
{
};

class FakeSelector : public TaskSelectorLink
{
public:
    void DisableRunSingle() override { runSingle = false; }
    void DisableRunSequence() override { runSequence = false; }
    std::string getRevision(const std::string& revision) override { return quillon::getRevision(revision); }
    [[noreturn]] void ShutDown() override { throw ShutDownCalled{}; }

    bool runSingle = true;
    bool runSequence = true;
};

}  // namespace quillon::testing
