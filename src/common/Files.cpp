#include "common/Files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

int WriteAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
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
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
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
    return FileResult::Ok();
}

unsigned NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string WriteTemporaryFile(const std::string& folder, const std::string& name, std::string_view data, unsigned mode,
                               int& err)
{
    std::string tmpl = JoinPath(folder, "." + name + ".tmpXXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        err = errno;
        return {};
    }
    const std::string tmp(buf.data());
    ::fchmod(fd, static_cast<mode_t>(mode));
    err = WriteAll(fd, data);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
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

FileResult AppendToFile(std::string_view path, std::string_view data)
{
    const std::string p = ResolvePath(path);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileResult::Fail(ErrnoText(errno));
    int err = WriteAll(fd, data);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        return FileResult::Fail(ErrnoText(err));
    return FileResult::Ok();
}

FileResult MakeFolders(std::string_view path)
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
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST)
            return FileResult::Fail(ErrnoText(errno));
    }
    return FileResult::Ok();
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

}  // namespace quillon
