#pragma once
// The Reference Instruments window (frmInstruments), opened from the About box: the calibration
// register of the bench's reference instruments (state/CalibrationRegister), listed with their
// state today and edited one entry at a time. Every change writes the whole register at once; a
// register with damaged lines is shown with its faults and cannot be changed here.
#include <string>
#include <vector>

#include "state/AppState.hpp"
#include "state/CalibrationRegister.hpp"

namespace quillon {

class frmInstruments
{
public:
    frmInstruments(const AppState& state, const CalendarDate& today) : state_(state), today_(today) {}

    // Reads the register and lists it; the boxes are empty, ready for a new entry.
    void Load();
    // A click on a line of the list: its entry in the boxes.
    void Select(int index);
    // Empties the boxes for a new entry.
    void New();
    // The model and serial number of the signal generator or the spectrum analyzer the bus
    // identified, in the boxes (the dates and the certificate are left as they are).
    void TakeFromBus(Role role);
    // Adds the entry of the boxes, or changes the one of their serial number, and writes the
    // register; a field that cannot be taken is told in lblMessage and nothing is written.
    void Save();
    // Removes the selected entry and writes the register.
    void Remove();
    // The check box "Refuse to run with a reference out of calibration" (OutOfCalibration=).
    void RefuseClicked(bool checked);

    std::string Caption = "Reference Instruments";
    std::string lblRegister;  // the register's path and whether it exists
    // One line per entry: model, serial, due date and its state today.
    std::vector<std::string> lstInstruments;
    int Selected = -1;
    std::string txtModel, txtSerial, txtCalibrated, txtDue, txtCertificate;
    bool chkRefuse = false;
    std::string lblMessage;  // what the last action did, or why it could not
    // False while the register has damaged lines: only its faults are shown (in lblMessage).
    bool Editable = true;
    bool cmdRemoveEnabled = false;
    bool cmdFromGeneratorEnabled = false;
    bool cmdFromAnalyzerEnabled = false;

    const CalibrationRegister& Register() const { return register_; }

private:
    void List();
    bool Write(const std::string& done);

    const AppState& state_;
    CalendarDate today_;
    CalibrationRegister register_;
};

// "QSG3000  MY41230456  due 2027-01-15  CAL-0117  (due in 12 days)": an entry as the list shows it.
std::string InstrumentListLine(const RegisterEntry& entry, const CalendarDate& today);

}  // namespace quillon
