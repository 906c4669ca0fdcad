/*
 * Lists the sequence files that belong to the connected Test Set and hands the chosen number to
 * the run. Load reads each existing file once to filter it and then clicks the first match; Click
 * reads the chosen file again for its description. CurrentSequence is written only in Choose, so
 * moving through the list does not alter it.
 */
#include "editors/SelectSeq.hpp"

#include <algorithm>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "data/SequenceFile.hpp"

namespace quillon {

namespace {

// The value of the first line whose key is `key`, or empty text.
std::string FirstValue(const std::vector<std::string>& lines, const std::string& key)
{
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return KeyOf(l) == key; });
    return line == lines.end() ? std::string() : ValueOf(*line);
}

}  // namespace

frmSelectSeq::frmSelectSeq(AppState& state, Platform& platform, Navigator& navigator)
    : RunPicker(state, platform, navigator, {"&Select", "", true}, {"&Back", "", true}, {"&Quit", "", true})
{
}

void frmSelectSeq::Load()
{
    lstSeq.clear();
    for (int n = 0; n < kSequenceCount; ++n) {
        const std::string number = Num3(n);
        const std::string path = SequenceFilePath(state_.AppDir, number);
        if (!FileExists(path))
            continue;
        const auto lines = ReadLines(path);
        // A file without a TestSet line yields empty text here, so it matches only an empty
        // TestSetName.
        if (lines && FirstValue(*lines, "TestSet") == state_.RunContext.TestSetName)
            lstSeq.push_back("Sequence" + number);
    }
    lblTestSet = state_.RunContext.TestSetName;
    ListIndex = -1;
    lblDescr.clear();
    // ListIndex is still -1 here, which makes Select do nothing.
    if (lstSeq.empty()) {
        Render();
        return;
    }
    Click(0);
}

void frmSelectSeq::Click(int index)
{
    if (index < 0 || index >= static_cast<int>(lstSeq.size()))
        return;
    ListIndex = index;
    const std::string& entry = lstSeq[static_cast<size_t>(index)];
    const auto lines = ReadLines(SequenceFilePath(state_.AppDir, entry.substr(entry.size() - 3)));
    // An unreadable file or one without a Description line clears the text, so the previous
    // entry's description does not stay.
    lblDescr = lines ? FirstValue(*lines, "Description") : std::string();
    Render();
}

void frmSelectSeq::Choose(size_t index)
{
    const std::string& entry = lstSeq[index];
    // The number is the last three characters: "Sequence012" gives "012".
    state_.CurrentSequence = entry.substr(entry.size() - 3);
    state_.RunMode = "Run Seq";
}

}  // namespace quillon
