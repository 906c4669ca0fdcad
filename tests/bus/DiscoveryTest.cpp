// The bus scan: recognising instruments from the instrument list, the device list for the About
// box, revision texts, serial numbers and the serial-number prompt, and the library checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "BusFixture.hpp"
#include "CaseName.hpp"
#include "bus/Discovery.hpp"

namespace quillon::testing {
namespace {

// Each "@Model=" line opens an entry. The line after it gives the kind that picks the slot, and
// the Location lines give the prefixes looked for in the identification reply to find the serial
// number. With this list "GB" finds GB44050123 in an R470's reply and "MY" finds MY41230456 in a
// QSG3000's.
const std::string kInstrInfo =
    "Instrument list\r\n"
    "@Model=R470\r\n"
    "Kind=Test Set\r\n"
    "Location=GB\r\n"
    "Location=US\r\n"
    "@Model=QSG3000\r\n"
    "Kind=Signal Generator\r\n"
    "Location=MY\r\n"
    "@Model=QSA3000\r\n"
    "Kind=Spectrum Analyzer\r\n"
    "Location=JP\r\n";

// Compared as a whole, line breaks included, in ShortAnswerAsksAgainWithoutAMessage.
const std::string kPrompt =
    "Either the serial number cannot be found or it has fewer than 10 characters.\r\n\r\nEnter the serial number.";

// Builds one item of the bench's YAML device list. The extra text is appended as it is, so it must
// bring its own four-space indentation and closing line feed. The identification stands in double
// quotes, where YAML decodes escapes, and IdentificationTextsEndAtANul uses that to put a NUL into
// a reply.
std::string Device(int address, const std::string& type, const std::string& idn, const std::string& extra = "")
{
    return "  - address: " + std::to_string(address) + "\n    type: " + type + "\n    idn: \"" + idn + "\"\n" + extra;
}

// The identification holds maker, model, serial number and revision in that order. The item ends
// after its model line, so a test can append further keys to the result, as
// ShortRevisionReplyIsNotReadPastItsEnd does with "replies".
std::string TestSet(int address, const std::string& model, const std::string& serial,
                    const std::string& revision = "A.07.15")
{
    return Device(address, "test_set", "Simulated Bench Inc.," + model + "," + serial + "," + revision,
                  "    model: " + model + "\n");
}

const std::string kGenerator = Device(19, "signal_generator", "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02");
const std::string kAnalyzer = Device(18, "spectrum_analyzer", "Simulated Bench Inc.,QSA3000,JP43210789,A.10.05");

// Sets an environment variable for one test.
class EnvVar
{
public:
    // setenv is told to overwrite, so the test's value wins over one set outside.
    EnvVar(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    // Runs on leaving the scope, so the variable is gone too when a failed ASSERT returns early or
    // an expected exception passes through.
    ~EnvVar() { unsetenv(name_); }
    // A copy would unset the variable at its own end, while the first object still needs it.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
};

// Runs FindInstruments against a simulated bench and a scripted platform. The state lives for the
// whole test, so a second Scan starts from what the first one left; some tests rely on that and
// FirstMatchingEntryWins has to undo it.
class DiscoveryTest : public BusTest
{
protected:
    // Members are built before the constructor body runs, so the folder exists here although it is
    // declared further down.
    DiscoveryTest() { state.AppDir = dir.Path(); }
    // Writes the instrument list and sets up the bench before the scan starts, as FindInstruments
    // reads both. Tests that need the list missing or under another name make these calls
    // themselves, because this one would create InstrInfo.txt.
    void Scan(const std::string& devices, const std::string& instrInfo = kInstrInfo)
    {
        dir.Write("InstrInfo.txt", instrInfo);
        UseBenchText("devices:\n" + devices);
        FindInstruments(state, platform);
    }
    // The role's number is its index in the instrument table.
    const InstrumentSlot& Slot(Role r) const { return state.InstrumentTable[static_cast<size_t>(r)]; }
    TempDir dir;
};

TEST_F(DiscoveryTest, FillsTheTableAndTheDeviceList)
{
    // The generator at 19 is given before the analyzer at 18, so the order 14, 18, 19 expected
    // below comes from the bus and not from the bench text.
    Scan(TestSet(14, "R470", "GB44050123") + kGenerator + kAnalyzer);
    EXPECT_EQ(Slot(kTestSet).Model, "R470");
    EXPECT_EQ(Slot(kTestSet).Kind, "Test Set");
    EXPECT_EQ(Slot(kTestSet).Resource, "GPIB0::14::INSTR");
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "GB44050123");
    EXPECT_TRUE(Slot(kTestSet).Present);
    // The scan leaves the time-out at 0; identification sets it later, as the tests of
    // IdentifyTestSet expect 2000 for the Test Set.
    EXPECT_EQ(Slot(kTestSet).TimeoutMs, 0);
    EXPECT_EQ(Slot(kSignalGenerator).SerialNumber, "MY41230456");
    EXPECT_EQ(Slot(kSpectrumAnalyzer).Model, "QSA3000");
    EXPECT_EQ(Slot(kSpectrumAnalyzer).Resource, "GPIB0::18::INSTR");
    // The revision is framed by a blank on both sides, and IdentifyTest hands it over in the same
    // form.
    EXPECT_EQ(state.RevisionText, " Revision A.07.15 ");

    // In bus order, with one spare entry; the last match (address 19) leaves its role current.
    ASSERT_EQ(state.GpibDeviceCount, 3u);
    ASSERT_EQ(state.GpibDeviceList.size(), 4u);
    const int addresses[] = {14, 18, 19};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state.GpibDeviceList[i].Address, addresses[i]);
        EXPECT_EQ(state.GpibDeviceList[i].InterfacePort, "GPIB0");
        EXPECT_TRUE(state.GpibDeviceList[i].Used);
    }
    EXPECT_EQ(state.CurrentInstrument, kSignalGenerator);
    // Only the device recognised as the Test Set is asked for its revision; the generator gets no
    // more than the clear and the identification query.
    EXPECT_EQ(Received(14), (Lines{"*cls", "*idn?", "syst:appl:curr:rev?"}));
    EXPECT_EQ(Received(19), (Lines{"*cls", "*idn?"}));
    EXPECT_FALSE(state.NoBusFlag);
}

// Entries are tried in list order and the first model text found anywhere in the reply decides,
// not the longest one. A short model such as "QSG" therefore hides "QSG3000" when it stands first.
TEST_F(DiscoveryTest, FirstMatchingEntryWins)
{
    // "QSG" and "QSG3000" both occur in the generator's reply.
    const std::string asAnalyzer = "@Model=QSG\r\nKind=Spectrum Analyzer\r\nLocation=MY\r\n";
    const std::string asGenerator = "@Model=QSG3000\r\nKind=Signal Generator\r\nLocation=MY\r\n";
    Scan(kGenerator, asAnalyzer + asGenerator);
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
    // The slot holds the list's model text, not the model field of the reply, which is QSG3000
    // here.
    EXPECT_EQ(Slot(kSpectrumAnalyzer).Model, "QSG");
    EXPECT_FALSE(Slot(kSignalGenerator).Present);

    // Presence survives a scan, so the second half needs a new state or the analyzer slot would
    // still be marked. The folder is carried over for the instrument list, and Visa for the
    // library in use.
    AppState fresh;
    fresh.AppDir = state.AppDir;
    fresh.Visa = state.Visa;
    state = std::move(fresh);
    Scan(kGenerator, asGenerator + asAnalyzer);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
    EXPECT_FALSE(Slot(kSpectrumAnalyzer).Present);
}

// No entry's model occurs in "QDM100". The device still takes a place in the list and in the
// count, but it fills no slot.
TEST_F(DiscoveryTest, UnknownDeviceIsListedButNotUsed)
{
    Scan(Device(5, "unknown", "Simulated Bench Inc.,QDM100,XX00000001,1.0") + kGenerator);
    ASSERT_EQ(state.GpibDeviceCount, 2u);
    EXPECT_EQ(state.GpibDeviceList[0].Address, 5);
    EXPECT_FALSE(state.GpibDeviceList[0].Used);
    EXPECT_TRUE(state.GpibDeviceList[1].Used);
    EXPECT_FALSE(Slot(kTestSet).Present);
    EXPECT_FALSE(Slot(kSpectrumAnalyzer).Present);
    EXPECT_EQ(Slot(kTestSet).Model, "");
}

// A device that gives no answer keeps its place in the list, unlike the one in the next test,
// whose query fails with an error other than a time-out.
TEST_F(DiscoveryTest, SilentDeviceIsListedButNotUsed)
{
    Scan(Device(3, "silent", "") + kAnalyzer);
    ASSERT_EQ(state.GpibDeviceCount, 2u);
    EXPECT_EQ(state.GpibDeviceList[0].Address, 3);
    EXPECT_FALSE(state.GpibDeviceList[0].Used);
    EXPECT_TRUE(Slot(kSpectrumAnalyzer).Present);
}

TEST_F(DiscoveryTest, DeviceWhoseIdentificationFailsIsSkippedAndItsEntryReused)
{
    // Gone after "*cls": the identification query fails with an error other than a time-out.
    Scan(Device(3, "unknown", "Simulated Bench Inc.,QSG3000,MY00000001,1.0",
                "    faults: [{kind: vanish, after: 1}]\n") +
         kGenerator);
    // The list is sized for the two devices found plus one spare, 2 + 1 = 3, while the count
    // covers only entries that were kept. The failed device at 3 gives its entry back, so address
    // 19 lands at index 0.
    ASSERT_EQ(state.GpibDeviceList.size(), 3u);
    EXPECT_EQ(state.GpibDeviceCount, 1u);
    EXPECT_EQ(state.GpibDeviceList[0].Address, 19);
    EXPECT_TRUE(state.GpibDeviceList[0].Used);
    // The lost device's text names a QSG3000 too, so the address shows which of the two filled the
    // slot.
    EXPECT_EQ(Slot(kSignalGenerator).Resource, "GPIB0::19::INSTR");
}

// Both devices match the same entry. The one at 25 comes after the one at 19 in bus order and
// overwrites the slot, yet both stay marked as used.
TEST_F(DiscoveryTest, LaterDeviceOfTheSameKindFillsTheSlot)
{
    Scan(kGenerator + Device(25, "signal_generator", "Simulated Bench Inc.,QSG3000,MY99999999,C.04.02"));
    EXPECT_EQ(Slot(kSignalGenerator).Resource, "GPIB0::25::INSTR");
    EXPECT_EQ(Slot(kSignalGenerator).SerialNumber, "MY99999999");
    EXPECT_TRUE(state.GpibDeviceList[0].Used);
    EXPECT_TRUE(state.GpibDeviceList[1].Used);
}

// Count and list are made anew by each scan, here 1 device and 1 + 1 entries, but a slot's Present
// flag is not cleared when its device is gone.
TEST_F(DiscoveryTest, PresenceIsKeptWhenALaterScanNoLongerFindsTheDevice)
{
    Scan(kGenerator + kAnalyzer);
    Scan(kAnalyzer);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
    EXPECT_EQ(state.GpibDeviceCount, 1u);
    EXPECT_EQ(state.GpibDeviceList.size(), 2u);
}

// Identification replies become the report header's texts and parts of file names: a NUL in them
// ends them there, so no NUL reaches a header or a path.
TEST_F(DiscoveryTest, IdentificationTextsEndAtANul)
{
    // The doubled backslash leaves \x00 for YAML to decode, so both the identification and the
    // revision reply carry a real NUL after "A.07". What follows it, ".15", must not show up in
    // either text.
    Scan(Device(14, "test_set", "Simulated Bench Inc.,R470,GB44050123,A.07\\x00.15",
                "    model: R470\n    replies: {\"syst:appl:curr:rev?\": \"\\\"A.07\\x00.15\\\"\"}\n") +
         kGenerator + kAnalyzer);
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "GB44050123");
    EXPECT_EQ(state.GpibDeviceList[0].Identification, "Simulated Bench Inc.,R470,GB44050123,A.07");
    EXPECT_EQ(state.RevisionText, " Revision A.07 ");
}

// For this model the revision comes from a second "*idn?", whose last field is A.01.27, instead of
// from the revision query that an R470 gets.
TEST_F(DiscoveryTest, RevisionTextOfTheR6100A)
{
    const std::string info = "@Model=R6100A\r\nKind=Test Set\r\nLocation=GB\r\n";
    Scan(TestSet(14, "R6100A", "GB44050123", "A.01.27"), info);
    EXPECT_EQ(state.RevisionText, " Revision A.01.27 ");
    EXPECT_EQ(Received(14), (Lines{"*cls", "*idn?", "*idn?"}));
}

// The earlier text must stay as it was, neither replaced nor emptied, so the test starts with a
// recognisable value.
TEST_F(DiscoveryTest, RevisionTextLeftAloneForOtherModels)
{
    state.RevisionText = "before";
    const std::string info = "@Model=R5850A\r\nKind=Test Set\r\nLocation=GB\r\n";
    Scan(TestSet(14, "R5850A", "GB44050123"), info);
    EXPECT_EQ(state.RevisionText, "before");
}

TEST_F(DiscoveryTest, ShortRevisionReplyIsNotReadPastItsEnd)
{
    const std::string info = "@Model=R470\r\nKind=Test Set\r\nLocation=GB\r\n";
    // The reply is a quote, an A and the closing line feed, with no closing quote. Taking the text
    // after the first quote leaves "A" and the line feed, which is all there is to read.
    Scan(TestSet(14, "R470", "GB44050123") + "    replies: {\"syst:appl:curr:rev?\": '\"A'}\n", info);
    EXPECT_EQ(state.RevisionText, " Revision A\n ");
}

// One reply and one instrument list, with the serial number that must come out of them.
struct SerialCase
{
    const char* name;
    const char* idn;
    const char* instrInfo;
    const char* serial;  // "" when the user is asked
};
QUILLON_PRINT_CASE_AS(SerialCase, c.name)

class SerialNumberRules : public DiscoveryTest, public ::testing::WithParamInterface<SerialCase>
{
};

TEST_P(SerialNumberRules, SettleTheSerialNumber)
{
    const SerialCase& c = GetParam();
    // An empty expected serial number means that the reply yields none that can be used, so the
    // answer and the confirmation must be queued before the scan reaches the prompt.
    const bool asked = *c.serial == '\0';
    if (asked) {
        // Typed in lower case and expected in upper case, which also tells it apart from text
        // taken from the reply.
        platform.QueueInput("zz12345678");
        platform.ExpectMessage(MsgAnswer::Yes, "Confirm that the serial number is correct:  ZZ12345678");
    }
    Scan(Device(14, "unknown", c.idn), c.instrInfo);
    platform.VerifyAllUsed();
    EXPECT_EQ(Slot(kTestSet).SerialNumber, asked ? "ZZ12345678" : c.serial);
    // Zero prompts matter as much as the value: a usable serial number in the reply must not
    // bother the user.
    EXPECT_EQ(platform.inputPrompts.size(), asked ? 1u : 0u);
}

// The kind and the first prefix are taken by their position after the model line, whatever their
// keys. Further prefixes count only while the key stays Location, so in the table a US line behind
// "Other=" is not tried.
const char* const kTwoPrefixes = "@Model=QDM\r\nKind=Test Set\r\nLocation=GB\r\nLocation=US\r\n";

// Prefixes are tried in list order and a later one that occurs in the reply replaces the earlier
// result, good or bad. With GB then US, "GB11111111,USB-STICK-01" ends with no serial number,
// since US is found but followed by a B; with no US in the reply GB11111111 stays. Each accepted
// number has ten characters, the last eight of them digits: G-12345678 passes with the one-letter
// prefix G, GBX4050123 does not.
const SerialCase kSerialCases[] = {
    {"FoundAfterThePrefix", "Bench,QDM,GB44050123,A.1", kTwoPrefixes, "GB44050123"},
    {"PrefixFollowedByNonDigits", "Bench,QDM,GBX4050123,A.1", kTwoPrefixes, ""},
    {"LaterGoodPrefixDecides", "Bench,QDM,GB11111111,US22222222", kTwoPrefixes, "US22222222"},
    {"LaterBadPrefixClearsAnEarlierGoodOne", "Bench,QDM,GB11111111,USB-STICK-01", kTwoPrefixes, ""},
    {"LaterPrefixNotFoundKeepsTheEarlier", "Bench,QDM,GB11111111,A.1", kTwoPrefixes, "GB11111111"},
    {"FewerThanTenCharactersLeft", "Bench,QDM,A.1,GB1234", kTwoPrefixes, ""},
    {"TenCharactersEndTheReply", "Bench,QDM,A.1,GB12345678", kTwoPrefixes, "GB12345678"},
    // The reply's closing line feed is no part of a serial number.
    {"NineCharactersBeforeTheLineFeed", "Bench,QDM,A.1,GB1234567", kTwoPrefixes, ""},
    {"NoPrefixInTheReply", "Bench,QDM,XY44050123,A.1", kTwoPrefixes, ""},
    {"KeysOfKindAndFirstPrefixNotLookedAt", "Bench,QDM,US44050123,A.1",
     "@Model=QDM\r\nwhatever=Test Set\r\nfirst=GB\r\nLocation=US\r\n", "US44050123"},
    {"RunOfPrefixesEndsAtAnotherKey", "Bench,QDM,US44050123,A.1",
     "@Model=QDM\r\nKind=Test Set\r\nLocation=GB\r\nOther=US\r\nLocation=US\r\n", ""},
    {"EntryCutShortByTheEndOfTheFile", "Bench,QDM,GB44050123,A.1", "@Model=QDM\r\nKind=Test Set", ""},
    // A serial number from the reply becomes part of file names and a log field like a typed one.
    {"FolderPartFromTheReplyIsAskedFor", "Bench,QDM,G/12345678,A.1", "@Model=QDM\r\nKind=Test Set\r\nLocation=G\r\n",
     ""},
    {"LogSeparatorFromTheReplyIsAskedFor", "Bench,QDM,G^12345678,A.1", "@Model=QDM\r\nKind=Test Set\r\nLocation=G\r\n",
     ""},
    {"UsableOnePrefixCharacter", "Bench,QDM,G-12345678,A.1", "@Model=QDM\r\nKind=Test Set\r\nLocation=G\r\n",
     "G-12345678"},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SerialNumberRules, ::testing::ValuesIn(kSerialCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The list stops right after the model, without a kind or a line break. The entry is incomplete
// and must not claim the device, which is still counted.
TEST_F(DiscoveryTest, ModelLineAtTheEndOfTheFileRecognisesNothing)
{
    Scan(TestSet(14, "R470", "GB44050123"), "@Model=R470");
    EXPECT_FALSE(Slot(kTestSet).Present);
    EXPECT_EQ(state.GpibDeviceCount, 1u);
    EXPECT_FALSE(state.GpibDeviceList[0].Used);
}

// An empty text is contained in every reply, so without a rule of its own this entry would claim
// whatever device answers first.
TEST_F(DiscoveryTest, EmptyModelTextMatchesNothing)
{
    Scan(kGenerator, "@Model=\r\nKind=Test Set\r\nLocation=MY\r\n");
    EXPECT_FALSE(Slot(kTestSet).Present);
    EXPECT_FALSE(state.GpibDeviceList[0].Used);
}

// The serial-number prompt.
class SerialPromptTest : public DiscoveryTest
{
protected:
    // Neither GB nor US occurs in this reply, so each call gets as far as the prompt. Answers must
    // be queued before it is called.
    void ScanNoSerial() { Scan(Device(14, "unknown", "Bench,QDM,none,A.1"), kTwoPrefixes); }
};

TEST_F(SerialPromptTest, CancelEndsTheProgram)
{
    // An empty answer stands for Cancel.
    platform.QueueInput("");
    EXPECT_THROW(ScanNoSerial(), ProcessEnded);
    // The program ends at once, with neither a confirmation nor a notice.
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SerialPromptTest, ShortAnswerAsksAgainWithoutAMessage)
{
    // Nine characters, one too few; the next answer has the ten that are needed.
    platform.QueueInput("AB1234567");
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::Yes, "AB12345678");
    ScanNoSerial();
    platform.VerifyAllUsed();
    ASSERT_EQ(platform.inputPrompts.size(), 2u);
    EXPECT_EQ(platform.inputPrompts[0], kPrompt);
    // The one message is the confirmation of the second answer, so the short one was turned down
    // silently.
    EXPECT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "AB12345678");
}

TEST_F(SerialPromptTest, LongAnswerKeepsTenCharactersUpperCased)
{
    // Twelve characters: the first ten are kept and upper-cased, which gives AB12345678. The
    // confirmation shows the result, not what was typed.
    platform.QueueInput("ab1234567890");
    platform.ExpectMessage(MsgAnswer::Yes);
    ScanNoSerial();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "Confirm that the serial number is correct:  AB12345678");
    EXPECT_EQ(platform.messages[0].title, "Confirmation");
    EXPECT_EQ(platform.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "AB12345678");
}

// A refused number is dropped altogether and the next answer goes through the same steps again.
TEST_F(SerialPromptTest, NoToTheConfirmationAsksAgain)
{
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::No);
    platform.QueueInput("CD12345678");
    platform.ExpectMessage(MsgAnswer::Yes);
    ScanNoSerial();
    platform.VerifyAllUsed();
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "CD12345678");
}

// Cancel must work in each round of the loop, not only at the first prompt.
TEST_F(SerialPromptTest, CancelOnASecondPromptStillEndsTheProgram)
{
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::No);
    platform.QueueInput("");
    EXPECT_THROW(ScanNoSerial(), ProcessEnded);
}

TEST_F(SerialPromptTest, NameThatCannotBePartOfAFileNameIsAskedAgain)
{
    // Exactly ten characters, so the length check passes and the slash is what gets it refused.
    // The refusal comes instead of the confirmation and shows the upper-cased text.
    platform.QueueInput("ab/..12345");
    platform.ExpectMessage(MsgAnswer::Ok, "cannot be used");
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::Yes, "AB12345678");
    ScanNoSerial();
    platform.VerifyAllUsed();
    ASSERT_EQ(platform.messages.size(), 2u);
    EXPECT_EQ(platform.messages[0].title, "Notification");
    EXPECT_NE(platform.messages[0].text.find("AB/..12345"), std::string::npos);
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "AB12345678");
}

TEST_F(SerialPromptTest, LogFieldSeparatorIsAskedAgain)
{
    // "^" separates the fields of the pass/fail log: this one would give a record of nine fields.
    platform.QueueInput("AB^CD^EF^G");
    platform.ExpectMessage(MsgAnswer::Ok, "\"AB^CD^EF^G\" cannot be used");
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::Yes, "AB12345678");
    ScanNoSerial();
    platform.VerifyAllUsed();
    // The notice also lists the characters that are not allowed, so the user can tell what to
    // change.
    EXPECT_NE(platform.messages[0].text.find("| ^ or control"), std::string::npos);
    EXPECT_EQ(Slot(kTestSet).SerialNumber, "AB12345678");
}

TEST_F(SerialPromptTest, ControlCharactersAreShownAsQuestionMarks)
{
    // The length is given because a plain literal would end at its NUL. Of these 2 + 1 + 1 + 8 =
    // 12 characters ten are kept, so the notice shows AB, two question marks and 123456.
    platform.QueueInput(std::string("AB\0\t12345678", 12));
    platform.ExpectMessage(MsgAnswer::Ok, "\"AB??123456\" cannot be used");
    platform.QueueInput("AB12345678");
    platform.ExpectMessage(MsgAnswer::Yes);
    ScanNoSerial();
    platform.VerifyAllUsed();
}

// Calls the check directly, for more characters than the prompt tests go through. Dots and blanks
// are refused only at the ends: "A.B 123456" is accepted, ".B12345678" and "AB1234567 " are not.
TEST(SerialNumberFileName, RefusesWhatAFileNameCannotHold)
{
    // The literal with \x7f is split because a hex escape would otherwise take the digits after it
    // as its own.
    for (const std::string bad : {"AB/1234567", "AB\\1234567", "AB:1234567", "AB*1234567", "AB?1234567", "AB\"1234567",
                                  "AB<1234567", "AB>1234567", "AB|1234567", "AB^CD^EF^G", ".B12345678", "AB1234567.",
                                  " B12345678", "AB1234567 ", "AB\t1234567",
                                  "AB\x7f"
                                  "1234567",
                                  ""})
        EXPECT_FALSE(SerialNumberUsableInFileName(bad)) << bad;
    // Two letters, a NUL and seven digits make the ten characters given as length. The split keeps
    // the digits out of the octal escape.
    EXPECT_FALSE(
        SerialNumberUsableInFileName(std::string("AB\0"
                                                 "1234567",
                                                 10)));
    // The last one starts with a byte above 0x7F, which is negative where char is signed and must
    // still not count as a control character.
    for (const std::string good : {"AB12345678", "AB-1234_67", "A.B 123456",
                                   "\xC4"
                                   "B12345678"})
        EXPECT_TRUE(SerialNumberUsableInFileName(good)) << good;
}

TEST_F(DiscoveryTest, MissingInstrumentListIsReportedAndTheScanGoesOn)
{
    platform.ExpectMessage(MsgAnswer::Ok);
    // Scan is not used because it would write the list. Both devices are still found and counted,
    // but none can be recognised.
    UseBenchText("devices:\n" + TestSet(14, "R470", "GB44050123") + kGenerator);
    FindInstruments(state, platform);
    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string& text = platform.messages[0].text;
    EXPECT_NE(text.find(dir.Path() + "/InstrInfo.txt"), std::string::npos) << text;
    // The system's reason follows the colon and is left unchecked, as its wording is not the
    // program's own.
    EXPECT_NE(text.find("cannot be read: "), std::string::npos) << text;
    EXPECT_NE(text.find("No instrument will be recognised."), std::string::npos) << text;
    EXPECT_EQ(platform.messages[0].title, "Notification");
    EXPECT_EQ(state.GpibDeviceCount, 2u);
    EXPECT_FALSE(state.GpibDeviceList[0].Used);
    EXPECT_FALSE(Slot(kTestSet).Present);
    EXPECT_FALSE(state.NoBusFlag);
}

TEST_F(DiscoveryTest, InstrumentListIsFoundWhateverTheCaseOfItsName)
{
    // Written under a name that differs from InstrInfo.txt only in case, so a plain open would
    // miss it on a case-sensitive file system.
    dir.Write("instrinfo.TXT", kInstrInfo);
    UseBenchText("devices:\n" + kGenerator);
    FindInstruments(state, platform);
    EXPECT_TRUE(Slot(kSignalGenerator).Present);
}

TEST_F(DiscoveryTest, EmptyBusGivesAnEmptyList)
{
    // Yields an empty YAML sequence. The list then consists of its spare entry alone, and an empty
    // bus is not the same as no bus.
    Scan("  []\n");
    EXPECT_EQ(state.GpibDeviceCount, 0u);
    EXPECT_EQ(state.GpibDeviceList.size(), 1u);
    EXPECT_FALSE(state.NoBusFlag);
}

// The board number shows in both the interface name and the resource, where the other tests have
// GPIB0.
TEST_F(DiscoveryTest, SecondBoardIsNamedInTheInterfacePort)
{
    Scan(Device(7, "signal_generator", "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02", "    board: 1\n"));
    ASSERT_EQ(state.GpibDeviceCount, 1u);
    EXPECT_EQ(state.GpibDeviceList[0].InterfacePort, "GPIB1");
    EXPECT_EQ(Slot(kSignalGenerator).Resource, "GPIB1::7::INSTR");
}

TEST_F(DiscoveryTest, ResourceManagerFailureSetsNoBus)
{
    // The library must load from its usual place first, so that what fails afterwards is the
    // resource manager, whose bench file does not exist.
    LoadLibrary();
    EnvVar bench("QUILLON_BENCH", dir / "no-such-bench.yaml");
    sim::FollowEnvironment();
    platform.ExpectMessage(MsgAnswer::Ok, "The following VISA initialization error has occurred: ");
    FindInstruments(state, platform);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "Quillon");
    EXPECT_TRUE(state.NoBusFlag);
}

TEST_F(DiscoveryTest, LibraryNotFoundWhenTheScanStarts)
{
    // The scan has to load the library itself here, as nothing has done so before. The message
    // names the file without its folder.
    EnvVar lib("QUILLON_VISA_LIBRARY", dir / "libnothing.so");
    platform.ExpectMessage(MsgAnswer::Ok);
    FindInstruments(state, platform);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text,
              "No software for GPIB seems to be installed. Specifically, the correct libnothing.so is not installed.");
    EXPECT_TRUE(state.NoBusFlag);
    EXPECT_FALSE(state.Visa);
}

// A VISA library that is there but cannot be used is told once, at the check, with its file and the
// loader's reason; the check says the start must end, and the bus stays off.
TEST_F(DiscoveryTest, ALibraryThatIsThereButCannotBeUsedEndsTheStartWithItsReason)
{
    // The loader finds this file but cannot take it for a library, being far shorter than a
    // library's header.
    dir.Write("libbroken.so", "not a library");
    const std::string visa = QUILLON_TEST_VISA_DIR;
    struct Case
    {
        std::string file;
        std::string reason;
    };
    // Three stages of failure: a file that is no library, one whose loading stops at an unresolved
    // symbol, and one that loads but lacks a function the program calls.
    const Case cases[] = {
        {dir / "libbroken.so", ": file too short"},
        {visa + "/missing-symbol/libvisa.so", "undefined symbol: quillon_test_visa_absent_function"},
        {visa + "/missing-function/libvisa.so", "it has no function viVQueryf, which Quillon calls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EnvVar lib("QUILLON_VISA_LIBRARY", c.file);
        // Each case starts with its own state, so the flag and the empty Visa seen below belong to
        // this library. The platform is shared, which is why its messages are cleared.
        AppState fresh;
        platform.messages.clear();
        platform.ExpectMessage(MsgAnswer::Ok);
        EXPECT_FALSE(CheckVisaLibrary(fresh, platform));
        ASSERT_EQ(platform.messages.size(), 1u);
        const std::string& text = platform.messages[0].text;
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // text begins.
        EXPECT_EQ(text.rfind("The VISA library " + c.file + " cannot be used: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(platform.messages[0].title, "Notification");
        EXPECT_TRUE(fresh.NoBusFlag);
        EXPECT_FALSE(fresh.Visa);
        platform.VerifyAllUsed();
    }
}

TEST_F(DiscoveryTest, CheckVisaLibraryRecordsTheLoadedLibrary)
{
    EnvVar lib("QUILLON_VISA_LIBRARY", QUILLON_SIMVISA_PATH);
    CheckVisaLibrary(state, platform);
    ASSERT_TRUE(state.Visa);
    // The recorded path is compared in resolved form, with links followed. Called with a null
    // buffer, realpath allocates the result, which the test must free.
    char* real = ::realpath(QUILLON_SIMVISA_PATH, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(state.VisaLibraryInfo.Path, real);
    std::free(real);
    EXPECT_EQ(state.VisaLibraryInfo.Manufacturer, "Quillon Simulated Bench");
    EXPECT_EQ(state.VisaLibraryInfo.ProductVersion, "1.0.0");
    EXPECT_EQ(state.VisaLibraryInfo.ProductName, "VISA 7.0");
    EXPECT_FALSE(state.NoBusFlag);
    EXPECT_TRUE(platform.messages.empty());
}

// The check words a missing library differently from the scan: it names the folder that was
// searched and the variable that pointed there.
TEST_F(DiscoveryTest, CheckVisaLibraryWhenTheLibraryIsMissing)
{
    EnvVar lib("QUILLON_VISA_LIBRARY", dir / "libvisa.so");
    platform.ExpectMessage(MsgAnswer::Ok);
    CheckVisaLibrary(state, platform);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, "Can't find libvisa.so in " + dir.Path() +
                                             ", the place that QUILLON_VISA_LIBRARY names.\r\n"
                                             "libvisa.so is required to use the GPIB.");
    EXPECT_EQ(platform.messages[0].title, "Notification");
    EXPECT_TRUE(state.NoBusFlag);
}

}  // namespace
}  // namespace quillon::testing
