#pragma once
// The About box (frmAbout): licence, copyright and GPIB pages in one text box.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "app/About.hpp"

namespace quillon::qt {

class frmAboutWindow : public QDialog
{
    Q_OBJECT
public:
    frmAboutWindow(const AppState& state, QWidget* parent = nullptr);
    void Render();

    frmAbout& Core() { return core_; }
    QRadioButton* Option(frmAbout::Page page) const { return options_[page]; }
    QPlainTextEdit* txtLicense() const { return txtLicense_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    // Opens the Reference Instruments window (the calibration register) over the About box.
    QPushButton* cmdInstruments() const { return cmdInstruments_; }

private:
    frmAbout core_;
    std::array<QRadioButton*, 3> options_{};
    QLabel* lblHeading_;
    QLabel* lblTitle_;
    QPlainTextEdit* txtLicense_;
    QPushButton* cmdBack_;
    QPushButton* cmdInstruments_;
    const AppState& state_;
};

}  // namespace quillon::qt
