#include "app/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Files.hpp"

namespace quillon {

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Result InstanceLock::Acquire(const std::string& folder)
{
    Release();
    error_.clear();
    path_ = JoinPath(ResolvePath(folder), kLockFileName);
    int fd = -1;
    // A copy that is just ending removes its lock file; a lock taken on that removed file does not
    // count, so try again on the file now at the path.
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                return Result::HeldElsewhere;
            error_ = std::strerror(err);
            return Result::Failed;
        }
        struct stat held
        {
        }, now{};
        if (::fstat(fd, &held) != 0 || ::stat(path_.c_str(), &now) != 0 || held.st_ino != now.st_ino ||
            held.st_dev != now.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        error_ = "the lock file keeps changing";
        return Result::Failed;
    }
    // The process id is for people looking at the folder; the lock itself is what counts.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::Release()
{
    if (fd_ < 0)
        return;
    // Removed while still locked, so no other copy can lock the old file in between.
    ::unlink(path_.c_str());
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quillon
