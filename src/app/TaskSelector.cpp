/*
 * Keeps the task selector's state as plain data and turns button clicks into navigation. The
 * constructor fills the button table; Load scans the bus, identifies the Test Set and builds the
 * labels from what those steps left in the shared AppState; Click passes a button on to the
 * navigator, the platform or the shutdown. Identification receives this object as its link, so it
 * can disable run buttons or end the program while Load is still running.
 */
#include "app/TaskSelector.hpp"

#include "app/Shell.hpp"
#include "bus/Discovery.hpp"
#include "common/Text.hpp"
#include "state/Version.hpp"

namespace quillon {

std::string getRevision(const std::string& revision)
{
    // Guards the arithmetic below: size() is unsigned, so size() - 2 would wrap round for a
    // shorter text, and substr(1) would throw on an empty one.
    if (revision.size() < 2)
        return {};
    // The outer characters go without a check that they are quotes, so the text must come in
    // quoted: a bare "A.01" would give "_0".
    return ReplaceAll(revision.substr(1, revision.size() - 2), ".", "_");
}

frmTask::frmTask(AppState& state, Platform& platform, Navigator& navigator)
    : state_(state), platform_(platform), navigator_(navigator)
{
    buttons_[cmdRun] = {"cmdRun", "&Run a single test", "Allows you to select a test and run it"};
    buttons_[cmdEdit] = {"cmdEdit", "&Edit or create a test",
                         "Allows you to edit an existing test or create one from a template"};
    buttons_[cmdRunSeq] = {"cmdRunSeq", "Run a &sequence of tests", "Allows you to select a test sequence and run it"};
    buttons_[cmdEditSeq] = {"cmdEditSeq", "Edit or &create a sequence",
                            "Allows you to edit an existing sequence or create one from a template"};
    buttons_[cmdManage] = {"cmdManage", "&Manage results",
                           "Allows you to view, print, or convert the test result files"};
    buttons_[cmdHelp] = {"cmdHelp", "&Help", "Gives information about the program"};
    buttons_[cmdAbout] = {"cmdAbout", "&About", "Gives license, copyright, and GPIB information"};
    buttons_[cmdQuit] = {"cmdQuit", "&Quit", "Quits the program"};
}

void frmTask::Load()
{
    state_.DecimalSeparator = platform_.Numbers().decimalSeparator;
    {
        // The inner block limits the recording's life to the scan and the identification; it is
        // destroyed before the caption is built.
        StartUpRecording recording(state_);
        FindInstruments(state_, platform_);
        IdentifyTestSet(state_, platform_, *this);
    }
    const std::string& name = state_.RunContext.TestSetName;
    Caption = name.empty() ? std::string("Task Selector") : "Task Selector for " + name;
    state_.AllErrorMessages = false;
    // Without a bus both run buttons go off, while editing and results stay usable. Nothing here
    // enables a button, so one that identification disabled stays disabled.
    if (state_.NoBusFlag) {
        buttons_[cmdRun].Enabled = false;
        buttons_[cmdRunSeq].Enabled = false;
    }
    lblVersion = "Rev: " + ProgramRevision();
    lblBench = OnSimulatedBench(state_) ? kSimulatedBenchNote : std::string();
}

void frmTask::Click(Button b)
{
    // The range tests come first because b indexes the array; kButtonCount is one past its end.
    if (b < 0 || b >= kButtonCount || !buttons_[b].Enabled)
        return;
    switch (b) {
        case cmdRun:
            // The picker and editor cases open the next window before unloading the selector;
            // results, help and About leave it in place.
            navigator_.OpenRunPicker();
            navigator_.UnloadTaskSelector();
            break;
        case cmdEdit:
            navigator_.OpenEditPicker();
            navigator_.UnloadTaskSelector();
            break;
        case cmdRunSeq:
            navigator_.OpenSequencePicker();
            navigator_.UnloadTaskSelector();
            break;
        case cmdEditSeq:
            navigator_.OpenSequenceEditor();
            navigator_.UnloadTaskSelector();
            break;
        case cmdManage:
            navigator_.OpenResultsManager();
            break;
        case cmdHelp:
            platform_.ShowHelp("");
            break;
        case cmdAbout:
            navigator_.ShowAbout();
            break;
        case cmdQuit:
            ShutDown();
            break;
        case kButtonCount:
            break;
    }
}

void frmTask::DisableRunSingle()
{
    buttons_[cmdRun].Enabled = false;
}

void frmTask::DisableRunSequence()
{
    buttons_[cmdRunSeq].Enabled = false;
}

std::string frmTask::getRevision(const std::string& revision)
{
    // The qualified name reaches the free function; unqualified, the call would find this member
    // and recurse. ShutDown below does likewise.
    return quillon::getRevision(revision);
}

void frmTask::ShutDown()
{
    quillon::ShutDown(state_, platform_);
}

}  // namespace quillon
