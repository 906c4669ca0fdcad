#pragma once
// The task selector window (frmTask): lays out the buttons, forwards clicks, renders the core state.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "app/TaskSelector.hpp"

namespace quillon::qt {

class frmTaskWindow : public QWidget
{
    Q_OBJECT
public:
    frmTaskWindow(AppState& state, Platform& platform, Navigator& navigator);

    // The load steps (the bus scan and the identification), then the state is shown.
    void Load();
    void Render();

    frmTask& Core() { return core_; }
    QPushButton* Button(frmTask::Button b) const { return buttons_[b]; }
    QLabel* lblVersion() const { return lblVersion_; }
    QLabel* lblBench() const { return lblBench_; }

protected:
    // No control box: the program is left through "&Quit", never by closing this window.
    void closeEvent(QCloseEvent* event) override;

private:
    frmTask core_;
    std::array<QPushButton*, frmTask::kButtonCount> buttons_{};
    QLabel* lblHeading_;
    QLabel* lblTitle_;
    QLabel* lblQuestion_;
    QLabel* lblVersion_;
    QLabel* lblBench_;
};

}  // namespace quillon::qt
