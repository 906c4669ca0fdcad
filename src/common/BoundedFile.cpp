#include "common/BoundedFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon {

namespace {

std::string SizeText(size_t bytes)
{
    if (bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Why a file of this type is not read, or empty for a regular file.
std::string TypeProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a file";
    if (S_ISFIFO(mode))
        return "it is a pipe (FIFO), not a file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

std::string TooLarge(size_t limit)
{
    return "it is larger than " + SizeText(limit) + ", more than any file of its kind holds";
}

}  // namespace

std::string NotAFileProblem(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return TypeProblem(st.st_mode);
}

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t limit, std::string& error)
{
    // Opened without waiting, so that a pipe with no writer does not hold the reader; the type is
    // checked on what was opened, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    if (std::string problem = TypeProblem(st.st_mode); !problem.empty()) {
        error = std::move(problem);
        ::close(fd);
        return std::nullopt;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
        error = TooLarge(limit);
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    // A file that grows while it is read (or a file of /proc, whose size says 0) is still bounded.
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (static_cast<size_t>(n) > limit - data.size()) {
            error = TooLarge(limit);
            ::close(fd);
            return std::nullopt;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace quillon
