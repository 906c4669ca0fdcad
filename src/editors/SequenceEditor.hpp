#pragma once
// The sequence editor (frmEditSeq): the sequences of any Test Set of the platform data, made from
// the "Template" entry or changed and deleted, with the Test Set's tests marked as members.
#include <functional>
#include <string>
#include <vector>

#include "controls/Indicators.hpp"
#include "controls/Navigator.hpp"
#include "editors/BoxEdit.hpp"
#include "editors/SelectRun.hpp"
#include "editors/TestEditor.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

inline constexpr const char* kTemplateEntry = "Template";
inline constexpr const char* kSequenceMark = "  X";
// The description box takes no further character once it holds more than this many.
inline constexpr size_t kMaxSequenceDescription = 84;

class frmEditSeq
{
public:
    frmEditSeq(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Edit or Create a Sequence";
    std::vector<std::string> lstTestSet;
    std::string lstTestSetToolTip = "A list of available Test Sets";
    int TestSetIndex = -1;
    std::vector<std::string> lstSeq;  // "Template" first, then "Sequence" + number
    std::string lstSeqToolTip = "The list of available sequences";
    int SeqIndex = -1;
    Shape shpCreate;  // lit in create mode
    Shape shpEdit;    // lit in edit mode
    ButtonState cmdSave{"Sa&ve", "Saves the highlighted sequence as new or current sequence", true};
    ButtonState cmdDelSeq{"&Delete", "Deletes the highlighted sequence", false};
    std::vector<std::string> lstTest;  // "Test" + number, "  X" appended for members
    std::string lstTestToolTip = "The list of available tests";
    int TestIndex = -1;
    ButtonState cmdSelTest{"&Select", "Marks or unmarks the highlighted test", true};
    std::string txtDescr;
    std::string txtDescrToolTip = "Enter the sequence description here";
    TestInfoPanel Info;
    ButtonState cmdBack{"&Back", "Goes back to the Task Selector", true};
    ButtonState cmdQuit{"&Quit", "Exits the program", true};

    // Marks or the description changed since the last successful save.
    bool Changed = false;
    // Set once Back has closed the editor.
    bool Closed = false;

    // Lists the Test Sets and chooses the first.
    void Load();
    void ClickTestSet(int index);
    void ClickSeq(int index);
    void ClickTest(int index);
    // Marks or unmarks the highlighted test.
    void SelTest();
    void DoubleClickTest(int index);
    // A character typed into the description box; true when the box takes it.
    bool KeyDescr(char key);
    // The description box's text after any change to it (a key it took, a paste, a drop,
    // input-method text): what was put in keeps only the characters the key rules take, and any
    // change but Backspace's marks the editor changed. Gives where the caret goes; txtDescr is the
    // text the box is to show.
    size_t SetDescrText(const std::string& text);
    // Writes the sequence; true when a file was written.
    bool Save();
    void DelSeq();
    void Back();
    [[noreturn]] void Quit();

    // Save goes by the Create lamp.
    bool CreateMode() const { return IsLit(shpCreate); }

    // Runs after every change of the state above, for the window to render it.
    std::function<void()> OnChange;

private:
    void Render();
    void OfferToSave();
    const std::string& ChosenTestSet() const;

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
    DescriptionBox descr_{kMaxSequenceDescription};
};

}  // namespace quillon
