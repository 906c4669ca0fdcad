#pragma once
// The run window (frmRun): lays out its controls and menus, forwards every event to the core
// window, and renders the core state after each event and whenever a run lets events run.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "controls/qt/HandOver.hpp"
#include "controls/qt/IndicatorViews.hpp"
#include "results/qt/ResultViews.hpp"
#include "run/RunWindow.hpp"
#include "script/qt/CalFacView.hpp"

namespace quillon::qt {

class frmRunWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `handOver` takes the window away once Back closed it.
    frmRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmRunWindow() override;

    // The opening steps for RunMode and TestNumber or CurrentSequence, then the window shows.
    void Open();
    // Shows the core's state now.
    void Render();
    // Shows the core's state after a change of it: now, or while a run goes on at most once per
    // frame of the screen (at the next moment the run lets events run once a frame has passed).
    // A change that is not yet shown is shown when the run ends.
    void RenderSoon();
    // How many times the state was shown (for the tests of the frame limit).
    long Renders() const { return renders_; }

    frmRun& Core() { return core_; }
    QWidget* Background() const { return background_; }
    QAction* Action(const char* name) const;
    QMenu* Menu(const char* name) const;
    QPushButton* cmdPause() const { return cmdPause_; }
    QPushButton* cmdAbort() const { return cmdAbort_; }
    QPushButton* cmdLoop() const { return cmdLoop_; }
    QPushButton* cmdStopOnFail() const { return cmdStopOnFail_; }
    TextBoxView* txtResult() const { return txtResult_; }
    TextBoxView* txtLog() const { return txtLog_; }
    QLabel* lblErrMsg() const { return lblErrMsg_; }
    QLabel* lblMeas() const { return lblMeas_; }
    QLabel* lblFail() const { return lblFail_; }
    StatusLabelView* ucStatusLabel1() const { return status_; }
    LampWidget* shpSaveAll() const { return shpSaveAll_; }
    LampWidget* shpLoop() const { return shpLoop_; }
    LampWidget* shpStopOnFail() const { return shpStopOnFail_; }

protected:
    // No control box: the window is left through Back to Task Selector or Exit only.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hands every event of the application to a test first; true takes the event away.
    class InputFilter : public QObject
    {
    public:
        explicit InputFilter(std::function<bool(QEvent*)> take) : take_(std::move(take)) {}
        bool eventFilter(QObject*, QEvent* event) override { return take_(event); }

    private:
        std::function<bool(QEvent*)> take_;
    };

    QAction* AddItem(QMenu* menu, const char* name, const MenuItemState& item, std::function<void()> command);
    // A Tests menu item that starts a run, once the menu's handling is over.
    QAction* AddRunItem(QMenu* menu, const char* name, const MenuItemState& item, std::function<void()> command);
    // Input during the pause after a finished test: takes every key and click away.
    bool TakePauseInput(QEvent* event);
    void RenderItem(const char* name, const MenuItemState& item);
    // Runs a command of the core and then shows what it left.
    void Forward(const std::function<void()>& command);

    AppState& state_;
    CommandLayerBus bus_;
    frmRun core_;
    HandOver handOver_;
    bool closing_ = false;
    long renders_ = 0;
    QElapsedTimer sinceRender_;
    QTimer frameTimer_;  // single shot: the change not yet shown

    QWidget* background_;
    TestRunningView* testRunning_;
    CalFacView* calFac_;
    LoggerView* logger_;
    LampWidget* shpPrintAll_;
    LampWidget* shpPrinting_;
    LampWidget* shpSaveAll_;
    FileSaverView* saver_;
    QPushButton* cmdPause_;
    QPushButton* cmdAbort_;
    QPushButton* cmdLoop_;
    QPushButton* cmdStopOnFail_;
    LampWidget* shpLoop_;
    LampWidget* shpStopOnFail_;
    QLabel* lblErrMsg_;
    StatusLabelView* status_;
    QLabel* lblMeas_;
    QLabel* lblFail_;
    QLabel* lblLoop_;
    TextBoxView* txtResult_;
    TextBoxView* txtLog_;
    std::array<QMenu*, 4> menus_{};
    std::unique_ptr<InputFilter> pauseFilter_;
};

}  // namespace quillon::qt
