#pragma once
// The test editor window (frmEdit): lays out its panel, channel box, list and buttons, forwards
// typing and clicks to the core editor and renders its state.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "editors/TestEditor.hpp"
#include "editors/qt/EditorWindowParts.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

class frmEditWindow : public CoreWindow
{
    Q_OBJECT
public:
    frmEditWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmEditWindow() override;

    // Loads the test of RunContext.TestNumber and shows the window.
    void Load();
    void Render();

    frmEdit& Core() { return core_; }
    QLabel* lblTest() const { return lblTest_; }
    QLabel* lblTestSet() const { return lblTestSet_; }
    QLabel* lblBand() const { return lblBand_; }
    QLabel* lblChans() const { return lblChans_; }
    QPlainTextEdit* txtDescr() const { return txtDescr_; }
    QLineEdit* txtChan() const { return txtChan_; }
    QListWidget* lstChan() const { return lstChan_; }
    QPushButton* cmdAdd() const { return cmdAdd_; }
    QPushButton* cmdDelete() const { return cmdDelete_; }
    QPushButton* cmdSave() const { return cmdSave_; }
    QPushButton* cmdCreate() const { return cmdCreate_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmEdit core_;
    int focusSeen_ = 0;
    QLabel* lblTest_;
    QLabel* lblTestSet_;
    QLabel* lblBand_;
    QLabel* lblChans_;
    QPlainTextEdit* txtDescr_;
    QLineEdit* txtChan_;
    QListWidget* lstChan_;
    QPushButton* cmdAdd_;
    QPushButton* cmdDelete_;
    QPushButton* cmdSave_;
    QPushButton* cmdCreate_;
    QPushButton* cmdBack_;
    QPushButton* cmdQuit_;
};

}  // namespace quillon::qt
