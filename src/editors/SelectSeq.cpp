/*
 * Lists the sequence files that belong to the connected Test Set and starts the chosen one. Load
 * probes the possible file numbers in turn and clicks the first match. Click and Select work from
 * the list entry alone, taking the file number from its last three characters, so the entries must
 * keep the "Sequence" plus three digits form. Select leaves the number and run mode in the shared
 * state for the run window.
 */
#include "editors/SelectSeq.hpp"

#include <algorithm>

#include "bus/ShutDown.hpp"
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
    : state_(state), platform_(platform), navigator_(navigator)
{
}

void frmSelectSeq::Render()
{
    if (Changed)
        Changed();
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
        // A file that cannot be read is skipped like one of another Test Set.
        if (lines && FirstValue(*lines, "TestSet") == state_.RunContext.TestSetName)
            lstSeq.push_back("Sequence" + number);
    }
    lblTestSet = state_.RunContext.TestSetName;
    ListIndex = -1;
    lblDescr.clear();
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
    // The file is read again on each click, so the description is the one on disk now. If it
    // cannot be read, the entry stays highlighted with an empty description.
    const auto lines = ReadLines(SequenceFilePath(state_.AppDir, entry.substr(entry.size() - 3)));
    lblDescr = lines ? FirstValue(*lines, "Description") : std::string();
    Render();
}

void frmSelectSeq::Select()
{
    if (!cmdSelect.Enabled || ListIndex < 0 || lstSeq.empty())
        return;
    const std::string& entry = lstSeq[static_cast<size_t>(ListIndex)];
    // "Sequence042" gives "042". This and RunMode must be in place before the callback opens the
    // run window.
    state_.CurrentSequence = entry.substr(entry.size() - 3);
    state_.RunMode = "Run Seq";
    if (OpenRunWindow)
        OpenRunWindow();
    Closed = true;
    Render();
}

void frmSelectSeq::DoubleClick(int index)
{
    Click(index);
    Select();
}

void frmSelectSeq::Back()
{
    platform_.Hourglass(true);
    navigator_.ShowTaskSelector();
    platform_.Hourglass(false);
    Closed = true;
    Render();
}

void frmSelectSeq::Quit()
{
    ShutDown(state_, platform_);
}

}  // namespace quillon
