#pragma once
// The run-test picker window (frmSelectRun): lays out its list, panel and buttons, forwards clicks,
// renders the core state; Select hands its place to the run window.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "editors/SelectRun.hpp"
#include "editors/qt/SelectRunParts.hpp"

namespace quillon::qt {

class frmSelectRunWindow : public RunPickerWindow<frmSelectRun>
{
    Q_OBJECT
public:
    frmSelectRunWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);

    void Render() override;

    QListWidget* lstTest() const { return lstTest_; }
    QLabel* lblBand() const { return lblBand_; }
    QLabel* lblChannels() const { return lblChannels_; }
    QLabel* lblDescr() const { return lblDescr_; }

private:
    QListWidget* lstTest_;
    QLabel* lblBand_;
    QLabel* lblChannels_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
