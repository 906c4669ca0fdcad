#pragma once
// The pass/fail log: one record per finished test in AppDir/Data/datalog.txt, the log as a table
// for the run window's log box, the Log menu's commands, and ShowTextTail for growing texts.
#include <functional>
#include <string>

#include "common/LineText.hpp"
#include "controls/Indicators.hpp"

namespace quillon {

class Platform;
struct AppState;

// Above this many characters of the pass/fail log the user is told that it grows too long.
inline constexpr size_t kLongTextWarningChars = 30000;
// Height of one line of a text box, in twips.
inline constexpr int kTextBoxLineTwips = 255;

// Shows the end of a text in a box: its last lines that fit (the box's height / 255, plus the line
// being written), or the whole text when it fits. Lets pending window events run afterwards. Its
// cost does not grow with the text: the text knows where its lines end.
void ShowTextTail(Platform& platform, const LineText& text, TextBoxState& box);

// The notice that the pass/fail log grows too long, naming the log file.
std::string LongLogNotice(const AppState& state);

// The file the records are appended to (an existing "data" folder and "datalog.txt" of any spelling).
std::string LogFilePath(const AppState& state);

// The table header of the log box.
std::string LogHeader();
// One record ("model^serial^kind^Pass^date^time^") as a table line ended by CR LF. Missing fields
// show empty; a field wider than its column is shown whole, followed by one space.
std::string LogRecordLine(const std::string& record);
// A whole record has this many fields, each followed by "^".
inline constexpr long kLogRecordFields = 6;
// How the log box shows a line that is not a whole record (one cut short by a crash).
inline constexpr const char* kDamagedRecordMark = "Damaged record: ";
// True for a whole record: six fields, each followed by "^".
bool IsWholeLogRecord(const std::string& piece);
// The header followed by the table line of every record of a log file's content that is ended by a
// line break (a last record without one is not shown). A line that is not a whole record is shown
// as it is, after kDamagedRecordMark (control characters as "?").
std::string LogTextFromFile(const std::string& content);

// The logger control: the logging switch with its "Logging" lamp, and the records.
class ucLogger
{
public:
    static constexpr const char* kLabel = "Logging";

    // `logBox` is the window's log box, which LogSummary keeps showing the end of LogText.
    ucLogger(AppState& state, Platform& platform, TextBoxState& logBox);

    bool LogOn() const { return logOn_; }
    void SetLogOn(bool on);

    // Deletes the log file when there is one and empties LogText. False when the file is there
    // but cannot be deleted (the user has been told).
    bool Clear();
    // Appends the record of the finished test (Test Set, kind by CurrentProcedure, pass or fail,
    // date and time now) to LogText and to the log file, when logging is on.
    void LogSummary(bool pPass);
    // LogSummary in two steps, for a caller that keeps the record before it is written: the record
    // as it would be appended now, and the appending of a record made so (nothing while LogOn is off).
    std::string RecordFor(bool pPass) const;
    void LogRecord(const std::string& record);
    // Shows the end of LogText in the log box. The first time LogText is longer than
    // kLongTextWarningChars after the log was cleared (or the program started), the user is told
    // that the log grows too long; not again until the log is cleared.
    void ShowLogTail();

    const Shape& Face() const { return shp1_; }
    // Records that could not be written to the log file (the user was told each time).
    int WriteFailures() const { return writeFailures_; }

    std::function<void()> Changed;

private:
    AppState& state_;
    Platform& platform_;
    TextBoxState& logBox_;
    bool logOn_ = false;
    int writeFailures_ = 0;
    Shape shp1_;
};

// The run window's Log menu and the layout of its result and log boxes.
class LogCommands
{
public:
    static constexpr int kResultBoxHeightLogHidden = 6735;
    static constexpr int kLogBoxGapTwips = 300;
    static constexpr int kLogBoxBottomMarginTwips = 825;

    LogCommands(AppState& state, Platform& platform, ucLogger& logger, TextBoxState& resultBox, TextBoxState& logBox);

    // The caption names the next action: "&On" while logging is off, "&Off" while it is on.
    MenuItemState mnuOnOff{"&On"};
    MenuItemState mnuClear{"&Clear"};
    // Height of the result box while the log box shows (the splitter's position); a window field.
    int ResultBoxHeight = 4935;
    int WindowHeightTwips = 8670;

    // Log On/Off: switches logging; switched on, the log box shows the whole log read from the file.
    void OnOff();
    // Log Clear: asks first; Yes deletes the log file and leaves the header alone in the log box.
    void Clear();
    // Lays out the two boxes for the log box shown or hidden.
    void LayOutBoxes();

private:
    AppState& state_;
    Platform& platform_;
    ucLogger& logger_;
    TextBoxState& resultBox_;
    TextBoxState& logBox_;
};

}  // namespace quillon
