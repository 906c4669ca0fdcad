#pragma once
// The test editor (frmEdit): the channels and description of the test in RunContext.TestNumber,
// checked against the band's channel ranges; Save under its own number (user tests only) and
// Create under the next free user number.
#include <functional>
#include <string>
#include <vector>

#include "controls/Navigator.hpp"
#include "data/TestFile.hpp"
#include "editors/BoxEdit.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

inline constexpr char kKeyBackspace = '\b';
inline constexpr char kKeyEnter = '\r';

class frmEdit
{
public:
    frmEdit(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Edit or Create a Test";
    std::string lblTest;
    std::string lblTestSet;
    std::string lblBand;
    std::string txtDescr;
    std::string txtDescrToolTip = "Enter a test description here";
    std::string txtChan;
    std::string txtChanToolTip = "Enter the channel to add here";
    std::vector<std::string> lstChan;
    std::string lstChanToolTip = "The list of selected channels";
    int ChanIndex = -1;    // the highlighted channel, -1 for none
    std::string lblChans;  // the band's channel ranges, "min - max" and CR LF each
    ButtonState cmdAdd{"&Add", "Adds the channel in the box to the channel list", false};
    ButtonState cmdDelete{"&Delete", "Deletes the highlighted channel", false};
    ButtonState cmdSave{"&Save", "Saves the data and regenerates a test", false};
    ButtonState cmdCreate{"&Create", "Creates a new test from the current modified one", true};
    ButtonState cmdBack{"&Back", "Goes back to the Task Selector", true};
    ButtonState cmdQuit{"&Quit", "Exits the program", true};

    // The channel list or the description changed since loading or the last successful save.
    bool Changed = false;
    // The next successful save makes a new test (set by Create).
    bool Created = false;
    // Counts the requests to put the focus into the channel box; the window follows each new one.
    int ChannelFocus = 0;
    // Set once Back has closed the editor.
    bool Closed = false;

    // Shows the test of RunContext.TestNumber. A test that cannot be read has been reported; the
    // editor then offers only Back and Quit.
    void Load();

    // A character typed into the channel box; true when the box takes it.
    bool KeyChannel(char key);
    // The channel box's text after any change to it: a key it took, a paste, a drop, input-method
    // text. What was put in keeps only the characters the key rules take (digits), and digits make
    // Add available. Gives where the caret goes; txtChan is the text the box is to show.
    size_t SetChannelText(const std::string& text);
    // A character typed into the description box; true when the box takes it.
    bool KeyDescr(char key);
    // The description box's text after any change to it; as SetChannelText, with the description's
    // rules, and any change but Backspace's marks the editor changed.
    size_t SetDescrText(const std::string& text);

    void ClickChannel(int index);
    void Add();
    void Delete();
    // Saves under the test's own number; true when the file was written.
    bool Save();
    // Saves as a new user test under the lowest free number.
    bool Create();
    void Back();
    [[noreturn]] void Quit();

    // Runs after every change of the state above, for the window to render it.
    std::function<void()> OnChange;

private:
    void Render();
    bool IsUserTest() const;
    bool InRange(long long channel) const;
    // Offers to keep unsaved changes before leaving.
    void OfferToKeep();

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    bool loaded_ = false;
    DescriptionBox descr_{kMaxTestDescription};
    std::string script_;  // the loaded test's script number, which every save keeps
    std::vector<std::pair<long long, long long>> ranges_;
};

}  // namespace quillon
