/*
 * Writes finished reports as numbered text files and decides when a run's files are saved, kept or
 * deleted. ucFileSaver::SaveFile makes the folder and calls SaveNumbered, which walks up the
 * numbers until WriteNewFile has placed a finished temporary file under a free name. ResultSaving
 * sits above the saver: it sets the procedure before each save and remembers a report whose save
 * failed. The saver's file list links the two, because StartLoopPass and LeaveWindow delete the
 * files on it unless KeepWholeSequence or Save All protects them.
 */
#include "results/FileSaver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "platform/Platform.hpp"
#include "results/Procedures.hpp"
#include "results/ReportFiles.hpp"
#include "state/AppState.hpp"

namespace quillon {

namespace {

const char* const kNotification = "Notification";
const char* const kNotSaved = "The results could not be saved.\r\n";
const char* const kStaysShown = "\r\nThe report stays on the screen.";

// Exists sends SaveNumbered on to the next number; Failed ends the search with a reason for the
// user.
enum class NewFileOutcome { Written, Exists, Failed };

bool EntryExists(const std::string& path)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // entry. Any error of the call reads as no entry.
    return ::lstat(path.c_str(), &st) == 0;
}

// Puts the finished temporary file in place under `target` without ever replacing an entry of that
// name: a hard link where the file system has them, else a no-replace rename.
NewFileOutcome PlaceWithoutReplacing(const std::string& tmp, const std::string& target, int& err)
{
    // link fails with EEXIST when the name is taken, so the check and the placing are one step. On
    // success the file has two names for a moment, and the temporary one is dropped.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return NewFileOutcome::Written;
    }
    // Copied at once, since a later call may overwrite errno.
    err = errno;
    if (err == EEXIST)
        return NewFileOutcome::Exists;
    // These codes can mean that hard links are not to be had here, so another way is tried.
    // Others, such as a full disk, are real failures.
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS)
        return NewFileOutcome::Failed;
    // The flag makes the kernel refuse an existing target in the same step as the rename.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return NewFileOutcome::Written;
    err = errno;
    if (err == EEXIST)
        return NewFileOutcome::Exists;
    // EINVAL is the answer of a file system that does not know the flag; it leads on to the plain
    // rename.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return NewFileOutcome::Failed;
    // A file system with neither: one process of this program saves at a time, so a check just
    // before the rename is the best there is.
    if (EntryExists(target))
        return NewFileOutcome::Exists;
    if (::rename(tmp.c_str(), target.c_str()) == 0)
        return NewFileOutcome::Written;
    err = errno;
    return NewFileOutcome::Failed;
}

// Writes a new file in `folder` that appears whole or not at all, and never over an existing one.
NewFileOutcome WriteNewFile(const std::string& folder, const std::string& name, const std::string& data,
                            std::string& why)
{
    const std::string target = JoinPath(folder, name);
    int err = 0;
    const std::string tmp = WriteTemporaryFile(folder, name, data, NewFileMode(), err);
    // An empty name means that no temporary file was made, so there is nothing to remove.
    if (tmp.empty()) {
        why = std::strerror(err);
        return NewFileOutcome::Failed;
    }
    const NewFileOutcome outcome = PlaceWithoutReplacing(tmp, target, err);
    // The new name is made durable; the file itself was flushed before it got the name.
    if (outcome == NewFileOutcome::Written)
        SyncFolder(folder);
    // The temporary file is removed when the name was taken as well as on an error; SaveNumbered
    // writes a new one for its next number.
    if (outcome != NewFileOutcome::Written) {
        ::unlink(tmp.c_str());
        // The reason comes from the saved code, which the unlink above cannot change.
        if (outcome == NewFileOutcome::Failed)
            why = std::strerror(err);
    }
    return outcome;
}

}  // namespace

std::string ResultFolder(const AppState& state, int procedure)
{
    std::string folder = JoinPath(JoinPath(state.AppDir, "Data"), state.TodayFolder);
    const std::string kindFolder = NamesOf(procedure).Folder;
    // A procedure without a kind folder has its results directly in the date folder.
    if (!kindFolder.empty())
        folder = JoinPath(folder, kindFolder);
    return ResolvePath(folder);
}

std::string ResultNamePrefix(const AppState& state, int procedure)
{
    // Procedures up to kSystemTest get no prefix. Above it, serial 1234 and number 7 give a name
    // that starts with 1234-007.
    return procedure > kSystemTest ? state.InstrumentTable[kTestSet].SerialNumber + "-" : std::string();
}

std::string ResultFileName(const AppState& state, int procedure, int n)
{
    // Must build names just as SaveNumbered does, because SaveFile quotes the first and last of
    // them when all are taken.
    return ResultNamePrefix(state, procedure) + Num3(n) + NamesOf(procedure).Letter + ".txt";
}

NumberedSave SaveNumbered(const std::string& folder, const std::string& prefix, const std::string& letter,
                          const std::string& content)
{
    NumberedSave result;
    // Starts from 1 on each save, so a gap is filled: with 001 and 003 present the new file is
    // 002.
    for (int n = 1; n <= kHighestResultNumber; ++n) {
        const std::string name = prefix + Num3(n) + letter + ".txt";
        // The name is free only when no entry of any case spelling holds it.
        if (EntryExists(ResolvePath(JoinPath(folder, name))))
            continue;
        std::string why;
        const NewFileOutcome outcome = WriteNewFile(folder, name, content, why);
        // The name was taken between the check above and the placing, so the search goes on.
        if (outcome == NewFileOutcome::Exists)
            continue;
        // An error is not treated as a taken name; the search stops at the first one and names the
        // file concerned.
        if (outcome == NewFileOutcome::Failed) {
            result.FailedPath = JoinPath(folder, name);
            result.Why = why;
            return result;
        }
        result.Path = JoinPath(folder, name);
        return result;
    }
    result.AllTaken = true;
    return result;
}

ucFileSaver::ucFileSaver(AppState& state, Platform& platform) : state_(state), platform_(platform) {}

void ucFileSaver::Light(bool on)
{
    SetIndicator(shp_, on);
    // The callback is optional, and calling an empty std::function would throw.
    if (Changed)
        Changed();
}

std::string ucFileSaver::SaveFile(const std::string& pResult)
{
    // From here on each way out must call Light(false), or the face would stay lit.
    Light(true);
    platform_.DoEvents();

    std::string saved;
    const std::string wanted = ResultFolder(state_, procedure_);
    if (const FileResult made = MakeFolders(wanted); !made) {
        platform_.MessageBox(kNotSaved + std::string("The folder ") + wanted + " could not be created: " + made.error +
                                 "." + kStaysShown,
                             kNotification, MsgButtons::Ok);
        Light(false);
        return saved;
    }
    // Resolved again now that the folders exist; this path goes into the file list and the
    // messages.
    const std::string folder = ResolvePath(wanted);
    const NumberedSave placed =
        SaveNumbered(folder, ResultNamePrefix(state_, procedure_), NamesOf(procedure_).Letter, pResult + "\r\n");
    // An empty path covers two cases with different messages: no number left, or a file that could
    // not be written.
    if (placed.Path.empty()) {
        if (placed.AllTaken)
            platform_.MessageBox(kNotSaved + std::string("Every file name from ") +
                                     ResultFileName(state_, procedure_, 1) + " to " +
                                     ResultFileName(state_, procedure_, kHighestResultNumber) +
                                     " is taken in the folder " + folder + "." + kStaysShown,
                                 kNotification, MsgButtons::Ok);
        else
            platform_.MessageBox(kNotSaved + std::string("The file ") + placed.FailedPath +
                                     " could not be written: " + placed.Why + "." + kStaysShown,
                                 kNotification, MsgButtons::Ok);
        Light(false);
        return saved;
    }
    saved = placed.Path;
    if (saveInFileLog_)
        fileLog_.push_back(saved);
    Light(false);
    return saved;
}

void ucFileSaver::ClearFiles()
{
    // Failures are gathered, so the user gets one message and not one per file.
    std::string failures;
    for (const auto& report : fileLog_) {
        // A report's record and transcript go with it.
        for (const std::string& path : {report, RecordPathOf(report), TranscriptPathOf(report)}) {
            // ENOENT is no failure: a report may have no record or transcript, or be gone already.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                failures += "\r\n" + path + ": " + std::strerror(errno);
        }
    }
    // Emptied even when some deletions failed, so those files are not tried again later.
    fileLog_.clear();
    if (!failures.empty())
        platform_.MessageBox("These result files could not be deleted:" + failures, kNotification, MsgButtons::Ok);
}

ResultSaving::ResultSaving(ucFileSaver& saver, Platform& platform) : saver_(saver), platform_(platform) {}

void ResultSaving::ToggleSaveAll(bool resultBoxEmpty)
{
    mnuSaveAll.Checked = !mnuSaveAll.Checked;
    // The files were saved to be kept. With Save All off, KeepFiles may no longer protect them,
    // and a listed file would be deleted by the next StartLoopPass or LeaveWindow.
    if (!mnuSaveAll.Checked)
        saver_.ClearFileLogOnly();
    SetIndicator(shpSaveAll, mnuSaveAll.Checked);
    mnuSaveCur.Enabled = !resultBoxEmpty && SaveCurrentOffered();
}

std::string ResultSaving::SaveCurrentResults(int16_t selectedProcedure, const std::string& resultText)
{
    // An earlier Yes does not carry over; only the answer given below sets it again.
    KeepWholeSequence = false;
    // With Save All on, the listed files are kept whatever the answer; the one thing to do is to
    // save the report whose save failed.
    if (!saver_.FileLog().empty() && !(unsavedReport_ && SaveAllChecked())) {
        const MsgAnswer answer =
            platform_.MessageBox("Do you want to save the whole sequence? If not only the last result will be saved?",
                                 "Question", MsgButtons::YesNo, MsgIcon::Question);
        if (answer == MsgAnswer::Yes) {
            // From now on KeepFiles holds, so leaving the window does not delete the listed files.
            KeepWholeSequence = true;
            return {};
        }
    }
    saver_.SetProcedure(selectedProcedure);
    std::string saved = saver_.SaveFile(resultText);
    if (!saved.empty())
        unsavedReport_ = false;
    // With Save All on, this turns the command off once the failed report is saved, and leaves it
    // on if the save failed again.
    mnuSaveCur.Enabled = SaveCurrentOffered();
    return saved;
}

std::string ResultSaving::SaveAfterTest(bool sequenceRun, bool runBothTests, bool printAllChecked,
                                        int16_t selectedProcedure, const std::string& resultText)
{
    // The finished test brings a new report, so an earlier failure no longer matters, even if
    // nothing is saved below.
    unsavedReport_ = false;
    if (!sequenceRun && !runBothTests && !SaveAllChecked())
        return {};
    // Files saved with both Print All and Save All checked stay off the list, so ClearFiles cannot
    // reach them.
    saver_.SetSaveInFileLog(!(printAllChecked && SaveAllChecked()));
    saver_.SetProcedure(selectedProcedure);
    std::string saved = saver_.SaveFile(resultText);
    unsavedReport_ = saved.empty();
    return saved;
}

void ResultSaving::StartLoopPass()
{
    // The list starts empty for the new pass either way; the choice is only whether the last
    // pass's files stay on disk.
    if (KeepFiles())
        saver_.ClearFileLogOnly();
    else
        saver_.ClearFiles();
}

void ResultSaving::LeaveWindow()
{
    // When the files are kept, the list is left as it is.
    if (!KeepFiles())
        saver_.ClearFiles();
}

}  // namespace quillon
