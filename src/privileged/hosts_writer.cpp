#include "privileged/hosts_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "posix/fd.h"
#include "posix/path.h"

namespace ormeau::hostsfile {

namespace {

int ErrnoOf(int rc) {
    return rc == 0 ? 0 : errno;
}

// Writes the content's pieces one after the other from the start of the
// file `fd`: 0 or an errno value. Small pieces (a block's lines, cut at each
// line end) are gathered in a buffer and written a megabyte at a time, so
// that a million lines cost a few dozen writes, not a million; a large piece
// goes straight from where it stands. Every megabyte written is handed to
// the disk at once, without waiting: the disk works while the rest is still
// being written, and the flush at the end only waits for what is left.
int WriteContent(int fd, const Content& content) noexcept {
    constexpr off_t kStartEvery = 1 << 20;
    constexpr std::size_t kBuffer = std::size_t{1} << 20;
    off_t offset = 0;
    off_t started = 0;
    int err = 0;
    try {
        std::unique_ptr<char[]> buffer;
        std::size_t held = 0;
        auto write = [&](const char* data, std::size_t size) {
            err = WriteFull(fd, data, size, offset);
            if (err != 0) return false;
            offset += static_cast<off_t>(size);
            if (offset - started >= kStartEvery) {
                // Only a hint: a file system that cannot is no failure.
                ::sync_file_range(fd, started, offset - started, SYNC_FILE_RANGE_WRITE);
                started = offset;
            }
            return true;
        };
        auto flush = [&] {
            if (held == 0) return true;
            const std::size_t size = held;
            held = 0;
            return write(buffer.get(), size);
        };
        const bool whole = content.Emit([&](std::string_view piece) {
            if (piece.size() >= kBuffer / 8) return flush() && write(piece.data(), piece.size());
            if (held + piece.size() > kBuffer && !flush()) return false;
            if (!buffer) buffer.reset(new char[kBuffer]);
            std::memcpy(buffer.get() + held, piece.data(), piece.size());
            held += piece.size();
            return true;
        });
        // The content itself may have stopped short.
        if (whole && !flush()) return err;
        if (!whole && err == 0) err = EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : EIO;
    } catch (...) {
        return EIO;
    }
    return err;
}

// Gives `to` the extended attributes of `from` (ACLs and security labels
// among them). A file system without them is no failure.
int CopyAttributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) return errno;
    std::vector<char> value;
    for (ssize_t at = 0; at < size;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA) continue;  // gone meanwhile
            return errno;
        }
        value.resize(static_cast<std::size_t>(length) + 1);
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length < 0) return errno;
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

// The new file takes the owner, group, mode and attributes of `like`. The
// owner first: changing it clears the set-user-ID bits and capabilities.
int CopyIdentity(int like, int fd) {
    struct stat old {};
    struct stat now {};
    if (::fstat(like, &old) != 0 || ::fstat(fd, &now) != 0) return errno;
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return EPERM;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
    const int err = CopyAttributes(like, fd);
    return err == 0 ? 0 : EPERM;
}

// The renaming cannot replace this name, or the new file cannot be like the
// old one: the old file is rewritten where it stands.
bool NeedsInPlace(int err) {
    return err == EBUSY || err == EXDEV || err == EACCES || err == EPERM || err == EROFS ||
           err == ENOTSUP;
}

bool ProcessRuns(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A file's bytes, in memory of its own mapped for them. A file of tens of
// megabytes read into fresh memory would fault in a page at a time (most of
// the read's time): the memory is asked for in huge pages where the system
// has them, and filled in one call before the read.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { Release(); }

    char* data() const noexcept { return data_; }
    std::size_t size = 0;
    std::size_t room() const noexcept { return room_; }
    std::string_view view() const noexcept { return {data_, size}; }
    // Room for `want` bytes, the bytes held kept; false when memory ran out.
    bool Reserve(std::size_t want) {
        if (want <= room_) return true;
        constexpr std::size_t kHuge = std::size_t{2} << 20;
        want = (want + kHuge - 1) / kHuge * kHuge;
        void* map =
            ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        // Hints only: a system without them faults the pages in as usual.
        ::madvise(map, want, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        ::madvise(map, want, MADV_POPULATE_WRITE);
#endif
        auto* more = static_cast<char*>(map);
        if (size != 0) std::memcpy(more, data_, size);
        Release();
        data_ = more;
        room_ = want;
        return true;
    }

private:
    void Release() noexcept {
        if (data_ != nullptr) ::munmap(data_, room_);
        data_ = nullptr;
        room_ = 0;
    }
    char* data_ = nullptr;
    std::size_t room_ = 0;
};

// The file's bytes from its start to its end: read straight into memory of
// the file's size (one copy, no growth, nothing cleared first), then on to
// the end should the file have grown meanwhile.
int ReadWhole(int fd, FileBytes& out) {
    out.size = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Room for the file and a little more: a file that grew shows it.
    if (!out.Reserve(static_cast<std::size_t>(st.st_size) + 4096)) return ENOMEM;
    for (;;) {
        if (out.size == out.room() && !out.Reserve(out.room() * 2)) return ENOMEM;
        std::size_t got = 0;
        if (const int err = ReadFull(fd, out.data() + out.size, out.room() - out.size, got,
                                     static_cast<off_t>(out.size))) {
            return err;
        }
        out.size += got;
        if (out.size < out.room()) return 0;
    }
}

// A hash of a file's bytes read again, to tell whether they changed.
class BytesHash {
public:
    // Both reads give the same pieces (a regular file's reads are whole but
    // at its end), so the words may be taken within each piece.
    void Add(std::string_view bytes) noexcept {
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            h_ = std::rotl(h_ ^ word, 29) * 0x9E3779B97F4A7C15ULL;
        }
        for (; at < bytes.size(); ++at) {
            h_ = (h_ ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3ULL;
        }
        size_ += bytes.size();
    }
    bool operator==(const BytesHash&) const = default;

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
    std::uint64_t size_ = 0;
};

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Reads the file from its start to its end a piece at a time into `buffer`
// (kReadPiece bytes), giving each piece to `take`.
template <typename Take>
int ReadInPieces(int fd, char* buffer, const Take& take) {
    for (off_t at = 0;;) {
        std::size_t got = 0;
        if (const int err = ReadFull(fd, buffer, kReadPiece, got, at)) return err;
        if (got == 0) return 0;
        take(std::string_view(buffer, got));
        at += static_cast<off_t>(got);
    }
}

// What the file was when the new content was made from its bytes.
struct AsRead {
    struct stat st {};
    // Whether a change right after the read could leave the same change
    // time: the file changed within two ticks of the clock that stamps files.
    bool doubt = false;
    // In doubt, the hash of the bytes read a piece at a time.
    BytesHash hash;
};

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Takes the file's stamp before its bytes are read.
int TakeAsRead(int fd, AsRead& out) {
    struct timespec now {};
    struct timespec tick {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10'000'000};
    if (::fstat(fd, &out.st) != 0) return errno;
    const auto ns = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    out.doubt = ns(out.st.st_ctim) + 2 * ns(tick) >= ns(now);
    return 0;
}

// Whether the file under `finalPath` is still the one read into `current`,
// as it was: the same file under the name, the same size and times, and,
// where those could hide a change, the same bytes. Another program (one that
// takes no lock: `echo >> /etc/hosts`, a container runtime) may have written
// it since.
bool StillAsRead(const std::string& finalPath, int fd, const AsRead& read, std::string_view current,
                 bool whole) {
    struct stat named {};
    struct stat now {};
    if (::stat(finalPath.c_str(), &named) != 0 || ::fstat(fd, &now) != 0) return false;
    if (named.st_dev != now.st_dev || named.st_ino != now.st_ino) return false;
    if (!SameStamp(now, read.st)) return false;
    if (!read.doubt) return true;
    if (!whole) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadPiece]);
        if (!buffer) return false;
        BytesHash again;
        if (ReadInPieces(fd, buffer.get(), [&](std::string_view piece) { again.Add(piece); }) != 0)
            return false;
        return again == read.hash;
    }
    char buffer[64 * 1024];
    std::size_t at = 0;
    for (;;) {
        const ssize_t n = ReadSome(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0) return false;
        if (n == 0) return at == current.size();
        const auto got = static_cast<std::size_t>(n);
        if (at + got > current.size() || std::memcmp(buffer, current.data() + at, got) != 0) {
            return false;
        }
        at += got;
    }
}

// The whole new content, whatever the file holds.
class WholeEdit final : public Edit {
public:
    explicit WholeEdit(const Content& content) noexcept : content_(content) {}
    bool ReadsCurrent() const noexcept override { return false; }
    const Content* Make(std::string_view, int&) noexcept override { return &content_; }

private:
    const Content& content_;
};

// Every change of a watched file that could change its bytes or its place:
// a write, a truncation, a change of mode, owner or links, a rename or its
// removal (IN_IGNORED and IN_Q_OVERFLOW come whatever is asked).
constexpr std::uint32_t kChanges =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;

// The events the inotify instance `inotify` holds for its watch `watch`
// (those of watches since removed are left aside): their masks or'ed
// together, 0 for none, and IN_Q_OVERFLOW when events were lost or cannot be
// read.
std::uint32_t PendingEvents(int inotify, int watch) {
    std::uint32_t seen = 0;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return seen;
        if (n <= 0) return seen | IN_Q_OVERFLOW;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event event {};
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.wd == watch || (event.mask & IN_Q_OVERFLOW) != 0) seen |= event.mask;
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

// The bytes of the file outside its block, where `place` says it stands
// (the file `size` bytes long): the lines before it with its start mark,
// then its end mark with the lines after it, which is what the block's
// condenser keeps of the file when no other mark stands inside the block.
// False when they cannot be read, or the two marks are not where they were.
bool ReadAroundBlock(int fd, const hostsblock::Place& place, std::uint64_t size, std::string& out) {
    out.clear();
    if (place.inner > place.innerEnd || place.innerEnd > place.end || place.end > size) {
        return false;
    }
    const std::size_t head = place.inner;
    const std::size_t tail = static_cast<std::size_t>(size - place.innerEnd);
    out.resize(head + tail);
    std::size_t got = 0;
    if (ReadFull(fd, out.data(), head, got, 0) != 0 || got != head) return false;
    if (ReadFull(fd, out.data() + head, tail, got, static_cast<off_t>(place.innerEnd)) != 0 ||
        got != tail) {
        return false;
    }
    const hostsblock::Place found = hostsblock::FindBlock(out);
    return found.state == hostsblock::Place::State::Whole && found.begin == place.begin &&
           found.inner == head && found.innerEnd == head &&
           found.end == head + (place.end - place.innerEnd);
}

// Closes the replaced file on a thread of its own, a moment later: freeing
// the pages of a file of tens of megabytes takes milliseconds that the write
// need not wait for, and done at once it would slow down the window's repaint
// that follows the write (the two contend in the kernel). The lock goes
// first, as a close would let it go.
void CloseApart(Fd& fd) {
    constexpr auto kLater = std::chrono::milliseconds(100);
    ::flock(fd.get(), LOCK_UN);
    const int raw = fd.Release();
    try {
        std::thread([raw, kLater] {
            std::this_thread::sleep_for(kLater);
            ::close(raw);
        }).detach();
    } catch (...) {
        ::close(raw);
    }
}

// One attempt at the write: the file opened and locked, what was read of it.
struct Attempt {
    Fd fd;
    bool writable = true;     // false: opened for reading only
    FileBytes bytes;          // the file's bytes, read whole
    std::string aroundBytes;  // the lines around a known block
    AsRead asRead;
    // What the edit keeps of the bytes, read a piece at a time; none when
    // the bytes were read whole (or not at all).
    Condense* condense = nullptr;
    // Only the lines around the block known where it stood, in a file
    // nothing changed since, were read.
    bool around = false;
    std::string_view current;  // what the edit is given
};

// The file under the name is no longer the one opened: open it again.
constexpr int kOpenAgain = -1;

// Opens the file under `finalPath` (created when missing, for reading only
// when it may not be written) and waits for its lock: 0, an errno value, or
// kOpenAgain when another writer replaced the file while this one waited (it
// left the lock on a name-less file) or created it meanwhile.
int OpenLocked(const std::string& finalPath, Attempt& a) {
    constexpr int kBase = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int raw = ::open(finalPath.c_str(), O_RDWR | kBase);
    if (raw < 0 && errno == ENOENT) {
        raw = ::open(finalPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kBase, 0644);
        if (raw < 0 && errno == EEXIST) return kOpenAgain;
    }
    if (raw < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // Perhaps the directory may still take a new file.
        a.writable = false;
        raw = ::open(finalPath.c_str(), O_RDONLY | kBase);
    }
    if (raw < 0) return errno;
    a.fd.Reset(raw);
    struct stat st {};
    if (::fstat(a.fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    while (::flock(a.fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    struct stat named {};
    if (::stat(finalPath.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
        return kOpenAgain;
    }
    return 0;
}

// Reads what the edit needs of the locked file: nothing for a whole
// replacement; only the lines around the block where `known` holds and the
// marks are where it says; otherwise a piece at a time what the edit keeps,
// or the whole bytes.
int ReadCurrent(Attempt& a, Edit& edit, KnownBlock* known) {
    if (!edit.ReadsCurrent()) return 0;
    if (const int err = TakeAsRead(a.fd.get(), a.asRead)) return err;
    a.condense = edit.Condenser();
    if (a.condense != nullptr && known != nullptr && known->Holds(a.asRead.st)) {
        a.around = ReadAroundBlock(a.fd.get(), known->place(),
                                   static_cast<std::uint64_t>(a.asRead.st.st_size), a.aroundBytes);
        if (a.around) {
            a.current = a.aroundBytes;
            return 0;
        }
        known->Forget();
    }
    if (a.condense != nullptr) {
        // Only what the edit keeps is held.
        std::unique_ptr<char[]> buffer(new char[kReadPiece]);
        a.condense->Reset();
        if (const int err = ReadInPieces(a.fd.get(), buffer.get(), [&](std::string_view p) {
                a.condense->Add(p);
                if (a.asRead.doubt) a.asRead.hash.Add(p);
            })) {
            return err;
        }
        a.current = a.condense->Finish();
        return 0;
    }
    if (const int err = ReadWhole(a.fd.get(), a.bytes)) return err;
    a.current = a.bytes.view();
    return 0;
}

// The new content, made by the edit from what was read; or nullptr with
// `error` set. Refused what was kept of the bytes, the edit is given the
// whole bytes once more, so that the failure names its place in the file.
const Content* MakeContent(Attempt& a, Edit& edit, int& error) {
    int made = 0;
    const Content* content = edit.Make(a.current, made);
    if (content == nullptr && a.condense != nullptr) {
        a.condense = nullptr;
        a.around = false;
        if (const int err = ReadWhole(a.fd.get(), a.bytes)) {
            error = err;
            return nullptr;
        }
        a.current = a.bytes.view();
        made = 0;
        content = edit.Make(a.current, made);
    }
    if (content == nullptr) error = made != 0 ? made : EINVAL;
    return content;
}

// Just before the new content takes the name: whether the file under it is
// still the one read, as it was. Read around its block, the file must also
// be the one the watch has seen nothing of, which tells a same-size change
// in the same tick as well: the bytes need no second look.
bool Unchanged(const std::string& finalPath, const Attempt& a, KnownBlock* known) {
    if (!a.around) {
        return StillAsRead(finalPath, a.fd.get(), a.asRead, a.current, a.condense == nullptr);
    }
    AsRead watched = a.asRead;
    watched.doubt = false;
    return StillAsRead(finalPath, a.fd.get(), watched, a.current, true) &&
           known->Holds(a.asRead.st);
}

// Renames the new file `temporary` over `finalPath`: 0 or the rename's
// errno value. What `known` knows is then the file written, watched from
// before it took the name, with the block where the edit made it.
int TakeTheName(const std::string& temporary, const std::string& finalPath, const Edit& edit,
                KnownBlock* known) {
    hostsblock::Place place;
    std::uint64_t size = 0;
    const bool learn = known != nullptr && edit.MadeBlock(place, size) &&
                       known->WatchWritten(temporary, place, size);
    if (::rename(temporary.c_str(), finalPath.c_str()) != 0) return errno;
    if (learn) {
        known->TookTheName(finalPath);
    } else if (known != nullptr) {
        known->Forget();
    }
    return 0;
}

// The write done under the name: the directory flushed, the replaced file
// and its lock let go (apart, where asked).
int LetGo(Attempt& a, const std::string& finalPath, bool closeApart) {
    const int err = SyncDirectoryOf(finalPath);
    if (closeApart) {
        CloseApart(a.fd);
        return err;
    }
    const int closed = a.fd.Close();  // releases the lock
    return err != 0 ? err : closed;
}

int Replace(const std::string& path, Edit& edit, const ReplaceOptions& options) {
    std::string finalPath = path;
    if (!options.refuseSymlink) {
        if (const int err = FollowLinks(path, finalPath)) return err;
    }
    KnownBlock* const known = options.known;
    const auto forget = [known] {
        if (known != nullptr) known->Forget();
    };
    const bool reads = edit.ReadsCurrent();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Attempt a;
        if (const int opened = OpenLocked(finalPath, a)) {
            if (opened == kOpenAgain) continue;
            return opened;
        }
        RemoveStaleTemporaries(finalPath);
        // The new content, from the file as it stands now that no other
        // writer can change it.
        if (const int err = ReadCurrent(a, edit, known)) return err;
        int refused = 0;
        const Content* content = MakeContent(a, edit, refused);
        if (content == nullptr) return refused;

        // A bind-mounted file: renaming over it could only fail, after a
        // whole new file had been written.
        int err = EBUSY;
        std::string temporary;
        if (!IsMountPoint(finalPath)) {
            err = WriteTemporaryBeside(finalPath, a.fd.get(), *content, temporary);
        }
        // A file changed since it was read is read and edited again.
        if (err == 0 && reads && !Unchanged(finalPath, a, known)) {
            ::unlink(temporary.c_str());
            forget();
            continue;
        }
        if (err == 0) {
            err = TakeTheName(temporary, finalPath, edit, known);
            if (err == 0) {
                if (a.around) known->Spared();
                return LetGo(a, finalPath, options.closeOldApart);
            }
            ::unlink(temporary.c_str());
        }
        if (!NeedsInPlace(err) || !a.writable) {
            forget();
            return NeedsInPlace(err) ? EACCES : err;
        }
        if (reads && !Unchanged(finalPath, a, known)) {
            forget();
            continue;
        }
        // Rewritten in place, the file's own bytes change under its watch.
        forget();
        err = RewriteInPlace(a.fd.get(), *content);
        const int closed = a.fd.Close();
        return err != 0 ? err : closed;
    }
    return EAGAIN;
}

}  // namespace

int ReplaceHostsFile(const std::string& path, std::string_view content,
                     const ReplaceOptions& options) noexcept {
    return ReplaceHostsFile(path, TextContent(content), options);
}

int ReplaceHostsFile(const std::string& path, const Content& content,
                     const ReplaceOptions& options) noexcept {
    WholeEdit edit(content);
    return ReplaceHostsFile(path, edit, options);
}

int ReplaceHostsFile(const std::string& path, Edit& edit, const ReplaceOptions& options) noexcept {
    try {
        return Replace(path, edit, options);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

int FollowLinks(const std::string& path, std::string& out) noexcept {
    try {
        std::string at = path;
        for (int hops = 0; hops <= 40; ++hops) {
            struct stat st {};
            if (::lstat(at.c_str(), &st) != 0) {
                if (errno != ENOENT) return errno;
                out = at;
                return 0;
            }
            if (!S_ISLNK(st.st_mode)) {
                out = at;
                return 0;
            }
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1,
                               '\0');
            ssize_t n;
            while ((n = ::readlink(at.c_str(), target.data(), target.size())) >= 0 &&
                   static_cast<std::size_t>(n) == target.size()) {
                target.resize(target.size() * 2);
            }
            if (n < 0) return errno;
            target.resize(static_cast<std::size_t>(n));
            if (target.empty()) return ENOENT;
            at = target.front() == '/' ? target : DirectoryOf(at) + "/" + target;
        }
        return ELOOP;
    } catch (...) {
        return ENOMEM;
    }
}

std::string TemporaryNameBeside(const std::string& finalPath) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char unique[48];
    std::snprintf(unique, sizeof unique, ".%ld.%x.%u", static_cast<long>(::getpid()), seed,
                  counter.fetch_add(1));
    return DirectoryOf(finalPath) + "/." + BaseNameOf(finalPath) + unique + ".tmp";
}

int WriteTemporaryBeside(const std::string& finalPath, int like, const Content& content,
                         std::string& temporary) noexcept {
    try {
        temporary = TemporaryNameBeside(finalPath);
        Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     like >= 0 ? 0600 : 0666));
        if (fd.get() < 0) return errno;
        int err = like >= 0 ? CopyIdentity(like, fd.get()) : 0;
        if (err == 0) err = WriteContent(fd.get(), content);
        if (err == 0) err = ErrnoOf(::fsync(fd.get()));
        if (err == 0) err = fd.Close();
        if (err != 0) ::unlink(temporary.c_str());
        return err;
    } catch (...) {
        return ENOMEM;
    }
}

int ClaimSpace(int fd, std::uint64_t size64) noexcept {
    const auto size = static_cast<off_t>(size64);
    if (size < 0 || static_cast<std::uint64_t>(size) != size64) return EFBIG;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (size <= st.st_size) return 0;
    // A size over this process's file-size limit would stop the writes
    // half-way.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size64 > static_cast<std::uint64_t>(limit.rlim_cur)) {
        return EFBIG;
    }
    // The size stays as it is until the writes reach it: a crash before
    // them leaves the file as it was. Some file systems cannot: then the
    // writes find out.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL) {
        return errno;
    }
    return 0;
}

int RewriteInPlace(int fd, const Content& content) noexcept {
    std::uint64_t size64 = 0;
    try {
        size64 = content.Size();
    } catch (...) {
        return ENOMEM;
    }
    const auto size = static_cast<off_t>(size64);
    if (size < 0 || static_cast<std::uint64_t>(size) != size64) return EFBIG;
    // Claim the space first, so that a full disk fails before any old byte
    // is overwritten.
    if (const int err = ClaimSpace(fd, size64)) return err;
    // The cut follows the last write at once: a shorter content leaves the
    // old tail behind only between these two calls.
    int err = WriteContent(fd, content);
    if (err == 0) err = ErrnoOf(::ftruncate(fd, size));
    if (err == 0) err = ErrnoOf(::fsync(fd));
    return err;
}

bool IsMountPoint(const std::string& path) noexcept {
    try {
        const std::string dir = DirectoryOf(path);
#ifdef STATX_MNT_ID
        struct statx fileX {};
        struct statx dirX {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &fileX) == 0 &&
            ::statx(AT_FDCWD, dir.c_str(), 0, STATX_MNT_ID, &dirX) == 0 &&
            (fileX.stx_mask & dirX.stx_mask & STATX_MNT_ID) != 0) {
            return fileX.stx_mnt_id != dirX.stx_mnt_id;
        }
#endif
        struct stat file {};
        struct stat d {};
        return ::lstat(path.c_str(), &file) == 0 && ::stat(dir.c_str(), &d) == 0 &&
               file.st_dev != d.st_dev;
    } catch (...) {
        return false;
    }
}

int SyncDirectoryOf(const std::string& path) noexcept {
    try {
        Fd fd(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) return errno;
        // Some file systems cannot flush a directory; that is no failure.
        if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

void RemoveStaleTemporaries(const std::string& finalPath) noexcept {
    try {
        const std::string dir = DirectoryOf(finalPath);
        // Appended piece by piece: GCC 12 at -O3 takes "." + name for an
        // overlapping memcpy (a false -Wrestrict).
        std::string prefix = ".";
        prefix += BaseNameOf(finalPath);
        prefix += '.';
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return;
        std::vector<std::string> stale;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name(e->d_name);
            if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
                name.substr(name.size() - 4) != ".tmp") {
                continue;
            }
            // ".NAME.PID.SEED.COUNT.tmp": the writer's process id comes first.
            const std::string rest(name.substr(prefix.size()));
            char* end = nullptr;
            const long pid = std::strtol(rest.c_str(), &end, 10);
            if (end == rest.c_str() || *end != '.' || ProcessRuns(pid)) continue;
            stale.emplace_back(name);
        }
        ::closedir(d);
        for (const std::string& name : stale) {
            const std::string full = dir + "/" + name;
            struct stat st {};
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
        }
    } catch (...) {
    }
}

int KnownBlock::AddWatch(const std::string& path, struct stat& st) noexcept {
    if (inotify_.get() < 0) inotify_.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotify_.get() < 0) return -1;
    // The file named once the watch is set: a file replaced in between gets
    // the watch, and its change of links shows.
    const int watch = ::inotify_add_watch(inotify_.get(), path.c_str(), kChanges);
    if (watch < 0) return -1;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ::inotify_rm_watch(inotify_.get(), watch);
        return -1;
    }
    return watch;
}

void KnownBlock::Remove(int& watch) noexcept {
    // A watch on a file since removed is gone already: no failure.
    if (watch >= 0) ::inotify_rm_watch(inotify_.get(), watch);
    watch = -1;
}

void KnownBlock::Watch(const std::string& path) noexcept {
    Forget();
    try {
        std::string target;
        if (FollowLinks(path, target) != 0) return;
        // The events of the watches removed are dropped with them.
        if (inotify_.get() >= 0) PendingEvents(inotify_.get(), -1);
        watch_ = AddWatch(target, stamp_);
    } catch (...) {
        Forget();
    }
}

void KnownBlock::Learn(const hostsblock::Place& place, std::uint64_t size) noexcept {
    // Bytes of another size than the file had when the watch was set were
    // read from another file, or changed in between (which the watch saw).
    learnt_ = watch_ >= 0 && place.state == hostsblock::Place::State::Whole &&
              static_cast<std::uint64_t>(stamp_.st_size) == size;
    place_ = place;
}

void KnownBlock::Forget() noexcept {
    Remove(watch_);
    Remove(written_);
    learnt_ = false;
}

bool KnownBlock::Quiet() noexcept {
    return watch_ >= 0 && PendingEvents(inotify_.get(), watch_) == 0;
}

bool KnownBlock::Holds(const struct stat& st) noexcept {
    const bool holds = learnt_ && Quiet() && SameStamp(st, stamp_);
    if (!holds) Forget();
    return holds;
}

bool KnownBlock::WatchWritten(const std::string& path, const hostsblock::Place& place,
                              std::uint64_t size) noexcept {
    Remove(written_);
    written_ = AddWatch(path, writtenStamp_);
    writtenPlace_ = place;
    writtenSize_ = size;
    return written_ >= 0;
}

void KnownBlock::TookTheName(const std::string& path) noexcept {
    // The rename's own event and nothing else, on the file written (the
    // rename changed its change time).
    struct stat named {};
    if (written_ < 0 || PendingEvents(inotify_.get(), written_) != IN_MOVE_SELF ||
        ::lstat(path.c_str(), &named) != 0 || named.st_dev != writtenStamp_.st_dev ||
        named.st_ino != writtenStamp_.st_ino ||
        static_cast<std::uint64_t>(named.st_size) != writtenSize_) {
        Forget();
        return;
    }
    Remove(watch_);
    watch_ = written_;
    written_ = -1;
    stamp_ = named;
    learnt_ = writtenPlace_.state == hostsblock::Place::State::Whole;
    place_ = writtenPlace_;
}

}  // namespace ormeau::hostsfile
