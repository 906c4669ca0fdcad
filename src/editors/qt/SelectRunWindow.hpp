#pragma once
// The run-test picker window (frmSelectRun): lays out its list, panel and buttons, forwards clicks,
// renders the core state; Select hands its place to the run window.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "editors/SelectRun.hpp"
#include "editors/qt/EditorWindowParts.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

class frmSelectRunWindow : public CoreWindow
{
    Q_OBJECT
public:
    frmSelectRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmSelectRunWindow() override;

    // Lists the tests and shows the window.
    void Load();
    void Render();

    frmSelectRun& Core() { return core_; }
    QListWidget* lstTest() const { return lstTest_; }
    QPushButton* cmdSelect() const { return cmdSelect_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }
    QLabel* lblTestSet() const { return lblTestSet_; }
    QLabel* lblBand() const { return lblBand_; }
    QLabel* lblChannels() const { return lblChannels_; }
    QLabel* lblDescr() const { return lblDescr_; }

private:
    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    frmSelectRun core_;
    QListWidget* lstTest_;
    QPushButton* cmdSelect_;
    QPushButton* cmdBack_;
    QPushButton* cmdQuit_;
    QLabel* lblTestSet_;
    QLabel* lblBand_;
    QLabel* lblChannels_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
