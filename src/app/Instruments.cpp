/*
 * Lists the calibration register's entries with the days left until each is due, and edits them
 * through text boxes. Load reads the register into register_; Save, Remove and RefuseClicked
 * change that copy in memory and hand it to Write, which stores it and rebuilds the list. Load has
 * to run first, as it also sets Editable, which the editing methods check before they change
 * anything. Selected is an index into register_.Entries, or -1 while the boxes hold a new entry.
 */
#include "app/Instruments.hpp"

#include "common/Text.hpp"

namespace quillon {

namespace {

// Days from a to b, by the proleptic Gregorian calendar.
long DayNumber(const CalendarDate& d)
{
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    const long y = d.Month <= 2 ? d.Year - 1 : d.Year;
    const long era = y / 400;
    const long yoe = y - era * 400;
    const long m = d.Month;
    // Days since 1 March, with March as month 0 and January as month 10: 15 January gives (153 *
    // 10 + 2) / 5 + 15 - 1 = 306 + 14 = 320.
    const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.Day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// An instrument without a serial number counts as absent, because the register is searched by
// serial number.
const InstrumentSlot* BusInstrument(const AppState& state, Role role)
{
    const InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
    return slot.Present && !slot.SerialNumber.empty() ? &slot : nullptr;
}

}  // namespace

std::string InstrumentListLine(const RegisterEntry& e, const CalendarDate& today)
{
    // With a due date of 2027-01-15 this is 12 on 3 January, 0 on the day itself, which is not yet
    // overdue, and -1 on 16 January.
    const long left = DayNumber(e.Due) - DayNumber(today);
    std::string state;
    if (left < 0)
        state = "OVERDUE by " + std::to_string(-left) + (left == -1 ? " day" : " days");
    else if (left == 0)
        state = "due today";
    else
        state = "due in " + std::to_string(left) + (left == 1 ? " day" : " days");
    return e.Model + "  " + e.Serial + "  due " + e.Due.Text() + "  " + e.Certificate + "  (" + state + ")";
}

void frmInstruments::Load()
{
    register_ = ReadRegister(state_.AppDir);
    Editable = register_.Faults.empty();
    lblMessage.clear();
    if (!Editable) {
        lblMessage = "The register cannot be used, so it cannot be changed here:";
        for (const std::string& f : register_.Faults)
            lblMessage += "\r\n" + f;
        lblMessage += "\r\nMend or remove those lines in the file.";
    }
    lblRegister = register_.Path + (register_.Exists ? "" : " (none yet: saving an instrument makes it)");
    chkRefuse = register_.WhenOut == OutOfCalibration::Refuse;
    List();
    New();
}

void frmInstruments::List()
{
    lstInstruments.clear();
    // The lines keep the order of Entries, so the index of a clicked line serves Select as the
    // entry's index.
    for (const RegisterEntry& e : register_.Entries)
        lstInstruments.push_back(InstrumentListLine(e, today_));
    cmdFromGeneratorEnabled = Editable && BusInstrument(state_, kSignalGenerator) != nullptr;
    cmdFromAnalyzerEnabled = Editable && BusInstrument(state_, kSpectrumAnalyzer) != nullptr;
}

void frmInstruments::Select(int index)
{
    if (index < 0 || index >= static_cast<int>(register_.Entries.size()))
        return New();
    Selected = index;
    const RegisterEntry& e = register_.Entries[static_cast<size_t>(index)];
    txtModel = e.Model;
    txtSerial = e.Serial;
    txtCalibrated = e.Calibrated.Text();
    txtDue = e.Due.Text();
    txtCertificate = e.Certificate;
    cmdRemoveEnabled = Editable;
}

void frmInstruments::New()
{
    Selected = -1;
    txtModel.clear();
    txtSerial.clear();
    txtCalibrated.clear();
    txtDue.clear();
    txtCertificate.clear();
    cmdRemoveEnabled = false;
}

void frmInstruments::TakeFromBus(Role role)
{
    const InstrumentSlot* slot = BusInstrument(state_, role);
    if (slot == nullptr || !Editable)
        return;
    const std::string serial = slot->SerialNumber;
    const RegisterEntry* known = register_.Find(serial);
    if (known != nullptr) {
        // Select wants an index, so the entry found is located by its address.
        for (size_t i = 0; i < register_.Entries.size(); ++i)
            if (&register_.Entries[i] == known)
                Select(static_cast<int>(i));
        return;
    }
    // Clears the dates and certificate too, so those of the entry shown before are not saved under
    // this serial number.
    New();
    txtModel = slot->Model;
    txtSerial = serial;
}

bool frmInstruments::Write(const std::string& done)
{
    const FileResult written = WriteRegister(register_);
    if (!written) {
        lblMessage = "The register " + register_.Path + " could not be written: " + written.error + ".";
        // What is on disk is what counts: the window shows it again.
        const std::string message = lblMessage;
        // Drops the unsaved change, empties the boxes and overwrites lblMessage, hence the copy
        // put back afterwards.
        Load();
        lblMessage = message;
        return false;
    }
    register_.Exists = true;
    lblRegister = register_.Path;
    lblMessage = done;
    List();
    return true;
}

void frmInstruments::Save()
{
    if (!Editable)
        return;
    RegisterEntry e;
    e.Model = TrimSpaces(txtModel);
    e.Serial = TrimSpaces(txtSerial);
    e.Certificate = TrimSpaces(txtCertificate);
    const auto calibrated = ParseIsoDate(TrimSpaces(txtCalibrated));
    const auto due = ParseIsoDate(TrimSpaces(txtDue));
    if (!calibrated || !due) {
        lblMessage = std::string("The ") + (!calibrated ? "calibration date" : "due date") +
                     " must be a real day written YYYY-MM-DD (2027-06-30). Nothing was saved.";
        return;
    }
    e.Calibrated = *calibrated;
    e.Due = *due;
    // Looked up before SetEntry, while the register still shows whether the serial number was
    // there.
    const bool replaced = register_.Find(e.Serial) != nullptr;
    // A changed serial number of the selected entry renames it rather than adding a second one.
    const std::string before = Selected >= 0 ? register_.Entries[static_cast<size_t>(Selected)].Serial : "";
    if (!before.empty() && before != e.Serial && replaced) {
        lblMessage = "The serial number " + e.Serial + " has an entry already. Nothing was saved.";
        return;
    }
    if (const std::string problem = SetEntry(register_, e); !problem.empty()) {
        lblMessage = "The entry cannot be saved: " + problem + ".";
        return;
    }
    // The old entry goes only once SetEntry has accepted the new one, so a refused rename loses
    // nothing.
    if (!before.empty() && before != e.Serial)
        RemoveEntry(register_, before);
    if (!Write(std::string(replaced || !before.empty() ? "Changed " : "Added ") + e.Model + " serial number " +
               e.Serial + ".")) {
        return;
    }
    // Searched again by serial number, as the edits above can shift positions.
    for (size_t i = 0; i < register_.Entries.size(); ++i)
        if (register_.Entries[i].Serial == e.Serial)
            Select(static_cast<int>(i));
}

void frmInstruments::Remove()
{
    if (!Editable || Selected < 0 || Selected >= static_cast<int>(register_.Entries.size()))
        return;
    const std::string serial = register_.Entries[static_cast<size_t>(Selected)].Serial;
    RemoveEntry(register_, serial);
    // The old index would now mean another entry or none, so the selection is dropped.
    if (Write("Removed serial number " + serial + "."))
        New();
}

void frmInstruments::RefuseClicked(bool checked)
{
    if (!Editable) {
        chkRefuse = register_.WhenOut == OutOfCalibration::Refuse;
        return;
    }
    register_.WhenOut = checked ? OutOfCalibration::Refuse : OutOfCalibration::Warn;
    chkRefuse = checked;
    // If writing fails, the Load inside Write sets the check box back to what the file says.
    Write(checked ? "A run with a reference instrument out of calibration or not listed is now refused."
                  : "A run with a reference instrument out of calibration or not listed is now told so, and runs.");
}

}  // namespace quillon
