// A file descriptor closed on every path out of a scope. Standard C++ and
// POSIX only, so that the system hosts file's writer can share it.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace ormeau {

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int get() const noexcept { return fd_; }

    // Closes the descriptor held, if any, and holds `fd` instead.
    void Reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes now and gives the error that a delayed write may report at
    // close (0 when there is none, or nothing was open).
    int Close() noexcept {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

}  // namespace ormeau
