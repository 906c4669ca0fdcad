#include "common/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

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

}  // namespace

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

std::optional<std::string> ReadWholeFile(std::string_view path, std::string* error)
{
    const std::string p = ResolvePath(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = ErrnoText(errno);
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = ErrnoText(EISDIR);
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            if (error)
                *error = ErrnoText(err);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::optional<std::vector<std::string>> ReadLines(std::string_view path, std::string* error)
{
    auto data = ReadWholeFile(path, error);
    if (!data)
        return std::nullopt;
    return SplitLines(*data);
}

FileResult WriteFileAtomic(std::string_view path, std::string_view data)
{
    const std::string target = ResolvePath(path);
    const auto slash = target.rfind('/');
    const std::string folder = FolderOf(target);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Keep the mode of the file being replaced, or the usual mode of a new file.
    struct stat st
    {
    };
    const unsigned mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    int err = 0;
    const std::string tmp = WriteTemporaryFile(folder, base, data, mode, err);
    if (tmp.empty())
        return FileResult::Fail(ErrnoText(err));
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return FileResult::Fail(ErrnoText(err));
    }
    return SyncFolder(folder);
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
    // and waited for (no flush of the disk), then one flush per file system, through the file
    // written last there, makes all of it durable: a flush of the whole file system (syncfs) would
    // also wait for every other program's unwritten data.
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
        const int err = ::fdatasync(fd) == 0 ? 0 : errno;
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

void SetFileLayerProbe(FileLayerProbe probe)
{
    Probe() = std::move(probe);
}

}  // namespace quillon
