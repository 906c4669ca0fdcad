/*
 * Declares a window that holds its core editor by value and points to widgets owned by Qt's parent
 * tree. Input goes into core_, and Render brings the result back. The accessors expose the same
 * widgets and core that the window itself uses, so they are valid only while it lives.
 */
#pragma once
// The sequence editor window (frmEditSeq): lays out its lists, lamps, description and panel,
// forwards clicks and typing to the core editor and renders its state.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "controls/qt/IndicatorViews.hpp"
#include "editors/SequenceEditor.hpp"
#include "editors/qt/EditorWindowParts.hpp"
#include "run/qt/RunWindow.hpp"

namespace quillon::qt {

// The core's change callback captures this window's address, so the window must stay where it was
// built.
class frmEditSeqWindow : public CoreWindow
{
    Q_OBJECT
public:
    frmEditSeqWindow(AppState& state, Platform& platform, Navigator& navigator, HandOver handOver);
    ~frmEditSeqWindow() override;

    // Lists the Test Sets and shows the window.
    void Load();
    // Draws from core_ alone, so calling it again without a change gives the same picture.
    void Render();

    frmEditSeq& Core() { return core_; }
    QListWidget* lstTestSet() const { return lstTestSet_; }
    QListWidget* lstSeq() const { return lstSeq_; }
    QListWidget* lstTest() const { return lstTest_; }
    LampWidget* shpCreate() const { return shpCreate_; }
    LampWidget* shpEdit() const { return shpEdit_; }
    QPushButton* cmdSave() const { return cmdSave_; }
    QPushButton* cmdDelSeq() const { return cmdDelSeq_; }
    QPushButton* cmdSelTest() const { return cmdSelTest_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdQuit() const { return cmdQuit_; }
    QPlainTextEdit* txtDescr() const { return txtDescr_; }
    QLabel* lblBand() const { return lblBand_; }
    QLabel* lblChannels() const { return lblChannels_; }
    QLabel* lblDescr() const { return lblDescr_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Built in the initialiser list, so its captions and tooltips are ready when the constructor
    // body creates the widgets.
    frmEditSeq core_;
    // These pointers are unset until the constructor body fills them.
    QListWidget* lstTestSet_;
    QListWidget* lstSeq_;
    QListWidget* lstTest_;
    LampWidget* shpCreate_;
    LampWidget* shpEdit_;
    QPushButton* cmdSave_;
    QPushButton* cmdDelSeq_;
    QPushButton* cmdSelTest_;
    QPushButton* cmdBack_;
    QPushButton* cmdQuit_;
    QPlainTextEdit* txtDescr_;
    QLabel* lblBand_;
    QLabel* lblChannels_;
    QLabel* lblDescr_;
};

}  // namespace quillon::qt
