/*
 * Starts a program on a new pseudo-terminal and drives it from the master side. What the terminal
 * shows is gathered in one growing buffer, which both waiting for text and waiting for the end
 * fill through the same timed read. A mark in that buffer remembers where the last match ended, so
 * successive waits move forward through the output. The exit code is stored once the child has
 * been reaped, and from then on the process id is not used again.
 */
#include "Pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quillon::testing {

namespace {

// Builds the null-terminated array that execve expects. The pointers refer into `texts`, which
// must stay alive and unchanged while they are in use.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

PtyChild::PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Options& options)
{
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> argText = argv, envText = env;
    std::vector<char*> args = Pointers(argText), envp = Pointers(envText);
    int errFile = -1;
    if (!options.errToFile.empty()) {
        // O_CLOEXEC closes this descriptor at the exec; the copy that dup2 makes as standard error
        // does not inherit the flag and stays open.
        errFile = ::open(options.errToFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errFile < 0) {
            // With no process id and no master descriptor set, the other methods return early, and
            // WaitFor reports this text.
            startError_ = options.errToFile + " cannot be opened: " + std::strerror(errno);
            return;
        }
    }
    // Set as the terminal is created, so the child finds the right size from its first query.
    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        if (errFile >= 0)
            ::dup2(errFile, STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        // Goes to the terminal, so a failed exec appears in the shown text and as exit code 127,
        // not in StartError.
        static const char kFailed[] = "execve failed\n";
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kFailed, sizeof kFailed - 1);
        ::_exit(127);
    }
    if (errFile >= 0)
        ::close(errFile);
    // The master is marked close-on-exec so that programs executed later from this process do not
    // keep the terminal open.
    if (pid_ < 0)
        startError_ = std::string("forkpty failed: ") + std::strerror(errno);
    else
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyChild::~PtyChild()
{
    Kill();
    if (master_ >= 0)
        ::close(master_);
}

void PtyChild::Kill()
{
    // A reaped child's id may already belong to another process, so no signal is sent once the
    // exit code is known.
    if (pid_ <= 0 || exitCode_)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_)
        exitCode_ = ExitCodeOf(status);
}

bool PtyChild::ReadSome(std::chrono::milliseconds timeout)
{
    if (closed_ || master_ < 0)
        return false;
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready < 0)
        return errno == EINTR;
    // Silence is no end: true means the terminal may still deliver, and callers keep their own
    // deadlines.
    if (ready == 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
        shown_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // EIO: every copy of the terminal's other side is closed, the child has ended.
    closed_ = true;
    return false;
}

::testing::AssertionResult PtyChild::WaitFor(const std::string& text, std::chrono::milliseconds timeout)
{
    if (!startError_.empty())
        return ::testing::AssertionFailure() << startError_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Searches from the mark, not just the newest chunk, so text split over two reads is
        // found. With "ok ok" shown, the first wait for "ok" sets the mark to 2 and the second to
        // 5.
        if (const size_t at = shown_.find(text, mark_); at != std::string::npos) {
            mark_ = at + text.size();
            return ::testing::AssertionSuccess();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Tested after the search, so text that has already arrived succeeds even with a time-out
        // of zero.
        if (left.count() <= 0)
            return ::testing::AssertionFailure()
                   << "\"" << text << "\" did not appear within " << timeout.count() << " ms; the terminal showed:\n"
                   << shown_;
        if (!ReadSome(std::min(left, std::chrono::milliseconds(200))))
            if (shown_.find(text, mark_) == std::string::npos)
                return ::testing::AssertionFailure()
                       << "the program ended before \"" << text << "\" appeared; the terminal showed:\n"
                       << shown_;
    }
}

void PtyChild::Type(const std::string& text)
{
    size_t done = 0;
    // A write may take only part of the text, so the rest is sent in further rounds. Errors other
    // than an interruption end the typing silently.
    while (master_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::optional<int> PtyChild::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_) {
        // The terminal is read as the child writes: a child blocked on a full terminal never ends.
        if (closed_ || !ReadSome(std::chrono::milliseconds(50)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = ExitCodeOf(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            // Kill stores an exit code too, yet this call returns nullopt so that a time-out
            // differs from an ordinary end.
            Kill();
            return std::nullopt;
        }
    }
    // What the child wrote last, up to the terminal's close.
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Bounded, because a process the child left behind can hold the terminal open after the child
    // has ended.
    while (!closed_ && std::chrono::steady_clock::now() < drainUntil)
        ReadSome(std::chrono::milliseconds(50));
    return exitCode_;
}

std::string WithoutCarriageReturns(const std::string& shown)
{
    std::string plain;
    // Only a CR directly before LF goes: "a\r\nb" becomes "a\nb", while the CR in "50%\r60%"
    // stays.
    for (size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n'))
            plain += shown[i];
    return plain;
}

}  // namespace quillon::testing
