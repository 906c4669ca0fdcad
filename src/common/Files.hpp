#pragma once
// Whole-file reading and writing, atomic rewrite, and case-blind path resolution.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Reads a whole file (resolved). nullopt with `error` set when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path, std::string* error = nullptr);
// Reads a whole text file and splits it into lines (see SplitLines).
std::optional<std::vector<std::string>> ReadLines(std::string_view path, std::string* error = nullptr);

// Writes `data` to `path` (resolved) through a temporary file in the same folder that is flushed
// and renamed over the target, so readers see either the old or the new file, never a part.
FileResult WriteFileAtomic(std::string_view path, std::string_view data);
// The first step of every whole-file write: `data` in a new temporary file ".<name>.tmpXXXXXX" in
// `folder`, with the permission bits `mode`, flushed to disk and closed. Gives the temporary file's
// path, for the caller to put in place; on failure an empty path with `err` set, nothing left behind.
std::string WriteTemporaryFile(const std::string& folder, const std::string& name, std::string_view data, unsigned mode,
                               int& err);
// The permission bits of a newly created file: 0666 less the process's umask.
unsigned NewFileMode();
// Writes the lines, each ended by CR LF, atomically.
FileResult WriteLinesAtomic(std::string_view path, const std::vector<std::string>& lines);
// Appends to a file (created when missing).
FileResult AppendToFile(std::string_view path, std::string_view data);

// Creates a folder and its parents with the spelling given, reusing existing folders of any case.
FileResult MakeFolders(std::string_view path);
FileResult RemoveFile(std::string_view path);

// Names of the entries of a folder (resolved), sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(std::string_view path, bool wantFolders = false);

}  // namespace quillon
