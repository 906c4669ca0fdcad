#pragma once
// One running copy of the program per AppDir: an advisory lock on a lock file in AppDir. The lock
// belongs to the open file, so the system drops it when the process ends however it ends; a lock
// file left behind by a crashed copy is therefore simply taken over.
#include <string>

namespace quillon {

inline constexpr const char* kLockFileName = "quillon.lock";

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result {
        Acquired,
        HeldElsewhere,  // another running copy holds it
        Failed,         // the lock file could not be opened (see Error)
    };

    // Takes the lock in `folder` (which must exist) and writes this process's id into the file.
    Result Acquire(const std::string& folder);
    // Lets the lock go and removes the lock file.
    void Release();

    bool Held() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    const std::string& LockPath() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

}  // namespace quillon
