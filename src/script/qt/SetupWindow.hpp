#pragma once
// The cabling-instructions window (frmSetup): the cabling picture, the instructions and Cont/Back.
// It shows the core window's state and forwards the two buttons to it.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "script/ScriptRunner.hpp"
#include "state/AppState.hpp"

namespace quillon::qt {

class SetupWindow : public QDialog
{
    Q_OBJECT
public:
    SetupWindow(frmSetup& core, AppState& state, QWidget* parent = nullptr);
    ~SetupWindow() override;

    // Shows the window modally until Cont or Back closes it.
    void ShowModal();
    void Render();

    QLabel* img1() const { return img1_; }
    QPlainTextEdit* txt1() const { return txt1_; }
    QPushButton* cmdCont() const { return cmdCont_; }
    QPushButton* cmdBack() const { return cmdBack_; }

    // Lines of a text in the instructions box at a width in twips, wrapped as the box wraps them.
    // The run window installs it as the core window's LineCounter before a run.
    static int LineCount(const std::string& text, int widthTwips);

protected:
    // No control box: only Cont and Back close the window.
    void reject() override {}

private:
    frmSetup& core_;
    AppState& state_;
    QLabel* img1_;
    QLabel* label_;
    QPlainTextEdit* txt1_;
    QPushButton* cmdCont_;
    QPushButton* cmdBack_;
};

}  // namespace quillon::qt
