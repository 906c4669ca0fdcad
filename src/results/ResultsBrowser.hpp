#pragma once
// Results management: the date prompt (frmSetResultsPath), the file selector (frmResults) and the
// viewer (frmViewer) as plain state and rules, and the conversion of a saved report to CSV.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/Printer.hpp"

namespace quillon {

class Platform;
struct AppState;

// The kinds of results the file selector offers, by option index.
struct ResultKindOption
{
    const char* Caption;
    const char* Folder;
};
inline constexpr std::array<ResultKindOption, 4> kResultKindOptions{{{"Analyzer Tests", "AnlTest"},
                                                                     {"Generator Tests", "GenTest"},
                                                                     {"Cable Calibration", "CableCal"},
                                                                     {"System Test", "SysTest"}}};

// AppDir/Data, or AppDir/Data/<ResultsDateFolder> when a date folder is chosen.
std::string ResultsBaseFolder(const AppState& state);
// The chosen date folder is none, or one plain folder name inside Data.
bool ResultsDateFolderIsInsideData(const AppState& state);

// The CSV twin of a result file: its name with the last three characters replaced by "csv".
std::string CsvTwinName(const std::string& resultFileName);

// Converts a saved report to CSV rows (six quoted fields, CR LF after each row). Gives nullopt with
// `why` set when the report lacks the column head line ("Lower" at character 46) or the line that
// begins with "Summary" after it.
std::optional<std::string> ReportToCsv(const std::string& report, std::string& why);

// The task selector's Manage results: asks whether to choose a date, runs the date prompt through
// `showDatePrompt` (modal), and asks again while the chosen date has no folder. True when the file
// selector is to open.
bool ManageResults(AppState& state, Platform& platform, const std::function<void()>& showDatePrompt);

// The date prompt.
class frmSetResultsPath
{
public:
    static constexpr const char* kCaption = "Set Path for Saved Results";
    static constexpr const char* kFrame = "Set Path";
    static constexpr const char* kPrompt =
        "Enter the test date from which you would like to view results ( MM/DD/YYYY) ";
    static constexpr const char* kSetPath = "Set Path";

    frmSetResultsPath(AppState& state, Platform& platform);

    // The box shows today's date (the day of TodayFolder) as MM/DD/YYYY.
    void Load();
    // Takes the box's text as a date, MM/DD/YYYY or the system's short date, and chooses that
    // date's folder, named as the saver names it; then closes. A text that is no date is refused
    // with a message and the prompt stays open.
    void SetPath();

    std::string txtGetPath;
    bool Closed = false;

private:
    AppState& state_;
    Platform& platform_;
};

class frmViewer;

// The file selector.
class frmResults
{
public:
    static constexpr const char* kCaption = "File Selector";
    static constexpr const char* kInstruction =
        "Select a file to view, print, or convert to a .csv file. A * indicates that a corresponding .csv "
        "file already exists.";
    static constexpr const char* kBack = "&Back";
    static constexpr const char* kBackToolTip = "Goes back to the Task Selector";

    frmResults(AppState& state, Platform& platform);

    // Makes sure the folders exist, shows the analyzer results.
    void Load();
    // Option i (0 to 3): shows that kind's results.
    void OptionClick(int i);
    // Entry `index` of the list: opens the viewer on its file (through OpenViewer).
    void FileClick(int index);
    void Back();
    // Fills the list again for the option that is set.
    void Refill() { OptionClick(opt); }

    // The results database's two buttons, usable when the program records results.
    struct StoreButton
    {
        std::string Caption;
        std::string ToolTip;
        bool Enabled = false;
    };
    StoreButton cmdTrends{"&Trends...", "Shows how a Test Set's measurements moved over its runs"};
    StoreButton cmdImport{"&Import...", "Reads saved reports into the results database"};
    // Opens the trends window.
    void TrendsClick();
    // Asks for the folder (an AppDir or its Data folder; this AppDir at first), imports its saved
    // reports and tells what was imported and what was skipped.
    void ImportClick();
    // Set when a results database is open: opens the trends window; imports a folder and gives
    // the text that tells the user how it went.
    std::function<void()> OpenTrends;
    std::function<std::string(const std::string& folder)> ImportFolder;

    int opt = 0;
    std::string lblDirectory;
    std::vector<std::string> lst1;
    std::vector<std::string> fil1;  // "*.txt" of the folder shown
    std::vector<std::string> fil2;  // "*.csv"
    std::string Folder;             // the folder shown (as on disk)
    bool Closed = false;

    // Shows the viewer, already loaded with the file.
    std::function<void(std::unique_ptr<frmViewer> viewer)> OpenViewer;
    std::function<void()> Changed;

private:
    bool HasCsv(const std::string& txtName) const;
    void Show(const std::string& folder);
    void Render();

    AppState& state_;
    Platform& platform_;
};

// The viewer of one result file.
class frmViewer
{
public:
    static constexpr const char* kCaption = "Test Results Viewer";
    // The viewer takes the run window's place less its frame: 120 twips narrower, 420 lower.
    static constexpr int kWidthTwips = 11790;
    static constexpr int kHeightTwips = 8250;
    static constexpr const char* kDone = "Done with .csv conversion.";
    struct Button
    {
        std::string Caption;
        std::string ToolTip;
        bool Enabled = true;
    };

    // `entry` is the list entry clicked ("*" at its end: the file has a CSV).
    frmViewer(AppState& state, Platform& platform, frmResults& selector, std::string folder, std::string fileName,
              const std::string& entry);

    // Reads the file into the text box; false (the user told why) when it cannot be read.
    bool Load();

    void Back();
    void Print();
    void Delete();
    void Convert();

    std::array<Button, 4> cmd{{{"&Back", "Goes back to the File Selector"},
                               {"&Print", "Prints the test results"},
                               {"&Delete", ""},
                               {"&Convert", "Converts the file to the .csv format"}}};
    std::string lblFile;
    bool lblDoneVisible = false;
    std::string txtResult;
    bool ResultFocused = false;
    bool Closed = false;
    ucPrinter ucPrinter1;

    const std::string& FilePath() const { return path_; }
    std::string CsvPath() const;
    // The bus transcript saved beside the report, and the record file.
    std::string TranscriptPath() const;
    std::string RecordPath() const;

    // Opens the transcript of the report shown: its text in txtTranscript, shown until
    // CloseTranscript. Offered (cmdTranscript enabled) only when the report has one.
    void OpenTranscript();
    void CloseTranscript();
    Button cmdTranscript{"&Transcript", "Shows the instrument conversation of this test"};
    bool TranscriptShown = false;
    std::string TranscriptCaption;
    std::string txtTranscript;

    std::function<void()> Changed;

private:
    void Render();

    AppState& state_;
    Platform& platform_;
    frmResults& selector_;
    std::string folder_;
    std::string name_;
    std::string path_;
};

}  // namespace quillon
