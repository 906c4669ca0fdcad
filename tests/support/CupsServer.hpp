#pragma once
// A CUPS server of a test's own: its configuration, spool and logs in a temporary folder, listening
// on a Unix socket there, with one raw queue as its default printer. A raw queue hands each job on
// unchanged and the server keeps the job's document in its spool, so a test reads back exactly what
// a program sent with `lp`. Needs no display and no Qt.
#include <string>
#include <vector>

#include "TempDir.hpp"

namespace quillon::testing {

class CupsServer
{
public:
    // Starts the server and adds the queue; Why() says what kept it from running.
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool Running() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    // What CUPS_SERVER is set to for a program that prints to this server.
    const std::string& Socket() const { return socket_; }
    const std::string& Queue() const { return queue_; }

    // The documents of the jobs the server has taken so far, in job order; waits up to a few
    // seconds for `expected` of them.
    std::vector<std::string> Documents(size_t expected) const;

private:
    std::string Path(const std::string& name) const { return folder_ / name; }
    // Runs a CUPS tool to its end; false with its output in `output` when it fails.
    bool Tool(const std::vector<std::string>& argv, std::string& output) const;

    TempDir folder_;
    std::string socket_;
    std::string queue_ = "quillon-test";
    int pid_ = -1;
    std::string why_;
};

}  // namespace quillon::testing
