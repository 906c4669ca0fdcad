#pragma once
// A socket where a PostgreSQL server should be that takes every connection and never reads or
// answers, as a hung server does: the tests of the waits the program bounds connect to it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace quillon::testing {

class SilentServer
{
public:
    // Listens on the socket a server for `folder` (its host parameter) would have.
    explicit SilentServer(const std::string& folder)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/.s.PGSQL.5432";
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 64) == 0;
    }
    ~SilentServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace quillon::testing
