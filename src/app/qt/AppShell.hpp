#pragma once
// The window layer of the application shell: the splash window, the task selector and every
// window it leads to. Each window is opened in exactly one place below; a window that does not
// exist yet is a placeholder there.
#include <memory>

#include "app/InstanceLock.hpp"
#include "app/Shell.hpp"
#include "app/qt/SplashWindow.hpp"
#include "app/qt/TaskWindow.hpp"
#include "controls/Navigator.hpp"

namespace quillon::qt {

class AppShell : public Navigator, public SplashWindows
{
public:
    AppShell(AppState& state, Platform& platform);
    ~AppShell() override;

    // The start-up (splash, single instance, archives, VISA check, task selector).
    void Start(InstanceLock& lock, const StartupOptions& options);

    // Navigator
    void ShowTaskSelector() override;
    void UnloadTaskSelector() override;
    void OpenRunPicker() override;
    void OpenSequencePicker() override;
    void OpenEditPicker() override;
    void OpenSequenceEditor() override;
    void OpenResultsManager() override;
    void ShowAbout() override;

    // SplashWindows
    void ShowSplash(const frmSplash& splash) override;
    void RenderSplash(const frmSplash& splash) override;
    void UnloadSplash() override;

    frmTaskWindow* TaskSelector() const { return task_.get(); }
    frmSplashWindow* Splash() const { return splash_.get(); }
    // The window open over or instead of the task selector (a placeholder for now), or null.
    QWidget* Opened() const { return opened_.get(); }

private:
    void OpenPlaceholder(const char* name, const char* title);
    // Closes the window opened from the task selector; it goes once its own handler is done.
    void CloseOpened();

    AppState& state_;
    Platform& platform_;
    // Where start-up keeps the results store (null: none).
    store::RecordingStore* results_ = nullptr;
    std::unique_ptr<frmSplashWindow> splash_;
    std::unique_ptr<frmTaskWindow> task_;
    std::unique_ptr<QWidget> opened_;
};

}  // namespace quillon::qt
