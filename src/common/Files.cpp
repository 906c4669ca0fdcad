#include "common/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/Text.hpp"

namespace quillon {

namespace {

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

std::vector<std::string> SplitPath(std::string_view p)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : p) {
        if (c == '/' || c == '\\') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

bool Exists(const std::string& p)
{
    struct stat st
    {
    };
    return ::lstat(p.c_str(), &st) == 0;
}

std::string FindNoCase(const std::string& folder, const std::string& name)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (EqualsNoCase(e->d_name, name)) {
            found = e->d_name;
            if (found == name)
                break;
        }
    }
    ::closedir(d);
    return found;
}

FileLayerProbe& Probe()
{
    static FileLayerProbe probe;
    return probe;
}

void Flushed(FileLayerProbe::Flush what, const std::string& path)
{
    if (Probe().Flushed)
        Probe().Flushed(what, path);
}

int SyncFile(int fd, const std::string& path)
{
    Flushed(FileLayerProbe::Flush::File, path);
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Writes out every file of the file system that holds `fd`, data and metadata, and flushes the
// disk's cache: an errno value, 0 when it worked.
int FlushFileSystem(int fd)
{
    return ::syncfs(fd) == 0 ? 0 : errno;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

int WriteAll(int fd, std::string_view data, const std::string& path)
{
    size_t limit = data.size();
    int injected = 0;
    if (Probe().BeforeWrite) {
        // Staged files are written by several threads at once; the probe sees one at a time.
        static std::mutex asking;
        const std::lock_guard<std::mutex> one(asking);
        const auto fault = Probe().BeforeWrite(path, data.size());
        if (fault.error != 0) {
            limit = std::min(fault.allowed, data.size());
            injected = fault.error;
        }
    }
    size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::write(fd, data.data() + done, limit - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return injected;
}

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool EndsInSixAlnum(std::string_view name)
{
    return name.size() >= 6 && std::all_of(name.end() - 6, name.end(), IsAlnum);
}

struct WriteRoot
{
    std::string lexical;  // AppDir as given, made absolute and normal
    std::string real;     // the same with every link resolved
};

WriteRoot& Root()
{
    static WriteRoot root;
    return root;
}

bool Within(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

std::string Normal(const std::string& path)
{
    std::error_code ec;
    std::string p = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Whether writing at `path` (an existing folder or file, or one about to be made in an existing
// folder) would go through a link out of the write root. Paths outside the root as written are not
// its business; a path that does not exist yet is judged by the folder that holds it.
FileResult CheckInsideRoot(const std::string& path)
{
    const WriteRoot& root = Root();
    if (root.real.empty())
        return FileResult::Ok();
    const std::string lexical = Normal(path);
    if (!Within(lexical, root.lexical))
        return FileResult::Ok();
    std::string existing = lexical;
    while (!Exists(existing) && existing.size() > root.lexical.size())
        existing = existing.substr(0, std::max<size_t>(existing.rfind('/'), 1));
    char* real = ::realpath(existing.c_str(), nullptr);
    if (real == nullptr)
        return FileResult::Ok();
    const std::string resolved = real;
    std::free(real);
    if (Within(resolved, root.real))
        return FileResult::Ok();
    return FileResult::Fail(existing + " is a link, or lies in a linked folder, that leads out of " + root.lexical +
                            " (to " + resolved + "); nothing is written through such a link");
}

}  // namespace

void SetWriteRoot(std::string_view folder)
{
    WriteRoot& root = Root();
    root = {};
    if (folder.empty())
        return;
    root.lexical = Normal(std::string(folder));
    char* real = ::realpath(root.lexical.c_str(), nullptr);
    root.real = real != nullptr ? std::string(real) : root.lexical;
    std::free(real);
}

FileResult CheckWriteTarget(std::string_view path)
{
    return CheckInsideRoot(std::string(path));
}

std::string JoinPath(std::string_view a, std::string_view b)
{
    std::string out(a);
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    std::string tail(b);
    for (auto& c : tail)
        if (c == '\\')
            c = '/';
    while (!tail.empty() && tail.front() == '/')
        tail.erase(0, 1);
    if (out.empty())
        return tail;
    if (tail.empty())
        return out;
    if (out.back() != '/')
        out += '/';
    return out + tail;
}

std::string ResolvePath(std::string_view path)
{
    std::string p(path);
    for (auto& c : p)
        if (c == '\\')
            c = '/';
    if (p.empty() || Exists(p))
        return p;
    const bool absolute = p.front() == '/';
    const auto parts = SplitPath(p);
    std::string cur = absolute ? "/" : "";
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        const std::string asGiven = cur.empty() ? parts[i] : JoinPath(cur, parts[i]);
        if (Exists(asGiven)) {
            cur = asGiven;
            continue;
        }
        const std::string match = FindNoCase(cur, parts[i]);
        if (match.empty())
            break;
        cur = cur.empty() ? match : JoinPath(cur, match);
    }
    for (; i < parts.size(); ++i)
        cur = cur.empty() ? parts[i] : JoinPath(cur, parts[i]);
    return cur;
}

bool FileExists(std::string_view path)
{
    struct stat st
    {
    };
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(std::string_view path)
{
    struct stat st
    {
    };
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(std::string_view path, std::string* error, size_t limit)
{
    std::string why;
    std::optional<std::string> data = ReadBoundedFile(ResolvePath(path), limit, why);
    if (!data && error)
        *error = why;
    return data;
}

std::optional<std::vector<std::string>> ReadLines(std::string_view path, std::string* error, size_t limit)
{
    auto data = ReadWholeFile(path, error, limit);
    if (!data)
        return std::nullopt;
    return SplitLines(*data);
}

namespace {

FileResult Replace(std::string_view path, std::string_view data, bool flush)
{
    const std::string target = ResolvePath(path);
    const auto slash = target.rfind('/');
    const std::string folder = FolderOf(target);
    if (FileResult inside = CheckInsideRoot(folder); !inside)
        return inside;
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Keep the mode of the file being replaced, or the usual mode of a new file.
    struct stat st
    {
    };
    const unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int err = 0;
    const std::string tmp = WriteTemporaryFile(folder, base, data, mode, err, flush);
    if (tmp.empty())
        return FileResult::Fail(ErrnoText(err));
    // The name is replaced, never followed: a link there gives way to the new file.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return FileResult::Fail(ErrnoText(err));
    }
    return flush ? SyncFolder(folder) : FileResult::Ok();
}

}  // namespace

FileResult WriteFileAtomic(std::string_view path, std::string_view data)
{
    return Replace(path, data, true);
}

FileResult WriteFileAtomicUnflushed(std::string_view path, std::string_view data)
{
    return Replace(path, data, false);
}

unsigned NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string WriteTemporaryFile(const std::string& folder, const std::string& /*name*/, std::string_view data,
                               unsigned mode, int& err, bool flush)
{
    if (!CheckInsideRoot(folder)) {
        err = ELOOP;
        return {};
    }
    // A short name of its own, not one made from the final name: that one may already be as long
    // as the file system allows.
    std::string tmpl = JoinPath(folder, std::string(kTemporaryPrefix) + "XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return {};
    }
    const std::string tmp(buf.data());
    ::fchmod(fd, static_cast<mode_t>(mode));
    err = WriteAll(fd, data, tmp);
    if (err == 0 && flush)
        err = SyncFile(fd, tmp);
    // Unflushed, its writing out starts now, while the caller goes on.
    if (err == 0 && !flush)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

FileResult WriteLinesAtomic(std::string_view path, const std::vector<std::string>& lines)
{
    return WriteFileAtomic(path, JoinLinesCrLf(lines));
}

namespace {

// Appends all of `data` or nothing; `newLine`: a file not ending in CR LF gets the line end first.
FileResult Append(std::string_view path, std::string_view data, bool newLine)
{
    const std::string p = ResolvePath(path);
    // Neither the folder nor the file itself may lead out of the write root through a link.
    if (FileResult inside = CheckInsideRoot(p); !inside)
        return inside;
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileResult::Fail(ErrnoText(errno));
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return FileResult::Fail(ErrnoText(err));
    }
    const off_t before = st.st_size;
    std::string text;
    if (newLine && before > 0) {
        char tail[2] = {0, 0};
        const off_t from = before >= 2 ? before - 2 : 0;
        const ssize_t got = ::pread(fd, tail, static_cast<size_t>(before - from), from);
        const bool endsInCrLf = got == 2 && tail[0] == '\r' && tail[1] == '\n';
        const bool endsInCr = got >= 1 && tail[got - 1] == '\r';
        if (!endsInCrLf)
            text = endsInCr ? "\n" : "\r\n";
    }
    text += data;
    int err = WriteAll(fd, text, p);
    if (err == 0)
        err = SyncFile(fd, p);
    std::string undone;
    if (err != 0) {
        // Whatever part reached the file is taken back, so no fragment stays for the next append
        // to join.
        if (::ftruncate(fd, before) != 0 || SyncFile(fd, p) != 0)
            undone = "; the part written could not be taken back: " + ErrnoText(errno);
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        return FileResult::Fail(ErrnoText(err) + undone);
    // A file just made is an entry of its folder, which is flushed too.
    return before == 0 ? SyncFolder(FolderOf(p)) : FileResult::Ok();
}

}  // namespace

FileResult AppendToFile(std::string_view path, std::string_view data)
{
    return Append(path, data, false);
}

FileResult AppendLineToFile(std::string_view path, std::string_view line)
{
    return Append(path, std::string(line) + "\r\n", true);
}

namespace {

// Makes the folders; the folder holding each new one is flushed at once, or, with `later`, noted
// there to be flushed by the caller.
FileResult MakeFoldersFlushing(std::string_view path, std::set<std::string>* later)
{
    const std::string p = ResolvePath(path);
    const bool absolute = !p.empty() && p.front() == '/';
    std::string cur = absolute ? "/" : "";
    for (const auto& part : SplitPath(p)) {
        cur = cur.empty() ? part : JoinPath(cur, part);
        if (FileResult inside = CheckInsideRoot(cur); !inside)
            return inside;
        struct stat st
        {
        };
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return FileResult::Fail(ErrnoText(ENOTDIR));
            continue;
        }
        if (::mkdir(cur.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return FileResult::Fail(ErrnoText(errno));
        }
        if (later != nullptr) {
            later->insert(FolderOf(cur));
            continue;
        }
        if (const FileResult synced = SyncFolder(FolderOf(cur)); !synced)
            return synced;
    }
    return FileResult::Ok();
}

}  // namespace

FileResult MakeFolders(std::string_view path)
{
    return MakeFoldersFlushing(path, nullptr);
}

FileResult RemoveFile(std::string_view path)
{
    const std::string p = ResolvePath(path);
    if (::unlink(p.c_str()) != 0)
        return FileResult::Fail(ErrnoText(errno));
    return FileResult::Ok();
}

std::vector<std::string> ListFolder(std::string_view path, bool wantFolders)
{
    std::vector<std::string> names;
    const std::string p = ResolvePath(path);
    DIR* d = ::opendir(p.empty() ? "." : p.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st
        {
        };
        if (::stat(JoinPath(p, n).c_str(), &st) != 0)
            continue;
        if (wantFolders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

FileResult SyncFolder(std::string_view folder)
{
    const std::string p = folder.empty() ? std::string(".") : std::string(folder);
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileResult::Fail(ErrnoText(errno));
    Flushed(FileLayerProbe::Flush::Folder, p);
    int err = ::fsync(fd) == 0 ? 0 : errno;
    // Some file systems cannot flush a folder; there is nothing more to do for them.
    if (err == EINVAL || err == EROFS)
        err = 0;
    ::close(fd);
    return err == 0 ? FileResult::Ok() : FileResult::Fail(ErrnoText(err));
}

bool IsTemporaryFileName(std::string_view name)
{
    if (name.size() == kTemporaryPrefix.size() + 6 && name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix)
        return EndsInSixAlnum(name);
    // ".<name>.tmpXXXXXX", as earlier versions named them.
    constexpr std::string_view kOldMark = ".tmp";
    return name.size() > 1 + kOldMark.size() + 6 && name.front() == '.' &&
           name.substr(name.size() - 6 - kOldMark.size(), kOldMark.size()) == kOldMark && EndsInSixAlnum(name);
}

size_t RemoveTemporaryFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    size_t removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(ResolvePath(folder), fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Links are neither followed nor removed: the writers never make them.
        if (!it->is_regular_file(ec) || it->is_symlink(ec) || !IsTemporaryFileName(it->path().filename().string()))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

FileBatch::~FileBatch()
{
    for (const auto& e : entries_)
        ::unlink(e.tmp.c_str());
}

std::string FileBatch::Add(std::string_view path, std::string_view data, std::string& error)
{
    const std::string target = ResolvePath(path);
    const std::string folder = FolderOf(target);
    struct stat st
    {
    };
    const unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int err = 0;
    std::string tmp = WriteTemporaryFile(folder, target, data, mode, err, false);
    if (tmp.empty()) {
        error = ErrnoText(err);
        return {};
    }
    entries_.push_back({tmp, target, folder});
    return tmp;
}

FileResult FileBatch::MakeFolders(std::string_view path)
{
    return MakeFoldersFlushing(path, &newFolderParents_);
}

FileResult FileBatch::Commit()
{
    // Every temporary file's data on disk before any rename. Each file's own data is written out
    // and waited for, then one flush of each file system makes all of it durable, the files'
    // sizes and places on disk included. A flush through one file (fdatasync) would do that only
    // where a journal commits every file's metadata at once; without a journal (ext4's nojournal)
    // or with one per file (btrfs) it leaves the other files' metadata unwritten, so a power cut
    // could leave a renamed file empty.
    std::map<dev_t, size_t> lastOnDevice;
    std::set<std::string> folders = newFolderParents_;
    newFolderParents_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        folders.insert(e.folder);
        const int fd = ::open(e.tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return FileResult::Fail(ErrnoText(errno));
        struct stat st
        {
        };
        int err = ::fstat(fd, &st) == 0 ? 0 : errno;
        if (err == 0 &&
            ::sync_file_range(fd, 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            err = errno;
            // Without it the file is flushed on its own.
            if (err == ENOSYS || err == EINVAL || err == ESPIPE)
                err = SyncFile(fd, e.tmp);
        }
        ::close(fd);
        if (err != 0)
            return FileResult::Fail(ErrnoText(err));
        lastOnDevice[st.st_dev] = i;
    }
    for (const auto& [device, index] : lastOnDevice) {
        const Entry& e = entries_[index];
        const int fd = ::open(e.tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return FileResult::Fail(ErrnoText(errno));
        Flushed(FileLayerProbe::Flush::FileSystem, e.folder);
        const int err = FlushFileSystem(fd);
        ::close(fd);
        if (err != 0)
            return FileResult::Fail(ErrnoText(err));
    }
    FileResult result = FileResult::Ok();
    size_t placed = 0;
    for (; placed < entries_.size(); ++placed) {
        const Entry& e = entries_[placed];
        if (::rename(e.tmp.c_str(), e.target.c_str()) != 0) {
            result = FileResult::Fail(e.target + ": " + ErrnoText(errno));
            break;
        }
    }
    for (size_t i = placed; i < entries_.size(); ++i)
        ::unlink(entries_[i].tmp.c_str());
    entries_.clear();
    for (const auto& folder : folders) {
        if (FileResult synced = SyncFolder(folder); !synced && result)
            result = synced;
    }
    return result;
}

namespace {

std::function<void(const std::string&)>& PlacedProbe()
{
    static std::function<void(const std::string&)> probe;
    return probe;
}

void Placed(const std::string& path)
{
    if (PlacedProbe())
        PlacedProbe()(path);
}

// Up to this many staged files stay open until Commit; later ones are opened again there.
constexpr size_t kOpenStagedFiles = 256;

// Removes a folder and all it holds, without following links.
void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Makes `path`'s data durable without a flush of the disk: written out and waited for.
int WriteOut(int fd, const std::string& path)
{
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) ==
        0)
        return 0;
    const int err = errno;
    // Without it the file is flushed on its own.
    if (err == ENOSYS || err == EINVAL || err == ESPIPE)
        return SyncFile(fd, path);
    return err;
}

}  // namespace

StagedFolder::StagedFolder(std::string_view parent) : parent_(ResolvePath(parent)) {}

StagedFolder::~StagedFolder()
{
    if (!staging_.empty())
        RemoveTree(staging_);
}

FileResult StagedFolder::Open()
{
    if (!staging_.empty())
        return FileResult::Ok();
    if (FileResult inside = CheckInsideRoot(parent_); !inside)
        return inside;
    std::string tmpl = JoinPath(parent_, std::string(kTemporaryPrefix) + "XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return FileResult::Fail(ErrnoText(errno));
    // Only a holder (0700): the entries moved out of it have the bits of any new file or folder.
    staging_ = buf.data();
    made_.insert(staging_);
    folders_.push_back(staging_);
    return FileResult::Ok();
}

FileResult StagedFolder::MakeFolder(std::string_view relative)
{
    if (FileResult opened = Open(); !opened)
        return opened;
    const auto parts = SplitPath(relative);
    if (parts.empty())
        return FileResult::Fail(ErrnoText(EINVAL));
    std::string cur = staging_;
    for (const auto& part : parts) {
        cur = JoinPath(cur, part);
        if (made_.count(cur) != 0)
            continue;
        if (::mkdir(cur.c_str(), 0777) != 0)
            return FileResult::Fail(ErrnoText(errno == EEXIST ? ENOTDIR : errno));
        made_.insert(cur);
        folders_.push_back(cur);
    }
    if (topLevelSeen_.insert(parts.front()).second)
        topLevel_.push_back(parts.front());
    return FileResult::Ok();
}

FileResult StagedFolder::Add(std::string_view relative, std::string data)
{
    if (FileResult opened = Open(); !opened)
        return opened;
    const auto parts = SplitPath(relative);
    if (parts.empty())
        return FileResult::Fail(ErrnoText(EINVAL));
    std::string path = staging_;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        path = JoinPath(path, parts[i]);
    if (parts.size() > 1 && made_.count(path) == 0) {
        if (FileResult made = MakeFolder(path.substr(staging_.size() + 1)); !made)
            return made;
    }
    path = JoinPath(path, parts.back());
    if (made_.count(path) != 0)
        return FileResult::Fail(ErrnoText(EISDIR));
    if (const auto known = fileIndex_.find(path); known != fileIndex_.end()) {
        files_[known->second].data = std::move(data);
    } else {
        fileIndex_.emplace(path, files_.size());
        files_.push_back({path, std::move(data)});
    }
    if (topLevelSeen_.insert(parts.front()).second)
        topLevel_.push_back(parts.front());
    return FileResult::Ok();
}

namespace {

// Writes a staged file and starts its writing out; gives the open descriptor, or -1 with `err`.
int WriteStaged(const std::string& path, std::string_view data, int& err)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    err = WriteAll(fd, data, path);
    if (err == 0)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (err != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileResult StagedFolder::Commit()
{
    if (staging_.empty())
        return FileResult::Ok();
    // The files are written by several threads: most of a file's cost is the file system's own
    // work (a new inode, blocks, the start of the writing out), which runs in parallel.
    const size_t count = files_.size();
    std::vector<int> fds(count, -1);
    std::vector<int> errors(count, 0);
    const size_t threads = std::clamp<size_t>(count / 16, 1, 8);
    auto write = [&](size_t first) {
        for (size_t i = first; i < count; i += threads) {
            fds[i] = WriteStaged(files_[i].path, files_[i].data, errors[i]);
            // Beyond a few hundred, descriptors are given back and opened again below.
            if (fds[i] >= 0 && i >= kOpenStagedFiles && ::close(fds[i]) == 0)
                fds[i] = -1;
        }
    };
    {
        std::vector<std::thread> workers;
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back(write, t);
        write(0);
        for (auto& w : workers)
            w.join();
    }
    auto closeAll = [&fds] {
        for (int& fd : fds)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
    };
    for (size_t i = 0; i < count; ++i)
        if (errors[i] != 0) {
            closeAll();
            return FileResult::Fail(files_[i].path + ": " + ErrnoText(errors[i]));
        }
    // Every file's data on disk, then one flush of each file system, as FileBatch does, then each
    // staged folder, the deepest first.
    std::map<dev_t, size_t> lastOnDevice;
    for (size_t i = 0; i < count; ++i) {
        if (fds[i] < 0)
            fds[i] = ::open(files_[i].path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        int err = fds[i] < 0 ? errno : (::fstat(fds[i], &st) == 0 ? 0 : errno);
        if (err == 0)
            err = WriteOut(fds[i], files_[i].path);
        if (err != 0) {
            closeAll();
            return FileResult::Fail(files_[i].path + ": " + ErrnoText(err));
        }
        lastOnDevice[st.st_dev] = i;
    }
    for (const auto& [device, index] : lastOnDevice) {
        Flushed(FileLayerProbe::Flush::FileSystem, files_[index].path);
        if (const int err = FlushFileSystem(fds[index]); err != 0) {
            closeAll();
            return FileResult::Fail(files_[index].path + ": " + ErrnoText(err));
        }
    }
    closeAll();
    files_.clear();
    fileIndex_.clear();
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
        if (FileResult synced = SyncFolder(*it); !synced)
            return synced;
    // The mark: from here on the staged entries are complete on disk, to be put in place.
    const std::string placing = JoinPath(parent_, kStagedFolderName);
    if (::rename(staging_.c_str(), placing.c_str()) != 0)
        return FileResult::Fail(placing + ": " + ErrnoText(errno));
    staging_.clear();
    Placed(placing);
    FileResult result = FileResult::Ok();
    for (const auto& name : topLevel_) {
        const std::string target = JoinPath(parent_, name);
        if (::rename(JoinPath(placing, name).c_str(), target.c_str()) != 0) {
            result = FileResult::Fail(target + ": " + ErrnoText(errno));
            break;
        }
        Placed(target);
    }
    if (FileResult synced = SyncFolder(parent_); !synced && result)
        result = synced;
    // What could not be moved stays for FinishStaging at the next start, which keeps what is there.
    if (result)
        ::rmdir(placing.c_str());
    return result;
}

bool FinishStaging(const std::string& parent)
{
    const std::string p = ResolvePath(parent);
    DIR* d = ::opendir(p.empty() ? "." : p.c_str());
    if (d == nullptr)
        return false;
    std::vector<std::string> unfinished;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        struct stat st
        {
        };
        if (IsTemporaryFileName(n) && ::lstat(JoinPath(p, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            unfinished.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : unfinished)
        RemoveTree(JoinPath(p, n));
    const std::string placing = JoinPath(p, kStagedFolderName);
    struct stat st
    {
    };
    if (::lstat(placing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (DIR* left = ::opendir(placing.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(left)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(left);
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            const std::string target = JoinPath(p, n);
            // An entry already there (put in place before the kill) is kept.
            if (!Exists(target))
                ::rename(JoinPath(placing, n).c_str(), target.c_str());
        }
    }
    SyncFolder(p);
    RemoveTree(placing);
    return true;
}

void SetFileLayerProbe(FileLayerProbe probe)
{
    Probe() = std::move(probe);
}

void SetPlacedProbe(std::function<void(const std::string& path)> placed)
{
    PlacedProbe() = std::move(placed);
}

}  // namespace quillon
