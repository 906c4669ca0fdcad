// The Reference Instruments window's core (frmInstruments): the register listed with each
// instrument's state today, entries added, changed, renamed and removed, the refusal setting, and a
// damaged register or a register that cannot be written left as it is on disk.
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "TempDir.hpp"
#include "app/Instruments.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace quillon {
namespace {

// A fixed date in place of the real clock, so that the day counts in the expected texts stay the
// same whenever the tests run.
const CalendarDate kToday{2027, 1, 3};

// Gives each test a fresh folder as AppDir, with no register in it yet, and a state in which only
// the signal generator is marked present. The other slots keep their defaults, which is how the
// analyzer comes to be missing.
class InstrumentsWindow : public ::testing::Test
{
protected:
    InstrumentsWindow()
    {
        state.AppDir = dir.Path();
        InstrumentSlot& generator = state.InstrumentTable[kSignalGenerator];
        generator.Resource = "GPIB0::19::INSTR";
        generator.Model = "QSG3000";
        generator.Kind = "Signal Generator";
        generator.SerialNumber = "MY41230456";
        generator.Present = true;
    }
    // Stands in "(none)" for a register that cannot be read, so one comparison can tell that no
    // file was created as well as that an existing one kept its exact bytes.
    std::string File() const { return ReadWholeFile(dir / kRegisterFile).value_or("(none)"); }
    // Sets only what the user types. Model and serial number come from TakeFromBus or are set by
    // the test itself.
    void Fill(frmInstruments& w, const std::string& calibrated, const std::string& due, const std::string& cert)
    {
        w.txtCalibrated = calibrated;
        w.txtDue = due;
        w.txtCertificate = cert;
    }

    testing::TempDir dir;
    AppState state;
};

// One run through an entry's life. Each step works on the register that the step before it saved,
// so the order of the blocks matters.
TEST_F(InstrumentsWindow, AnInstrumentOnTheBusIsAddedChangedAndRemoved)
{
    frmInstruments w(state, kToday);
    w.Load();
    EXPECT_TRUE(w.Editable);
    EXPECT_TRUE(w.lstInstruments.empty());
    EXPECT_NE(w.lblRegister.find("none yet"), std::string::npos);
    EXPECT_TRUE(w.cmdFromGeneratorEnabled);
    EXPECT_FALSE(w.cmdFromAnalyzerEnabled);  // no analyzer on this bus

    w.TakeFromBus(kSignalGenerator);
    EXPECT_EQ(w.txtModel, "QSG3000");
    EXPECT_EQ(w.txtSerial, "MY41230456");
    // The blanks around the due date are deliberate: the list line and the stored date below must
    // both show it trimmed.
    Fill(w, "2026-01-15", " 2027-01-15 ", "CAL-0117");
    w.Save();
    EXPECT_EQ(w.lblMessage, "Added QSG3000 serial number MY41230456.");
    ASSERT_EQ(w.lstInstruments.size(), 1u);
    // From 3 January to 15 January 2027 is 12 days.
    EXPECT_EQ(w.lstInstruments[0], "QSG3000  MY41230456  due 2027-01-15  CAL-0117  (due in 12 days)");
    EXPECT_EQ(w.Selected, 0);
    EXPECT_TRUE(w.cmdRemoveEnabled);
    // Reads the register from disk again instead of asking the window, so a change that reached
    // only the window's list would fail here.
    CalibrationRegister reg = ReadRegister(dir.Path());
    ASSERT_TRUE(reg.Usable());
    ASSERT_NE(reg.Find("MY41230456"), nullptr);
    EXPECT_EQ(reg.Find("MY41230456")->Due.Text(), "2027-01-15");

    // The instrument on the bus that has an entry selects it.
    w.New();
    w.TakeFromBus(kSignalGenerator);
    EXPECT_EQ(w.Selected, 0);
    EXPECT_EQ(w.txtCertificate, "CAL-0117");

    w.txtCertificate = "CAL-0118";
    w.Save();
    EXPECT_EQ(w.lblMessage, "Changed QSG3000 serial number MY41230456.");
    reg = ReadRegister(dir.Path());
    // Still one entry: saving while an entry is selected replaces it and does not append a second
    // one with the same serial number.
    ASSERT_EQ(reg.Entries.size(), 1u);
    EXPECT_EQ(reg.Entries[0].Certificate, "CAL-0118");

    // A new serial number typed over the selected entry's renames it.
    w.txtSerial = "MY41230999";
    w.Save();
    reg = ReadRegister(dir.Path());
    ASSERT_EQ(reg.Entries.size(), 1u);
    EXPECT_EQ(reg.Entries[0].Serial, "MY41230999");

    // The setting reaches the disk without a call to Save.
    w.RefuseClicked(true);
    EXPECT_TRUE(w.chkRefuse);
    EXPECT_EQ(ReadRegister(dir.Path()).WhenOut, OutOfCalibration::Refuse);

    w.Select(0);
    w.Remove();
    EXPECT_TRUE(w.lstInstruments.empty());
    EXPECT_EQ(w.Selected, -1);
    reg = ReadRegister(dir.Path());
    EXPECT_TRUE(reg.Usable());
    EXPECT_TRUE(reg.Entries.empty());
    // Removing the last entry must leave a usable register that still carries the refusal setting,
    // not a deleted or reset one.
    EXPECT_EQ(reg.WhenOut, OutOfCalibration::Refuse);
}

// One refused entry: the three typed fields, and in says a fragment that the message must contain.
// The name becomes the test's suffix.
struct RefusedCase
{
    const char* name;
    const char* calibrated;
    const char* due;
    const char* certificate;
    const char* says;
};
QUILLON_PRINT_CASE_AS(RefusedCase, c.name)

class RefusedEntry : public InstrumentsWindow, public ::testing::WithParamInterface<RefusedCase>
{
};

// Each case starts with no register on disk, so "(none)" afterwards proves that the refused Save
// did not even create an empty one.
TEST_P(RefusedEntry, IsToldAndNothingIsWritten)
{
    const RefusedCase& c = GetParam();
    frmInstruments w(state, kToday);
    w.Load();
    w.TakeFromBus(kSignalGenerator);
    Fill(w, c.calibrated, c.due, c.certificate);
    w.Save();
    EXPECT_NE(w.lblMessage.find(c.says), std::string::npos) << w.lblMessage;
    EXPECT_EQ(File(), "(none)");
    EXPECT_TRUE(w.lstInstruments.empty());
}

// Each row spoils one thing: 30 February has the right form but is no day, 01/01/2027 is a real
// day in the wrong form, 31 May comes one day before the calibration of 1 June, and a certificate
// of two blanks counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedEntry,
    ::testing::Values(RefusedCase{"calibration_date_not_a_day", "2026-02-30", "2027-01-01", "C", "calibration date"},
                      RefusedCase{"due_date_in_another_order", "2026-01-01", "01/01/2027", "C", "due date must be"},
                      RefusedCase{"due_before_calibration", "2026-06-01", "2026-05-31", "C", "before the calibration"},
                      RefusedCase{"no_certificate", "2026-01-01", "2027-01-01", "  ", "certificate number must not"}),
    testing::CaseName<RefusedCase>);

TEST_F(InstrumentsWindow, ARenameOntoAnotherEntryIsRefused)
{
    dir.Write(kRegisterFile,
              "@Serial=A1\nModel=M\nCalibrated=2026-01-01\nDue=2027-01-01\nCertificate=C1\n"
              "@Serial=B2\nModel=M\nCalibrated=2026-01-01\nDue=2027-01-01\nCertificate=C2\n");
    const std::string before = File();
    frmInstruments w(state, kToday);
    w.Load();
    // Rows count from 0 in the register's order, so this selects B2. Saving it as A1 would leave
    // two entries under one serial number.
    w.Select(1);
    w.txtSerial = "A1";
    w.Save();
    EXPECT_NE(w.lblMessage.find("A1 has an entry already"), std::string::npos) << w.lblMessage;
    EXPECT_EQ(File(), before);
}

TEST_F(InstrumentsWindow, ADamagedRegisterIsShownWithItsFaultsAndLeftAsItIs)
{
    dir.Write(kRegisterFile,
              "OutOfCalibration=warn\n@Serial=A1\nModel=M\nCalibrated=2026-01-01\nDue=someday\n"
              "Certificate=C1\n");
    const std::string before = File();
    frmInstruments w(state, kToday);
    w.Load();
    EXPECT_FALSE(w.Editable);
    EXPECT_NE(w.lblMessage.find(dir / kRegisterFile + " line 5: Due= \"someday\""), std::string::npos) << w.lblMessage;
    EXPECT_FALSE(w.cmdFromGeneratorEnabled);
    // From here the handlers are called directly although the window is not editable. The refusal
    // has to sit in the handlers themselves and not only in the disabled buttons.
    w.TakeFromBus(kSignalGenerator);
    Fill(w, "2026-01-01", "2027-01-01", "C9");
    w.txtModel = "M";
    w.txtSerial = "Z9";
    w.Save();
    w.RefuseClicked(true);
    EXPECT_FALSE(w.chkRefuse);
    w.Remove();
    EXPECT_EQ(File(), before);
}

TEST_F(InstrumentsWindow, ARegisterThatCannotBeWrittenIsToldAndTheWindowShowsWhatIsOnDisk)
{
    // AppDir is a file: the register cannot be written there.
    dir.Write("plain-file", "not a folder");
    // Replaces the folder set by the fixture. It must come before the window is made and loaded,
    // so that both reading and writing use the unusable path.
    state.AppDir = dir / "plain-file";
    frmInstruments w(state, kToday);
    w.Load();
    w.TakeFromBus(kSignalGenerator);
    Fill(w, "2026-01-01", "2027-01-01", "C9");
    w.Save();
    EXPECT_NE(w.lblMessage.find("could not be written"), std::string::npos) << w.lblMessage;
    // The entry that failed to save must not stay in the list, or the user would take it for
    // recorded.
    EXPECT_TRUE(w.lstInstruments.empty());
}

struct LineCase
{
    const char* name;
    CalendarDate due;
    const char* state;
};
QUILLON_PRINT_CASE_AS(LineCase, c.name)

class ListLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ListLine, TellsTheStateOfTheDueDateToday)
{
    const LineCase& c = GetParam();
    // The calibration date is the same for each case and even lies after the due date of the 2024
    // case. The line is built from the due date alone, without checking the two against each
    // other.
    const RegisterEntry e{"QSA3000", "JP43210789", {2025, 1, 1}, c.due, "SA-7"};
    EXPECT_EQ(InstrumentListLine(e, kToday),
              "QSA3000  JP43210789  due " + c.due.Text() + "  SA-7  (" + std::string(c.state) + ")");
}

// The cases cover both sides of today and the singular "1 day". From 28 February 2024 to 28
// February 2027 is 366 + 365 + 365 = 1096 days; 3 January 2027 is 56 days earlier, which gives
// 1040. The year up to 3 January 2028 has 365 days, since the leap day of 2028 comes later.
INSTANTIATE_TEST_SUITE_P(Days, ListLine,
                         ::testing::Values(LineCase{"tomorrow", {2027, 1, 4}, "due in 1 day"},
                                           LineCase{"today", {2027, 1, 3}, "due today"},
                                           LineCase{"yesterday", {2027, 1, 2}, "OVERDUE by 1 day"},
                                           LineCase{"across_a_leap_day", {2024, 2, 28}, "OVERDUE by 1040 days"},
                                           LineCase{"next_year", {2028, 1, 3}, "due in 365 days"}),
                         testing::CaseName<LineCase>);

}  // namespace
}  // namespace quillon
