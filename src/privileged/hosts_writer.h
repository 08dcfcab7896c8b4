// Writing a file so that a crash, a full disk or a second writer never leaves
// it torn: the system hosts file above all, and the pieces the program's own
// files are written with.
//
// Standard C++ and POSIX only, with nothing else of the program, so that a
// small privileged helper can write the system hosts file exactly as the
// program does. No function here throws: each returns 0, or the errno value of
// the step that failed (ENOMEM when memory ran out).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/content.h"
#include "core/hosts_block.h"
#include "posix/fd.h"

namespace ormeau::hostsfile {

// A content (core/content.h) is written piece by piece, so that no
// full-size copy of a large one has to be built. What it raises is caught
// and returned: ENOMEM for std::bad_alloc, the errno value of a
// std::system_error, EIO for anything else or a content that stops short.
using ormeau::Content;
using ormeau::TextContent;

// Keeps of a file's bytes, given piece by piece in order, what an edit
// needs of them (hostsblock::Condenser: the lines outside the block).
class Condense {
public:
    virtual void Reset() = 0;
    virtual void Add(std::string_view piece) = 0;  // may raise std::bad_alloc
    virtual std::string_view Finish() = 0;

protected:
    ~Condense() = default;
};

// Makes the new content of the file from the file as it stands, once the
// writer holds the lock: no other writer can change it until the new content
// has taken its place.
class Edit {
public:
    // Whether Make is given the file's bytes (a whole replacement needs none).
    virtual bool ReadsCurrent() const noexcept = 0;
    // Where the edit needs less than the file's bytes: Make is then given
    // what this kept of them, read a piece at a time, and the whole file is
    // never held in memory. When Make refuses what was kept, it is given the
    // whole bytes once more (so that a failure names its place in the file).
    virtual Condense* Condenser() noexcept { return nullptr; }
    // The new content, made from `current` (the file's bytes, or nothing for
    // a new file or when ReadsCurrent is false) and valid while `current`
    // is; or nullptr with `error` set, and then nothing is written. Called
    // again when another writer replaced the file meanwhile.
    virtual const Content* Make(std::string_view current, int& error) noexcept = 0;
    // Where the block stands in the content the last Make gave, when it
    // holds one, and that content's size; false when it has none.
    virtual bool MadeBlock(hostsblock::Place&, std::uint64_t& /*size*/) const noexcept {
        return false;
    }

protected:
    ~Edit() = default;
};

// What a writer knows of the file's bytes without reading them again: where
// the program's block stands, in a file that a watch (inotify), set on it
// before those bytes were read or written, has seen no change of since. A
// block write then reads only the lines outside the block (and checks the
// two marks are where they were); without it, or once the watch saw
// anything at all (a write, a truncation, a change of mode or links, a
// rename), it reads the file whole. Nothing here is trusted without the
// watch: a stamp alone cannot tell a same-size write within one tick of the
// file system's clock.
class KnownBlock {
public:
    // Watches the file at `path` (the file it names through links) from now
    // on, forgetting what was known: what is learnt of its bytes after this
    // call holds while the watch sees nothing. Nothing is reported: a file
    // that cannot be watched is simply never known.
    void Watch(const std::string& path) noexcept;
    // The file's bytes, read after Watch, were `size` bytes with the block at
    // `place` (only a whole block is kept).
    void Learn(const hostsblock::Place& place, std::uint64_t size) noexcept;
    void Forget() noexcept;
    // Whether the watch saw nothing since it was set, the file `st` is the
    // one watched, with the same size and times, and a whole block was
    // learnt there. Forgets it all when not.
    bool Holds(const struct stat& st) noexcept;
    const hostsblock::Place& place() const noexcept { return place_; }
    // How many block writes read only the lines around the block.
    std::uint64_t spared() const noexcept { return spared_; }

    // For the writer: watches the new file at `path` before it takes the
    // file's name, its block at `place` in its `size` bytes; false when it
    // cannot be watched.
    bool WatchWritten(const std::string& path, const hostsblock::Place& place,
                      std::uint64_t size) noexcept;
    // Then, once it was renamed to `path`: it is the file known from now on
    // where its watch saw the rename and nothing else, and the file under the
    // name is it, of the size told; otherwise nothing is known.
    void TookTheName(const std::string& path) noexcept;
    void Spared() noexcept { ++spared_; }

private:
    // A watch on the file at `path` (no link followed) and its stat; -1 when
    // it cannot be watched.
    int AddWatch(const std::string& path, struct stat& st) noexcept;
    void Remove(int& watch) noexcept;
    bool Quiet() noexcept;  // no event since the watch was set
    // One inotify instance for the whole life of this object, its watches
    // added and removed: closing an instance waits for the kernel's grace
    // period (milliseconds, on a write's path), removing a watch does not.
    Fd inotify_;
    int watch_ = -1;  // on the file known
    // The file watched, as it was when its bytes were learnt: a write
    // through a shared mapping, which the watch does not see, changes its
    // times.
    struct stat stamp_ {};
    bool learnt_ = false;
    hostsblock::Place place_;
    std::uint64_t spared_ = 0;
    // The new file a write is about to rename over the file.
    int written_ = -1;
    struct stat writtenStamp_ {};
    hostsblock::Place writtenPlace_;
    std::uint64_t writtenSize_ = 0;
};

struct ReplaceOptions {
    // A symbolic link at `path` is refused (ELOOP) instead of followed.
    bool refuseSymlink = false;
    // What is known of the file (for a block edit): used where it still
    // holds, and then made to know the file written by rename (forgotten
    // otherwise).
    KnownBlock* known = nullptr;
    // The replaced file is closed (its pages freed) on a thread of its own,
    // after the lock on it is let go, so that the write does not wait for it.
    bool closeOldApart = false;
};

// Replaces the content of the system hosts file at `path`:
// - the file is opened without blocking on a FIFO or a device and must be a
//   regular file (EISDIR for a directory, EINVAL for anything else); a
//   missing file is created with mode 0644;
// - an exclusive lock (flock) on the file is held for the whole write, taken
//   again when another writer replaced the file meanwhile, so that two
//   writers never interleave;
// - where it can, a new file is written beside it with the same owner, group,
//   mode and extended attributes, flushed, renamed over it, and the directory
//   flushed: at every instant the old or the new content stands whole;
// - where the name cannot be replaced (a bind mount, seen before any new file
//   is written, or EBUSY; another file system; a directory this process may
//   not write; an owner it cannot give) the file is rewritten in place: the space is claimed first,
//   the new bytes written, the file cut to size right after the last write, and flushed.
// A symbolic link is followed to the file it names (unless refused), and the
// file is replaced in that file's directory.
int ReplaceHostsFile(const std::string& path, std::string_view content,
                     const ReplaceOptions& options = {}) noexcept;
int ReplaceHostsFile(const std::string& path, const Content& content,
                     const ReplaceOptions& options = {}) noexcept;
// The same, with the new content made by `edit` from the file's bytes as
// they stand under the lock; an error from the edit is returned as it is.
int ReplaceHostsFile(const std::string& path, Edit& edit,
                     const ReplaceOptions& options = {}) noexcept;

// --- Pieces shared with the writing of the program's own files -------------

// The path that `path` names once every symbolic link on its last component
// is followed (at most 40 of them: then ELOOP). A missing file is no failure:
// the result is the path the file would have.
int FollowLinks(const std::string& path, std::string& out) noexcept;

// Writes `content` into a new file beside `finalPath` (same directory, a name
// "." + its name + a unique part + ".tmp"), flushed. When `like` is a
// descriptor (not -1) the new file takes its owner, group, mode and extended
// attributes, and the result is EPERM when they cannot all be given (the
// caller may then rewrite in place). On failure the new file is removed again.
int WriteTemporaryBeside(const std::string& finalPath, int like, const Content& content,
                         std::string& temporary) noexcept;

// Claims the room for `size` bytes in the open regular file `fd` (a full disk
// fails here, before any byte changes); a file system that cannot is no
// failure.
int ClaimSpace(int fd, std::uint64_t size) noexcept;

// Rewrites the open regular file `fd` in place: space claimed, content
// written from the start, the file cut to its size and flushed.
int RewriteInPlace(int fd, const Content& content) noexcept;

// Whether the file at `path` is a mount point of its own (a bind-mounted
// file): no other file can take its name, so it can only be rewritten in
// place.
bool IsMountPoint(const std::string& path) noexcept;

// Flushes the directory that holds `path` (so that a rename stands).
int SyncDirectoryOf(const std::string& path) noexcept;

// Removes the temporary files that an earlier writer of `finalPath` left
// behind when it died (their process no longer runs). Failures are ignored.
void RemoveStaleTemporaries(const std::string& finalPath) noexcept;

// The name a temporary beside `finalPath` takes: "." + its name + a unique
// part + ".tmp", in the same directory.
std::string TemporaryNameBeside(const std::string& finalPath);

}  // namespace ormeau::hostsfile
