#pragma once
// The edit-test picker window (frmSelectEdit): lays out its lists, panel and buttons, forwards
// clicks, renders the core state; Select hands its place to the test editor.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "editors/SelectEdit.hpp"
#include "editors/qt/EditorWindowParts.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

class frmSelectEditWindow : public CoreWindow
{
    Q_OBJECT
public:
    frmSelectEditWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmSelectEditWindow() override;

    // Lists the Test Sets and shows the window.
    void Load();
    void Render();

    frmSelectEdit& Core() { return core_; }
    QListWidget* lstTestSet() const { return lstTestSet_; }
    QListWidget* lstTest() const { return lstTest_; }
    QPushButton* cmdSelect() const { return cmdSelect_; }
    QPushButton* cmdDelete() const { return cmdDelete_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }
    QLabel* lblInfo() const { return lblInfo_; }
    QLabel* lblBand() const { return lblBand_; }
    QLabel* lblChannels() const { return lblChannels_; }
    QLabel* lblDescr() const { return lblDescr_; }

private:
    void OpenTestEditor();

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    frmSelectEdit core_;
    QListWidget* lstTestSet_;
    QListWidget* lstTest_;
    QPushButton* cmdSelect_;
    QPushButton* cmdDelete_;
    QPushButton* cmdBack_;
    QPushButton* cmdQuit_;
    QLabel* lblInfo_;
    QLabel* lblBand_;
    QLabel* lblChannels_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
