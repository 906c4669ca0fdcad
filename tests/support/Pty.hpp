#pragma once
// A program run as a child on a pseudo-terminal of its own, as a person at a terminal runs it:
// its standard input, output and error are the terminal (standard error can go to a file
// instead), and the terminal is its controlling one. Every read has a time-out, so a prompt that
// never comes fails the test instead of stalling it; a child still running is killed when the
// object goes.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

class PtyChild
{
public:
    struct Options
    {
        // Where standard error goes instead of the terminal (empty: the terminal).
        std::string errToFile;
        unsigned short columns = 200;
        unsigned short rows = 50;
    };

    // Starts `argv[0]` (a path) with `argv` and the environment `env` ("NAME=value").
    PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Options& options);
    PtyChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) : PtyChild(argv, env, Options{})
    {
    }
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Why the child could not be started; empty when it runs.
    const std::string& StartError() const { return startError_; }

    // Reads until `text` appears in what the terminal showed after the previous match. Fails, with
    // everything shown so far, when the time-out passes or the child closes the terminal first.
    ::testing::AssertionResult WaitFor(const std::string& text,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Types `text` on the terminal (a person's Enter is "\r").
    void Type(const std::string& text);
    // Reads everything up to the child's end and returns its exit code (128 + signal when killed);
    // nullopt when it has not ended within the time-out, and then it is killed.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(45));

    // Everything the terminal showed so far, as the terminal got it (CR LF line ends, echoed input).
    const std::string& Shown() const { return shown_; }
    // The same after the last match of WaitFor.
    std::string ShownSinceMatch() const { return shown_.substr(mark_); }

private:
    // Reads what is there within `timeout`; false once the terminal is closed on the child's side.
    bool ReadSome(std::chrono::milliseconds timeout);
    void Kill();

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    bool closed_ = false;
    std::string shown_;
    size_t mark_ = 0;
    std::string startError_;
};

// What a terminal shows once CR LF line ends are plain LF again.
std::string WithoutCarriageReturns(const std::string& shown);

}  // namespace quillon::testing
