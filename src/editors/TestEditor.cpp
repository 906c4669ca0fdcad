/*
 * Keeps the state behind the test editor window: the channel list, the description and which
 * buttons are enabled. Load fills it from the test named by RunContext.TestNumber, and the
 * handlers for keys, text and clicks then edit it, with Add checking a channel against the ranges
 * that Load read. Channel edits end in Render, so the window can redraw. Save writes under the
 * current number; Create first moves to a new number and then goes through Save. Back and Quit
 * offer to keep unsaved changes first.
 */
#include "editors/TestEditor.hpp"

#include <algorithm>
#include <utility>

#include "bus/ShutDown.hpp"
#include "common/Numbers.hpp"
#include "data/TestFile.hpp"
#include "editors/BoxEdit.hpp"
#include "editors/SelectRun.hpp"

namespace quillon {

namespace {

// Channels are held in 16 bits.
constexpr long long kMaxChannel = 32767;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for text that is no number; InRange refuses negatives, so Add reports such text as out
// of range.
long long ChannelValue(const std::string& text)
{
    return ParseInteger(text).value_or(-1);
}

}  // namespace

frmEdit::frmEdit(AppState& state, Platform& platform, Navigator& navigator)
    : state_(state), platform_(platform), navigator_(navigator)
{
}

void frmEdit::Render()
{
    if (OnChange)
        OnChange();
}

bool frmEdit::IsUserTest() const
{
    return ParseInteger(state_.RunContext.TestNumber).value_or(0) >= kFirstUserTest;
}

void frmEdit::Load()
{
    TestInfoPanel panel;
    loaded_ = ShowTestInfo(state_, platform_, panel);
    const clsChanData& chan = state_.ChanData;
    lstChan.clear();
    lblChans.clear();
    ranges_.clear();
    ChanIndex = -1;
    txtChan.clear();
    lblTest = "Test" + state_.RunContext.TestNumber;
    if (loaded_) {
        lblBand = panel.lblBand;
        txtDescr = chan.Descr;
        // Channels, like the ranges below, is read from index 1, so its element 0 must exist even
        // when no channel is chosen.
        lstChan.assign(chan.Channels.begin() + 1, chan.Channels.end());
        for (int i = 1; i <= chan.RangeCount(); ++i) {
            const auto idx = static_cast<size_t>(i);
            // A missing bound becomes an empty text. The conditional makes a temporary copy, which
            // the const reference keeps alive for this pass.
            const std::string& lo = idx < chan.MinChan.size() ? chan.MinChan[idx] : std::string();
            const std::string& hi = idx < chan.MaxChan.size() ? chan.MaxChan[idx] : std::string();
            lblChans += lo + " - " + hi + "\r\n";
            const auto l = ParseInteger(lo);
            const auto h = ParseInteger(hi);
            // A range with a bound that does not parse is still listed in lblChans but admits no
            // channel in InRange.
            if (l && h)
                ranges_.emplace_back(*l, *h);
        }
        lblTestSet = chan.TestSet;
        script_ = chan.Script;
    } else {
        // Nothing of another test may be saved under this number.
        lblBand.clear();
        lblTestSet.clear();
        txtDescr.clear();
        script_.clear();
    }
    cmdSave.Enabled = loaded_ && IsUserTest();
    cmdCreate.Enabled = loaded_;
    cmdAdd.Enabled = false;
    cmdDelete.Enabled = false;
    Changed = false;
    Created = false;
    Render();
}

bool frmEdit::KeyChannel(char key)
{
    if (!loaded_)
        return false;
    if (key == kKeyBackspace) {
        // txtChan still holds the text from before the key, so a box of one character is about to
        // become empty.
        if (txtChan.size() <= 1)
            cmdAdd.Enabled = false;
        Render();
        return true;
    }
    if (!IsDigit(key))
        return false;
    cmdAdd.Enabled = true;
    Render();
    return true;
}

size_t frmEdit::SetChannelText(const std::string& text)
{
    if (text == txtChan)
        return txtChan.size();
    size_t caret = 0;
    bool digits = false;
    // Only the part that differs from the old text goes through the filter: "5a6" put into an
    // empty box leaves "56" and sets digits.
    txtChan = ApplyEdit(
        ChangeBetween(txtChan, text),
        [&](char c, size_t) {
            digits = digits || IsDigit(c);
            return loaded_ && IsDigit(c);
        },
        caret);
    if (loaded_ && digits)
        cmdAdd.Enabled = true;
    if (txtChan.empty())
        cmdAdd.Enabled = false;
    Render();
    return caret;
}

bool frmEdit::KeyDescr(char key)
{
    return descr_.Key(key, txtDescr, Changed, loaded_);
}

// No Render follows here; the window shows the kept text itself, as CoreWindow::ForwardDescription
// does with the returned caret.
size_t frmEdit::SetDescrText(const std::string& text)
{
    return descr_.Change(txtDescr, text, Changed, loaded_);
}

void frmEdit::ClickChannel(int index)
{
    if (index < 0 || index >= static_cast<int>(lstChan.size()))
        return;
    ChanIndex = index;
    cmdDelete.Enabled = true;
    Render();
}

// Bounds are inclusive, and with no ranges every channel is refused. With the single range 1 -
// 124, 124 passes and 125 does not; 40000 fails the 16-bit limit before any range is tried.
bool frmEdit::InRange(long long channel) const
{
    if (channel < 0 || channel > kMaxChannel)
        return false;
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [&](const auto& r) { return r.first <= channel && channel <= r.second; });
}

void frmEdit::Add()
{
    if (!cmdAdd.Enabled)
        return;
    // The box takes digits only, so an empty box is the one case that is no number at all.
    if (!txtChan.empty()) {
        const long long channel = ChannelValue(txtChan);
        if (!InRange(channel)) {
            platform_.MessageBox("The channel is out of range for the chosen band.", "Notification", MsgButtons::Ok,
                                 MsgIcon::Information);
        } else if (std::any_of(lstChan.begin(), lstChan.end(),
                               [&](const std::string& c) { return ChannelValue(c) == channel; })) {
            platform_.MessageBox("The channel is already chosen.", "Notification", MsgButtons::Ok,
                                 MsgIcon::Information);
        } else {
            // Stored from the parsed number, then sorted by value: 9 comes before 10, where text
            // order would put "10" first.
            lstChan.push_back(std::to_string(channel));
            std::stable_sort(lstChan.begin(), lstChan.end(), [](const std::string& a, const std::string& b) {
                return ChannelValue(a) < ChannelValue(b);
            });
            // The new entry may have shifted the rows, so the old index could point at another
            // channel.
            ChanIndex = -1;
            cmdDelete.Enabled = false;
            Changed = true;
        }
    }
    txtChan.clear();
    ++ChannelFocus;
    cmdAdd.Enabled = false;
    Render();
}

void frmEdit::Delete()
{
    if (!cmdDelete.Enabled || lstChan.empty() || ChanIndex < 0 || ChanIndex >= static_cast<int>(lstChan.size()))
        return;
    lstChan.erase(lstChan.begin() + ChanIndex);
    ChanIndex = -1;
    Changed = true;
    ++ChannelFocus;
    cmdDelete.Enabled = false;
    Render();
}

bool frmEdit::Save()
{
    // A factory test is never written over: it is saved only as a new test, through Create.
    if (!loaded_ || !IsUserTest())
        return false;
    const bool saved = SaveTest(state_.AppDir, platform_, state_.RunContext.TestNumber, script_, lblTestSet, lblBand,
                                txtDescr, lstChan, Created);
    // Success also enables Save for a test just created from a factory one; a failure leaves
    // Changed and Created standing for the next attempt.
    if (saved) {
        cmdSave.Enabled = true;
        Changed = false;
        Created = false;
    }
    Render();
    return saved;
}

bool frmEdit::Create()
{
    if (!cmdCreate.Enabled)
        return false;
    // With every user number taken nothing is written and the editor stays on the test it shows.
    const auto number = NewTestNumber(state_.AppDir, platform_);
    if (!number) {
        Render();
        return false;
    }
    // Must be set before Save, which takes the number from here and refuses one below
    // kFirstUserTest.
    state_.RunContext.TestNumber = *number;
    lblTest = "Test" + *number;
    Created = true;
    return Save();
}

void frmEdit::OfferToKeep()
{
    if (!Changed)
        return;
    if (IsUserTest()) {
        if (platform_.MessageBox("Do you want to save the current test?", "Question", MsgButtons::YesNo,
                                 MsgIcon::Question) == MsgAnswer::Yes)
            Save();
    } else if (platform_.MessageBox("Do you want to create a test from the current test?", "Question",
                                    MsgButtons::YesNo, MsgIcon::Question) == MsgAnswer::Yes) {
        Create();
    }
}

void frmEdit::Back()
{
    platform_.Hourglass(true);
    OfferToKeep();
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    // Set after the task selector has been asked for: a window that passes Closed to EndRender
    // hides during the Render below.
    Closed = true;
    Render();
}

void frmEdit::Quit()
{
    OfferToKeep();
    ShutDown(state_, platform_);
}

}  // namespace quillon
