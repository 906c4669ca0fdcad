#pragma once
// The sequence picker (frmSelectSeq): the connected Test Set's sequences, the chosen one's
// description, and Select to run it.
#include <functional>
#include <string>
#include <vector>

#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

class frmSelectSeq
{
public:
    frmSelectSeq(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Select Test Sequence";
    std::vector<std::string> lstSeq;
    int ListIndex = -1;  // the highlighted entry, -1 for none
    ButtonState cmdSelect{"&Select", "", true};
    ButtonState cmdBack{"&Back", "", true};
    ButtonState cmdQuit{"&Quit", "", true};
    std::string lblTestSet;
    std::string lblDescr;
    bool Closed = false;

    // Lists Sequence000 to Sequence299 whose TestSet is the connected Test Set's name and shows
    // the first one's description.
    void Load();
    void Click(int index);
    void Select();
    void DoubleClick(int index);
    void Back();
    [[noreturn]] void Quit();

    // Opens the run window for the sequence chosen (RunMode and CurrentSequence are set).
    std::function<void()> OpenRunWindow;
    std::function<void()> Changed;

private:
    void Render();

    AppState& state_;
    Platform& platform_;
    Navigator& navigator_;
};

}  // namespace quillon
