// The test editor: loading a test, the channel box and description rules, Add and Delete, Save and
// Create with the files they write, and the questions asked on the way out.
#include "EditorTestParts.hpp"
#include "editors/TestEditor.hpp"

namespace quillon {
namespace {

using editortest::EditorTest;
using editortest::kAlpha;
using editortest::kFixtures;
using editortest::ReadBytes;
using testing::ProcessEnded;

constexpr const char* kSavedMessage =
    "The custom cable calibration factors have all been set to 0 dB.\r\n"
    "Run the Cable Cal test to generate new custom calibration factors.";

class TestEditorTest : public EditorTest
{
protected:
    // The editor reads which test to open from the run context, so the number must be stored there
    // before Load.
    frmEdit Loaded(const std::string& number)
    {
        state.RunContext.TestNumber = number;
        frmEdit editor(state, platform, navigator);
        editor.Load();
        return editor;
    }

    // Types the text into the channel box as the window does: key by key, each taken key then
    // lands in the box.
    static void TypeChannel(frmEdit& editor, const std::string& text)
    {
        // KeyChannel judges the key and updates the Add button but does not change the text. A
        // refused key is simply skipped: typing "4a2" leaves "42".
        for (char c : text) {
            if (editor.KeyChannel(c))
                editor.SetChannelText(editor.txtChan + c);
        }
    }

    // Add empties the box whether it takes the channel or refuses it, so calls can follow one
    // another without clearing it.
    static void AddChannel(frmEdit& editor, const std::string& text)
    {
        TypeChannel(editor, text);
        editor.Add();
    }
};

TEST_F(TestEditorTest, LoadShowsTheTestAndItsBandsRanges)
{
    frmEdit editor = Loaded("012");
    EXPECT_EQ(editor.Caption, "Edit or Create a Test");
    EXPECT_EQ(editor.lblTest, "Test012");
    EXPECT_EQ(editor.lblTestSet, kAlpha);
    EXPECT_EQ(editor.lblBand, "EGSM 900");
    EXPECT_EQ(editor.txtDescr, "Factory EGSM 900 test");
    // The file's order stands until the first Add.
    EXPECT_EQ(editor.lstChan, (std::vector<std::string>{"975", "0", "1023"}));
    // EGSM 900 has two separate ranges. Each goes on its own line, and the last line ends in a
    // line break too.
    EXPECT_EQ(editor.lblChans, "0 - 124\r\n975 - 1023\r\n");
    EXPECT_FALSE(editor.cmdSave.Enabled);  // a factory test is only a template
    EXPECT_TRUE(editor.cmdCreate.Enabled);
    EXPECT_FALSE(editor.cmdAdd.Enabled);
    EXPECT_FALSE(editor.cmdDelete.Enabled);
    EXPECT_FALSE(editor.Changed);
    EXPECT_FALSE(editor.Created);

    // User tests can be saved in place, unlike the factory test above, which can only be copied by
    // Create.
    frmEdit user = Loaded("520");
    EXPECT_TRUE(user.cmdSave.Enabled);
}

TEST_F(TestEditorTest, ChannelBoxTakesDigitsAndBackspaceOnly)
{
    frmEdit editor = Loaded("011");
    // The signs, the point and the letter e are among the refused keys, so forms such as -1, 4.2
    // or 4e2 cannot be typed. A refused key must not make Add available either.
    for (char c : std::string("a-+. eE,")) {
        EXPECT_FALSE(editor.KeyChannel(c)) << c;
        EXPECT_FALSE(editor.cmdAdd.Enabled) << c;
    }
    EXPECT_FALSE(editor.KeyChannel(kKeyEnter));
    EXPECT_TRUE(editor.KeyChannel('4'));  // the first digit makes Add available
    EXPECT_TRUE(editor.cmdAdd.Enabled);
    editor.SetChannelText("4");
    EXPECT_TRUE(editor.KeyChannel('2'));
    editor.SetChannelText("42");
    EXPECT_TRUE(editor.KeyChannel(kKeyBackspace));  // two characters before it: Add stays
    EXPECT_TRUE(editor.cmdAdd.Enabled);
    editor.SetChannelText("4");
    // The key is judged before the text changes: the box still holds "4", and Backspace will
    // remove that last character.
    EXPECT_TRUE(editor.KeyChannel(kKeyBackspace));  // the box empties: Add goes
    EXPECT_FALSE(editor.cmdAdd.Enabled);
}

TEST_F(TestEditorTest, AddChecksRangesAndDuplicatesAndSorts)
{
    struct Step
    {
        std::string typed;
        std::string message;  // empty: taken
    };
    const std::string out = "The channel is out of range for the chosen band.";
    const std::string twice = "The channel is already chosen.";
    // GSM 900 takes 1 to 124; the test holds 1 and 62.
    const Step steps[] = {
        {"100", ""},   {"50", ""},     {"0050", twice},
        {"124", ""},   {"125", out},   {"0", out},
        {"62", twice}, {"40000", out}, {"99999999999999999999", out},
    };
    // One editor runs through all the steps, so earlier ones matter: "0050" is refused because it
    // equals the 50 added just before. 40000 does not fit 16 signed bits and the twenty nines do
    // not fit 64, yet both must end in the ordinary range message.
    frmEdit editor = Loaded("011");
    for (const Step& s : steps) {
        const int focus = editor.ChannelFocus;
        if (!s.message.empty())
            platform.ExpectMessage(MsgAnswer::Ok, s.message);
        // The record grows over the whole loop, so each step checks for one more message or none
        // against this count.
        const size_t shown = platform.messages.size();
        AddChannel(editor, s.typed);
        EXPECT_EQ(platform.messages.size(), shown + (s.message.empty() ? 0 : 1)) << s.typed;
        EXPECT_EQ(editor.txtChan, "") << s.typed;
        EXPECT_FALSE(editor.cmdAdd.Enabled) << s.typed;
        // Focus returns to the channel box after a refusal as well as after an accepted channel,
        // ready for the next entry.
        EXPECT_EQ(editor.ChannelFocus, focus + 1) << s.typed;
    }
    // 1 and 62 were there; 100, 50 and 124 were taken. The order is by number: sorted as text, 100
    // would stand before 50.
    EXPECT_EQ(editor.lstChan, (std::vector<std::string>{"1", "50", "62", "100", "124"}));
    EXPECT_TRUE(editor.Changed);
}

TEST_F(TestEditorTest, RangeEndsOfEveryRangeAreTaken)
{
    frmEdit editor = Loaded("012");
    editor.Delete();  // nothing highlighted: no change
    EXPECT_FALSE(editor.Changed);
    // The test holds three channels. Each removal moves the rest up, so index 0 is right every
    // time, but the click must be repeated because Delete drops the highlight.
    for (int i = 0; i < 3; ++i) {
        editor.ClickChannel(0);
        editor.Delete();
    }
    // These are ends of the two ranges, 0 to 124 and 975 to 1023, and 974 below lies just outside
    // the second. They are added out of order, so the final list also shows the sorting.
    for (const char* c : {"1023", "124", "975"})
        AddChannel(editor, c);
    platform.ExpectMessage(MsgAnswer::Ok, "out of range");
    AddChannel(editor, "974");
    EXPECT_EQ(editor.lstChan, (std::vector<std::string>{"124", "975", "1023"}));
}

TEST_F(TestEditorTest, DeleteRemovesTheHighlightedChannel)
{
    frmEdit editor = Loaded("012");
    // The list is still in file order, 975, 0, 1023, so index 1 is channel 0.
    editor.ClickChannel(1);
    EXPECT_TRUE(editor.cmdDelete.Enabled);
    const int focus = editor.ChannelFocus;
    editor.Delete();
    EXPECT_EQ(editor.lstChan, (std::vector<std::string>{"975", "1023"}));
    EXPECT_TRUE(editor.Changed);
    EXPECT_FALSE(editor.cmdDelete.Enabled);
    EXPECT_EQ(editor.ChannelFocus, focus + 1);
    // The first Delete left nothing highlighted, so a second one must not take another channel.
    editor.Delete();
    EXPECT_EQ(editor.lstChan.size(), 2u);
}

TEST_F(TestEditorTest, DescriptionKeys)
{
    frmEdit editor = Loaded("520");
    EXPECT_TRUE(editor.KeyDescr(kKeyBackspace));
    EXPECT_FALSE(editor.Changed);  // Backspace alone changes nothing to save
    EXPECT_FALSE(editor.KeyDescr(kKeyEnter));
    EXPECT_TRUE(editor.Changed);  // refused, but still a change

    editor.SetDescrText(std::string(150, 'd'));
    EXPECT_TRUE(editor.KeyDescr('x'));  // one more than 150 is taken
    editor.SetDescrText(std::string(151, 'd'));
    // The text may reach 151 characters, and then further characters are refused. Backspace still
    // has to pass, or a full box could not be shortened by key.
    EXPECT_FALSE(editor.KeyDescr('x'));
    EXPECT_TRUE(editor.KeyDescr(kKeyBackspace));
}

// Whatever changes a box's text (a paste, a drop, input-method text, a cut) passes the key rules on
// what it puts in; the caret lands after the last character taken.
TEST_F(TestEditorTest, EveryChangeOfTheBoxesPassesTheKeyRules)
{
    struct Case
    {
        const char* name;
        bool channel;
        std::string before, after;  // the box's text before the change and as the change left it
        std::string kept;
        size_t caret;
        bool addEnabled;  // channel: Add afterwards; description: marked changed
    };
    const std::string d150(150, 'd');
    // What the old and new text share at both ends stays, and the part between is filtered. From
    // "12345" to "1x9y5" the 1 and the 5 stay, "x9y" becomes "9", and the result is "195" with the
    // caret at 2. From 149 characters, "xyz" has room for two more, up to 151.
    const Case cases[] = {
        {"digits pasted into an empty box", true, "", "1a2-3", "123", 3, true},
        {"a paste with no digit", true, "15", "1xy5", "15", 1, false},
        {"digits pasted in the middle", true, "15", "1995", "1995", 3, true},
        {"a selection replaced", true, "12345", "1x9y5", "195", 2, true},
        {"cut to empty", true, "12", "", "", 0, false},
        {"text dropped into the description", false, "ab", "aXYb", "aXYb", 3, true},
        {"line breaks never enter", false, "", "one\r\ntwo\n", "onetwo", 6, true},
        {"one past 150, no further", false, d150.substr(0, 149), d150.substr(0, 149) + "xyz",
         d150.substr(0, 149) + "xy", 151, true},
        {"full box: nothing enters, still a change", false, d150 + "d", d150 + "dz", d150 + "d", 151, true},
        {"a cut marks the editor changed", false, "abcdef", "abf", "abf", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmEdit editor = Loaded("520");
        if (c.channel) {
            TypeChannel(editor, c.before);
            // Typing the starting text made Add available. It is switched off here so that the
            // check below shows what SetChannelText itself decides.
            editor.cmdAdd.Enabled = false;
            EXPECT_EQ(editor.SetChannelText(c.after), c.caret);
            EXPECT_EQ(editor.txtChan, c.kept);
            EXPECT_EQ(editor.cmdAdd.Enabled, c.addEnabled);
            // Text in the channel box is no change to the test yet; a channel counts once Add
            // takes it.
            EXPECT_FALSE(editor.Changed);
        } else {
            editor.SetDescrText(c.before);
            // Putting in the starting text may mark the editor, so the flag is cleared before the
            // change under test.
            editor.Changed = false;
            EXPECT_EQ(editor.SetDescrText(c.after), c.caret);
            EXPECT_EQ(editor.txtDescr, c.kept);
            EXPECT_EQ(editor.Changed, c.addEnabled);
        }
    }
}

TEST_F(TestEditorTest, OnlyBackspacesOwnChangeLeavesTheEditorUnchanged)
{
    frmEdit editor = Loaded("520");
    editor.SetDescrText("abc");
    editor.Changed = false;
    // The key comes first and the text change it causes second. The editor has to remember the
    // Backspace for exactly one change: "abc" to "ab" is excused, the following "ab" to "a" is
    // not.
    EXPECT_TRUE(editor.KeyDescr(kKeyBackspace));
    editor.SetDescrText("ab");
    EXPECT_FALSE(editor.Changed);
    // The next change is no Backspace's.
    editor.SetDescrText("a");
    EXPECT_TRUE(editor.Changed);
}

TEST_F(TestEditorTest, SaveRewritesTheUserTestWithFactorsReset)
{
    frmEdit editor = Loaded("520");
    editor.ClickChannel(0);
    editor.Delete();
    AddChannel(editor, "30");
    editor.SetDescrText("Edited user test");
    platform.ExpectMessage(MsgAnswer::Ok, kSavedMessage);
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(platform.messages.back().text, kSavedMessage);
    // The whole file is compared, so the swapped channel, the new description and the reset
    // factors are all covered.
    EXPECT_EQ(ReadBytes(TestPath("520")), Expected("Test520.txt"));
    EXPECT_FALSE(editor.Changed);
    EXPECT_TRUE(editor.cmdSave.Enabled);
}

TEST_F(TestEditorTest, CreateFromAFactoryTemplateWritesTheNextUserNumber)
{
    // Kept to prove that neither Create nor the later Save touches the factory test.
    const std::string templateBytes = ReadBytes(TestPath("012"));
    frmEdit editor = Loaded("012");
    AddChannel(editor, "100");
    std::string longText;
    // The phrase has ten characters, so the loop stops at 160 and the resize cuts to 155. The box
    // then keeps 151 of them and the file 150.
    while (longText.size() < 155)
        longText += "EGSM copy ";
    longText.resize(155);
    // However it arrives, the box takes one character past 150, as typing does.
    editor.SetDescrText(longText);
    ASSERT_EQ(editor.txtDescr, longText.substr(0, 151));
    platform.ExpectMessage(MsgAnswer::Ok,
                           "The test has been created as Test500.\r\n\r\n"
                           "The custom cable calibration factors have all been initialized to 0 dB. "
                           "\r\nRun the Cable Cal test to generate custom calibration factors.");
    EXPECT_TRUE(editor.Create());
    // The template's script names both scripts; every factor starts at 0; 150 characters of text.
    EXPECT_EQ(ReadBytes(TestPath("500")), Expected("Test500.txt"));
    EXPECT_EQ(ReadBytes(TestPath("012")), templateBytes);
    // 500 is the first user number and is free, although 520 and 530 exist. The run context moves
    // on to it, so whatever reads the current test next gets the new one.
    EXPECT_EQ(state.RunContext.TestNumber, "500");
    EXPECT_EQ(editor.lblTest, "Test500");
    EXPECT_TRUE(editor.cmdSave.Enabled);
    EXPECT_FALSE(editor.Created);
    EXPECT_FALSE(editor.Changed);

    // Further saves go to the new test.
    AddChannel(editor, "5");
    platform.ExpectMessage(MsgAnswer::Ok, kSavedMessage);
    // The message is now the one for a saved test, not a created one, because the new file was
    // already written by Create.
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(ReadBytes(TestPath("012")), templateBytes);
    EXPECT_NE(ReadBytes(TestPath("500")).find("Channel=5\r\n"), std::string::npos);
}

TEST_F(TestEditorTest, SavingWithoutChannelsWritesNothing)
{
    const std::string before = ReadBytes(TestPath("520"));
    frmEdit editor = Loaded("520");
    // The test holds two channels. After the first removal the other moves up to index 0.
    editor.ClickChannel(0);
    editor.Delete();
    editor.ClickChannel(0);
    editor.Delete();
    platform.ExpectMessage(MsgAnswer::Ok, "You need to enter at least one channel.");
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(ReadBytes(TestPath("520")), before);
    EXPECT_TRUE(editor.Changed);

    // Create of a list without channels takes the number but writes nothing; the next save does.
    platform.ExpectMessage(MsgAnswer::Ok, "You need to enter at least one channel.");
    EXPECT_FALSE(editor.Create());
    EXPECT_FALSE(Exists(TestPath("500")));
    EXPECT_EQ(editor.lblTest, "Test500");
    // Created stays set while the new number has no file. That is why the next Save reports the
    // test as created, with its number, instead of showing the message for a rewrite.
    EXPECT_TRUE(editor.Created);
    AddChannel(editor, "7");
    platform.ExpectMessage(MsgAnswer::Ok, "The test has been created as Test500.");
    EXPECT_TRUE(editor.Save());
    EXPECT_TRUE(Exists(TestPath("500")));
    EXPECT_EQ(ReadBytes(TestPath("520")), before);
}

TEST_F(TestEditorTest, CreateWithEveryNumberTakenWritesNothing)
{
    // Fills the whole user range, 500 numbers, so the search for a free one must come to an end
    // without a result.
    for (int n = 500; n <= 999; ++n)
        dir.Write("Tests/Test" + std::to_string(n) + ".txt", "taken\r\n");
    // The loop overwrote this fixture with the filler text, so its real content is put back.
    dir.Write("Tests/Test520.txt", ReadBytes(kFixtures + "/appdir/Tests/Test520.txt"));
    frmEdit editor = Loaded("012");
    AddChannel(editor, "100");
    platform.ExpectMessage(MsgAnswer::Ok, "Every user test number from 500 to 999 is in use");
    EXPECT_FALSE(editor.Create());
    // The check for a free number comes before any switch: the editor stays on the factory test,
    // and the added channel is still unsaved.
    EXPECT_EQ(state.RunContext.TestNumber, "012");
    EXPECT_EQ(editor.lblTest, "Test012");
    EXPECT_FALSE(editor.Created);
    EXPECT_TRUE(editor.Changed);
    EXPECT_EQ(ReadBytes(TestPath("500")), "taken\r\n");
}

TEST_F(TestEditorTest, FailedWriteNamesTheFileAndKeepsTheChanges)
{
    // A folder where the new test's file would go: the write cannot replace it.
    std::filesystem::create_directories(TestPath("500"));
    frmEdit editor = Loaded("011");
    AddChannel(editor, "3");
    platform.ExpectMessage(MsgAnswer::Ok, "could not be written");
    EXPECT_FALSE(editor.Create());
    const std::string& text = platform.messages.back().text;
    EXPECT_NE(text.find("Test500.txt"), std::string::npos) << text;
    // The reason given by the system is passed on in the message, next to the file name.
    EXPECT_NE(text.find("directory"), std::string::npos) << text;
    EXPECT_TRUE(editor.Changed);
    // The new number is kept although no file was written, the same state as after a Create
    // without channels.
    EXPECT_TRUE(editor.Created);
    EXPECT_TRUE(std::filesystem::is_directory(TestPath("500")));
}

TEST_F(TestEditorTest, LeavingOffersToKeepChanges)
{
    struct Case
    {
        std::string number;
        bool change;
        std::string question;  // empty: none asked
        MsgAnswer answer;
        std::string written;  // the test file that then exists anew, or empty
    };
    // The kind of test decides the question: 011 is a factory test and can only be copied, 530 is
    // a user test and can be saved in place. The last row changes nothing and must leave without a
    // question.
    const Case cases[] = {
        {"011", true, "Do you want to create a test from the current test?", MsgAnswer::Yes, "500"},
        {"011", true, "Do you want to create a test from the current test?", MsgAnswer::No, ""},
        {"530", true, "Do you want to save the current test?", MsgAnswer::Yes, "530"},
        {"530", true, "Do you want to save the current test?", MsgAnswer::No, ""},
        {"530", false, "", MsgAnswer::No, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(TestPath("500"));
        // The Yes row for 530 rewrites this file and the first row creates Test500, so both are
        // reset before each round.
        dir.Write("Tests/Test530.txt", ReadBytes(kFixtures + "/appdir/Tests/Test530.txt"));
        const std::string before = ReadBytes(TestPath("530"));
        frmEdit editor = Loaded(c.number);
        if (c.change)
            AddChannel(editor, "9");
        if (!c.question.empty())
            platform.ExpectMessage(c.answer, c.question);
        // A Yes answer brings a second message, the notice about the reset factors. It is queued
        // after the question because it is shown after it.
        if (!c.written.empty())
            platform.ExpectMessage(MsgAnswer::Ok, "0 dB");
        const int shown = navigator.taskSelector;
        platform.hourglassChanges.clear();
        editor.Back();
        EXPECT_EQ(navigator.taskSelector, shown + 1);
        EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
        EXPECT_TRUE(editor.Closed);
        EXPECT_EQ(Exists(TestPath("500")), c.written == "500") << c.number << c.question;
        // The added channel 9 makes a saved file differ from the fixture, so changed bytes mean
        // that it was written and equal bytes that it was left alone.
        EXPECT_EQ(ReadBytes(TestPath("530")) != before, c.written == "530") << c.number << c.question;
        if (!c.question.empty()) {
            // When a file was written the notice is the last message and the question stands just
            // before it; otherwise the question itself is last.
            const auto& asked = c.written.empty() ? platform.messages.back() : platform.messages.end()[-2];
            EXPECT_EQ(asked.title, "Question");
            EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
        }
    }
}

TEST_F(TestEditorTest, QuitOffersToSaveThenEnds)
{
    frmEdit editor = Loaded("530");
    AddChannel(editor, "9");
    platform.ExpectMessage(MsgAnswer::No, "Do you want to save the current test?");
    EXPECT_THROW(editor.Quit(), ProcessEnded);
    // Quit ends the program directly, without showing the task selector as Back does.
    EXPECT_EQ(navigator.taskSelector, 0);
}

TEST_F(TestEditorTest, UnreadableTestOffersOnlyTheWayOut)
{
    // Load itself raises this message, so it must be announced before the editor is made.
    platform.ExpectMessage(MsgAnswer::Ok, "Test777.txt");
    frmEdit editor = Loaded("777");
    EXPECT_EQ(editor.lblTest, "Test777");
    EXPECT_TRUE(editor.lstChan.empty());
    EXPECT_FALSE(editor.cmdSave.Enabled);
    EXPECT_FALSE(editor.cmdCreate.Enabled);
    EXPECT_FALSE(editor.KeyChannel('5'));
    // Disabled buttons are not the only guard: called directly, both methods must refuse and write
    // no file, neither under the unreadable number nor under a new one.
    EXPECT_FALSE(editor.Create());
    EXPECT_FALSE(editor.Save());
    EXPECT_FALSE(Exists(TestPath("777")));
    EXPECT_FALSE(Exists(TestPath("500")));
}

}  // namespace
}  // namespace quillon
