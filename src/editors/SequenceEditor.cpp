/*
 * Edits sequences through a chain of selections: Load picks a Test Set, ClickTestSet a sequence,
 * ClickSeq a test, and each step rebuilds what depends on it before the last one renders.
 * Membership is held in the lstTest strings themselves, as a mark at their end, and Save passes
 * that list on. The shpCreate lamp decides whether Save makes a new sequence or writes the current
 * one. Changed collects edits until a save succeeds, and Back and Quit ask about it before
 * leaving.
 */
#include "editors/SequenceEditor.hpp"

#include <utility>

#include "bus/ShutDown.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"
#include "editors/BoxEdit.hpp"
#include "editors/SelectEdit.hpp"

namespace quillon {

namespace {

bool Marked(const std::string& entry)
{
    // An unmarked entry ends in a digit, as in "Test512", so a final X can only come from
    // kSequenceMark.
    return !entry.empty() && entry.back() == 'X';
}

// The first non-empty TestSet value of a sequence file, or empty.
std::string SequenceTestSet(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        if (KeyOf(line) == "TestSet" && !ValueOf(line).empty())
            return ValueOf(line);
    }
    return {};
}

}  // namespace

frmEditSeq::frmEditSeq(AppState& state, Platform& platform, Navigator& navigator)
    : state_(state), platform_(platform), navigator_(navigator)
{
}

void frmEditSeq::Render()
{
    if (OnChange)
        OnChange();
}

const std::string& frmEditSeq::ChosenTestSet() const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::string none;
    if (TestSetIndex < 0 || TestSetIndex >= static_cast<int>(lstTestSet.size()))
        return none;
    return lstTestSet[static_cast<size_t>(TestSetIndex)];
}

void frmEditSeq::Load()
{
    lstTestSet = EditorTestSets(state_, platform_);
    TestSetIndex = -1;
    if (lstTestSet.empty()) {
        // Nothing to list: no sequence can be made, and none is shown.
        lstSeq.clear();
        lstTest.clear();
        SeqIndex = -1;
        TestIndex = -1;
        cmdSave.Enabled = false;
        Render();
        return;
    }
    ClickTestSet(0);
}

void frmEditSeq::ClickTestSet(int index)
{
    if (index < 0 || index >= static_cast<int>(lstTestSet.size()))
        return;
    TestSetIndex = index;
    // The template always holds index 0 and stored sequences start at 1; ClickSeq and DelSeq tell
    // them apart by that index.
    lstSeq.assign(1, kTemplateEntry);
    lstTest.clear();
    for (int n = 0; n < kSequenceCount; ++n) {
        const std::string number = Num3(n);
        const std::string path = SequenceFilePath(state_.AppDir, number);
        if (!FileExists(path))
            continue;
        const auto lines = ReadLines(path);
        if (lines && SequenceTestSet(*lines) == ChosenTestSet())
            lstSeq.push_back("Sequence" + number);
    }
    ClickSeq(0);
}

void frmEditSeq::ClickSeq(int index)
{
    if (index < 0 || index >= static_cast<int>(lstSeq.size()))
        return;
    SeqIndex = index;
    const bool create = index == 0;
    // Fetching the list anew drops the marks of the sequence shown before.
    lstTest = TestEntriesOf(state_, ChosenTestSet());
    txtDescr.clear();
    if (create) {
        txtDescr = "This is a sequence template from which you can create sequences.";
    } else {
        const std::string& name = lstSeq[static_cast<size_t>(index)];
        const auto lines = ReadLines(SequenceFilePath(state_.AppDir, name.substr(name.size() - 3)));
        if (lines) {
            size_t i = 0;
            while (i < lines->size() && KeyOf((*lines)[i]) != "Description")
                ++i;
            if (i < lines->size())
                txtDescr = ValueOf((*lines)[i]);
            // Members are the lines after Description, up to the first empty line or the end.
            // Without a Description line i already equals the size, so the loop does not run and
            // no test is marked.
            for (++i; i < lines->size(); ++i) {
                const std::string& line = (*lines)[i];
                if (line.empty())
                    break;
                const std::string value = ValueOf(line);
                for (std::string& entry : lstTest) {
                    // A value of "512" turns "Test512" into "Test512  X". Marked entries are
                    // passed over, so a number listed twice is marked once; a number with no entry
                    // in the list marks nothing.
                    if (!Marked(entry) && value.size() == 3 && entry.substr(entry.size() - 3) == value) {
                        entry += kSequenceMark;
                        break;
                    }
                }
            }
        }
    }
    // CreateMode reads this lamp, so from here on it settles how SelTest and Save behave.
    SetIndicator(shpCreate, create);
    SetIndicator(shpEdit, !create);
    cmdSave.Enabled = true;
    cmdDelSeq.Enabled = !create;
    TestIndex = -1;
    Info = {};
    // Set here for an empty test list, where ClickTest does not run to set the caption.
    cmdSelTest.Caption = "&Select";
    if (lstTest.empty()) {
        Render();
        return;
    }
    ClickTest(0);
}

void frmEditSeq::ClickTest(int index)
{
    if (index < 0 || index >= static_cast<int>(lstTest.size()))
        return;
    TestIndex = index;
    const std::string& entry = lstTest[static_cast<size_t>(index)];
    cmdSelTest.Caption = Marked(entry) ? "Un&select" : "&Select";
    // ShowTestInfo reads the number from the shared RunContext, so highlighting a test here also
    // changes it for the rest of the program. Positions 4 to 6 hold the digits whether or not the
    // entry is marked.
    state_.RunContext.TestNumber = entry.substr(4, 3);
    ShowTestInfo(state_, platform_, Info);
    Render();
}

void frmEditSeq::SelTest()
{
    if (TestIndex < 0 || TestIndex >= static_cast<int>(lstTest.size()))
        return;
    std::string& entry = lstTest[static_cast<size_t>(TestIndex)];
    if (Marked(entry)) {
        // The first seven characters are the bare entry: "Test512  X" becomes "Test512".
        entry = entry.substr(0, 7);
        cmdSelTest.Caption = "&Select";
    } else {
        entry += kSequenceMark;
        cmdSelTest.Caption = "Un&select";
    }
    // In create mode each toggle empties the description, which ClickSeq filled with the template
    // text.
    if (CreateMode())
        txtDescr.clear();
    Changed = true;
    Render();
}

void frmEditSeq::DoubleClickTest(int index)
{
    // The click comes first because SelTest toggles the entry at TestIndex.
    ClickTest(index);
    SelTest();
}

bool frmEditSeq::KeyDescr(char key)
{
    // Only judges the key; txtDescr itself changes when the box reports its new text to
    // SetDescrText.
    return descr_.Key(key, txtDescr, Changed);
}

size_t frmEditSeq::SetDescrText(const std::string& text)
{
    return descr_.Change(txtDescr, text, Changed);
}

bool frmEditSeq::Save()
{
    if (!cmdSave.Enabled || SeqIndex < 0)
        return false;
    // An empty name stands for a new sequence; otherwise it is the list entry, such as
    // "Sequence012".
    const std::string editName = CreateMode() ? std::string() : lstSeq[static_cast<size_t>(SeqIndex)];
    const auto name = SaveSequence(state_.AppDir, platform_, lstTest, txtDescr, ChosenTestSet(), editName);
    // Changed stays set when nothing was written, so leaving the editor still asks about saving.
    if (!name) {
        Render();
        return false;
    }
    Changed = false;
    if (CreateMode()) {
        lstSeq.push_back(*name);
        // Selecting the new entry lights the edit lamp, so the next Save writes this sequence
        // again and not another new one. The entry goes to the end of the list, whatever its
        // number, until ClickTestSet rebuilds it.
        ClickSeq(static_cast<int>(lstSeq.size()) - 1);
    } else {
        Render();
    }
    return true;
}

void frmEditSeq::DelSeq()
{
    // Index 0 is the template, which has no file and cannot be deleted.
    if (!cmdDelSeq.Enabled || SeqIndex <= 0 || SeqIndex >= static_cast<int>(lstSeq.size()))
        return;
    const std::string& name = lstSeq[static_cast<size_t>(SeqIndex)];
    const std::string path = SequenceFilePath(state_.AppDir, name.substr(name.size() - 3));
    // The entry leaves the list only once its file is gone; on failure the list and the selection
    // stay as they are.
    if (const FileResult removed = RemoveFile(path); !removed) {
        platform_.MessageBox("The sequence file " + path + " could not be deleted.\r\n" + removed.error, "Notification",
                             MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    // The reference name points into lstSeq and must not be used after this erase.
    lstSeq.erase(lstSeq.begin() + SeqIndex);
    ClickSeq(0);
}

void frmEditSeq::OfferToSave()
{
    // The question appears only when Changed is set, since && stops before the message box
    // otherwise.
    if (Changed && platform_.MessageBox("Do you want to save the current sequence?", "Question", MsgButtons::YesNo,
                                        MsgIcon::Question) == MsgAnswer::Yes)
        Save();
}

void frmEditSeq::Back()
{
    platform_.Hourglass(true);
    OfferToSave();
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    Closed = true;
    Render();
}

void frmEditSeq::Quit()
{
    // The offer has to come first, because ShutDown does not return.
    OfferToSave();
    ShutDown(state_, platform_);
}

}  // namespace quillon
