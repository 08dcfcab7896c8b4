#include "posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ormeau::posix {

namespace {

// The directories a bare program name is looked up in.
std::string SearchPath() {
    if (const char* path = std::getenv("PATH")) return path;
    std::string path(::confstr(_CS_PATH, nullptr, 0), '\0');
    if (!path.empty()) {
        ::confstr(_CS_PATH, path.data(), path.size());
        path.pop_back();  // the terminating NUL
    }
    return path;
}

// The file to execute for the bare name `program`, or the errno value of
// the lookup.
int Resolve(const std::string& program, std::string& file) {
    const std::string dirs = SearchPath();
    int err = ENOENT;
    std::string::size_type start = 0;
    while (true) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                file = candidate;
                return 0;
            }
            err = EACCES;  // found, but not executable: keep looking, as execvp does
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return err;
}

std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

long long NowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the child tells through the start pipe when it cannot exec.
struct Report {
    int atExec;
    int err;
};

[[noreturn]] void ReportAndExit(int fd, bool atExec, int err) noexcept {
    const Report report{atExec ? 1 : 0, err};
    WriteFull(fd, &report, sizeof report);
    ::_exit(127);
}

// What the child needs between vfork and exec, all made before.
struct Spawn {
    const char* file;
    char* const* argv;
    char* const* envp;
    Group group;
    int from[3];
    const std::vector<int>* keep;
    const char* directory;  // nullptr: this process's
    int report;
};

// The child, between vfork and exec: it shares this process's memory while
// this thread waits, so it only makes system calls (no allocation, no
// locks, nothing written but its own stack) and never returns.
[[noreturn]] void Become(const Spawn& spawn) noexcept {
    const int report = spawn.report;
    const int(&from)[3] = spawn.from;
    if (spawn.group == Group::Session) {
        ::setsid();
    } else if (spawn.group == Group::Own) {
        ::setpgid(0, 0);
    }
    // No handler of this process may run in the child (its memory is this
    // process's), and ignored signals would stay ignored across exec: every
    // signal gets its default, then none is blocked.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &action) != 0) continue;
        if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL) continue;
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Each source first above the standard numbers, so that setting one
    // standard descriptor never overwrites the source of another.
    int moved[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (from[i] == i) {
            ::fcntl(i, F_SETFD, 0);
        } else if (from[i] >= 0) {
            moved[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 3);
            if (moved[i] < 0) ReportAndExit(report, false, errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) ReportAndExit(report, false, errno);
    }
    // Descriptors that this process left inheritable are not the program's
    // business. (Older kernels lack this; the program then inherits them.)
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    for (const int fd : *spawn.keep) {
        if (::fcntl(fd, F_SETFD, 0) != 0) ReportAndExit(report, false, errno);
    }
    if (spawn.directory != nullptr && ::chdir(spawn.directory) != 0) {
        ReportAndExit(report, false, errno);
    }
    ::execve(spawn.file, spawn.argv, spawn.envp);
    ReportAndExit(report, true, errno);
}

// Starts the child: vfork, so that a large process does not copy its page
// tables for a child that only execs (a fork of a process of a few
// gigabytes takes a tenth of a second), every signal blocked until the
// child has given each its default.
[[gnu::noinline]] pid_t StartChild(const Spawn& spawn) noexcept {
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::vfork();
    if (pid == 0) Become(spawn);
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = err;
    return pid;
}

void SetNonBlocking(int fd) noexcept {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A pipe, both ends close-on-exec: 0 or the errno value.
int MakePipe(Fd& readEnd, Fd& writeEnd) noexcept {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    return 0;
}

int OpenNull(Fd& fd, int flags) noexcept {
    fd.Reset(::open("/dev/null", flags | O_CLOEXEC));
    return fd.get() < 0 ? errno : 0;
}

// The child's end of an output `sink`: `mine` receives this side's end.
int PrepareSink(Sink sink, int standard, Fd& mine, Fd& memory, Fd& theirs, int& from) noexcept {
    switch (sink) {
        case Sink::Inherit:
            from = standard;
            return 0;
        case Sink::Null:
            if (const int err = OpenNull(theirs, O_WRONLY)) return err;
            break;
        case Sink::Capture:
            if (const int err = MakePipe(mine, theirs)) return err;
            SetNonBlocking(mine.get());
            break;
        case Sink::CaptureInMemory:
            memory.Reset(::memfd_create("ormeau-output", MFD_CLOEXEC));
            if (memory.get() < 0) return errno;
            from = memory.get();
            return 0;
        case Sink::WithOutput:
            return 0;  // set by the caller
    }
    from = theirs.get();
    return 0;
}

}  // namespace

int Ended::ShellCode() const {
    switch (how) {
        case How::Exited:
            return code;
        case How::Signalled:
        case How::TimedOut:
            return 128 + code;
        default:
            return -1;
    }
}

Launch::Launch(Program program) : program_(std::move(program)) {
    if (program_.argv.empty() || program_.argv[0].empty()) {
        error_ = ENOENT;
        return;
    }
    file_ = program_.argv[0];
    if (program_.searchPath && file_.find('/') == std::string::npos) {
        error_ = Resolve(program_.argv[0], file_);
        if (error_ != 0) return;
    }
    for (std::string& argument : program_.argv) argv_.push_back(argument.data());
    argv_.push_back(nullptr);

    if (program_.inheritEnvironment) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            envStrings_.emplace_back(*entry);
        }
        for (const std::string& change : program_.environment) {
            const std::string_view name = NameOf(change);
            std::erase_if(envStrings_,
                          [&](const std::string& entry) { return NameOf(entry) == name; });
            if (change.find('=') != std::string::npos) envStrings_.push_back(change);
        }
    } else {
        envStrings_ = program_.environment;
    }
    for (std::string& entry : envStrings_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
}

Child Launch::Start() const noexcept {
    Child child;
    const Program& p = program_;
    child.limit_ = p.captureLimit;
    child.timeLimit_ = p.timeLimit;
    const Group group = p.group == Group::Same && p.timeLimit ? Group::Own : p.group;
    child.ownGroup_ = group != Group::Same;
    if (error_ != 0) {
        child.startError_ = error_;
        child.atExec_ = true;
        return child;
    }
    const auto fail = [&child](int err) {
        child.startError_ = err;
        child.input_.Reset();
        child.output_.Reset();
        child.errors_.Reset();
        child.memoryOutput_.Reset();
        child.memoryErrors_.Reset();
        return std::move(child);
    };

    // Their ends: closed here once the child has them.
    Fd in, out, err;
    int from[3] = {-1, -1, -1};
    switch (p.input.kind) {
        case Input::Kind::Null:
            if (const int e = OpenNull(in, O_RDONLY)) return fail(e);
            from[0] = in.get();
            break;
        case Input::Kind::Inherit:
            from[0] = 0;
            break;
        case Input::Kind::Bytes:
            if (const int e = MakePipe(in, child.input_)) return fail(e);
            if (p.input.bytes.empty())
                child.input_.Reset();
            else
                SetNonBlocking(child.input_.get());
            child.bytes_ = p.input.bytes;
            from[0] = in.get();
            break;
        case Input::Kind::Descriptor:
            from[0] = p.input.fd;
            break;
    }
    if (const int e = PrepareSink(p.output == Sink::WithOutput ? Sink::Inherit : p.output, 1,
                                  child.output_, child.memoryOutput_, out, from[1])) {
        return fail(e);
    }
    if (p.errors == Sink::WithOutput) {
        from[2] = from[1];
    } else if (const int e =
                   PrepareSink(p.errors, 2, child.errors_, child.memoryErrors_, err, from[2])) {
        return fail(e);
    }
    Fd reportRead, reportWrite;
    if (const int e = MakePipe(reportRead, reportWrite)) return fail(e);

    const Spawn spawn{file_.c_str(),
                      argv_.data(),
                      envp_.data(),
                      group,
                      {from[0], from[1], from[2]},
                      &p.keep,
                      p.directory.empty() ? nullptr : p.directory.c_str(),
                      reportWrite.get()};
    const pid_t pid = StartChild(spawn);
    if (pid < 0) return fail(errno);
    reportWrite.Reset();
    in.Reset();
    out.Reset();
    err.Reset();
    // The start pipe reaches its end when the exec succeeded (its write end
    // closes on exec), or brings a report when it did not.
    Report report{};
    std::size_t got = 0;
    ReadFull(reportRead.get(), &report, sizeof report, got);
    if (got != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        child.atExec_ = got == sizeof report && report.atExec != 0;
        return fail(got == sizeof report && report.err != 0 ? report.err : EIO);
    }
    child.pid_ = pid;
    return child;
}

Child::Child(Child&& other) noexcept {
    *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
    if (this == &other) return *this;
    KillAndReap();
    pid_ = other.pid_;
    other.pid_ = -1;
    startError_ = other.startError_;
    atExec_ = other.atExec_;
    ownGroup_ = other.ownGroup_;
    input_.Reset(other.input_.Release());
    output_.Reset(other.output_.Release());
    errors_.Reset(other.errors_.Release());
    memoryOutput_.Reset(other.memoryOutput_.Release());
    memoryErrors_.Reset(other.memoryErrors_.Release());
    bytes_ = other.bytes_;
    limit_ = other.limit_;
    timeLimit_ = other.timeLimit_;
    return *this;
}

Child::~Child() {
    KillAndReap();
}

void Child::KillAndReap() noexcept {
    if (pid_ <= 0) return;
    ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

Ended Child::Finish(void (*whileWaiting)(void*), void* context, std::chrono::milliseconds every) {
    return Loop(nullptr, timeLimit_, true, whileWaiting, context, every);
}

Ended Child::Wait(Receiver& receiver, std::optional<std::chrono::milliseconds> deadline) {
    return Loop(&receiver, deadline, false, nullptr, nullptr, std::chrono::milliseconds{0});
}

namespace {

// Keeps what arrived on `fd` (into `text` up to `limit`, or to `receiver`);
// closes `fd` at its end. Reads until nothing more is there.
void Drain(Fd& fd, int stream, Receiver* receiver, std::string& text, std::size_t limit) noexcept {
    while (fd.get() >= 0) {
        char buffer[4096];
        const ssize_t n = ReadSome(fd.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            fd.Reset();
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        if (receiver != nullptr) {
            receiver->Take(stream, buffer, size);
        } else if (text.size() < limit) {
            try {
                text.append(buffer, std::min(size, limit - text.size()));
            } catch (...) {
                // Out of memory: the rest is dropped, the program still drained.
            }
        }
    }
}

// Writes what of `bytes` the pipe takes now; closes it once all is written
// or the program no longer reads.
void Feed(Fd& fd, std::string_view bytes, std::size_t& written) noexcept {
    while (fd.get() >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    fd.Reset();
}

// Whatever a file in memory holds from its start, up to `limit`.
void ReadMemory(Fd& fd, std::string& text, std::size_t limit) {
    if (fd.get() < 0) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        text.resize(std::min(static_cast<std::size_t>(st.st_size), limit));
        std::size_t got = 0;
        ReadFull(fd.get(), text.data(), text.size(), got, 0);
        text.resize(got);
    }
    fd.Reset();
}

}  // namespace

Ended Child::Loop(Receiver* receiver, std::optional<std::chrono::milliseconds> limit, bool kill,
                  void (*whileWaiting)(void*), void* context, std::chrono::milliseconds every) {
    Ended ended;
    if (pid_ <= 0) {
        ended.code = startError_;
        ended.atExec = atExec_;
        return ended;
    }
    // A program that stops reading its input must not end this process.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pendingBefore;
    ::sigpending(&pendingBefore);

    // The program's end is seen on a pidfd; where the kernel has none, by
    // looking every 10 ms.
    const Fd ends(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    const long long deadline = limit ? NowMs() + limit->count() : -1;
    std::size_t written = 0;
    bool reaped = false;
    bool timedOut = false;
    int status = 0;
    while (!reaped) {
        if (whileWaiting != nullptr) whileWaiting(context);
        long long timeout = -1;
        if (whileWaiting != nullptr) timeout = every.count();
        if (ends.get() < 0 && (timeout < 0 || timeout > 10)) timeout = 10;
        if (deadline >= 0) {
            const long long left = deadline - NowMs();
            if (left <= 0) {
                if (!kill) break;
                ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
                timedOut = true;
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                reaped = true;
                break;
            }
            if (timeout < 0 || left < timeout) timeout = left;
        }
        pollfd fds[4] = {{input_.get(), POLLOUT, 0},
                         {output_.get(), POLLIN, 0},
                         {errors_.get(), POLLIN, 0},
                         {ends.get(), POLLIN, 0}};
        if (::poll(fds, 4, static_cast<int>(timeout)) < 0 && errno != EINTR) {
            // Nothing to wait on any more: the program's end decides.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped = true;
            break;
        }
        if (fds[0].revents != 0) Feed(input_, bytes_, written);
        if (fds[1].revents != 0) Drain(output_, 1, receiver, ended.output, limit_);
        if (fds[2].revents != 0) Drain(errors_, 2, receiver, ended.errors, limit_);
        if (ends.get() < 0 || fds[3].revents != 0) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) reaped = true;
            if (done < 0 && errno != EINTR) {
                status = -1;  // its end cannot be known
                reaped = true;
            }
        }
    }
    // What it wrote before its end (or the deadline) is in the pipes.
    Drain(output_, 1, receiver, ended.output, limit_);
    Drain(errors_, 2, receiver, ended.errors, limit_);

    // A SIGPIPE of a write here is dropped before the mask goes back.
    sigset_t pending;
    ::sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&pendingBefore, SIGPIPE)) {
        const struct timespec zero {};
        ::sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (!reaped) {
        ended.how = Ended::How::Running;
        return ended;
    }
    pid_ = -1;
    input_.Reset();
    if (receiver == nullptr) {
        output_.Reset();
        errors_.Reset();
        ReadMemory(memoryOutput_, ended.output, limit_);
        ReadMemory(memoryErrors_, ended.errors, limit_);
    }
    ended.status = status;
    if (status == -1) {
        ended.how = Ended::How::NotStarted;
        ended.code = ECHILD;
    } else if (WIFEXITED(status)) {
        ended.how = Ended::How::Exited;
        ended.code = WEXITSTATUS(status);
    } else {
        ended.how = timedOut ? Ended::How::TimedOut : Ended::How::Signalled;
        ended.code = WTERMSIG(status);
    }
    return ended;
}

Ended Run(Program program) {
    const Launch launch(std::move(program));
    Child child = launch.Start();
    return child.Finish();
}

}  // namespace ormeau::posix
