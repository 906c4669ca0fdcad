#pragma once
// The run-test picker (frmSelectRun): the connected Test Set's tests, the chosen test's band,
// channels and description, and Select to run it. Also ShowTestInfo, which other windows share.
#include <functional>
#include <string>
#include <vector>

#include "editors/RunPicker.hpp"

namespace quillon {

// The test-information panel: "Band:", "Channels:" and "Description:".
struct TestInfoPanel
{
    std::string lblBand;
    std::string lblChannels;
    std::string lblDescr;
};

// Fills the panel from the file of RunContext.TestNumber (through ChanData). The channels read
// ", " before each one with the first character dropped: 128 and 251 give " 128, 251". When the
// test cannot be read (the user has been told) the panel is emptied and the result is false.
bool ShowTestInfo(AppState& state, Platform& platform, TestInfoPanel& panel);

// The list entries ("Test512") of the test files in AppDir/Tests, in ascending number, for which
// `offer` says yes given the file's lines. Only names of the form Test<three digits>.txt count.
std::vector<std::string> ListTestEntries(const AppState& state,
                                         const std::function<bool(const std::vector<std::string>& lines)>& offer);

class frmSelectRun : public RunPicker
{
public:
    frmSelectRun(AppState& state, Platform& platform, Navigator& navigator);

    std::string Caption = "Select Test";
    std::vector<std::string> lstTest;
    std::string lstTestToolTip = "Lists the available tests";
    TestInfoPanel Info;

    // Lists the tests whose TestSet is the connected Test Set's name (a test for "all" bands only
    // with the wide-range signal generator) and shows the first.
    void Load();
    // A click on an entry: it becomes the test (TestNumber) and its information is shown.
    void Click(int index) override;

private:
    size_t EntryCount() const override { return lstTest.size(); }
    void Choose(size_t index) override;
};

}  // namespace quillon
