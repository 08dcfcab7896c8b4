#include "platform/os_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/os_failure.h"

namespace ormeau {

namespace {

// Closes the descriptor on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the error a delayed write may give at close.
    int Close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int WriteAll(int fd, std::string_view content, off_t offset) {
    const char* p = content.data();
    std::size_t left = content.size();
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

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char buf[48];
    std::snprintf(buf, sizeof buf, ".%ld.%x.%u", static_cast<long>(::getpid()), seed,
                  counter.fetch_add(1));
    return buf;
}

// Creating a file: a missing directory on the way is a path not found.
Failure CreateFailure(int err, const std::string& path) {
    return err == ENOENT ? MakeFailure(failure::kPathNotFound, path) : FailureFromErrno(err, path);
}

}  // namespace

OsFileService::OsFileService(std::string workingDirectory)
    : workingDirectory_(std::move(workingDirectory)) {}

std::string OsFileService::Resolve(const std::string& path) const {
    if (path.empty() || path.front() == '/' || workingDirectory_.empty()) return path;
    return workingDirectory_ + "/" + path;
}

std::string OsFileService::ReadAll(const std::string& path) {
    const std::string full = Resolve(path);
    Fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FailureFromErrno(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FailureFromErrno(errno, path);
    if (S_ISDIR(st.st_mode)) throw FailureFromErrno(EISDIR, path);

    std::string content;
    std::size_t used = 0;
    content.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FailureFromErrno(errno, path);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    content.resize(used);
    return content;
}

bool OsFileService::SameContent(const std::string& a, const std::string& b) {
    auto open = [this](const std::string& path, struct stat& st) {
        const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw FailureFromErrno(errno, path);
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
            ::close(fd);
            throw FailureFromErrno(err, path);
        }
        return fd;
    };
    struct stat stA {
    }, stB{};
    Fd fa(open(a, stA));
    Fd fb(open(b, stB));
    if (stA.st_size != stB.st_size) return false;

    // Whole reads of each piece: a file may still be shorter than it said.
    auto fill = [](int fd, char* buffer, std::size_t size, const std::string& path) {
        std::size_t used = 0;
        while (used < size) {
            const ssize_t n = ::read(fd, buffer + used, size - used);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FailureFromErrno(errno, path);
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        return used;
    };
    constexpr std::size_t kPiece = 256 * 1024;
    std::string bufA(kPiece, '\0');
    std::string bufB(kPiece, '\0');
    for (;;) {
        const std::size_t na = fill(fa.get(), bufA.data(), kPiece, a);
        const std::size_t nb = fill(fb.get(), bufB.data(), kPiece, b);
        if (na != nb || std::memcmp(bufA.data(), bufB.data(), na) != 0) return false;
        if (na < kPiece) return true;
    }
}

std::string OsFileService::WriteTemporaryBeside(const std::string& path, std::string_view content) {
    const std::string full = Resolve(path);
    const std::string temporary =
        DirectoryOf(full) + "/." + BaseNameOf(full) + UniqueSuffix() + ".tmp";
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw CreateFailure(errno, path);

    // The new file takes the mode of the one it will replace.
    struct stat old {};
    if (::stat(full.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    int err = WriteAll(fd.get(), content, 0);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0) err = fd.Close();
    if (err != 0) {
        ::unlink(temporary.c_str());
        throw FailureFromErrno(err, path);
    }
    return temporary;
}

void OsFileService::MoveOver(const std::string& from, const std::string& to) {
    const std::string target = Resolve(to);
    if (::rename(Resolve(from).c_str(), target.c_str()) != 0) throw FailureFromErrno(errno, to);
    SyncDirectory(DirectoryOf(target));
}

void OsFileService::RewriteInPlace(const std::string& path, std::string_view content) {
    const std::string full = Resolve(path);
    Fd fd(::open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw CreateFailure(errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FailureFromErrno(errno, path);
    if (!S_ISREG(st.st_mode)) throw FailureFromErrno(EISDIR, path);

    const auto size = static_cast<off_t>(content.size());
    if (size > st.st_size) {
        // Claim the space first, so that a full disk fails before any old
        // byte is overwritten. Some file systems cannot: then write anyway.
        const int rc = ::posix_fallocate(fd.get(), 0, size);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) throw FailureFromErrno(rc, path);
    }
    int err = WriteAll(fd.get(), content, 0);
    if (err == 0 && ::ftruncate(fd.get(), size) != 0) err = errno;
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0) err = fd.Close();
    if (err != 0) throw FailureFromErrno(err, path);
}

void OsFileService::DeleteFile(const std::string& path) {
    const std::string full = Resolve(path);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) throw FailureFromErrno(errno, path);
    if (S_ISDIR(st.st_mode)) throw FailureFromErrno(EISDIR, path);
    if (::unlink(full.c_str()) != 0) throw FailureFromErrno(errno, path);
}

void OsFileService::RenameFile(const std::string& from, const std::string& to) {
    const std::string source = Resolve(from);
    const std::string target = Resolve(to);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) throw FailureFromErrno(errno, from);
    if (S_ISDIR(st.st_mode)) throw FailureFromErrno(EISDIR, from);
    // link() fails when the target exists, so no file is ever replaced here.
    if (::link(source.c_str(), target.c_str()) == 0) {
        ::unlink(source.c_str());
        return;
    }
    const int err = errno;
    if (err == EEXIST) throw FailureFromErrno(err, to);
    // File systems without hard links: check, then rename.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) throw FailureFromErrno(EEXIST, to);
    if (::rename(source.c_str(), target.c_str()) != 0) throw FailureFromErrno(errno, from);
}

std::string OsSystemDirectory::Get() {
#ifdef _WIN32
    std::string buffer(145, '\0');
    for (;;) {
        const UINT n = ::GetWindowsDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.assign(n + 1, '\0');  // too small: n is the size it needs
    }
#else
    return "/etc/";
#endif
}

}  // namespace ormeau
