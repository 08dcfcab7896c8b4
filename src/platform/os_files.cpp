#include "platform/os_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "core/digest.h"
#include "core/parallel.h"
#include "platform/os_failure.h"
#include "posix/fd.h"
#include "posix/path.h"
#include "privileged/hosts_edit.h"
#include "privileged/hosts_writer.h"
#include "privileged/jobs.h"

namespace ormeau {

namespace {

// The bytes of an open file, read piece by piece: the copy a backup is made
// from where no link can be made.
class FileContent final : public Content {
public:
    FileContent(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
    std::uint64_t Size() const noexcept override { return size_; }
    // Raises std::system_error when a read fails or the file shrank under
    // the copy (EIO).
    bool Emit(const Put& put) const override {
        constexpr std::size_t kPiece = 256 * 1024;
        const std::unique_ptr<char[]> buffer(new char[kPiece]);
        std::uint64_t done = 0;
        while (done < size_) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - done));
            const ssize_t n = ReadSome(fd_, buffer.get(), want, static_cast<off_t>(done));
            if (n <= 0) throw std::system_error(n < 0 ? errno : EIO, std::generic_category());
            if (!put(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
            done += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

// Creating a file: a missing directory on the way is a path not found.
Failure CreateFailure(int err, const std::string& path) {
    return err == ENOENT ? MakeFailure(failure::kPathNotFound, path) : FailureFromErrno(err, path);
}

// A descriptor open for reading on a regular file: a FIFO or a device is
// refused at once, before anything can block on it.
int OpenRegular(const std::string& full, const std::string& path, struct stat& st) {
    const int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw FailureFromErrno(errno, path);
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        ::close(fd);
        throw FailureFromErrno(err, path);
    }
    return fd;
}

// A file this large is read in parts at once (ReadInParts).
constexpr std::size_t kReadInParts = std::size_t{8} << 20;

// Room for `size` bytes in `content`. A large file comes on large pages
// where the system gives them: a list of a million entries is thousands of
// small pages, each faulted in and cleared on its own, or a few dozen large
// ones. Their faults are taken in parts at once, each on a thread of its
// own, before the string is sized: the string clears its bytes on one
// thread, and the system's clearing of the new pages under them (several
// milliseconds a megabyte on some machines) would all come on that one.
void Reserve(std::string& content, std::size_t size) {
    content.reserve(size);
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (size < kReadInParts) return;
    const auto start = reinterpret_cast<std::uintptr_t>(content.data());
    const std::uintptr_t from = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t to = (start + size) & ~(kLarge - 1);
    if (to <= from) return;
    // Only hints: without them the pages come as they always did.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    const std::size_t parts = ParallelParts();
    const std::uintptr_t part = ((to - from) / parts + kLarge - 1) & ~(kLarge - 1);
    RunInParallel(parts, [&](std::size_t k) {
        const std::uintptr_t at = std::min<std::uintptr_t>(to, from + k * part);
        const std::uintptr_t end = std::min<std::uintptr_t>(to, at + part);
        if (end > at) ::madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE);
    });
#endif
}

// Reads the first `size` bytes of the open file into `data` in parts, each
// on a thread of its own: the copy out of the page cache, and the clearing of
// the new pages it lands on, take several processors rather than one.
// Returns how many bytes from the start were read without a gap: `size`, or
// fewer when the file ended early (it shrank meanwhile). Raises when a read
// fails.
std::size_t ReadInParts(int fd, char* data, std::size_t size, const std::string& path) {
    const std::size_t parts = ParallelParts();
    const std::size_t part = (size + parts - 1) / parts;
    auto partSize = [&](std::size_t k) { return std::min(part, size - std::min(size, k * part)); };
    std::vector<std::size_t> got(parts, 0);
    std::vector<int> failed(parts, 0);
    RunInParallel(parts, [&](std::size_t k) {
        const std::size_t at = std::min(size, k * part);
        failed[k] = ReadFull(fd, data + at, partSize(k), got[k], static_cast<off_t>(at));
    });
    for (const int err : failed) {
        if (err != 0) throw FailureFromErrno(err, path);
    }
    std::size_t whole = 0;
    for (std::size_t k = 0; k < parts; ++k) {
        whole += got[k];
        if (got[k] < partSize(k)) break;
    }
    return whole;
}

std::string Follow(const std::string& full, const std::string& path) {
    std::string target;
    if (const int err = hostsfile::FollowLinks(full, target)) throw FailureFromErrno(err, path);
    return target;
}

// Refusals where no new file can stand beside the old one, or not as it was.
bool NoNewFileHere(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == EXDEV;
}

// Failures of the medium rather than of the place: reported as they are.
bool MediumFailure(int err) {
    return err == ENOSPC || err == EDQUOT || err == EIO || err == ENOMEM || err == EFBIG;
}

Failure NoBackup(const std::string& backup) {
    return MakeFailure(failure::kNoBackup, backup);
}

// The backup as it stood before a save replaced it: kept under a temporary
// name (a link, or a copy where no link can be made) until the new list has
// taken the list's name, so that a save failing at its last step can put it
// back.
class PreviousBackup {
public:
    PreviousBackup() = default;
    PreviousBackup(const PreviousBackup&) = delete;
    PreviousBackup& operator=(const PreviousBackup&) = delete;
    ~PreviousBackup() { Drop(); }

    // Keeps the regular file `backupTarget`, when there is one. Raises when
    // it can be kept neither by link nor by copy.
    void Keep(const std::string& backupTarget, const std::string& backup) {
        target_ = backupTarget;
        Fd fd(::open(backupTarget.c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT) return;  // none yet: a failure removes the new one
            throw FailureFromErrno(errno, backup);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) throw FailureFromErrno(errno, backup);
        if (!S_ISREG(st.st_mode)) throw NoBackup(backup);
        std::string kept = hostsfile::TemporaryNameBeside(backupTarget);
        int err = ::link(backupTarget.c_str(), kept.c_str()) == 0 ? 0 : errno;
        if (err != 0) {
            const FileContent copy(fd.get(), static_cast<std::uint64_t>(st.st_size));
            err = hostsfile::WriteTemporaryBeside(backupTarget, fd.get(), copy, kept);
        }
        if (err != 0) {
            if (MediumFailure(err)) throw FailureFromErrno(err, backup);
            throw NoBackup(backup);
        }
        kept_ = std::move(kept);
    }

    // Puts the previous backup back under its name (or removes the one made
    // when there was none).
    void Restore() noexcept {
        if (target_.empty()) return;
        if (kept_.empty()) {
            ::unlink(target_.c_str());
        } else if (::rename(kept_.c_str(), target_.c_str()) == 0) {
            kept_.clear();
        }
        hostsfile::SyncDirectoryOf(target_);
        target_.clear();
    }

    // The new backup stands: the previous one goes.
    void Drop() noexcept {
        if (!kept_.empty()) ::unlink(kept_.c_str());
        kept_.clear();
        target_.clear();
    }

private:
    std::string target_;
    std::string kept_;
};

// Keeps the old file, open as `old`, under the backup's name: a link or a
// copy under a temporary name beside the backup, renamed over it, its
// directory flushed (unless the caller flushes it later). Where nothing new
// can stand there but the backup is a writable file, the backup is rewritten
// in place. Raises, leaving the backup whole, when no backup can be made. A
// backup replaced by rename has its previous content kept in `previous`.
void KeepBackup(int old, const struct stat& oldStat, const std::string& target,
                const std::string& backupTarget, const std::string& backup, bool byLink,
                bool flushDirectory, PreviousBackup& previous) {
    struct stat st {};
    const bool exists = ::lstat(backupTarget.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) throw NoBackup(backup);  // a directory in the way
    const FileContent copy(old, static_cast<std::uint64_t>(oldStat.st_size));

    std::string temporary = hostsfile::TemporaryNameBeside(backupTarget);
    int err = byLink && ::link(target.c_str(), temporary.c_str()) == 0 ? 0 : -1;
    if (err != 0) {
        // Another file system, or links refused: a copy like the old file.
        err = hostsfile::WriteTemporaryBeside(backupTarget, old, copy, temporary);
        if (err == EPERM) err = hostsfile::WriteTemporaryBeside(backupTarget, -1, copy, temporary);
    }
    if (err == 0) {
        try {
            previous.Keep(backupTarget, backup);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        if (::rename(temporary.c_str(), backupTarget.c_str()) == 0) {
            err = flushDirectory ? hostsfile::SyncDirectoryOf(backupTarget) : 0;
            if (err != 0) {
                previous.Restore();
                throw FailureFromErrno(err, backup);
            }
            return;
        }
        err = errno;
        previous.Drop();
        ::unlink(temporary.c_str());
    }
    if (exists && NoNewFileHere(err)) {
        Fd in(::open(backupTarget.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat now {};
        if (in.get() >= 0 && ::fstat(in.get(), &now) == 0 && S_ISREG(now.st_mode) &&
            (now.st_dev != oldStat.st_dev || now.st_ino != oldStat.st_ino)) {
            err = hostsfile::RewriteInPlace(in.get(), copy);
            if (err == 0) err = in.Close();
            if (err == 0) return;
        }
    }
    if (MediumFailure(err)) throw FailureFromErrno(err, backup);
    throw NoBackup(backup);
}

// Whether the open file may be neither replaced nor rewritten (immutable or
// append-only, "chattr +i" or "+a"): a save would fail at its last step.
bool Unchangeable(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;  // no such flags here
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// The backup must be another file than the list, and a regular file where
// there is one: refused before anything is written, a FIFO never opened.
void CheckBackupTarget(const std::string& target, const std::string& backupTarget,
                       const std::string& backup, int old, const struct stat& oldStat) {
    if (backupTarget == target) throw NoBackup(backup);
    struct stat st {};
    if (::lstat(backupTarget.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode)) throw NoBackup(backup);
    if (old >= 0 && st.st_dev == oldStat.st_dev && st.st_ino == oldStat.st_ino) {
        throw NoBackup(backup);
    }
}

}  // namespace

OsFileService::OsFileService(std::string workingDirectory, SystemFileWrite writeSystemFile)
    : workingDirectory_(std::move(workingDirectory)), writeSystemFile_(writeSystemFile) {}

OsFileService::~OsFileService() {
    if (claim_ >= 0) ::close(claim_);
}

std::string OsFileService::Resolve(const std::string& path) const {
    if (path.empty() || path.front() == '/' || workingDirectory_.empty()) return path;
    return workingDirectory_ + "/" + path;
}

namespace {

// The content of the open file `fd`: sized by what the file says, grown if it
// is still being written, never past the limit.
std::string ReadOpen(int fd, const struct stat& st, const std::string& path, std::size_t limit) {
    try {
        const auto said = static_cast<std::uint64_t>(st.st_size);
        if (said > limit) throw MakeFailure(failure::kOutOfMemory, path);
        const std::size_t most = limit == FileService::kNoLimit ? FileService::kNoLimit : limit + 1;
        std::string content;
        const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(said + 1, most));
        Reserve(content, first);
        content.resize(first);
        std::size_t used = 0;
        // After the reads in parts, each read says where it reads.
        bool inParts = false;
        if (said >= kReadInParts && said < first) {
            used = ReadInParts(fd, content.data(), static_cast<std::size_t>(said), path);
            inParts = true;
        }
        for (;;) {
            if (used == content.size()) {
                if (used >= most) throw MakeFailure(failure::kOutOfMemory, path);
                content.resize(std::min(std::max<std::size_t>(content.size() * 2, 4096), most));
            }
            const ssize_t n = ReadSome(fd, content.data() + used, content.size() - used,
                                       inParts ? static_cast<off_t>(used) : -1);
            if (n < 0) throw FailureFromErrno(errno, path);
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        if (used > limit) throw MakeFailure(failure::kOutOfMemory, path);
        content.resize(used);
        return content;
    } catch (const std::bad_alloc&) {
        throw MakeFailure(failure::kOutOfMemory, path);
    }
}

}  // namespace

std::string OsFileService::ReadAll(const std::string& path, std::size_t limit) {
    struct stat st {};
    Fd fd(OpenRegular(Resolve(path), path, st));
    return ReadOpen(fd.get(), st, path, limit);
}

bool OsFileService::SameContent(const std::string& a, const std::string& b) {
    struct stat stA {
    }, stB{};
    Fd fa(OpenRegular(Resolve(a), a, stA));
    Fd fb(OpenRegular(Resolve(b), b, stB));
    if (stA.st_size != stB.st_size) return false;

    // Whole reads of each piece: a file may still be shorter than it said.
    auto fill = [](int fd, char* buffer, std::size_t size, const std::string& path) {
        std::size_t used = 0;
        if (const int err = ReadFull(fd, buffer, size, used)) throw FailureFromErrno(err, path);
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

std::optional<FileStamp> OsFileService::Stamp(const std::string& path) {
    struct stat st {};
    if (::stat(Resolve(path).c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FailureFromErrno(errno, path);
    }
    constexpr std::int64_t kNano = 1000000000;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec};
}

std::uint64_t OsFileService::DigestOf(const std::string& path) {
    struct stat st {};
    Fd fd(OpenRegular(Resolve(path), path, st));
    constexpr std::size_t kPiece = 256 * 1024;
    std::string buffer(kPiece, '\0');
    Digest digest;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), kPiece);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FailureFromErrno(errno, path);
        }
        if (n == 0) return digest.Value();
        digest.Add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void OsFileService::ClaimWorkingDirectory() {
    if (claim_ >= 0) return;
    const std::string dir = workingDirectory_.empty() ? std::string(".") : workingDirectory_;
    // A lock on the directory itself: nothing is made in it, and the kernel
    // lets it go when the process ends, however it ends. Programs started
    // later do not inherit it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the reading of hosts.ini says what is wrong
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            char* cwd = workingDirectory_.empty() ? ::getcwd(nullptr, 0) : nullptr;
            const std::string where = cwd ? std::string(cwd) : dir;
            std::free(cwd);
            throw MakeFailure(failure::kAlreadyRunning, where);
        }
        return;  // a file system without locks: one window cannot be told from two
    }
    claim_ = fd;
}

void OsFileService::ReplaceFile(const std::string& path, const Content& content,
                                const std::string& backup) {
    const std::string target = Follow(Resolve(path), path);
    const std::string backupTarget =
        backup.empty() ? std::string() : Follow(Resolve(backup), backup);
    hostsfile::RemoveStaleTemporaries(target);
    if (!backup.empty()) hostsfile::RemoveStaleTemporaries(backupTarget);
    // The old file, when there is one, must be a regular file.
    struct stat oldStat {};
    Fd old(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (old.get() < 0 && errno != ENOENT) throw FailureFromErrno(errno, path);
    if (old.get() >= 0) {
        if (::fstat(old.get(), &oldStat) != 0) throw FailureFromErrno(errno, path);
        if (!S_ISREG(oldStat.st_mode)) {
            throw FailureFromErrno(S_ISDIR(oldStat.st_mode) ? EISDIR : EINVAL, path);
        }
    }

    // What would make the last step fail is checked before the backup is
    // touched.
    if (!backup.empty()) CheckBackupTarget(target, backupTarget, backup, old.get(), oldStat);
    if (old.get() >= 0 && Unchangeable(old.get())) throw FailureFromErrno(EPERM, path);

    // 1. The new content, whole and flushed, beside the old file, like it.
    // Where no new file can stand there, or not with the old one's owner,
    // the old file will be rewritten in place.
    bool inPlace = old.get() >= 0 && hostsfile::IsMountPoint(target);
    std::string written;
    if (!inPlace) {
        const int err = hostsfile::WriteTemporaryBeside(target, old.get(), content, written);
        if (err != 0 && old.get() >= 0 && NoNewFileHere(err)) {
            inPlace = true;
        } else if (err != 0) {
            throw CreateFailure(err, path);
        }
    }
    Fd rewrite;
    if (inPlace) {
        rewrite.Reset(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (rewrite.get() < 0) throw FailureFromErrno(errno, path);
        // The space first: a full disk fails before the backup changes.
        if (const int err = hostsfile::ClaimSpace(rewrite.get(), content.Size())) {
            throw FailureFromErrno(err, path);
        }
    }

    // 2. The old content under the backup's name. The new file is not yet
    // under the list's name, so the old one still is; the previous backup
    // is kept aside until the new list stands.
    PreviousBackup previous;
    if (old.get() >= 0 && !backup.empty()) {
        try {
            // One flush of a shared directory after the last rename keeps
            // both; a rewrite in place needs the backup flushed first.
            const bool flush = inPlace || DirectoryOf(backupTarget) != DirectoryOf(target);
            KeepBackup(old.get(), oldStat, target, backupTarget, backup, !inPlace, flush, previous);
        } catch (...) {
            if (!written.empty()) ::unlink(written.c_str());
            throw;
        }
    }

    // 3. The new content under the file's name, in one step; or, in place,
    // written over the old bytes once the space is claimed.
    int err = 0;
    if (!inPlace) {
        if (::rename(written.c_str(), target.c_str()) != 0) {
            err = errno;
            ::unlink(written.c_str());
            previous.Restore();
            throw FailureFromErrno(err, path);
        }
        err = hostsfile::SyncDirectoryOf(target);
        previous.Drop();
    } else {
        // Once a byte of the list may have changed, only the new backup
        // holds the whole old list: it stays.
        previous.Drop();
        err = hostsfile::RewriteInPlace(rewrite.get(), content);
        if (err == 0) err = rewrite.Close();
    }
    if (err != 0) throw FailureFromErrno(err, path);
}

void OsFileService::ReplaceSystemFile(const std::string& path, const HostsWrite& write) {
    const jobs::JobEnd end = writeSystemFile_(Resolve(path), write);
    if (end.code == helper::kDamagedBlock) throw DamagedBlockFailure(path, end.line);
    if (end.code != helper::kDone) throw CreateFailure(end.error, path);
}

void OsFileService::CreateNew(const std::string& path, const Content& content) {
    const std::string full = Resolve(path);
    hostsfile::RemoveStaleTemporaries(full);
    std::string written;
    if (const int err = hostsfile::WriteTemporaryBeside(full, -1, content, written)) {
        throw CreateFailure(err, path);
    }
    // Run as root in a user's directory, the file is the directory owner's,
    // as the files it replaces keep theirs.
    struct stat dirStat {};
    if (::geteuid() == 0 && ::stat(DirectoryOf(full).c_str(), &dirStat) == 0 &&
        dirStat.st_uid != 0 && ::chown(written.c_str(), dirStat.st_uid, dirStat.st_gid) != 0) {
        const int err = errno;
        ::unlink(written.c_str());
        throw FailureFromErrno(err, path);
    }
    // A link never replaces a file of that name.
    const int err = ::link(written.c_str(), full.c_str()) == 0 ? 0 : errno;
    ::unlink(written.c_str());
    if (err != 0) throw FailureFromErrno(err, path);
    if (const int synced = hostsfile::SyncDirectoryOf(full)) throw FailureFromErrno(synced, path);
}

void OsFileService::RemoveLeftovers(const std::string& path) {
    std::string target;
    if (hostsfile::FollowLinks(Resolve(path), target) == 0) {
        hostsfile::RemoveStaleTemporaries(target);
    }
}

std::string OsSystemDirectory::Get() {
    return "/etc/";
}

}  // namespace ormeau
