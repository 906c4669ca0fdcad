#pragma once
// Whole-file reading and writing, atomic rewrite, and case-blind path resolution.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/BoundedFile.hpp"

namespace quillon {

// Outcome of a file operation: ok, or an error text fit to show the user ("Permission denied").
struct FileResult
{
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
    static FileResult Ok() { return {}; }
    static FileResult Fail(std::string why) { return {false, std::move(why)}; }
};

// Joins path parts with "/" (no doubled separators). "\" in a part is taken as a separator too,
// since stored relative paths may use it.
std::string JoinPath(std::string_view a, std::string_view b);

// Finds an existing path whose folder and file names match `path` without regard to case, starting
// from the first component that exists as written. Gives the path as it exists on disk, or, when
// some trailing part does not exist, the existing prefix as on disk followed by the rest as given
// (so a file about to be created lands in the existing folder whatever its spelling).
std::string ResolvePath(std::string_view path);

bool FileExists(std::string_view path);    // resolved, regular file
bool FolderExists(std::string_view path);  // resolved, directory

// Reads a whole file (resolved). nullopt with `error` set when it cannot be read: as well as when
// opening or reading fails, when it is no regular file (a device, a pipe: never waited for) or holds
// more than `limit` bytes (see ReadBoundedFile; the limits of each kind of file are there).
std::optional<std::string> ReadWholeFile(std::string_view path, std::string* error = nullptr,
                                         size_t limit = kDataFileLimit);
// Reads a whole text file and splits it into lines (see SplitLines).
std::optional<std::vector<std::string>> ReadLines(std::string_view path, std::string* error = nullptr,
                                                  size_t limit = kDataFileLimit);

// Writes `data` to `path` (resolved) through a temporary file in the same folder that is flushed
// and renamed over the target, so readers see either the old or the new file, never a part; the
// folder is flushed after the rename, so the new file is the one found after a power cut.
FileResult WriteFileAtomic(std::string_view path, std::string_view data);
// The same without the flushes: whole or not at all for a program that is killed, not for a power
// cut. For files that only stand in until others are written.
FileResult WriteFileAtomicUnflushed(std::string_view path, std::string_view data);
// The first step of every whole-file write: `data` in a new temporary file in `folder`, named
// kTemporaryPrefix and six random characters whatever the final name (`name`, which may be as long
// as the file system allows), with the permission bits `mode`, flushed to disk unless `flush` is
// false, and closed. Gives the temporary file's path, for the caller to put in place; on failure an
// empty path with `err` set, nothing left behind.
std::string WriteTemporaryFile(const std::string& folder, const std::string& name, std::string_view data, unsigned mode,
                               int& err, bool flush = true);
// How every temporary file name of the writers begins; six random characters follow.
inline constexpr std::string_view kTemporaryPrefix = ".quillon-";
// True for a name of the form the writers give their temporary files: kTemporaryPrefix and six
// letters or digits, or the longer ".<name>.tmpXXXXXX" that earlier versions used.
bool IsTemporaryFileName(std::string_view name);
// Removes the writers' temporary files (IsTemporaryFileName) from `folder` and every folder under
// it, left there by a copy of the program that was killed while writing; other files stay. Call it
// only while no other copy can be writing (holding the instance lock). Gives how many were removed.
size_t RemoveTemporaryFiles(const std::string& folder);
// Flushes a folder's entries to disk, so a rename or a new entry in it outlasts a power cut.
FileResult SyncFolder(std::string_view folder);

// Writes many files, each replaced in one step (a kill leaves every file old or new, never a
// part), with a fixed number of disk flushes however many files there are: every temporary file is
// written and its data written out first, then one flush of each file system, the renames, and one
// flush of each folder.
class FileBatch
{
public:
    FileBatch() = default;
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Writes `data` into a temporary file beside `path` (resolved; its folder must exist). Gives
    // the temporary file's path (to read back before Commit), or empty with `error` set.
    std::string Add(std::string_view path, std::string_view data, std::string& error);
    // Creates folders as MakeFolders does, leaving the flush of the folders holding them to Commit.
    FileResult MakeFolders(std::string_view path);
    // Puts every added file in place, in the order added. On a failure the files after the one
    // named keep their old contents and their temporary files are removed.
    FileResult Commit();

private:
    struct Entry
    {
        std::string tmp;
        std::string target;
        std::string folder;
    };
    std::vector<Entry> entries_;
    std::set<std::string> newFolderParents_;
};
// Fills `parent` with entries that are not there yet (new files, and new folders with all their
// files) so that each appears whole, at less cost than a FileBatch: everything is written straight
// into a hidden staging folder in `parent` (no temporary file per file), made durable with a fixed
// number of disk flushes (each file's data written out, one flush per file system, one of each
// staged folder), then the staging folder is marked complete by one rename, each of its entries is
// moved into `parent`, and `parent` is flushed once. A kill or a power cut before the mark leaves
// `parent` as it was, apart from an unfinished staging folder; after the mark, the staged entries
// are complete on disk and FinishStaging puts the rest in place.
class StagedFolder
{
public:
    // `parent` must exist; its case-blind spelling is resolved once here.
    explicit StagedFolder(std::string_view parent);
    // Removes what was not put in place.
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // A folder (and its parents) at `relative` inside the staging folder.
    FileResult MakeFolder(std::string_view relative);
    // A file at `relative` inside the staging folder (its folder made first), written at Commit;
    // the same name again replaces what was given before.
    FileResult Add(std::string_view relative, std::string data);
    // Writes the files, makes everything durable and moves the staged entries into `parent`, in
    // the order first added. An entry whose name `parent` already has as a folder is not merged:
    // Commit fails there.
    FileResult Commit();

private:
    FileResult Open();
    struct File
    {
        std::string path;
        std::string data;
    };
    std::string parent_;
    std::string staging_;
    std::vector<File> files_;
    std::map<std::string, size_t> fileIndex_;
    std::set<std::string> made_;
    std::vector<std::string> folders_;
    std::vector<std::string> topLevel_;
    std::set<std::string> topLevelSeen_;
};
// The name a StagedFolder gives its staging folder in `parent` once it is complete; an unfinished
// one has a temporary file name (IsTemporaryFileName).
inline constexpr std::string_view kStagedFolderName = ".quillon-placing";
// What a StagedFolder killed part way left in `parent`: an unfinished staging folder is removed, a
// complete one has its entries that `parent` lacks moved into place (`parent` flushed) and is then
// removed. Call it only while no other copy can be writing. True when a complete one was found.
bool FinishStaging(const std::string& parent);

// The permission bits of a newly created file: 0666 less the process's umask.
unsigned NewFileMode();
// Writes the lines, each ended by CR LF, atomically.
FileResult WriteLinesAtomic(std::string_view path, const std::vector<std::string>& lines);
// Appends to a file (created when missing) and flushes it. All or nothing: when the data cannot be
// written whole (a full disk), the file is cut back to the size it had, and the error says so if
// even that failed.
FileResult AppendToFile(std::string_view path, std::string_view data);
// Appends `line` and CR LF as above, on a line of its own: a file that does not end in CR LF (its
// last line cut short by a crash) gets the line break first, so the cut line stays apart.
FileResult AppendLineToFile(std::string_view path, std::string_view line);

// Creates a folder and its parents with the spelling given, reusing existing folders of any case;
// the folder holding each new one is flushed, so a new folder outlasts a power cut.
FileResult MakeFolders(std::string_view path);
FileResult RemoveFile(std::string_view path);

// The folder (AppDir) that no write may leave through a link: every writer here refuses, with an
// error saying so, to write a path inside it whose real place, links resolved, lies outside it (a
// linked Data/datalog.txt, a date folder that is a link to elsewhere). Paths outside it are
// written as given. Empty: no such folder. Set once at start-up, before writers run.
void SetWriteRoot(std::string_view folder);
// That check alone: ok, or why `path` may not be written.
FileResult CheckWriteTarget(std::string_view path);

// Names of the entries of a folder (resolved), sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(std::string_view path, bool wantFolders = false);

// A seam for tests: sees every flush of the file layer and can make its writes fail part way, as a
// full disk does. Nothing in the program sets it.
struct FileLayerProbe
{
    enum class Flush { File, Folder, FileSystem };
    struct WriteFault
    {
        size_t allowed = 0;  // bytes written before the error
        int error = 0;       // 0: the write goes through whole
    };
    // Asked before `size` bytes are written to the file at `path`.
    std::function<WriteFault(const std::string& path, size_t size)> BeforeWrite;
    // Told of every flush: of a file, a folder, or a whole file system (`path` lies on it).
    std::function<void(Flush what, const std::string& path)> Flushed;
};
// Puts a probe in place; a default-made one takes it away.
void SetFileLayerProbe(FileLayerProbe probe);
// A seam for tests beside the probe: told after a StagedFolder moved an entry into place (`path`:
// where it now is). An empty function takes it away; nothing in the program sets it.
void SetPlacedProbe(std::function<void(const std::string& path)> placed);

}  // namespace quillon
