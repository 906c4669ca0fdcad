// The sequence editor: Test Sets and sequences listed, loading a sequence's marks, marking tests,
// the description rules, Save in both modes with the files it writes, Delete, and leaving.
#include "EditorTestParts.hpp"
#include "editors/SequenceEditor.hpp"

namespace quillon {
namespace {

using editortest::EditorTest;
using editortest::kAlpha;
using editortest::ReadBytes;
using testing::ProcessEnded;

constexpr const char* kTemplateText = "This is a sequence template from which you can create sequences.";
constexpr const char* kTooFew = "There must be at least two tests selected to make a sequence.";

class SequenceEditorTest : public EditorTest
{
protected:
    // The editor is returned by value while state, platform and navigator stay in the fixture, so
    // several editors made in one test share them and their records add up.
    frmEditSeq Loaded()
    {
        frmEditSeq editor(state, platform, navigator);
        editor.Load();
        return editor;
    }

    // Compares the first seven characters, the length of "Test011", so an entry is found whether
    // or not it carries its mark: "Test011  X" matches too. The result is -1 when the test is not
    // listed.
    static int IndexOf(const frmEditSeq& editor, const std::string& plain)
    {
        for (size_t i = 0; i < editor.lstTest.size(); ++i) {
            if (editor.lstTest[i].substr(0, 7) == plain)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Toggles instead of setting: a test that is already marked loses its mark. The click has to
    // come first because SelTest works on the highlighted entry.
    static void Mark(frmEditSeq& editor, const std::string& plain)
    {
        editor.ClickTest(IndexOf(editor, plain));
        editor.SelTest();
    }
};

TEST_F(SequenceEditorTest, LoadStartsInCreateModeOnTheFirstTestSet)
{
    frmEditSeq editor = Loaded();
    EXPECT_EQ(editor.Caption, "Edit or Create a Sequence");
    EXPECT_EQ(editor.lstTestSet, (std::vector<std::string>{kAlpha, "Beta (Analog)", "Gamma (Empty)"}));
    // The template takes index 0, so the stored sequences start at index 1. Index 0 means create
    // mode and a higher one edit mode.
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template", "Sequence000", "Sequence002"}));
    EXPECT_EQ(editor.SeqIndex, 0);
    EXPECT_EQ(editor.txtDescr, kTemplateText);
    EXPECT_TRUE(IsLit(editor.shpCreate));
    EXPECT_FALSE(IsLit(editor.shpEdit));
    EXPECT_FALSE(editor.cmdDelSeq.Enabled);
    EXPECT_EQ(editor.lstTest, (std::vector<std::string>{"Test011", "Test012", "Test520", "Test530"}));
    EXPECT_EQ(editor.TestIndex, 0);
    EXPECT_EQ(editor.Info.lblBand, "GSM 900");
    EXPECT_EQ(editor.Info.lblChannels, " 1, 62");
    EXPECT_EQ(editor.cmdSelTest.Caption, "&Select");
    EXPECT_FALSE(editor.Changed);
}

TEST_F(SequenceEditorTest, ChoosingASequenceMarksItsTestsOfThisList)
{
    frmEditSeq editor = Loaded();
    editor.ClickSeq(2);  // names 011, 012 and 999, which does not exist
    EXPECT_EQ(editor.txtDescr, "Two and a ghost");
    // The mark is part of the entry's text, two blanks and an X. Test 999 adds no entry, because
    // the list comes from the tests that exist for the Test Set.
    EXPECT_EQ(editor.lstTest, (std::vector<std::string>{"Test011  X", "Test012  X", "Test520", "Test530"}));
    EXPECT_FALSE(IsLit(editor.shpCreate));
    EXPECT_TRUE(IsLit(editor.shpEdit));
    EXPECT_TRUE(editor.cmdDelSeq.Enabled);
    EXPECT_EQ(editor.cmdSelTest.Caption, "Un&select");
    // The button's caption follows the highlighted entry: Test520 is unmarked, so it offers to
    // select again.
    editor.ClickTest(2);
    EXPECT_EQ(editor.cmdSelTest.Caption, "&Select");
    EXPECT_EQ(state.RunContext.TestNumber, "520");

    // Another Test Set lists its own sequences; one without tests shows no test.
    editor.ClickTestSet(1);
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template", "Sequence003"}));
    EXPECT_EQ(editor.lstTest, (std::vector<std::string>{"Test260", "Test510"}));
    editor.ClickTestSet(2);
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template"}));
    EXPECT_TRUE(editor.lstTest.empty());
    EXPECT_EQ(editor.TestIndex, -1);
    EXPECT_EQ(editor.Info.lblBand, "");
    // With no test highlighted SelTest has to do nothing, and the editor must not count it as a
    // change.
    editor.SelTest();
    EXPECT_FALSE(editor.Changed);
}

TEST_F(SequenceEditorTest, MarkingAndUnmarkingRestoresTheEntry)
{
    frmEditSeq editor = Loaded();
    // Sequence000 holds tests 011 and 520, so Test530 starts unmarked.
    editor.ClickSeq(1);
    Mark(editor, "Test530");
    EXPECT_EQ(editor.lstTest[3], "Test530  X");
    EXPECT_EQ(editor.cmdSelTest.Caption, "Un&select");
    // The highlight is still on Test530, so a second call takes the mark off, and the entry must
    // be the bare name again without leftover blanks.
    editor.SelTest();
    EXPECT_EQ(editor.lstTest[3], "Test530");
    EXPECT_EQ(editor.cmdSelTest.Caption, "&Select");
    // Changed records that something was touched. It stays set although the marks are back where
    // they began.
    EXPECT_TRUE(editor.Changed);
    // In edit mode marks keep the description.
    EXPECT_EQ(editor.txtDescr, "Factory and user");
}

TEST_F(SequenceEditorTest, InCreateModeEveryMarkEmptiesTheDescription)
{
    frmEditSeq editor = Loaded();
    Mark(editor, "Test011");
    EXPECT_EQ(editor.txtDescr, "");
    // The text typed here is lost at the next mark, so in create mode the tests have to be marked
    // first and the description typed last.
    editor.SetDescrText("Typed first");
    Mark(editor, "Test520");
    EXPECT_EQ(editor.txtDescr, "");
    editor.SetDescrText("Typed after");
    EXPECT_EQ(editor.txtDescr, "Typed after");
}

TEST_F(SequenceEditorTest, DescriptionKeys)
{
    frmEditSeq editor = Loaded();
    EXPECT_TRUE(editor.KeyDescr(kKeyBackspace));
    EXPECT_FALSE(editor.Changed);
    // The limit is 85: with 84 characters in the box one more key is taken, with 85 it is refused.
    editor.SetDescrText(std::string(84, 'd'));
    EXPECT_TRUE(editor.KeyDescr('x'));
    EXPECT_TRUE(editor.Changed);
    editor.SetDescrText(std::string(85, 'd'));
    EXPECT_FALSE(editor.KeyDescr('x'));
    EXPECT_FALSE(editor.KeyDescr(kKeyEnter));
    // Whatever reached the box, the description stays one line.
    editor.SetDescrText("one\r\nline");
    // The line break is dropped with no blank in its place, so the two words run together.
    EXPECT_EQ(editor.txtDescr, "oneline");
}

// A 138-character paste once reached a sequence file; whatever way text arrives, the description
// keeps 85 characters and the editor is marked changed, so Back offers to save it.
TEST_F(SequenceEditorTest, APastedDescriptionKeepsTheLengthRuleAndMarksTheEditor)
{
    frmEditSeq editor = Loaded();
    editor.ClickSeq(2);
    // Cleared by hand so that a true value further down can come from the paste alone.
    editor.Changed = false;
    const std::string pasted(138, 'p');
    // "Two and a ghost" has 15 characters, so 153 arrive and 70 of the 138 pasted ones remain. The
    // return value is the caret position, here the end of the text.
    EXPECT_EQ(editor.SetDescrText(editor.txtDescr + pasted), 85u);
    EXPECT_EQ(editor.txtDescr.size(), 85u);
    EXPECT_TRUE(editor.Changed);
    platform.ExpectMessage(MsgAnswer::Yes, "Do you want to save the current sequence?");
    editor.Back();
    // The sequence has two marked tests, 011 and 012, so the save behind the Yes answer passes the
    // minimum and reaches the file.
    const std::string saved = ReadBytes(SequencePath("002"));
    EXPECT_NE(saved.find("Description=" + editor.txtDescr + "\r\n"), std::string::npos) << saved;
}

TEST_F(SequenceEditorTest, SaveInCreateModeTakesTheLowestFreeNumber)
{
    frmEditSeq editor = Loaded();
    // The tests are marked out of list order on purpose. The description follows after the last
    // mark, because each mark in create mode empties it.
    Mark(editor, "Test530");
    Mark(editor, "Test011");
    Mark(editor, "Test520");
    editor.SetDescrText("Morning run");
    EXPECT_TRUE(editor.Save());
    // 000 and 002 are taken, so 001 is the lowest free number. The file is compared byte for byte,
    // line ends included.
    EXPECT_EQ(ReadBytes(SequencePath("001")), Expected("Sequence001.txt"));
    // The new sequence stands last and is open in edit mode.
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template", "Sequence000", "Sequence002", "Sequence001"}));
    EXPECT_EQ(editor.SeqIndex, 3);
    EXPECT_TRUE(IsLit(editor.shpEdit));
    EXPECT_EQ(editor.txtDescr, "Morning run");
    EXPECT_EQ(editor.lstTest, (std::vector<std::string>{"Test011  X", "Test012", "Test520  X", "Test530  X"}));
    EXPECT_FALSE(editor.Changed);
    EXPECT_TRUE(platform.messages.empty());

    editor.ClickTestSet(0);  // listed again: in number order
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template", "Sequence000", "Sequence001", "Sequence002"}));
}

TEST_F(SequenceEditorTest, SaveInEditModeRewritesTheSequence)
{
    frmEditSeq editor = Loaded();
    editor.ClickSeq(2);
    Mark(editor, "Test012");  // unmarks it
    Mark(editor, "Test520");
    // One test went and one came, leaving 011 and 520, which still meets the minimum of two.
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(ReadBytes(SequencePath("002")), Expected("Sequence002.txt"));
    // The count and the index stay the same: edit mode writes back to the sequence's own number
    // and adds no entry.
    EXPECT_EQ(editor.lstSeq.size(), 3u);
    EXPECT_EQ(editor.SeqIndex, 2);
    EXPECT_FALSE(editor.Changed);
}

TEST_F(SequenceEditorTest, SaveWithFewerThanTwoTestsWritesNothing)
{
    const std::string before = ReadBytes(SequencePath("000"));
    frmEditSeq editor = Loaded();
    Mark(editor, "Test011");
    platform.ExpectMessage(MsgAnswer::Ok, kTooFew);
    EXPECT_FALSE(editor.Save());
    EXPECT_FALSE(Exists(SequencePath("001")));
    // A refused save keeps the editor marked as changed, so the work is not taken for stored.
    EXPECT_TRUE(editor.Changed);

    // Sequence000 holds 011 and 520, so unmarking one leaves too few. The same rule must guard
    // edit mode, where an existing file would be overwritten.
    editor.ClickSeq(1);
    Mark(editor, "Test520");  // leaves 011 alone
    platform.ExpectMessage(MsgAnswer::Ok, kTooFew);
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(ReadBytes(SequencePath("000")), before);
}

TEST_F(SequenceEditorTest, DeleteRemovesWithoutAskingAndReturnsToTheTemplate)
{
    frmEditSeq editor = Loaded();
    editor.ClickSeq(1);
    editor.DelSeq();
    EXPECT_FALSE(Exists(SequencePath("000")));
    EXPECT_EQ(editor.lstSeq, (std::vector<std::string>{"Template", "Sequence002"}));
    EXPECT_EQ(editor.SeqIndex, 0);
    EXPECT_TRUE(IsLit(editor.shpCreate));
    EXPECT_FALSE(editor.cmdDelSeq.Enabled);
    editor.DelSeq();  // the template is no file
    EXPECT_EQ(editor.lstSeq.size(), 2u);
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(SequenceEditorTest, FailedDeleteNamesTheFileAndKeepsTheEntry)
{
    frmEditSeq editor = Loaded();
    editor.ClickSeq(2);
    // The file disappears behind the editor's back while its entry is still listed, which makes
    // the delete fail.
    std::filesystem::remove(SequencePath("002"));
    platform.ExpectMessage(MsgAnswer::Ok, "could not be deleted");
    editor.DelSeq();
    EXPECT_NE(platform.messages.back().text.find("Sequence002.txt"), std::string::npos);
    // The message must carry the system's reason as well as the file name.
    EXPECT_NE(platform.messages.back().text.find("No such file"), std::string::npos);
    EXPECT_EQ(editor.lstSeq.size(), 3u);
    EXPECT_EQ(editor.SeqIndex, 2);
}

TEST_F(SequenceEditorTest, LeavingOffersToSaveChanges)
{
    struct Case
    {
        bool change;
        MsgAnswer answer;
        bool written;
    };
    // In the last row nothing is changed and no question comes, so its answer is not used.
    const Case cases[] = {{true, MsgAnswer::Yes, true}, {true, MsgAnswer::No, false}, {false, MsgAnswer::No, false}};
    for (const Case& c : cases) {
        // The first row creates this file. Removing it keeps 001 free and lets each row's
        // existence check stand for itself; remove does not fail when the file is absent.
        std::filesystem::remove(SequencePath("001"));
        frmEditSeq editor = Loaded();
        if (c.change) {
            // Two marks are needed here: with one, the Yes answer would run into the message about
            // too few tests.
            Mark(editor, "Test011");
            Mark(editor, "Test012");
            platform.ExpectMessage(c.answer, "Do you want to save the current sequence?");
        }
        // The navigator outlives the loop's editors, so its counter is compared with the value
        // before Back instead of a fixed number.
        const int shown = navigator.taskSelector;
        platform.hourglassChanges.clear();
        editor.Back();
        EXPECT_EQ(Exists(SequencePath("001")), c.written);
        EXPECT_EQ(navigator.taskSelector, shown + 1);
        EXPECT_EQ(platform.hourglassChanges, (std::vector<bool>{true, false}));
        EXPECT_TRUE(editor.Closed);
    }
    frmEditSeq editor = Loaded();
    // One mark is enough to raise the question. The answer is No, so the minimum of two tests does
    // not come into play before the program ends.
    Mark(editor, "Test011");
    platform.ExpectMessage(MsgAnswer::No, "Do you want to save the current sequence?");
    EXPECT_THROW(editor.Quit(), ProcessEnded);
}

}  // namespace
}  // namespace quillon
