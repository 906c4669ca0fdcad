#pragma once
// The sequence picker (frmSelectSeq): the connected Test Set's sequences, the chosen one's
// description, and Select to run it.
#include <functional>
#include <string>
#include <vector>

#include "editors/RunPicker.hpp"

namespace quillon {

class frmSelectSeq : public RunPicker
{
public:
    frmSelectSeq(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Select Test Sequence";
    std::vector<std::string> lstSeq;
    std::string lblDescr;

    // Lists Sequence000 to Sequence299 whose TestSet is the connected Test Set's name and shows
    // the first one's description.
    void Load();
    // A click on an entry: its description is shown.
    void Click(int index) override;

private:
    size_t EntryCount() const override { return lstSeq.size(); }
    // The sequence becomes CurrentSequence, run as "Run Seq".
    void Choose(size_t index) override;
};

}  // namespace quillon
