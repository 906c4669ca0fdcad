#pragma once
// The Reference Instruments window (frmInstruments): the calibration register listed and edited.
// The behaviour is the core's; this only lays it out and forwards the clicks.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/Instruments.hpp"

namespace quillon::qt {

class frmInstrumentsWindow : public QDialog
{
    Q_OBJECT
public:
    frmInstrumentsWindow(const AppState& state, const CalendarDate& today, QWidget* parent = nullptr);
    void Render();

    frmInstruments& Core() { return core_; }
    QListWidget* lstInstruments() const { return lstInstruments_; }
    QLineEdit* txtModel() const { return txtModel_; }
    QLineEdit* txtSerial() const { return txtSerial_; }
    QLineEdit* txtCalibrated() const { return txtCalibrated_; }
    QLineEdit* txtDue() const { return txtDue_; }
    QLineEdit* txtCertificate() const { return txtCertificate_; }
    QCheckBox* chkRefuse() const { return chkRefuse_; }
    QLabel* lblMessage() const { return lblMessage_; }
    QPushButton* cmdSave() const { return cmdSave_; }
    QPushButton* cmdRemove() const { return cmdRemove_; }
    QPushButton* cmdClose() const { return cmdClose_; }

private:
    // The boxes' texts into the core before an action.
    void TakeBoxes();

    frmInstruments core_;
    QLabel* lblRegister_;
    QListWidget* lstInstruments_;
    QLineEdit* txtModel_;
    QLineEdit* txtSerial_;
    QLineEdit* txtCalibrated_;
    QLineEdit* txtDue_;
    QLineEdit* txtCertificate_;
    QCheckBox* chkRefuse_;
    QLabel* lblMessage_;
    QPushButton* cmdNew_;
    QPushButton* cmdSave_;
    QPushButton* cmdRemove_;
    QPushButton* cmdFromGenerator_;
    QPushButton* cmdFromAnalyzer_;
    QPushButton* cmdClose_;
    bool rendering_ = false;
};

}  // namespace quillon::qt
