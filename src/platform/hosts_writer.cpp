#include "platform/hosts_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace ormeau {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int Close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int WriteAll(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, left, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        left -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

// Claims the space of `size` bytes; file systems that cannot are let through.
int Claim(int fd, off_t size) {
    if (size == 0) return 0;
    const int rc = ::posix_fallocate(fd, 0, size);
    return rc == EOPNOTSUPP || rc == EINVAL ? 0 : rc;
}

void CopyAttributes(int from, int to) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
        const char* name = names.data() + i;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length >= 0) {
            std::vector<char> value(static_cast<std::size_t>(length) + 1);
            const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
            if (read >= 0) ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
        }
        while (i < static_cast<std::size_t>(got) && names[i] != '\0') ++i;
        ++i;
    }
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int RewriteInPlace(int fd, const struct stat& st, std::string_view content) {
    const auto size = static_cast<off_t>(content.size());
    if (size > st.st_size) {
        if (const int err = Claim(fd, size); err != 0) return err;
    }
    if (const int err = WriteAll(fd, content); err != 0) return err;
    if (::ftruncate(fd, size) != 0) return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

int ReplaceHostsFile(const std::string& path, std::string_view content) noexcept {
    try {
        Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) return errno;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return EINVAL;
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return errno;
        }

        const std::string temporary =
            DirectoryOf(path) + "/.hosts." + std::to_string(::getpid()) + ".tmp";
        Fd fresh(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600));
        if (fresh.get() >= 0) {
            int err = 0;
            if (::fchown(fresh.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) err = errno;
            if (err == 0 && ::fchmod(fresh.get(), st.st_mode & 07777) != 0) err = errno;
            if (err == 0) CopyAttributes(fd.get(), fresh.get());
            if (err == 0) err = Claim(fresh.get(), static_cast<off_t>(content.size()));
            if (err == 0) err = WriteAll(fresh.get(), content);
            if (err == 0 && ::fsync(fresh.get()) != 0) err = errno;
            if (err == 0) err = fresh.Close();
            if (err == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) {
                Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (dir.get() >= 0) ::fsync(dir.get());
                return 0;
            }
            if (err == 0) err = errno;
            ::unlink(temporary.c_str());
            if (err != EBUSY && err != EXDEV) return err;
        } else if (errno != EACCES && errno != EPERM && errno != EROFS) {
            return errno;
        }
        // Renaming over it cannot work: a bind mount, or a directory that
        // cannot be written.
        const int err = RewriteInPlace(fd.get(), st, content);
        return err != 0 ? err : fd.Close();
    } catch (...) {
        return ENOMEM;
    }
}

}  // namespace ormeau
