#pragma once
// The windows the task selector leads to, as the core asks for them. The window layer decides
// how each is shown; there is exactly one place that opens each window.
namespace quillon {

class Navigator
{
public:
    virtual ~Navigator() = default;
    // Shows the task selector; when it is not loaded, loading it runs its load steps (the bus scan
    // and the identification). When it is still loaded, it is only shown again.
    virtual void ShowTaskSelector() = 0;
    // Unloads the task selector (it is loaded afresh when shown next).
    virtual void UnloadTaskSelector() = 0;
    virtual void OpenRunPicker() = 0;       // frmSelectRun
    virtual void OpenSequencePicker() = 0;  // frmSelectSeq
    virtual void OpenEditPicker() = 0;      // frmSelectEdit
    virtual void OpenSequenceEditor() = 0;  // frmEditSeq
    virtual void OpenResultsManager() = 0;  // results management; the task selector stays loaded
    virtual void ShowAbout() = 0;           // frmAbout, modal
};

// Opens nothing: for a run window that has no other windows, as on the command line.
class NoWindows : public Navigator
{
public:
    void ShowTaskSelector() override {}
    void UnloadTaskSelector() override {}
    void OpenRunPicker() override {}
    void OpenSequencePicker() override {}
    void OpenEditPicker() override {}
    void OpenSequenceEditor() override {}
    void OpenResultsManager() override {}
    void ShowAbout() override {}
};

}  // namespace quillon
