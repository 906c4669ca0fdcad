/*
 * Drives a two-level picker: choosing a Test Set fills the test list, and choosing a test writes
 * its number into the shared RunContext, loads its details and settles which buttons are enabled.
 * Load runs the whole chain by clicking the first set, which in turn clicks the first test. Select
 * and Delete act on the highlighted row, so a click has to come before them. State is changed
 * first and Render called after, so the window's Changed callback sees a finished picture.
 */
#include "editors/SelectEdit.hpp"

#include <algorithm>

#include "bus/ShutDown.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"
#include "data/TestFile.hpp"

namespace quillon {

std::vector<std::string> EditorTestSets(const AppState& state, Platform& platform)
{
    std::vector<std::string> sets;
    const auto all = PlatformTestSets(state.AppDir, platform);
    if (!all)
        return sets;
    for (const std::string& name : *all) {
        if (!name.empty() && name != "All")
            sets.push_back(name);
    }
    return sets;
}

// Unlike the run picker's filter, this one does not look at the Band line, so tests for "all"
// bands are listed whatever generator is connected.
std::vector<std::string> TestEntriesOf(const AppState& state, const std::string& testSet)
{
    return ListTestEntries(state, [&](const std::vector<std::string>& lines) {
        const auto line =
            std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return KeyOf(l) == "TestSet"; });
        // A file without a TestSet line belongs to no Test Set.
        return line != lines.end() && ValueOf(*line) == testSet;
    });
}

frmSelectEdit::frmSelectEdit(AppState& state, Platform& platform, Navigator& navigator)
    : state_(state), platform_(platform), navigator_(navigator)
{
}

void frmSelectEdit::Render()
{
    if (Changed)
        Changed();
}

void frmSelectEdit::Load()
{
    lstTestSet = EditorTestSets(state_, platform_);
    TestSetIndex = -1;
    ClearSelection();
    if (lstTestSet.empty()) {
        Render();
        return;
    }
    ClickTestSet(0);
}

// Does not render, because callers still have rows to fill or a first row to click. Both buttons
// go off with the highlight, so Select and Delete have nothing stale to act on.
void frmSelectEdit::ClearSelection()
{
    ListIndex = -1;
    Info = {};
    lblInfo.clear();
    cmdSelect.Enabled = false;
    cmdDelete.Enabled = false;
}

void frmSelectEdit::ClickTestSet(int index)
{
    if (index < 0 || index >= static_cast<int>(lstTestSet.size()))
        return;
    TestSetIndex = index;
    lstTest = TestEntriesOf(state_, lstTestSet[static_cast<size_t>(index)]);
    // The old ListIndex belongs to the previous list and could lie beyond the new one, so it is
    // dropped before anything is rendered.
    ClearSelection();
    if (lstTest.empty()) {
        Render();
        return;
    }
    Click(0);
}

void frmSelectEdit::Click(int index)
{
    if (index < 0 || index >= static_cast<int>(lstTest.size()))
        return;
    ListIndex = index;
    // Entries read "Test" plus three digits, so "Test512" gives "512". ShowTestInfo takes the
    // number from RunContext, which is why it is stored before that call.
    const std::string number = lstTest[static_cast<size_t>(index)].substr(4, 3);
    state_.RunContext.TestNumber = number;
    const bool read = ShowTestInfo(state_, platform_, Info);
    const bool user = ParseInteger(number).value_or(0) >= kFirstUserTest;
    const bool general = Info.lblBand == kGeneralAnalogBand;
    // A test that cannot be read cannot be opened in the editor either; a user test can still go.
    cmdSelect.Enabled = read && !general;
    // Select and Delete are settled separately: a general analog test with a user number can be
    // deleted but not opened.
    cmdDelete.Enabled = user;
    if (!read)
        lblInfo.clear();
    else if (general)
        lblInfo = "This test cannot be edited or used as a template for creating a new test.";
    else if (!user)
        lblInfo = "This test cannot be edited but can be used as a template for creating a new test.";
    else
        lblInfo = "This test can be edited and can be used as a template for creating a new test.";
    Render();
}

void frmSelectEdit::Select()
{
    if (!cmdSelect.Enabled || ListIndex < 0)
        return;
    // Click has already put the test's number in RunContext, where the editor finds it.
    if (OpenTestEditor)
        OpenTestEditor();
    Closed = true;
    Render();
}

void frmSelectEdit::DoubleClick(int index)
{
    Click(index);
    Select();
}

// Goes through the sequence numbers in order and stops at the first file that names the test.
// Within a file, lines after "@End" do not count, and the number is compared as text, so it must
// have its three digits. Missing or unreadable files are passed over.
std::string frmSelectEdit::SequenceUsing(const std::string& number) const
{
    for (int n = 0; n < kSequenceCount; ++n) {
        const std::string path = SequenceFilePath(state_.AppDir, Num3(n));
        if (!FileExists(path))
            continue;
        const auto lines = ReadLines(path);
        if (!lines)
            continue;
        for (const std::string& line : *lines) {
            if (KeyOf(line) == "@End")
                break;
            if (KeyOf(line) == "TestFile" && ValueOf(line) == number)
                return "Sequence" + Num3(n);
        }
    }
    return {};
}

void frmSelectEdit::Delete()
{
    // The window forwards only enabled clicks; the rules below still guard every caller.
    if (ListIndex < 0)
        return;
    const std::string number = lstTest[static_cast<size_t>(ListIndex)].substr(4, 3);
    if (ParseInteger(number).value_or(0) < kFirstUserTest) {
        platform_.MessageBox("Tests numbered below 500 are factory default tests and cannot be deleted.",
                             "Notification", MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    // Removing a test that a sequence still names would leave that sequence pointing at no file,
    // so this is checked before the user is asked.
    if (!SequenceUsing(number).empty()) {
        platform_.MessageBox(
            "The test you want to delete is used in a sequence. \r\nUnselect it from the sequence first.",
            "Notification", MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    if (platform_.MessageBox("Are you sure you want to delete the test?", "Question", MsgButtons::YesNo,
                             MsgIcon::Question) != MsgAnswer::Yes)
        return;
    const std::string path = TestFilePath(state_.AppDir, number);
    if (const FileResult removed = RemoveFile(path); !removed) {
        // The entry stays, so the list keeps showing the folder as it stands.
        platform_.MessageBox("The test file " + path + " could not be deleted.\r\n" + removed.error, "Notification",
                             MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    // The file is gone by now, so the row can go too. ListIndex is still needed here and is reset
    // just below.
    lstTest.erase(lstTest.begin() + ListIndex);
    // "000" stands while no test is highlighted. Click(0) replaces it with the first remaining
    // test, and it stays when the list is empty.
    state_.RunContext.TestNumber = "000";
    ClearSelection();
    if (lstTest.empty()) {
        Render();
        return;
    }
    Click(0);
}

void frmSelectEdit::Back()
{
    platform_.Hourglass(true);
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    Closed = true;
    Render();
}

void frmSelectEdit::Quit()
{
    ShutDown(state_, platform_);
}

}  // namespace quillon
