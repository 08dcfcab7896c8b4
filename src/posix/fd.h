// A file descriptor closed on every path out of a scope, and whole reads and
// writes. Standard C++ and POSIX only, so that the system hosts file's writer
// and the privileged helper share them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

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

    // Gives up the descriptor without closing it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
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

// Reads from `fd` into `buffer` once, again when a signal interrupted it: the
// count read (0 at the end), or -1 with errno set. At `offset` when it is not
// -1 (pread), else at the descriptor's position.
inline ssize_t ReadSome(int fd, void* buffer, std::size_t size, off_t offset = -1) noexcept {
    for (;;) {
        const ssize_t n = offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Reads `size` bytes into `buffer`, fewer only at the end of the file; `got`
// is the count read. Returns 0 or the errno value of the read that failed.
// At `offset` when it is not -1, else at the descriptor's position.
inline int ReadFull(int fd, void* buffer, std::size_t size, std::size_t& got,
                    off_t offset = -1) noexcept {
    auto* bytes = static_cast<char*>(buffer);
    got = 0;
    while (got < size) {
        const off_t at = offset < 0 ? -1 : offset + static_cast<off_t>(got);
        const ssize_t n = ReadSome(fd, bytes + got, size - got, at);
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes all `size` bytes of `data`, again after a signal or a short write.
// Returns 0 or the errno value of the write that failed (ENOSPC when one
// wrote nothing). At `offset` when it is not -1 (pwrite), else at the
// descriptor's position. Async-signal-safe: a forked child may call it.
inline int WriteFull(int fd, const void* data, std::size_t size, off_t offset = -1) noexcept {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, bytes, size) : ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) offset += n;
    }
    return 0;
}

// The regular file at `path` read whole into `text`, a link at its end not
// followed; its status in `st`, for the caller to check its owner or mode.
// False when it cannot be opened, is no regular file, or a read fails.
inline bool ReadRegularFile(const std::string& path, std::string& text, struct stat& st) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    text.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    if (ReadFull(fd.get(), text.data(), text.size(), got) != 0) return false;
    text.resize(got);
    return true;
}

}  // namespace ormeau
