// Loaded with LD_PRELOAD into a real ORMEAU program: counts the system calls
// made on the files under test and, at one chosen call, makes it fail or kills
// the process right after it.
//
// Environment:
//   ORMEAU_FAULT_PATHS   ':'-separated path prefixes; "=PATH" matches PATH
//                        alone. Relative paths are taken from the working
//                        directory. A call counts when its path matches, or
//                        its descriptor was opened on a matching path.
//   ORMEAU_FAULT_LOG     file that gets one line per counted call:
//                        "N CALL PATH" ("N CALL FROM TO" for a rename or a
//                        link, "N CALL fdFD PATH" for a call on a
//                        descriptor: the path it was opened with), every path
//                        made absolute.
//   ORMEAU_FAULT_AT      the number of the call to act on (from 1).
//   ORMEAU_FAULT_ACTION  "fail" (the call is not made; it returns the error
//                        that fits it) or "kill" (made, then SIGKILL).
//   ORMEAU_FAULT_ARMED   when ORMEAU_FAULT_WAIT_ARM is set, counting starts
//                        once the program sets this variable.
// The window program also gets fault_window.cpp's library, which drives it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Filled once by Configure and only read afterwards, so threads need no lock for it. Calls are
// numbered from 1, so the default 0 in `at` acts on none; a negative `log` means no log.
struct Config {
    // Compared as plain text with a call's absolute path: "/tmp/a" also matches "/tmp/ab".
    std::vector<std::string> prefixes;
    std::vector<std::string> exact;
    long at = 0;
    bool kill = false;
    int log = -1;
    bool waitArm = false;
};

std::once_flag configured;
// Allocated and never freed, so that calls made while the program's static objects are being
// destroyed still find it.
Config* config = nullptr;
// One numbering for all threads; the order between threads is that in which they reach the
// counter.
std::atomic<long> counted{0};
// Descriptors from this number on are never tracked, so calls on them pass uncounted.
constexpr int kMaxFd = 65536;
// Starts all false, as static storage is zeroed. OpenCommon sets the marks, close clears them.
std::atomic<bool> tracked[kMaxFd];
thread_local bool inside = false;  // no counting of the shim's own calls

void Configure() {
    config = new Config;
    if (const char* paths = std::getenv("ORMEAU_FAULT_PATHS")) {
        std::string all(paths);
        std::size_t from = 0;
        // For "a:b" the rounds take "a" (0 to 1) and "b" (2 to 3), then from becomes 4 and the
        // loop ends. Empty pieces are skipped, otherwise an empty prefix would match every path.
        while (from <= all.size()) {
            const std::size_t to = std::min(all.find(':', from), all.size());
            const std::string one = all.substr(from, to - from);
            if (!one.empty() && one[0] == '=') {
                config->exact.push_back(one.substr(1));
            } else if (!one.empty()) {
                config->prefixes.push_back(one);
            }
            from = to + 1;
        }
    }
    // Text that is no number gives 0, and then no call is acted on.
    if (const char* at = std::getenv("ORMEAU_FAULT_AT")) config->at = std::atol(at);
    if (const char* action = std::getenv("ORMEAU_FAULT_ACTION")) {
        // Any value other than "kill" means fail.
        config->kill = std::strcmp(action, "kill") == 0;
    }
    if (const char* log = std::getenv("ORMEAU_FAULT_LOG")) {
        // Made as a raw system call, because the open functions below could come back to Cfg while
        // call_once is still running. O_APPEND puts each line at the end of the file, and
        // O_CLOEXEC keeps the descriptor from programs started by exec.
        config->log = static_cast<int>(
            ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
    config->waitArm = std::getenv("ORMEAU_FAULT_WAIT_ARM") != nullptr;
}

// Configures at the first use and not at load time; threads arriving meanwhile wait until the
// configuration is complete.
Config& Cfg() {
    std::call_once(configured, Configure);
    return *config;
}

void Log(const std::string& line) {
    if (Cfg().log < 0) return;
    // The line and its end go out in a single write, so lines from several threads do not mix.
    const std::string out = line + "\n";
    ::syscall(SYS_write, Cfg().log, out.data(), out.size());
}

// The path made absolute from the working directory, without "." steps.
std::string FullPath(const char* path) {
    // Works on the text alone: ".." steps and symbolic links are left as they are. An empty result
    // means that there is no usable path, and Matches then says no.
    std::string full(path);
    if (full.empty()) return full;
    if (full[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
        full = std::string(cwd) + "/" + full;
    }
    // Erasing two characters turns "/a/./b" into "/a/b". The search starts again each time, so
    // repeated steps go too.
    for (std::size_t at; (at = full.find("/./")) != std::string::npos;) full.erase(at, 2);
    // "/a/." becomes "/a". The size check keeps "/." from being cut down to nothing.
    while (full.size() > 2 && full.compare(full.size() - 2, 2, "/.") == 0) {
        full.resize(full.size() - 2);
    }
    return full;
}

bool Matches(const char* path) {
    if (path == nullptr) return false;
    const std::string full = FullPath(path);
    if (full.empty()) return false;
    const Config& c = Cfg();
    for (const std::string& p : c.exact) {
        if (full == p) return true;
    }
    for (const std::string& p : c.prefixes) {
        if (full.compare(0, p.size(), p) == 0) return true;
    }
    return false;
}

// The range is checked before the array is read, so -1 or a very high descriptor is simply not
// tracked.
bool Tracked(int fd) {
    return fd >= 0 && fd < kMaxFd && tracked[fd].load();
}

// The path each tracked descriptor was opened with. A name replaced is
// never freed: another thread may still be logging it.
std::atomic<const std::string*> names[kMaxFd];

// What to do with one call that counts.
enum class Act { Run, Fail, RunThenKill };

// Gives the call its number, logs it and decides its fate. With `at` at 3, the first two calls
// run, the third is acted on and, after a failure, the fourth runs normally again.
Act Count(const char* call, const std::string& what) {
    Config& c = Cfg();
    // Read at each call, since the program sets the variable while running. Calls made before that
    // use up no number.
    if (c.waitArm && std::getenv("ORMEAU_FAULT_ARMED") == nullptr) return Act::Run;
    const long n = ++counted;
    Log(std::to_string(n) + " " + call + " " + what);
    if (n != c.at) return Act::Run;
    return c.kill ? Act::RunThenKill : Act::Fail;
}

// SIGKILL cannot be caught, so no exit handler runs and no stdio buffer is flushed. The loop keeps
// the promise not to return until the signal takes effect.
[[noreturn]] void Die() {
    ::syscall(SYS_kill, ::getpid(), SIGKILL);
    for (;;) {
    }
}

// RTLD_NEXT looks for the name after this library in the search order, which gives the C library's
// function and not the wrapper itself. Wrappers keep the result in a static, so the lookup is done
// once.
template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Runs one intercepted call: counted when `counts`, failed with `err` or
// followed by a kill when it is the chosen one.
template <typename R, typename F>
R Call(bool counts, const char* name, const std::string& what, int err, F run) {
    if (inside || !counts) return run();
    // Raised only while the call is counted and logged, then lowered before the real call runs.
    inside = true;
    const Act act = Count(name, what);
    inside = false;
    if (act == Act::Fail) {
        // Set last, because the logging may have changed errno.
        errno = err;
        return static_cast<R>(-1);
    }
    R result = run();
    // The call has taken full effect by now, but the program never sees its result.
    if (act == Act::RunThenKill) Die();
    return result;
}

// Gives for instance "fd7 /tmp/x", or "fd7 ?" when no path was recorded. The name outlives the
// mark in `tracked`, so close can still log it.
std::string FdName(int fd) {
    const std::string* name = fd >= 0 && fd < kMaxFd ? names[fd].load() : nullptr;
    return "fd" + std::to_string(fd) + " " + (name ? *name : std::string("?"));
}

std::string PathsOf(const char* from, const char* to) {
    return FullPath(from) + " " + FullPath(to);
}

int OpenCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode,
               int (*real)(int, const char*, int, ...)) {
    // A relative path with a real directory descriptor is not counted: FullPath starts from the
    // working directory, which need not be that directory.
    const bool counts = !inside && (dirfd == AT_FDCWD || path[0] == '/') && [&] {
        inside = true;
        const bool m = Matches(path);
        inside = false;
        return m;
    }();
    const int fd = Call<int>(counts, name, counts ? FullPath(path) : std::string(), EACCES,
                             [&] { return real(dirfd, path, flags, mode); });
    if (fd >= 0 && fd < kMaxFd) {
        if (counts) {
            inside = true;
            // Stored before the mark below, so a descriptor seen as tracked already has its name.
            names[fd].store(new std::string(FullPath(path)));
            inside = false;
        }
        // Stored for uncounted opens as well: the system reuses descriptor numbers, and a mark
        // left from an earlier file would count calls on this one.
        tracked[fd].store(counts);
    }
    return fd;
}

// The mode argument is passed only with O_CREAT or O_TMPFILE, and reading it without them is
// undefined. O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a plain test
// would also catch directory opens.
mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(args, int))
               : 0;
}

using OpenAt = int (*)(int, const char*, int, ...);

}  // namespace

extern "C" {

// Goes through openat with AT_FDCWD, so the four open functions share OpenCommon. All are logged
// as "open", and the log does not depend on which one the program was linked with.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<OpenAt>("openat");
    return OpenCommon("open", AT_FDCWD, path, flags, mode, real);
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<OpenAt>("openat64");
    return OpenCommon("open", AT_FDCWD, path, flags, mode, real);
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<OpenAt>("openat");
    return OpenCommon("open", dirfd, path, flags, mode, real);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static auto real = Real<OpenAt>("openat64");
    return OpenCommon("open", dirfd, path, flags, mode, real);
}

int close(int fd) {
    static auto real = Real<int (*)(int)>("close");
    const bool counts = Tracked(fd);
    // Cleared before the real close: once the number is free, another thread's open may get it,
    // and clearing afterwards would wipe that new mark.
    if (counts) tracked[fd].store(false);
    return Call<int>(counts, "close", FdName(fd), EIO, [&] { return real(fd); });
}

// Reads fail with EIO, like a damaged disk; a short read is never simulated.
ssize_t read(int fd, void* buffer, size_t size) {
    static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    return Call<ssize_t>(Tracked(fd), "read", FdName(fd), EIO,
                         [&] { return real(fd, buffer, size); });
}
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    static auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return Call<ssize_t>(Tracked(fd), "pread", FdName(fd), EIO,
                         [&] { return real(fd, buffer, size, offset); });
}
// Logged under the same name as pread, as with the other 64 variants.
ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    static auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    return Call<ssize_t>(Tracked(fd), "pread", FdName(fd), EIO,
                         [&] { return real(fd, buffer, size, offset); });
}
// Calls that may need room on the disk fail with ENOSPC, as on a full one.
ssize_t write(int fd, const void* buffer, size_t size) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return Call<ssize_t>(Tracked(fd), "write", FdName(fd), ENOSPC,
                         [&] { return real(fd, buffer, size); });
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return Call<ssize_t>(Tracked(fd), "pwrite", FdName(fd), ENOSPC,
                         [&] { return real(fd, buffer, size, offset); });
}
ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    return Call<ssize_t>(Tracked(fd), "pwrite", FdName(fd), ENOSPC,
                         [&] { return real(fd, buffer, size, offset); });
}
int fsync(int fd) {
    static auto real = Real<int (*)(int)>("fsync");
    return Call<int>(Tracked(fd), "fsync", FdName(fd), EIO, [&] { return real(fd); });
}
int fdatasync(int fd) {
    static auto real = Real<int (*)(int)>("fdatasync");
    return Call<int>(Tracked(fd), "fdatasync", FdName(fd), EIO, [&] { return real(fd); });
}
int ftruncate(int fd, off_t size) {
    static auto real = Real<int (*)(int, off_t)>("ftruncate");
    return Call<int>(Tracked(fd), "ftruncate", FdName(fd), ENOSPC, [&] { return real(fd, size); });
}
int ftruncate64(int fd, off_t size) {
    static auto real = Real<int (*)(int, off_t)>("ftruncate64");
    return Call<int>(Tracked(fd), "ftruncate", FdName(fd), ENOSPC, [&] { return real(fd, size); });
}
// Returns -1 and sets errno like the others, unlike posix_fallocate, which returns the error
// itself.
int fallocate(int fd, int mode, off_t offset, off_t size) {
    static auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    return Call<int>(Tracked(fd), "fallocate", FdName(fd), ENOSPC,
                     [&] { return real(fd, mode, offset, size); });
}
int fallocate64(int fd, int mode, off_t offset, off_t size) {
    static auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate64");
    return Call<int>(Tracked(fd), "fallocate", FdName(fd), ENOSPC,
                     [&] { return real(fd, mode, offset, size); });
}
// EPERM is what a user without the needed rights gets when changing owner, mode or attributes.
int fchown(int fd, uid_t owner, gid_t group) {
    static auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
    return Call<int>(Tracked(fd), "fchown", FdName(fd), EPERM,
                     [&] { return real(fd, owner, group); });
}
int fchmod(int fd, mode_t mode) {
    static auto real = Real<int (*)(int, mode_t)>("fchmod");
    return Call<int>(Tracked(fd), "fchmod", FdName(fd), EPERM, [&] { return real(fd, mode); });
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    static auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return Call<int>(Tracked(fd), "fsetxattr", FdName(fd), EPERM,
                     [&] { return real(fd, name, value, size, flags); });
}
int flock(int fd, int operation) {
    static auto real = Real<int (*)(int, int)>("flock");
    return Call<int>(Tracked(fd), "flock", FdName(fd), ENOLCK, [&] { return real(fd, operation); });
}

int link(const char* from, const char* to) {
    static auto real = Real<int (*)(const char*, const char*)>("link");
    // One matching end is enough, so a move into or out of the watched paths counts too.
    const bool counts = !inside && (Matches(from) || Matches(to));
    return Call<int>(counts, "link", PathsOf(from, to), EPERM, [&] { return real(from, to); });
}
int rename(const char* from, const char* to) {
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    const bool counts = !inside && (Matches(from) || Matches(to));
    return Call<int>(counts, "rename", PathsOf(from, to), EIO, [&] { return real(from, to); });
}
int unlink(const char* path) {
    static auto real = Real<int (*)(const char*)>("unlink");
    const bool counts = !inside && Matches(path);
    return Call<int>(counts, "unlink", counts ? FullPath(path) : std::string(), EACCES,
                     [&] { return real(path); });
}

}  // extern "C"
