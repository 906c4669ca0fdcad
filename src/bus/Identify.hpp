#pragma once
// Working out which test application the Test Set runs, and what can be run with the instruments.
#include <string>

#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// What identification may do to the task selector that called it.
class TaskSelectorLink
{
public:
    virtual ~TaskSelectorLink() = default;
    virtual void DisableRunSingle() = 0;    // "&Run a single test"
    virtual void DisableRunSequence() = 0;  // "Run a &sequence of tests"
    // A revision reply in double quotes as a folder name ("\"A.01.02\"" gives "A_01_02").
    virtual std::string getRevision(const std::string& revision) = 0;
    // Ends the program in order (restarting the Test Set when needed). Does not return.
    [[noreturn]] virtual void ShutDown() = 0;
};

void IdentifyTestSet(AppState& state, Platform& platform, TaskSelectorLink& selector);

// The summary question for a presence value P (1 analyzer + 2 generator + 4 Test Set) below 7,
// with its line breaks; empty for 7.
std::string SummaryMessage(int p);

}  // namespace quillon
