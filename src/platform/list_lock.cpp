#include "platform/list_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/path.h"

namespace ormeau {

namespace {

constexpr off_t kReadWriteByte = 0;
constexpr off_t kUnsavedByte = 1;

int Lock(int fd, short type, off_t byte, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

OsListLock::~OsListLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OsListLock::LockPathOf(const std::string& listPath) {
    std::string path;
    if (listPath.find('/') != std::string::npos) {
        path = DirectoryOf(listPath);
        path += '/';
    }
    path += '.';
    path += BaseNameOf(listPath);
    path += ".verrou";
    return path;
}

int OsListLock::Open(const std::string& listPath) {
    const std::string path = LockPathOf(listPath);
    if (fd_ >= 0 && path == path_) return fd_;
    if (fd_ >= 0 && held_ == 0 && !marked_) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) return fd_;  // still held for the other path: that one stays
    // Never through a link: the file is only ever the lock.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                 0600);
    if (fd_ >= 0) path_ = path;
    return fd_;
}

void OsListLock::Acquire(const std::string& listPath) {
    if (held_++ > 0) return;
    const int fd = Open(listPath);
    if (fd < 0) return;  // a directory that may not be written: nothing to share
    Lock(fd, F_WRLCK, kReadWriteByte, /*wait=*/true);
}

void OsListLock::Release() noexcept {
    if (held_ == 0 || --held_ > 0) return;
    if (fd_ >= 0) Lock(fd_, F_UNLCK, kReadWriteByte, false);
}

void OsListLock::MarkUnsaved(const std::string& listPath, bool unsaved) noexcept {
    if (unsaved == marked_) return;
    const int fd = Open(listPath);
    if (fd < 0) return;
    if (Lock(fd, unsaved ? F_WRLCK : F_UNLCK, kUnsavedByte, false) == 0) marked_ = unsaved;
}

bool OsListLock::UnsavedElsewhere(const std::string& listPath) {
    const int fd = Open(listPath);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kUnsavedByte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace ormeau
