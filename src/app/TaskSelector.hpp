#pragma once
// The task selector (frmTask): the hub of the program. Its state is plain data that the window
// layer renders; every click is forwarded here.
#include <array>
#include <string>

#include "bus/Identify.hpp"
#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "state/AppState.hpp"

namespace quillon {

// A revision as the Test Set sends it, in double quotes, as a folder name: the first and last
// characters dropped and every "." made "_" ("\"A.01.02\"" gives "A_01_02"). A text without a dot
// is only unquoted; a text shorter than two characters gives empty text.
std::string getRevision(const std::string& revision);

// What the task selector and the command line say while the simulated bench is in use.
inline const std::string kSimulatedBenchNote = "Simulated bench: no real instrument is in use.";

struct TaskButton
{
    std::string Name;     // code name, e.g. "cmdRun"
    std::string Caption;  // "&" marks the access key
    std::string ToolTip;
    bool Enabled = true;
};

class frmTask : public TaskSelectorLink
{
public:
    enum Button { cmdRun, cmdEdit, cmdRunSeq, cmdEditSeq, cmdManage, cmdHelp, cmdAbout, cmdQuit, kButtonCount };

    frmTask(AppState& state, Platform& platform, Navigator& navigator);

    // The load steps: decimal separator, bus scan, identification, caption, run buttons, revision.
    // May end the program (through identification).
    void Load();

    // A click on a button (ignored while it is disabled).
    void Click(Button b);

    const TaskButton& Buttons(Button b) const { return buttons_[b]; }

    std::string Caption = "Task Selector";
    std::string lblHeading = "Verification of radio Test Sets on the GPIB bench";
    std::string lblTitle = "Quillon Program";
    std::string lblQuestion = "What would you like to do?";
    std::string lblVersion;
    // Shown while the simulated bench is in use (kSimulatedBenchNote), empty on a real bench.
    std::string lblBench;

    // What identification may do to the task selector.
    void DisableRunSingle() override;
    void DisableRunSequence() override;
    std::string getRevision(const std::string& revision) override;
    [[noreturn]] void ShutDown() override;

private:
    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    std::array<TaskButton, kButtonCount> buttons_;
};

}  // namespace quillon
