#pragma once
// The sequence picker window (frmSelectSeq): lays out its list, description and buttons, forwards
// clicks, renders the core state; Select hands its place to the run window.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "editors/SelectSeq.hpp"
#include "editors/qt/SelectRunParts.hpp"

namespace quillon::qt {

class frmSelectSeqWindow : public RunPickerWindow<frmSelectSeq>
{
    Q_OBJECT
public:
    frmSelectSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);

    void Render() override;

    QListWidget* lstSeq() const { return lstSeq_; }
    QLabel* lblDescr() const { return lblDescr_; }

private:
    QListWidget* lstSeq_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
