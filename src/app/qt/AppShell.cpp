/*
 * Creates, shows and disposes of the shell's windows on behalf of the start-up procedure and the
 * task selector. Start hands this object to Main both as the splash layer and as the navigator,
 * and Main's course ends in ShowTaskSelector. The selector and the window opened from it are held
 * in separate owners, and both are deleted through the event loop because their own handlers may
 * ask for the closing.
 */
#include "app/qt/AppShell.hpp"

#include <QApplication>

#include "app/qt/AboutWindow.hpp"
#include "app/qt/Desktop.hpp"
#include "app/qt/PlaceholderWindow.hpp"
#include "editors/qt/SelectEditWindow.hpp"
#include "editors/qt/SelectRunWindow.hpp"
#include "editors/qt/SelectSeqWindow.hpp"
#include "editors/qt/SequenceEditorWindow.hpp"
#include "store/ResultsStore.hpp"
#include "store/qt/ResultsWindows.hpp"

namespace quillon::qt {

AppShell::AppShell(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

AppShell::~AppShell() = default;

void AppShell::Start(InstanceLock& lock, const StartupOptions& options)
{
    PresentToDesktop();
    // Stored before Main runs, since Main shows the task selector, from which OpenResultsManager
    // reads this pointer. The object it points to must outlive the shell.
    results_ = options.ResultsStore;
    Main(state_, platform_, *this, *this, lock, options);
}

void AppShell::ShowTaskSelector()
{
    // A selector still held is just brought to the front. After UnloadTaskSelector there is none,
    // so a new one is built and its load scans the bus again.
    if (task_ == nullptr) {
        // Loading runs the bus scan and the identification, with their questions, before the
        // window appears; the window is kept only once its load is through.
        auto window = std::make_unique<frmTaskWindow>(state_, platform_, *this);
        window->Load();
        task_ = std::move(window);
    }
    task_->show();
    task_->raise();
    task_->activateWindow();
}

void AppShell::UnloadTaskSelector()
{
    if (task_ == nullptr)
        return;
    // Called from the window's own click handler: it goes once that handler is done.
    task_->hide();
    // release() empties task_ at once, so a new selector can be made straight away, while
    // deleteLater leaves the old object alive until control is back in the event loop.
    task_.release()->deleteLater();
}

void AppShell::OpenPlaceholder(const char* name, const char* title)
{
    CloseOpened();
    opened_ = std::make_unique<PlaceholderWindow>(QString::fromLatin1(name), QString::fromLatin1(title), [this] {
        CloseOpened();
        ShowTaskSelector();
    });
    opened_->show();
    opened_->raise();
    opened_->activateWindow();
}

void AppShell::CloseOpened()
{
    if (opened_ == nullptr)
        return;
    opened_->hide();
    // Emptying opened_ here also means that storing the next window in it does not delete this one
    // on the spot, inside its own handler.
    opened_.release()->deleteLater();
}

void AppShell::OpenRunPicker()
{
    CloseOpened();
    auto picker = std::make_unique<frmSelectRunWindow>(state_, platform_, *this, HandOverIn(opened_));
    frmSelectRunWindow* window = picker.get();
    // The window is stored before Load, so whatever Load reaches that looks at opened_ finds the
    // new window there. The plain pointer is taken first because the move leaves picker null. The
    // other pickers and the sequence editor keep the same order.
    opened_ = std::move(picker);
    window->Load();
}

void AppShell::OpenSequencePicker()
{
    CloseOpened();
    auto picker = std::make_unique<frmSelectSeqWindow>(state_, platform_, *this, HandOverIn(opened_));
    frmSelectSeqWindow* window = picker.get();
    opened_ = std::move(picker);
    window->Load();
}

void AppShell::OpenEditPicker()
{
    CloseOpened();
    auto picker = std::make_unique<frmSelectEditWindow>(state_, platform_, *this, HandOverIn(opened_));
    frmSelectEditWindow* window = picker.get();
    opened_ = std::move(picker);
    window->Load();
}

void AppShell::OpenSequenceEditor()
{
    CloseOpened();
    auto editor = std::make_unique<frmEditSeqWindow>(state_, platform_, *this, HandOverIn(opened_));
    frmEditSeqWindow* window = editor.get();
    opened_ = std::move(editor);
    window->Load();
}

void AppShell::OpenResultsManager()
{
    // The store is looked up at the time of the call; null is passed when start-up was given no
    // place to keep one.
    OpenResultsManagement(state_, platform_, HandOverIn(opened_), results_ != nullptr ? results_->get() : nullptr);
}

void AppShell::ShowAbout()
{
    // Over whichever window opened it (the task selector, or the run window).
    frmAboutWindow about(state_, QApplication::activeWindow());
    // Blocks until the box is closed, so a local object will do. With no active window the box
    // simply has no parent.
    about.exec();
}

void AppShell::ShowSplash(const frmSplash& splash)
{
    if (splash_ == nullptr)
        splash_ = std::make_unique<frmSplashWindow>();
    splash_->Render(splash);
    splash_->show();
    splash_->raise();
}

void AppShell::RenderSplash(const frmSplash& splash)
{
    // A status change that comes when no splash window exists is dropped.
    if (splash_ != nullptr)
        splash_->Render(splash);
}

void AppShell::UnloadSplash()
{
    // Destroyed at once, without the deferral used for the other windows, so this must not be
    // called from one of the splash window's own handlers.
    splash_.reset();
}

}  // namespace quillon::qt
