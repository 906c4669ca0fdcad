// The calibration register of the reference instruments: its file read whole or refused with every
// damaged line named, written back as it was read, and a run's references judged against it on the
// day the run starts.
#include <gtest/gtest.h>

#include "CaseName.hpp"
#include "TempDir.hpp"
#include "common/Text.hpp"
#include "results/Procedures.hpp"
#include "state/CalibrationRegister.hpp"

namespace quillon {
namespace {

// The tests that use this path never open it: they hand ParseRegister the text itself. It matters
// for the messages, as a fault starts with this path and the line number.
const std::string kPath = "/lab/ReferenceInstruments.txt";

// The GB100 entry ends its lines in CRLF and the US200 entry in LF, so one parse covers both. The
// due dates drive the later tests: between 2026-06-30 and 2027-01-15 GB100 is valid while US200
// has expired.
const std::string kGood =
    "# the bench's references\r\n"
    "OutOfCalibration=refuse\r\n"
    "\r\n"
    "@Serial=GB100\r\n"
    "Model=R8648C\r\n"
    "Calibrated=2026-01-15\r\n"
    "Due=2027-01-15\r\n"
    "Certificate=CAL-0001\r\n"
    "@Serial=US200\n"
    "Model=R8594E\n"
    "Calibrated=2025-06-30\n"
    "Due=2026-06-30\n"
    "Certificate=CAL = 2\n";

TEST(CalibrationRegister, ReadsEveryEntryAndTheSetting)
{
    const CalibrationRegister reg = ParseRegister(kGood, kPath);
    ASSERT_TRUE(reg.Faults.empty()) << reg.Faults.front();
    EXPECT_TRUE(reg.Usable());
    EXPECT_EQ(reg.WhenOut, OutOfCalibration::Refuse);
    ASSERT_EQ(reg.Entries.size(), 2u);
    EXPECT_EQ(reg.Entries[0].Model, "R8648C");
    EXPECT_EQ(reg.Entries[0].Calibrated.Text(), "2026-01-15");
    EXPECT_EQ(reg.Entries[0].Due.Text(), "2027-01-15");
    EXPECT_EQ(reg.Entries[1].Serial, "US200");
    // The key ends at the first equals sign; what follows belongs to the value, with its spaces
    // and its second equals sign.
    EXPECT_EQ(reg.Entries[1].Certificate, "CAL = 2");
    ASSERT_NE(reg.Find("US200"), nullptr);
    // Serial numbers are matched with their case, and one without an entry gives a null pointer.
    EXPECT_EQ(reg.Find("us200"), nullptr);
}

TEST(CalibrationRegister, WritesWhatItReadsBack)
{
    CalibrationRegister reg = ParseRegister(kGood, kPath);
    const CalibrationRegister again = ParseRegister(RegisterText(reg), kPath);
    ASSERT_TRUE(again.Faults.empty());
    // The two written texts are compared with each other and not with kGood, so the comment line
    // and the mixed line ends of the input need not survive.
    EXPECT_EQ(RegisterText(again), RegisterText(reg));
    ASSERT_EQ(again.Entries.size(), 2u);
    EXPECT_EQ(again.Entries[1].Certificate, "CAL = 2");
    EXPECT_EQ(again.WhenOut, OutOfCalibration::Refuse);
}

TEST(CalibrationRegister, AnEmptyFileIsARegisterWithoutEntries)
{
    const CalibrationRegister reg = ParseRegister("", kPath);
    EXPECT_TRUE(reg.Usable());
    EXPECT_TRUE(reg.Entries.empty());
    EXPECT_EQ(reg.WhenOut, OutOfCalibration::Warn);
}

struct DamagedCase
{
    const char* name;
    std::string text;
    std::vector<std::string> faults;  // each "line N: ..." start, in order
};
QUILLON_PRINT_CASE_AS(DamagedCase, c.name)

class DamagedRegister : public ::testing::TestWithParam<DamagedCase>
{
};

// The four fields of an entry without the @Serial= line, which has to be put in front. The line
// numbers below rest on this length: five lines for OK1 and five for B make an added line number
// 11.
const std::string kEntry = "Model=R8648C\nCalibrated=2026-01-15\nDue=2027-01-15\nCertificate=C1\n";

TEST_P(DamagedRegister, IsRefusedWholeWithEachLineNamed)
{
    const DamagedCase& c = GetParam();
    // A good entry beside the damaged ones is not used either: the register is read whole or not at all.
    const CalibrationRegister reg = ParseRegister("@Serial=OK1\n" + kEntry + c.text, kPath);
    EXPECT_FALSE(reg.Usable());
    EXPECT_TRUE(reg.Entries.empty());
    // The count has to match exactly, so a follow-on fault from the same damage fails the case. It
    // also keeps the loop below within both lists.
    ASSERT_EQ(reg.Faults.size(), c.faults.size()) << (reg.Faults.empty() ? "" : reg.Faults.front());
    for (size_t i = 0; i < c.faults.size(); ++i)
        EXPECT_TRUE(StartsWith(reg.Faults[i], kPath + " " + c.faults[i])) << reg.Faults[i];
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedRegister,
    ::testing::Values(
        DamagedCase{"no_equals_sign", "@Serial=B\nModel R8648C\n" + kEntry, {"line 7: \"Model R8648C\" is not"}},
        DamagedCase{"unknown_key", "@Serial=B\n" + kEntry + "Owner=lab\n", {"line 11: \"Owner\" is not a field"}},
        DamagedCase{"month_13",
                    "@Serial=B\nModel=M\nCalibrated=2026-13-01\nDue=2027-01-01\nCertificate=C\n",
                    {"line 8: Calibrated= \"2026-13-01\" is not a date"}},
        DamagedCase{"february_29_of_a_common_year",
                    "@Serial=B\nModel=M\nCalibrated=2026-01-01\nDue=2027-02-29\nCertificate=C\n",
                    {"line 9: Due= \"2027-02-29\" is not a date"}},
        DamagedCase{"date_in_another_order",
                    "@Serial=B\nModel=M\nCalibrated=15/01/2026\nDue=2027-01-01\nCertificate=C\n",
                    {"line 8: Calibrated= \"15/01/2026\""}},
        DamagedCase{"due_before_calibrated",
                    "@Serial=B\nModel=M\nCalibrated=2026-05-02\nDue=2026-05-01\nCertificate=C\n",
                    {"line 9: the due date 2026-05-01 is before"}},
        DamagedCase{"missing_due_and_certificate",
                    "@Serial=B\nModel=M\nCalibrated=2026-05-02\n",
                    {"line 6: the entry of \"B\" lacks Due=, Certificate="}},
        DamagedCase{"field_twice", "@Serial=B\n" + kEntry + "Due=2028-01-01\n", {"line 11: Due= is given twice"}},
        DamagedCase{"serial_twice", "@Serial=OK1\n" + kEntry, {"line 6: the serial number \"OK1\" has an entry"}},
        DamagedCase{"empty_serial", "@Serial=\n" + kEntry, {"line 6: the entry names no serial number"}},
        DamagedCase{"empty_certificate",
                    "@Serial=B\nModel=M\nCalibrated=2026-01-01\nDue=2027-01-01\nCertificate=\n",
                    {"line 10: Certificate= is empty"}},
        DamagedCase{"control_character",
                    std::string("@Serial=B\nModel=R86\x01"
                                "48C\n") +
                        kEntry,
                    {"line 7: the line holds a control character"}},
        DamagedCase{"setting_inside_an_entry",
                    "@Serial=B\n" + kEntry + "OutOfCalibration=warn\n",
                    {"line 11: \"OutOfCalibration\" is not a field"}},
        DamagedCase{"two_faults_in_order",
                    "@Serial=B\nModel M\nCalibrated=soon\nDue=2027-01-01\nCertificate=C\n",
                    {"line 7: \"Model M\"", "line 8: Calibrated= \"soon\""}}),
    testing::CaseName<DamagedCase>);

struct SettingCase
{
    const char* name;
    std::string text;
    const char* fault;  // empty: read
};
QUILLON_PRINT_CASE_AS(SettingCase, c.name)

class RegisterSetting : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(RegisterSetting, TakesWarnOrRefuseOnceBeforeTheEntries)
{
    const SettingCase& c = GetParam();
    const CalibrationRegister reg = ParseRegister(c.text, kPath);
    if (std::string(c.fault).empty()) {
        EXPECT_TRUE(reg.Usable()) << reg.Faults.front();
    } else {
        ASSERT_EQ(reg.Faults.size(), 1u);
        EXPECT_NE(reg.Faults[0].find(c.fault), std::string::npos) << reg.Faults[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Values, RegisterSetting,
                         ::testing::Values(SettingCase{"warn", "OutOfCalibration=warn\n", ""},
                                           SettingCase{"refuse_any_case", "OutOfCalibration=Refuse\n", ""},
                                           SettingCase{"unknown_value", "OutOfCalibration=yes\n", "line 1: "},
                                           SettingCase{"twice", "OutOfCalibration=warn\nOutOfCalibration=refuse\n",
                                                       "line 2: OutOfCalibration= is given twice"},
                                           SettingCase{"entry_field_before_any_entry", "Model=R8648C\n",
                                                       "line 1: \"Model\" stands before the first @Serial="}),
                         testing::CaseName<SettingCase>);

TEST(CalibrationRegister, AMissingFileIsNoRegisterAndAnUnreadableOneIsRefused)
{
    testing::TempDir dir;
    const CalibrationRegister none = ReadRegister(dir.Path());
    EXPECT_FALSE(none.Exists);
    EXPECT_TRUE(none.Faults.empty());
    EXPECT_EQ(none.Path, dir / kRegisterFile);

    // Writing a file below the register's name makes that name a folder. It exists but cannot be
    // read as a file, so it must come back with a fault and not as a missing register, which would
    // let a run start unchecked.
    dir.Write(std::string(kRegisterFile) + "/inside", "a folder where the file should be");
    const CalibrationRegister folder = ReadRegister(dir.Path());
    EXPECT_TRUE(folder.Exists);
    EXPECT_FALSE(folder.Usable());
    ASSERT_EQ(folder.Faults.size(), 1u);
}

struct EntryCase
{
    const char* name;
    // Filled in the order model, serial number, calibration date, due date, certificate, with
    // dates as year, month, day. Swapped strings or dates still compile.
    RegisterEntry entry;
    const char* problem;  // empty: accepted
};
QUILLON_PRINT_CASE_AS(EntryCase, c.name)

class SetEntryCase : public ::testing::TestWithParam<EntryCase>
{
};

TEST_P(SetEntryCase, AcceptsOnlyWhatTheFileCanHoldAndReadBack)
{
    const EntryCase& c = GetParam();
    CalibrationRegister reg = ParseRegister(kGood, kPath);
    const std::string problem = SetEntry(reg, c.entry);
    if (std::string(c.problem).empty()) {
        ASSERT_EQ(problem, "");
        // The accepted entry goes through the file's text and back, so SetEntry must not accept
        // what the parser refuses. For GB100 this also shows that the old entry was replaced, as a
        // second entry with the same serial number would be a fault.
        const CalibrationRegister again = ParseRegister(RegisterText(reg), kPath);
        ASSERT_TRUE(again.Usable()) << again.Faults.front();
        ASSERT_NE(again.Find(c.entry.Serial), nullptr);
        EXPECT_EQ(again.Find(c.entry.Serial)->Certificate, c.entry.Certificate);
    } else {
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // A refused entry must leave the register as it was, here compared with a fresh parse of
        // the same text.
        EXPECT_EQ(RegisterText(reg), RegisterText(ParseRegister(kGood, kPath)));
    }
}

// A due date on the day of calibration is accepted, one a day earlier is not (2026-02-02 against
// 2026-02-01). A line break in a field has to be refused because the file is read line by line:
// the "3" after it would become a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Entries, SetEntryCase,
    ::testing::Values(
        EntryCase{"new", {"R8648C", "GB300", {2026, 2, 1}, {2027, 2, 1}, "C3"}, ""},
        EntryCase{"replaces_same_serial", {"R8648C", "GB100", {2026, 12, 1}, {2027, 12, 1}, "C9"}, ""},
        EntryCase{"same_day", {"R8648C", "GB301", {2026, 2, 1}, {2026, 2, 1}, "C3"}, ""},
        EntryCase{"due_before", {"R8648C", "GB302", {2026, 2, 2}, {2026, 2, 1}, "C3"}, "before"},
        EntryCase{"no_day_31_in_april", {"R8648C", "GB303", {2026, 4, 31}, {2027, 2, 1}, "C"}, "real"},
        EntryCase{"empty_model", {"", "GB304", {2026, 2, 1}, {2027, 2, 1}, "C3"}, "model"},
        EntryCase{"line_break_in_certificate", {"M", "GB305", {2026, 2, 1}, {2027, 2, 1}, "C\n3"}, "control"},
        EntryCase{"serial_with_spaces_around", {"M", " GB306", {2026, 2, 1}, {2027, 2, 1}, "C"}, "space"}),
    testing::CaseName<EntryCase>);

TEST(CalibrationRegister, RemovesAnEntryBySerial)
{
    CalibrationRegister reg = ParseRegister(kGood, kPath);
    EXPECT_TRUE(RemoveEntry(reg, "GB100"));
    EXPECT_FALSE(RemoveEntry(reg, "GB100"));
    ASSERT_EQ(reg.Entries.size(), 1u);
    EXPECT_EQ(reg.Entries[0].Serial, "US200");
}

// --- A run's references against the register --------------------------------------------------

InstrumentSlot Slot(const std::string& resource, const std::string& model, const std::string& kind,
                    const std::string& serial)
{
    InstrumentSlot slot;
    slot.Resource = resource;
    slot.Model = model;
    slot.Kind = kind;
    slot.SerialNumber = serial;
    slot.Present = true;
    return slot;
}

AppState Bench(const std::string& generatorSerial, const std::string& analyzerSerial)
{
    AppState state;
    state.InstrumentTable[kSignalGenerator] = Slot("GPIB0::19::INSTR", "R8648C", "Signal Generator", generatorSerial);
    state.InstrumentTable[kSpectrumAnalyzer] = Slot("GPIB0::18::INSTR", "R8594E", "Spectrum Analyzer", analyzerSerial);
    // GB999 has no entry in kGood. The Test Set is not a reference, so a check that took it in
    // would return one status too many in the tests that count them.
    state.InstrumentTable[kTestSet] = Slot("GPIB0::14::INSTR", "R470", "Test Set", "GB999");
    return state;
}

struct DayCase
{
    const char* name;
    CalendarDate today;
    ReferenceStatus::State is;
};
QUILLON_PRINT_CASE_AS(DayCase, c.name)

class DueDay : public ::testing::TestWithParam<DayCase>
{
};

TEST_P(DueDay, AReferenceIsInCalibrationUpToItsDueDay)
{
    const DayCase& c = GetParam();
    const CalibrationRegister reg = ParseRegister(kGood, kPath);  // GB100 due 2027-01-15
    const auto statuses = CheckReferences(reg, Bench("GB100", "US200"), {kSignalGenerator}, c.today);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].Is, c.is);
    EXPECT_EQ(statuses[0].Message.empty(), c.is == ReferenceStatus::State::Valid) << statuses[0].Message;
    // The entry comes with the status even when it has expired, so its certificate can still be
    // shown.
    ASSERT_TRUE(statuses[0].Entry.has_value());
    EXPECT_EQ(statuses[0].Entry->Certificate, "CAL-0001");
}

// The due day itself is still valid: 2027-01-15 passes, 2027-01-16 does not. The last two cases
// fall on day 1 of a month, before the 15 of the due date, so a comparison that did not put year
// and month ahead of the day would call them valid.
INSTANTIATE_TEST_SUITE_P(
    Days, DueDay,
    ::testing::Values(DayCase{"day_before", {2027, 1, 14}, ReferenceStatus::State::Valid},
                      DayCase{"due_today", {2027, 1, 15}, ReferenceStatus::State::Valid},
                      DayCase{"day_after", {2027, 1, 16}, ReferenceStatus::State::Expired},
                      DayCase{"next_year", {2028, 1, 1}, ReferenceStatus::State::Expired},
                      DayCase{"next_month_earlier_day", {2027, 2, 1}, ReferenceStatus::State::Expired}),
    testing::CaseName<DayCase>);

TEST(CheckReferences, AnExpiredAMissingAndAValidReference)
{
    CalibrationRegister reg = ParseRegister(kGood, kPath);
    const CalendarDate today{2026, 12, 1};  // GB100 valid, US200 expired on 2026-06-30
    // Procedure 2 uses both references, and the statuses come in the order generator, analyzer,
    // which the indexes below depend on.
    auto statuses = CheckReferences(reg, Bench("GB100", "US200"), ReferenceRolesOf(2), today);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].Slot, kSignalGenerator);
    EXPECT_EQ(statuses[0].Is, ReferenceStatus::State::Valid);
    EXPECT_EQ(statuses[1].Is, ReferenceStatus::State::Expired);
    EXPECT_NE(statuses[1].Message.find("R8594E serial number US200 was due for calibration on 2026-06-30"),
              std::string::npos)
        << statuses[1].Message;

    statuses = CheckReferences(reg, Bench("GB100", "US777"), ReferenceRolesOf(4), today);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].Slot, kSpectrumAnalyzer);
    EXPECT_EQ(statuses[0].Is, ReferenceStatus::State::Missing);
    EXPECT_NE(statuses[0].Message.find("has no entry in the calibration register " + kPath), std::string::npos);

    // The serial number of another model is no entry of this instrument.
    RegisterEntry other{"R9999", "US777", {2026, 1, 1}, {2027, 12, 31}, "C7"};
    // US777 is now listed, with dates that cover today, so Missing can come only from the model:
    // it has to match as well as the serial number.
    ASSERT_EQ(SetEntry(reg, other), "");
    statuses = CheckReferences(reg, Bench("GB100", "US777"), ReferenceRolesOf(5), today);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].Is, ReferenceStatus::State::Missing);
    EXPECT_NE(statuses[0].Message.find("listed for the model R9999"), std::string::npos);
}

TEST(CheckReferences, OnlyTheReferencesTheProcedureUsesAndTheBusFound)
{
    const CalibrationRegister reg = ParseRegister(kGood, kPath);
    AppState state = Bench("GB100", "US200");
    EXPECT_EQ(CheckReferences(reg, state, ReferenceRolesOf(3), {2026, 1, 20}).size(), 1u);
    EXPECT_EQ(CheckReferences(reg, state, ReferenceRolesOf(-4), {2026, 1, 20}).at(0).Slot, kSpectrumAnalyzer);
    EXPECT_EQ(CheckReferences(reg, state, ReferenceRolesOf(1), {2026, 1, 20}).size(), 2u);
    // An emptied slot drops out of the result and is not reported as Missing: procedure 1 goes
    // from two statuses to one.
    state.InstrumentTable[kSpectrumAnalyzer] = {};
    EXPECT_EQ(CheckReferences(reg, state, ReferenceRolesOf(1), {2026, 1, 20}).size(), 1u);
}

// The references a run checks are those its report header names, for every procedure and its
// set-up step: the two lists cannot drift apart.
TEST(CheckReferences, ChecksTheReferenceInstrumentsTheReportHeaderNames)
{
    for (const int procedure : {1, 2, 3, 4, 5, -3, -4}) {
        SCOPED_TRACE(procedure);
        // The names are looked up under the positive number, so -3 and -4 must yield the
        // references of procedures 3 and 4.
        const ProcedureNames& names = NamesOf(procedure < 0 ? -procedure : procedure);
        std::vector<Role> named;
        // The loop fixes the order, generator before analyzer, whichever of them the header names
        // first. The comparison below includes that order.
        for (const Role role : {kSignalGenerator, kSpectrumAnalyzer})
            if (names.FirstRole == role || names.SecondRole == role)
                named.push_back(role);
        EXPECT_EQ(ReferenceRolesOf(procedure), named);
    }
}

struct VerdictCase
{
    const char* name;
    std::string registerText;  // empty: no register at all
    const char* analyzerSerial;
    bool told;
    bool refused;
};
QUILLON_PRINT_CASE_AS(VerdictCase, c.name)

class Verdict : public ::testing::TestWithParam<VerdictCase>
{
};

TEST_P(Verdict, TellsAndRefusesAsTheRegisterSays)
{
    const VerdictCase& c = GetParam();
    // A default register stands for the missing file. Parsing the empty text would give a register
    // without entries, which is another case.
    CalibrationRegister reg;
    if (!c.registerText.empty())
        reg = ParseRegister(c.registerText, kPath);
    // On this day both entries of kGood are in calibration, so a message can come from the serial
    // US777 or from the register itself, not from the date.
    const auto statuses = CheckReferences(reg, Bench("GB100", c.analyzerSerial), ReferenceRolesOf(2), {2026, 3, 1});
    const CalibrationVerdict v = JudgeReferences(reg, statuses);
    EXPECT_EQ(!v.Message.empty(), c.told) << v.Message;
    EXPECT_EQ(v.Refused, c.refused) << v.Message;
}

// This has to stay below kGood: constants of one source file that are built at start-up are
// initialised in the order of their definition.
const std::string kWarn = ReplaceAll(kGood, "OutOfCalibration=refuse", "OutOfCalibration=warn");

// Without a register even the unknown US777 is neither told nor refused. With one, a missing entry
// is told under either setting, and the setting decides about refusing. Faults outrank the
// setting: the Owner= line damages a register that says warn, and the run is refused although its
// text lists both serial numbers.
INSTANTIATE_TEST_SUITE_P(
    Registers, Verdict,
    ::testing::Values(VerdictCase{"no_register", "", "US777", false, false},
                      VerdictCase{"all_valid_refuse", kGood, "US200", false, false},
                      VerdictCase{"missing_refuse", kGood, "US777", true, true},
                      VerdictCase{"missing_warn", kWarn, "US777", true, false},
                      VerdictCase{"default_setting_warns", "@Serial=GB100\n" + kEntry, "US777", true, false},
                      VerdictCase{"damaged_refuses_even_when_warn", kWarn + "Owner=me\n", "US200", true, true}),
    testing::CaseName<VerdictCase>);

}  // namespace
}  // namespace quillon
