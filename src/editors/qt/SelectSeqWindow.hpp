#pragma once
// The sequence picker window (frmSelectSeq): lays out its list, description and buttons, forwards
// clicks, renders the core state; Select hands its place to the run window.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "editors/SelectSeq.hpp"
#include "editors/qt/EditorWindowParts.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

class frmSelectSeqWindow : public CoreWindow
{
    Q_OBJECT
public:
    frmSelectSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmSelectSeqWindow() override;

    // Lists the sequences and shows the window.
    void Load();
    void Render();

    frmSelectSeq& Core() { return core_; }
    QListWidget* lstSeq() const { return lstSeq_; }
    QPushButton* cmdSelect() const { return cmdSelect_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }
    QLabel* lblTestSet() const { return lblTestSet_; }
    QLabel* lblDescr() const { return lblDescr_; }

private:
    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    frmSelectSeq core_;
    QListWidget* lstSeq_;
    QPushButton* cmdSelect_;
    QPushButton* cmdBack_;
    QPushButton* cmdQuit_;
    QLabel* lblTestSet_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
