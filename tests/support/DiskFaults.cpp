#include "DiskFaults.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillon::testing {

namespace {

// The test's mounts in a mount namespace of its own where one can be had, so that they vanish with
// the test process however it ends and nothing else sees them.
void UsePrivateMounts()
{
    static const bool done = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)done;
}

std::string ErrnoText()
{
    return std::strerror(errno);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string path) : path_(std::move(path))
{
    if (::geteuid() != 0) {
        ok_ = ::chmod(path_.c_str(), 0555) == 0;
        if (!ok_)
            why_ = "chmod " + path_ + ": " + ErrnoText();
        return;
    }
    UsePrivateMounts();
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = "a read-only bind mount needs the right to mount (" + ErrnoText() + ")";
        return;
    }
    mounted_ = true;
    if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why_ = "remounting " + path_ + " read-only: " + ErrnoText();
        return;
    }
    ok_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    else
        ::chmod(path_.c_str(), 0755);
}

std::string ReadOnlyFolder::WriteError() const
{
    return std::strerror(mounted_ ? EROFS : EACCES);
}

SmallFileSystem::SmallFileSystem(std::string path, size_t bytes) : path_(std::move(path))
{
    if (::geteuid() != 0) {
        why_ = "mounting a small file system needs root";
        return;
    }
    UsePrivateMounts();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = "mounting a tmpfs failed: " + ErrnoText();
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::string SmallFileSystem::Fill() const
{
    const std::string filler = path_ + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return filler;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last pages may take single bytes still.
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
    return filler;
}

}  // namespace quillon::testing
