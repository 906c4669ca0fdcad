/*
 * Keeps the pass/fail log in two shapes: caret-separated records in a file, and padded columns in
 * the state's LogText for the screen. ucLogger::LogRecord adds a new record to both, the screen
 * first. LogCommands::OnOff rebuilds the text from the file when logging is switched on, using the
 * same LogRecordLine, so old and new records line up. LogText and LongLogWarned belong to the
 * shared state, and clearing the log has to reset them along with the file.
 */
#include "results/Logger.hpp"

#include <algorithm>
#include <vector>

#include "common/Files.hpp"
#include "common/KillPoint.hpp"
#include "platform/Platform.hpp"
#include "results/Procedures.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

const char* const kCrLf = "\r\n";

// A caret ends a field, so "A^B^" gives two fields and no empty third, while "A^^B" keeps its
// empty middle one.
std::vector<std::string> SplitFields(const std::string& record)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t caret = record.find('^', start);
        if (caret == std::string::npos) {
            if (start < record.size())
                fields.push_back(record.substr(start));
            break;
        }
        fields.push_back(record.substr(start, caret - start));
        start = caret + 1;
    }
    return fields;
}

std::string PadColumn(const std::string& field, size_t width)
{
    // A field that is too wide is not cut; one blank keeps it apart from the next, and the rest of
    // the line shifts right.
    if (field.size() > width)
        return field + " ";
    return field + std::string(width - field.size(), ' ');
}

}  // namespace

void ShowTextTail(Platform& platform, const LineText& text, TextBoxState& box)
{
    // Counts whole lines only, and a box without height counts as none.
    const size_t visible = box.HeightTwips > 0 ? static_cast<size_t>(box.HeightTwips / kTextBoxLineTwips) : 0;
    const size_t breaks = text.LineBreaks();
    // With 50 line breaks and room for 20 lines, the box gets the text after break 30. A shorter
    // log is shown whole.
    box.Text = breaks > visible ? std::string(text.After(breaks - visible)) : text.str();
    platform.DoEvents();
}

std::string LongLogNotice(const AppState& state)
{
    return "The pass/fail log is getting too long. If you must keep the logged results, rename the file " +
           LogFilePath(state) + "; a new log file will be started. Or you can clear the log (Log, Clear).";
}

std::string LogFilePath(const AppState& state)
{
    return ResolvePath(JoinPath(state.AppDir, "Data/datalog.txt"));
}

std::string LogHeader()
{
    // The rulers set the columns; LogRecordLine pads each field to its ruler plus the two blanks
    // that follow.
    return std::string(40, ' ') + "Pass/Fail Log" + kCrLf + kCrLf + "Test Set" + std::string(24, ' ') +
           "Serial      Test       Pass/Fail  Date        Time  " + kCrLf + std::string(30, '=') +
           "  ==========  =========  =========  ==========  ========" + kCrLf;
}

std::string LogRecordLine(const std::string& record)
{
    std::vector<std::string> f = SplitFields(record);
    // Makes the indexing below valid for any record: missing fields become empty and surplus ones
    // are dropped.
    f.resize(6);
    // The widths follow the header's rulers: 30 and 2 make 32, 10 and 2 make 12, 9 and 2 make 11.
    return PadColumn(f[0], 32) + PadColumn(f[1], 12) + PadColumn(f[2], 11) + PadColumn(f[3], 11) + PadColumn(f[4], 12) +
           f[5] + kCrLf;
}

bool IsWholeLogRecord(const std::string& piece)
{
    // The count catches both kinds of damage: a record cut short has too few carets, and two run
    // together have too many.
    return !piece.empty() && piece.back() == '^' && std::count(piece.begin(), piece.end(), '^') == kLogRecordFields;
}

namespace {

std::string DamagedLogLine(const std::string& piece)
{
    std::string shown = piece;
    // Control characters could break the line up on the screen. The cast keeps bytes above 127
    // from looking like values below 32.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    return kDamagedRecordMark + shown + kCrLf;
}

}  // namespace

std::string LogTextFromFile(const std::string& content)
{
    std::string text = LogHeader();
    size_t start = 0;
    // Only pieces ended by a line break are records; the text after the last break is not shown.
    for (size_t lf = content.find('\n'); lf != std::string::npos; lf = content.find('\n', start)) {
        size_t end = lf;
        // Takes both CR LF and bare LF endings. The test against start keeps an empty line from
        // looking at the character before it.
        if (end > start && content[end - 1] == '\r')
            --end;
        const std::string piece = content.substr(start, end - start);
        // A record cut short by a crash stands on a line of its own; it is shown for what it is,
        // not spread over the columns as if it were whole.
        if (!piece.empty())
            text += IsWholeLogRecord(piece) ? LogRecordLine(piece) : DamagedLogLine(piece);
        // The loop's next search begins here, so this must move past the break or the same one
        // would be found again.
        start = lf + 1;
    }
    return text;
}

ucLogger::ucLogger(AppState& state, Platform& platform, TextBoxState& logBox)
    : state_(state), platform_(platform), logBox_(logBox)
{
}

void ucLogger::SetLogOn(bool on)
{
    logOn_ = on;
    // The indicator is set before the callback runs, so a listener finds it up to date.
    SetIndicator(shp1_, on);
    if (Changed)
        Changed();
}

bool ucLogger::Clear()
{
    const std::string path = LogFilePath(state_);
    // With no file there is nothing to delete; only the long-log notice is made ready again.
    if (!FileExists(path)) {
        state_.LongLogWarned = false;
        return true;
    }
    if (const FileResult removed = RemoveFile(path); !removed) {
        platform_.MessageBox("The pass/fail log " + path + " could not be deleted: " + removed.error + ".",
                             "Notification", MsgButtons::Ok);
        // The text and the warning flag stay untouched, so the screen goes on showing the records
        // that were not deleted.
        return false;
    }
    state_.LogText.clear();
    state_.LongLogWarned = false;
    return true;
}

void ucLogger::LogSummary(bool pPass)
{
    if (logOn_)
        LogRecord(RecordFor(pPass));
}

std::string ucLogger::RecordFor(bool pPass) const
{
    const InstrumentSlot& testSet = state_.InstrumentTable[kTestSet];
    // The clock is read once for both fields, so date and time cannot fall on different sides of
    // midnight.
    const LocalTime now = platform_.Now();
    // The closing caret after the time is part of the format: IsWholeLogRecord takes a record
    // without it for damaged.
    return testSet.Model + "^" + testSet.SerialNumber + "^" + NamesOf(state_.RunContext.CurrentProcedure).Log + "^" +
           (pPass ? "Pass^" : "Fail^") + platform_.ShortDate(now) + "^" + platform_.TimeText(now) + "^";
}

void ucLogger::LogRecord(const std::string& record)
{
    if (!logOn_)
        return;
    // Shown before it is written, so the result is on the screen even if the file cannot take it.
    state_.LogText += LogRecordLine(record);
    ShowLogTail();

    const std::string folder = JoinPath(state_.AppDir, "Data");
    // The append is tried only if the folder is there; otherwise the folder's error is the one
    // reported.
    FileResult written = MakeFolders(folder);
    const std::string path = LogFilePath(state_);
    // All or nothing: a record that cannot be written whole leaves the file as it was.
    if (written)
        written = AppendLineToFile(path, record);
    if (!written) {
        ++writeFailures_;
        platform_.MessageBox(
            "The pass/fail record of this test was not written to " + path + ": " + written.error + ".", "Notification",
            MsgButtons::Ok);
    }
    KillPoint("datalog");
}

void ucLogger::ShowLogTail()
{
    if (state_.LogText.size() > kLongTextWarningChars && !state_.LongLogWarned) {
        // Gives the notice once for a long log, not with each record; ucLogger::Clear resets the
        // flag.
        state_.LongLogWarned = true;
        platform_.MessageBox(LongLogNotice(state_), "Notification", MsgButtons::Ok);
    }
    ShowTextTail(platform_, state_.LogText, logBox_);
}

LogCommands::LogCommands(AppState& state, Platform& platform, ucLogger& logger, TextBoxState& resultBox,
                         TextBoxState& logBox)
    : state_(state), platform_(platform), logger_(logger), resultBox_(resultBox), logBox_(logBox)
{
}

void LogCommands::OnOff()
{
    mnuOnOff.Caption = mnuOnOff.Caption == "&On" ? "&Off" : "&On";
    // The caption names what a click would do next, so "&Off" after the switch means that logging
    // is now on.
    const bool on = mnuOnOff.Caption == "&Off";
    logBox_.Visible = on;
    if (on) {
        // Built whatever the last run's procedure was: logging shown as on always records.
        const std::string path = LogFilePath(state_);
        // Stays empty when the file is absent or unreadable; the box then shows the header alone
        // and logging still goes on.
        std::string content;
        if (FileExists(path)) {
            std::string error;
            if (auto data = ReadWholeFile(path, &error, kLogFileLimit))
                content = *data;
            else
                platform_.MessageBox("The pass/fail log " + path + " could not be read: " + error + ".", "Notification",
                                     MsgButtons::Ok);
        }
        // Replaces the text held so far, so records already in the file do not appear twice.
        state_.LogText = LogTextFromFile(content);
        logBox_.Text = state_.LogText;
    }
    // Must follow the change of Visible above, which decides how the height is shared.
    LayOutBoxes();
    logger_.SetLogOn(on);
}

void LogCommands::Clear()
{
    if (platform_.MessageBox("Are you sure you want to clear the log?", "Question", MsgButtons::YesNo,
                             MsgIcon::Question) != MsgAnswer::Yes)
        return;
    // ucLogger has told the user why it failed; the log on the screen is left as it was.
    if (!logger_.Clear())
        return;
    // ucLogger::Clear leaves no header behind, so it is put back for the records to come.
    state_.LogText = LogHeader();
    logBox_.Text = state_.LogText;
    platform_.DoEvents();
}

void LogCommands::LayOutBoxes()
{
    // With the log hidden, the result box gets its own height for that case and the log box keeps
    // its old place.
    if (!logBox_.Visible) {
        resultBox_.HeightTwips = kResultBoxHeightLogHidden;
        return;
    }
    resultBox_.HeightTwips = ResultBoxHeight;
    logBox_.TopTwips = resultBox_.TopTwips + ResultBoxHeight + kLogBoxGapTwips;
    // The log box takes what is left of the window below its top, less the margin, so its top has
    // to be set first.
    logBox_.HeightTwips = WindowHeightTwips - logBox_.TopTwips - kLogBoxBottomMarginTwips;
}

}  // namespace quillon
