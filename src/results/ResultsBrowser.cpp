/*
 * Lets the user pick the date whose test reports to look at, lists the reports of one kind for it,
 * and opens a report to read, print, delete or turn into CSV. ManageResults settles the date
 * folder in AppState, which the date prompt writes and the selector later joins into the path it
 * lists. The selector builds a viewer for a clicked report, and the viewer calls back into the
 * selector to refill its lists when it goes back or deletes. Drawing is left to the owner through
 * the Changed callbacks, so state is set before each Render. The star after a listed name means a
 * CSV twin exists, and it decides whether the viewer offers conversion.
 */
#include "results/ResultsBrowser.hpp"

#include <algorithm>
#include <filesystem>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "results/DateFolder.hpp"
#include "results/ReportFiles.hpp"
#include "results/ReportTable.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";
constexpr const char* kQuestion = "Question";
constexpr const char* kNotification = "Notification";

// The size test comes first because the subtraction is unsigned: a name shorter than the suffix
// would wrap round to a huge position and substr would throw.
bool EndsWithNoCase(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && EqualsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Gives bare names without the folder. Since each name has passed the suffix test, callers may cut
// the suffix off by length, as HasCsv does.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    for (const std::string& name : ListFolder(folder))
        if (EndsWithNoCase(name, suffix) && FileExists(JoinPath(folder, name)))
            names.push_back(name);
    // Alphabetical whatever the letter case, as names are matched.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
    return names;
}

// Quotes every field and doubles the quotes inside it, so a comma in a note does not start a new
// column: the field 5" probe, left is written as "5"" probe, left". The array type fixes each row
// at six fields, empty ones included.
std::string CsvRow(const std::array<std::string, 6>& fields)
{
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        row += '"' + ReplaceAll(fields[i], "\"", "\"\"") + '"';
    }
    return row + kCrLf;
}

std::string OneFieldRow(const std::string& line)
{
    return CsvRow({TrimSpaces(line), "", "", "", "", ""});
}

}  // namespace

// An empty date folder stands for Data itself. The date folder is joined unchecked, so callers
// test ResultsDateFolderIsInsideData before they touch the disk with the result.
std::string ResultsBaseFolder(const AppState& state)
{
    const std::string data = JoinPath(state.AppDir, "Data");
    return state.ResultsDateFolder.empty() ? data : JoinPath(data, state.ResultsDateFolder);
}

bool ResultsDateFolderIsInsideData(const AppState& state)
{
    return state.ResultsDateFolder.empty() || IsPlainFolderName(state.ResultsDateFolder);
}

std::string CsvTwinName(const std::string& resultFileName)
{
    const size_t keep = resultFileName.size() >= 3 ? resultFileName.size() - 3 : 0;
    return resultFileName.substr(0, keep) + "csv";
}

// Fails only when ReadReportTable does, and `why` is then its reason. The text ends with the first
// summary line; whatever the report holds after that is not carried over.
std::optional<std::string> ReportToCsv(const std::string& report, std::string& why)
{
    const std::optional<ReportTable> table = ReadReportTable(report, why);
    if (!table)
        return std::nullopt;
    // The empty braces make six empty fields, so the CSV opens with a row of empty quoted fields.
    std::string csv = CsvRow({});
    for (const std::string& line : table->HeadLines)
        csv += OneFieldRow(line);
    // These two fixed rows stand in for the three column head lines of the report, which the table
    // does not hold.
    csv += CsvRow({"", "Lower", "", "Upper", "", ""});
    csv += CsvRow({"Measurement Name", "Limit", "Actual", "Limit", "Unit", "Fail"});
    // A heading or note has its text in the first field and five empty ones after it, so it needs
    // no case of its own here.
    for (const ReportRow& row : table->Rows)
        csv += CsvRow(row.Fields);
    csv += OneFieldRow(table->Summary);
    return csv;
}

// Returns true once the chosen folder exists, and false when the user declines to try another
// date. After false the date folder still holds the value that was refused.
bool ManageResults(AppState& state, Platform& platform, const std::function<void()>& showDatePrompt)
{
    if (platform.MessageBox("Would you like to specify a location to view results files", kQuestion,
                            MsgButtons::YesNo) == MsgAnswer::Yes)
        showDatePrompt();
    else
        state.ResultsDateFolder.clear();
    // The inside-Data test runs first, so a date folder that would lead elsewhere is never looked
    // up on the disk. A prompt that leaves the date folder unchanged leads to the same question
    // again.
    while (!ResultsDateFolderIsInsideData(state) || !FolderExists(ResultsBaseFolder(state))) {
        if (platform.MessageBox("There are no test results for this date.  Would you like to try another date?",
                                kQuestion, MsgButtons::YesNo, MsgIcon::Question) != MsgAnswer::Yes)
            return false;
        showDatePrompt();
    }
    return true;
}

// --- Date prompt --------------------------------------------------------------------------------

frmSetResultsPath::frmSetResultsPath(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

void frmSetResultsPath::Load()
{
    const std::string today = ReplaceAll(state_.TodayFolder, "_", "/");
    // The folder name is read as a date by turning its underscores into slashes, 12_21_2024 into
    // 12/21/2024. If that does not parse as a short date, the slashed text itself is offered.
    const std::optional<LocalTime> date = ParseShortDate(platform_, today);
    txtGetPath = date ? MonthDayYear(*date) : today;
}

namespace {

// A typed text as a message shows it: control characters as "?".
std::string Shown(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            c = '?';
    return shown;
}

// A plain name that is a folder of Data already (made on a machine with another short date, for
// instance 12_21_2024) is taken as typed; a link there is not, so the listing stays inside Data.
bool IsExistingDateFolder(const AppState& state, const std::string& name)
{
    if (!IsPlainFolderName(name))
        return false;
    std::error_code ec;
    // symlink_status reports on the link itself and not on its target, so a link to a folder does
    // not count as a directory. With the error_code a missing folder gives false instead of an
    // exception.
    const auto st = std::filesystem::symlink_status(ResolvePath(JoinPath(JoinPath(state.AppDir, "Data"), name)), ec);
    return !ec && std::filesystem::is_directory(st);
}

bool HoldsPathParts(const std::string& text)
{
    // Shown changes a text only where it holds a control character, so the comparison doubles as
    // the test for one.
    return text.find('\\') != std::string::npos || text.find("..") != std::string::npos || Shown(text) != text;
}

}  // namespace

// Each refusal shows a message and returns with the date folder and Closed untouched, so the user
// can correct the text. Both are set together on success.
void frmSetResultsPath::SetPath()
{
    const std::string text = TrimSpaces(txtGetPath);
    const LocalTime today = platform_.Now();
    const std::string howTo = "Enter the test date as MM/DD/YYYY, for instance " + MonthDayYear(today) +
                              ", or as the system writes dates, for instance " + platform_.ShortDate(today) + ".";
    // The folder name comes from the date alone, never from the text; a text with the makings of a
    // path is told apart so the user sees why it was refused.
    if (HoldsPathParts(text)) {
        platform_.MessageBox(
            "\"" + Shown(text) + "\" is not a date: it holds a \"\\\", a \"..\" or a control character. " + howTo,
            kNotification, MsgButtons::Ok);
        return;
    }
    // The date reading wins over an existing folder of the same name: a text that parses gets its
    // folder name from DateFolderName, and only one that does not is tried as a folder name.
    const std::optional<LocalTime> date = ParseTypedDate(platform_, text);
    if (!date && IsExistingDateFolder(state_, text)) {
        state_.ResultsDateFolder = text;
        Closed = true;
        return;
    }
    if (!date) {
        platform_.MessageBox("\"" + text + "\" is not a date. " + howTo, kNotification, MsgButtons::Ok);
        return;
    }
    const std::string folder = DateFolderName(platform_, *date);
    // A valid date can still fail here, because the name follows the system's short date format
    // and not the typed text.
    if (!IsPlainFolderName(folder)) {
        platform_.MessageBox("The results of " + MonthDayYear(*date) + " would be in a folder named \"" +
                                 Shown(folder) +
                                 "\", which the system's short date makes and which cannot be a folder inside Data.",
                             kNotification, MsgButtons::Ok);
        return;
    }
    state_.ResultsDateFolder = folder;
    Closed = true;
}

// --- File selector ------------------------------------------------------------------------------

frmResults::frmResults(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

void frmResults::Render()
{
    if (Changed)
        Changed();
}

// Cutting four characters relies on the names having passed the .txt or .csv test in Show. Letter
// case is ignored, so Run7.TXT is matched by run7.csv.
bool frmResults::HasCsv(const std::string& txtName) const
{
    const std::string stem = txtName.substr(0, txtName.size() - 4);
    for (const std::string& csv : fil2)
        if (EqualsNoCase(csv.substr(0, csv.size() - 4), stem))
            return true;
    return false;
}

// The lists are emptied first, so an early return shows no files left from the previous folder.
// The check below looks at the date folder in the state, not at `folder`, so callers must build
// `folder` from ResultsBaseFolder.
void frmResults::Show(const std::string& folder)
{
    lst1.clear();
    fil1.clear();
    fil2.clear();
    // Nothing outside Data is ever created or listed, whatever the date folder was set to.
    if (!ResultsDateFolderIsInsideData(state_)) {
        Folder.clear();
        lblDirectory = "Directory:";
        Render();
        platform_.MessageBox("The date folder \"" + state_.ResultsDateFolder +
                                 "\" is not a folder inside Data, so no results are shown.",
                             kNotification, MsgButtons::Ok);
        return;
    }
    if (const FileResult made = MakeFolders(folder); !made) {
        Folder = folder;
        lblDirectory = "Directory:" + kCrLf + folder;
        Render();
        platform_.MessageBox("The folder " + folder + " could not be created: " + made.error + ".", kNotification,
                             MsgButtons::Ok);
        return;
    }
    Folder = ResolvePath(folder);
    fil1 = FilesEndingIn(Folder, ".txt");
    fil2 = FilesEndingIn(Folder, ".csv");
    // fil2 must be filled by now, since HasCsv searches it. lst1 keeps the order of fil1, because
    // FileClick uses one index for both.
    for (const std::string& name : fil1)
        lst1.push_back(HasCsv(name) ? name + "*" : name);
    lblDirectory = "Directory:" + kCrLf + Folder;
    Render();
}

// The two buttons follow whether their callbacks are set at this moment, so the owner must assign
// OpenTrends and ImportFolder before calling Load.
void frmResults::Load()
{
    cmdTrends.Enabled = static_cast<bool>(OpenTrends);
    cmdImport.Enabled = static_cast<bool>(ImportFolder);
    opt = 0;
    Show(JoinPath(ResultsBaseFolder(state_), kResultKindOptions[0].Folder));
}

void frmResults::OptionClick(int i)
{
    if (i < 0 || i >= static_cast<int>(kResultKindOptions.size()))
        return;
    opt = i;
    Show(JoinPath(ResultsBaseFolder(state_), kResultKindOptions[static_cast<size_t>(i)].Folder));
}

void frmResults::FileClick(int index)
{
    if (index < 0 || index >= static_cast<int>(fil1.size()))
        return;
    const auto k = static_cast<size_t>(index);
    // The starred entry goes along with the plain name: the name makes the path, the star tells
    // the viewer that a CSV exists. A viewer whose Load fails has already told the user why and is
    // dropped here.
    auto viewer = std::make_unique<frmViewer>(state_, platform_, *this, Folder, fil1[k], lst1[k]);
    if (!viewer->Load())
        return;
    if (OpenViewer)
        OpenViewer(std::move(viewer));
}

void frmResults::TrendsClick()
{
    if (cmdTrends.Enabled && OpenTrends)
        OpenTrends();
}

void frmResults::ImportClick()
{
    if (!cmdImport.Enabled || !ImportFolder)
        return;
    const std::string folder = TrimSpaces(
        platform_.InputBox("Read the saved reports of which folder into the results database? (an AppDir, or its "
                           "Data folder)",
                           "Import Results", state_.AppDir));
    // An empty or blank answer ends the import without a message.
    if (folder.empty())
        return;
    if (!FolderExists(folder)) {
        platform_.MessageBox("The folder " + folder + " does not exist. Nothing was imported.", kNotification,
                             MsgButtons::Ok);
        return;
    }
    platform_.Hourglass(true);
    const std::string told = ImportFolder(folder);
    platform_.Hourglass(false);
    platform_.MessageBox(told, kNotification, MsgButtons::Ok);
}

void frmResults::Back()
{
    Closed = true;
    Render();
}

// --- Viewer -------------------------------------------------------------------------------------

frmViewer::frmViewer(AppState& state, Platform& platform, frmResults& selector, std::string folder,
                     std::string fileName, const std::string& entry)
    : ucPrinter1(platform),
      state_(state),
      platform_(platform),
      selector_(selector),
      folder_(std::move(folder)),
      name_(std::move(fileName)),
      path_(JoinPath(folder_, name_))
{
    // This flag also serves Delete, which takes a disabled conversion to mean that there is a CSV
    // to remove.
    cmd[3].Enabled = !EndsWith(entry, "*");
    cmdTranscript.Enabled = FileExists(TranscriptPath());
    // The callback keeps this viewer's address, so the object must stay where it was built.
    // FileClick holds it by unique_ptr, which can be handed on without moving the viewer itself.
    ucPrinter1.Changed = [this] { Render(); };
}

std::string frmViewer::TranscriptPath() const
{
    return TranscriptPathOf(path_);
}

std::string frmViewer::RecordPath() const
{
    return RecordPathOf(path_);
}

// The button was set when the viewer was built, so the file may have gone since; the read failure
// is then reported and the transcript view stays as it was.
void frmViewer::OpenTranscript()
{
    if (!cmdTranscript.Enabled)
        return;
    std::string why;
    const std::optional<std::string> text = ReadWholeFile(TranscriptPath(), &why, kResultFileLimit);
    if (!text) {
        platform_.MessageBox("The transcript " + TranscriptPath() + " could not be read: " + why + ".", kNotification,
                             MsgButtons::Ok);
        return;
    }
    txtTranscript = *text;
    TranscriptCaption = "Bus Transcript: " + name_;
    TranscriptShown = true;
    Render();
}

void frmViewer::CloseTranscript()
{
    TranscriptShown = false;
    txtTranscript.clear();
    Render();
}

void frmViewer::Render()
{
    if (Changed)
        Changed();
}

std::string frmViewer::CsvPath() const
{
    return JoinPath(folder_, CsvTwinName(name_));
}

bool frmViewer::Load()
{
    ResultFocused = true;
    std::string why;
    const std::optional<std::string> text = ReadWholeFile(path_, &why, kResultFileLimit);
    if (!text) {
        platform_.MessageBox("The file " + path_ + " could not be read: " + why + ".", kNotification, MsgButtons::Ok);
        return false;
    }
    txtResult = *text;
    lblFile = "File: " + path_;
    return true;
}

void frmViewer::Back()
{
    // The refill comes before closing, so a CSV made by Convert already has its star when the
    // selector is seen again.
    selector_.Refill();
    Closed = true;
    Render();
}

void frmViewer::Print()
{
    // Prints the text read by Load, not the file as it stands now; Convert, in contrast, reads the
    // file again.
    ucPrinter1.SetText(txtResult);
    ucPrinter1.PrintIt();
}

void frmViewer::Delete()
{
    const bool withCsv = !cmd[3].Enabled;
    const std::string question = "Are you sure you want to delete " + name_ + (withCsv ? " and .csv?" : "?");
    if (platform_.MessageBox(question, kQuestion, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    // The report goes first: if it cannot be removed, its companion files are left alone and the
    // viewer stays open.
    if (const FileResult removed = RemoveFile(path_); !removed) {
        platform_.MessageBox("The file " + path_ + " could not be deleted: " + removed.error + ".", kNotification,
                             MsgButtons::Ok);
        selector_.Refill();
        Render();
        return;
    }
    // The record and the transcript belong to the report and go with it.
    std::vector<std::string> beside = {RecordPath(), TranscriptPath()};
    if (withCsv)
        beside.push_back(CsvPath());
    // By now the report is gone, so a companion that cannot be removed is reported and the loop
    // carries on with the others.
    for (const std::string& path : beside) {
        if (!FileExists(path))
            continue;
        if (const FileResult removed = RemoveFile(path); !removed)
            platform_.MessageBox("The file " + path + " could not be deleted: " + removed.error + ".", kNotification,
                                 MsgButtons::Ok);
    }
    selector_.Refill();
    Closed = true;
    Render();
}

void frmViewer::Convert()
{
    if (!cmd[3].Enabled)
        return;
    std::string why;
    const std::optional<std::string> report = ReadWholeFile(path_, &why, kResultFileLimit);
    if (!report) {
        platform_.MessageBox("The file " + path_ + " could not be read: " + why + ". No .csv file was written.",
                             kNotification, MsgButtons::Ok);
        return;
    }
    const std::optional<std::string> csv = ReportToCsv(*report, why);
    if (!csv) {
        platform_.MessageBox(
            "The file " + path_ + " cannot be converted to the .csv format: " + why + ". No .csv file was written.",
            kNotification, MsgButtons::Ok);
        return;
    }
    // ReportToCsv already ends its last row with a line break, so the one added here leaves an
    // empty line at the end of the file.
    if (const FileResult written = WriteFileAtomic(CsvPath(), *csv + kCrLf); !written) {
        platform_.MessageBox("The file " + CsvPath() + " could not be written: " + written.error + ".", kNotification,
                             MsgButtons::Ok);
        return;
    }
    // Set only after the file is written, so a failed conversion can be tried again. From here on
    // Delete includes the CSV. The label is drawn by the Render before the pause and taken away by
    // the one after it.
    cmd[3].Enabled = false;
    lblDoneVisible = true;
    Render();
    platform_.DoEvents();
    platform_.Beep();
    platform_.Sleep(2000);
    lblDoneVisible = false;
    Render();
}

}  // namespace quillon
