#pragma once
// Saving finished reports as numbered files under AppDir/Data/<date>/<kind>/, and the run window's
// saving commands (Enable Save All Results, Save Current Results, and when the list is emptied).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/Indicators.hpp"

namespace quillon {

class Platform;
struct AppState;

// The folder a procedure's results are saved in: AppDir/Data/<TodayFolder>[/<kind folder>]. An
// existing "data" folder of any spelling is used.
std::string ResultFolder(const AppState& state, int procedure);
// The file name for number n (1 to 999): serial prefix (Test Set serial and "-" above procedure 2),
// the number with three digits, the letter, ".txt".
std::string ResultFileName(const AppState& state, int procedure, int n);
// The part of that name before the number.
std::string ResultNamePrefix(const AppState& state, int procedure);

inline constexpr int kHighestResultNumber = 999;

// Saves `content` in `folder` (which exists) as a new file prefix + the lowest free number
// (001..999) + letter + ".txt", whole or not at all and never over an existing entry. Path: the file
// written; empty when none was, with FailedPath and Why, or AllTaken.
struct NumberedSave
{
    std::string Path;
    std::string FailedPath;
    std::string Why;
    bool AllTaken = false;
};
NumberedSave SaveNumbered(const std::string& folder, const std::string& prefix, const std::string& letter,
                          const std::string& content);

// Writes result files and keeps the list of the files it wrote.
class ucFileSaver
{
public:
    ucFileSaver(AppState& state, Platform& platform);

    // When set, SaveFile adds each file it writes to the list.
    void SetSaveInFileLog(bool on) { saveInFileLog_ = on; }
    // The procedure that picks kind folder, letter and serial prefix.
    void SetProcedure(int16_t procedure) { procedure_ = procedure; }
    // The listed files' full paths, in the order they were saved.
    std::vector<std::string> FileLog() const { return fileLog_; }

    // Deletes every listed file, then empties the list. A file that is already gone is passed
    // over; others that cannot be deleted are named to the user.
    void ClearFiles();
    // Empties the list; the files stay.
    void ClearFileLogOnly() { fileLog_.clear(); }

    // Saves the report plus CR LF in a new file with the lowest free number; its face is lit while
    // it writes. Gives the file's full path, or empty when nothing was saved: the user has then been
    // told which file or folder and why, and no file was replaced or left partly written.
    std::string SaveFile(const std::string& pResult);

    // The control's face, lit while SaveFile writes.
    const Shape& Face() const { return shp_; }

    std::function<void()> Changed;

private:
    void Light(bool on);

    AppState& state_;
    Platform& platform_;
    bool saveInFileLog_ = false;
    int16_t procedure_ = 0;
    std::vector<std::string> fileLog_;
    Shape shp_;
};

// The run window's saving menu items and the rules that decide when results are saved and when the
// file list is emptied or its files deleted. KeepWholeSequence is a window field that outlives the
// window: a new instance for the next opening takes its value over.
class ResultSaving
{
public:
    ResultSaving(ucFileSaver& saver, Platform& platform);

    MenuItemState mnuSaveAll{"Enable &Save All Results"};
    MenuItemState mnuSaveCur{"Sa&ve Current Results"};  // Ctrl+S
    Shape shpSaveAll;
    bool KeepWholeSequence = false;

    bool SaveAllChecked() const { return mnuSaveAll.Checked; }

    // Enable Save All Results: inverts the check mark; switching it off empties the list and keeps
    // the files. Save Current Results is then offered exactly when the result box holds text and
    // Save All is off.
    void ToggleSaveAll(bool resultBoxEmpty);

    // Save Current Results. With files listed it asks whether to keep the whole sequence; Yes keeps
    // them and writes nothing, No (or an empty list) saves the current report. A report whose save
    // failed while Save All is on is saved without the question. Gives the path of the file
    // written, or empty when none was.
    std::string SaveCurrentResults(int16_t selectedProcedure, const std::string& resultText);

    // True from a failed save at the end of a test until that report is saved or replaced: the
    // message promised that it stays on the screen, so it can still be saved.
    bool UnsavedReport() const { return unsavedReport_; }
    // A new run replaces the report on the screen.
    void ReportReplaced() { unsavedReport_ = false; }
    // Whether Save Current Results is offered once a run ends: while Save All is off, or for a
    // report whose save failed.
    bool SaveCurrentOffered() const { return !SaveAllChecked() || unsavedReport_; }

    // End of a finished test: saves when the run is a sequence, Run Both Tests, or Save All is on;
    // the file is listed unless Print All and Save All are both on. Gives the saved path or empty.
    std::string SaveAfterTest(bool sequenceRun, bool runBothTests, bool printAllChecked, int16_t selectedProcedure,
                              const std::string& resultText);

    // Start of a sequence's loop pass (not the second half of Run Both Tests).
    void StartLoopPass();
    // Start of the first half of Run Both Tests in single-test mode.
    void StartRunBothTests() { saver_.ClearFileLogOnly(); }
    // Back to Task Selector and Exit.
    void LeaveWindow();

private:
    bool KeepFiles() const { return KeepWholeSequence || SaveAllChecked(); }

    ucFileSaver& saver_;
    Platform& platform_;
    bool unsavedReport_ = false;
};

}  // namespace quillon
