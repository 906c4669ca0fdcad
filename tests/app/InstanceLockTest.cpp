// One running copy per AppDir.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.hpp"
#include "app/InstanceLock.hpp"
#include "common/Files.hpp"

namespace quillon {
namespace {

using testing::TempDir;

TEST(InstanceLock, SecondLockInTheSameFolderIsRefusedUntilTheFirstIsReleased)
{
    TempDir dir;
    InstanceLock first, second;
    ASSERT_EQ(first.Acquire(dir.Path()), InstanceLock::Result::Acquired);
    // Both objects live in one process, so the refusal must work between lock objects, not just
    // between processes.
    EXPECT_EQ(second.Acquire(dir.Path()), InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.Held());
    first.Release();
    // A proper release also removes the file, unlike the child's abrupt exit in the fork test
    // below.
    EXPECT_FALSE(FileExists(dir / kLockFileName));
    EXPECT_EQ(second.Acquire(dir.Path()), InstanceLock::Result::Acquired);
}

TEST(InstanceLock, LockFileLeftByACrashedCopyIsTakenOver)
{
    TempDir dir;
    // What a copy that was killed leaves behind: the file with a process id that no longer runs.
    dir.Write(kLockFileName, "999999\n");
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(dir.Path()), InstanceLock::Result::Acquired);
    // The old content must be replaced whole: writing 4242 and a newline over the longer stale
    // line without truncating would leave a stray 9 line behind.
    EXPECT_EQ(dir.Read(kLockFileName), std::to_string(::getpid()) + "\n");
}

TEST(InstanceLock, AnotherProcessHoldingTheLockIsSeenAndItsEndFreesTheLock)
{
    TempDir dir;
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held;
        const char ok = held.Acquire(dir.Path()) == InstanceLock::Result::Acquired ? 'y' : 'n';
        [[maybe_unused]] auto w = ::write(toParent[1], &ok, 1);
        char c;
        // Blocks with the lock held until the parent has made its refused attempt.
        [[maybe_unused]] auto r = ::read(toChild[0], &c, 1);
        // Ends without releasing, as a crash would.
        ::_exit(0);
    }
    char ok = 0;
    // Waits for the child's answer, so the attempt below cannot run before the child has the lock.
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    InstanceLock mine;
    EXPECT_EQ(mine.Acquire(dir.Path()), InstanceLock::Result::HeldElsewhere);
    [[maybe_unused]] auto w = ::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // _exit runs no destructors, so the file stays; this also shows that the refused attempt did
    // not delete it.
    EXPECT_TRUE(FileExists(dir / kLockFileName));
    // The same object can try again after a refusal, and the leftover file alone does not block
    // it.
    EXPECT_EQ(mine.Acquire(dir.Path()), InstanceLock::Result::Acquired);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

TEST(InstanceLock, FolderThatCannotHoldTheLockFileIsAFailureNotAnotherCopy)
{
    TempDir dir;
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir / "missing/folder"), InstanceLock::Result::Failed);
    EXPECT_FALSE(lock.Error().empty());
}

}  // namespace
}  // namespace quillon
