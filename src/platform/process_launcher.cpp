#include "platform/process_launcher.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_failure.h"
#include "posix/fd.h"

namespace ormeau {

namespace {

// What the program's side reports through the start pipe when it cannot go
// on.
enum class Stage : int { Setup, Fork, Exec };
struct Report {
    Stage stage;
    int err;
};

// What the watcher tells this process, each message in one write (smaller
// than PIPE_BUF, so never split): first Started or NotStarted, then, after
// Started, Ended or Running.
enum class Kind : int { Started = 1, NotStarted, Ended, Running };
constexpr std::size_t kLineMax = 1024;
struct Message {
    Kind kind;
    int a;  // NotStarted: the stage; Ended: 1 when stopped by a signal
    int b;  // NotStarted: the errno; Ended: the exit code or the signal
    int lineLength;
    char line[kLineMax];
};
static_assert(sizeof(Message) <= PIPE_BUF);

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

// The file to execute for `program`, or the errno of the lookup. A program
// holding a "/" is a path and is left to the exec to judge.
struct Resolved {
    std::string path;
    int err = 0;
};

Resolved Resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program, 0};
    const std::string dirs = SearchPath();
    int err = ENOENT;
    std::string::size_type start = 0;
    while (true) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) return {candidate, 0};
            err = EACCES;  // found, but not executable: keep looking, as execvp does
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {{}, err};
}

// Only async-signal-safe calls from here on: the forking process may have
// other threads, and the watcher lives on as a copy of it without ever
// calling exec (no allocation, no locks, no C++ library).
void Send(int fd, Kind kind, int a = 0, int b = 0, const char* line = nullptr,
          std::size_t length = 0) {
    Message message{};
    message.kind = kind;
    message.a = a;
    message.b = b;
    message.lineLength = static_cast<int>(length);
    if (length > 0) std::memcpy(message.line, line, length);
    WriteFull(fd, &message, sizeof message);
}

[[noreturn]] void ReportAndExit(int fd, Stage stage, int err) {
    const Report report{stage, err};
    WriteFull(fd, &report, sizeof report);
    ::_exit(127);
}

void SetDisposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

[[noreturn]] void StartProgram(const char* path, char* const argv[], int reportFd, int errFd) {
    ::setsid();

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec: give the program the defaults.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
            action.sa_handler == SIG_IGN) {
            action.sa_handler = SIG_DFL;
            ::sigaction(sig, &action, nullptr);
        }
    }

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0) ReportAndExit(reportFd, Stage::Setup, errno);
    if (devNull != STDIN_FILENO) {
        if (::dup2(devNull, STDIN_FILENO) < 0) ReportAndExit(reportFd, Stage::Setup, errno);
        ::close(devNull);
    }
    if (::dup2(errFd, STDERR_FILENO) < 0) ReportAndExit(reportFd, Stage::Setup, errno);
#ifdef CLOSE_RANGE_CLOEXEC
    // Descriptors that the caller left inheritable are not the program's
    // business. Older kernels lack this; the program then inherits them.
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
#endif

    ::execv(path, argv);
    ReportAndExit(reportFd, Stage::Exec, errno);
}

// The last line of a stream, its line ends dropped; a line longer than
// kLineMax keeps its beginning.
struct LastLine {
    char current[kLineMax];
    std::size_t currentLength = 0;
    char last[kLineMax];
    std::size_t lastLength = 0;

    void Feed(const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                if (currentLength > 0) {
                    std::memcpy(last, current, currentLength);
                    lastLength = currentLength;
                }
                currentLength = 0;
            } else if (c != '\r' && currentLength < kLineMax) {
                current[currentLength++] = c;
            }
        }
    }
    const char* Text() const { return currentLength > 0 ? current : last; }
    std::size_t Length() const { return currentLength > 0 ? currentLength : lastLength; }
};

long long NowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what the program wrote on its standard error and passes it through;
// false once the pipe has reached its end (or failed).
bool PassThrough(int errRead, LastLine& last) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ReadSome(errRead, buffer, sizeof buffer);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        WriteFull(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
        last.Feed(buffer, static_cast<std::size_t>(n));
    }
}

// Keeps the program's standard error drained to its end once the watch is
// over: `cat` from the pipe to this process's standard error, in a process of
// its own, so that the watcher can leave; where cat cannot run, that process
// copies the bytes itself.
void DrainToTheEnd(int errRead) {
    const pid_t drainer = ::fork();
    if (drainer != 0) return;  // the watcher goes on (and leaves), even if fork failed
    int flags = ::fcntl(errRead, F_GETFL);
    if (flags >= 0) ::fcntl(errRead, F_SETFL, flags & ~O_NONBLOCK);
    if (::dup2(errRead, STDIN_FILENO) >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        char cat[] = "cat";
        char* const argv[] = {cat, nullptr};
        ::execv("/bin/cat", argv);
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = ReadSome(errRead, buffer, sizeof buffer);
        if (n <= 0) ::_exit(0);
        WriteFull(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
    }
}

// The watcher: starts the program, tells `out` whether it started, watches it
// for `watchMs` and tells how it ended or that it still runs; then leaves.
[[noreturn]] void Watch(const char* path, char* const argv[], int out, long long watchMs) {
    ::setsid();  // out of the terminal's reach, like the program
    SetDisposition(SIGPIPE, SIG_IGN);
    SetDisposition(SIGCHLD, SIG_DFL);

    int start[2];
    int err[2];
    if (::pipe2(start, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        Send(out, Kind::NotStarted, static_cast<int>(Stage::Setup), errno);
        ::_exit(0);
    }
    const pid_t program = ::fork();
    if (program < 0) {
        Send(out, Kind::NotStarted, static_cast<int>(Stage::Fork), errno);
        ::_exit(0);
    }
    if (program == 0) {
        ::close(out);
        ::close(start[0]);
        ::close(err[0]);
        StartProgram(path, argv, start[1], err[1]);
    }
    ::close(start[1]);
    ::close(err[1]);

    // The start pipe reaches its end when the exec succeeded (its write end
    // closes on exec) or brings a report when it did not.
    Report report{};
    const ssize_t got = ReadSome(start[0], &report, sizeof report);
    ::close(start[0]);
    if (got != 0) {
        int status = 0;
        while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof report)) {
            Send(out, Kind::NotStarted, static_cast<int>(report.stage), report.err);
        } else {
            Send(out, Kind::NotStarted, static_cast<int>(Stage::Setup), 0);
        }
        ::_exit(0);
    }
    Send(out, Kind::Started);

    const int flags = ::fcntl(err[0], F_GETFL);
    if (flags >= 0) ::fcntl(err[0], F_SETFL, flags | O_NONBLOCK);
    // The program's end is seen on a pidfd; where the kernel has none, by
    // looking every 50 ms.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    LastLine last;
    bool errOpen = true;
    bool ended = false;
    int status = 0;
    const long long deadline = NowMs() + watchMs;
    while (true) {
        const pid_t reaped = ::waitpid(program, &status, WNOHANG);
        if (reaped == program) {
            ended = true;
            break;
        }
        const long long left = deadline - NowMs();
        if (left <= 0) break;
        struct pollfd fds[2] = {{errOpen ? err[0] : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int timeout =
            pidfd >= 0 ? static_cast<int>(left) : static_cast<int>(left < 50 ? left : 50);
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (errOpen && fds[0].revents != 0) errOpen = PassThrough(err[0], last);
    }
    if (errOpen) errOpen = PassThrough(err[0], last);  // what was written before the end
    if (ended && (WIFSIGNALED(status) || WEXITSTATUS(status) != 0)) {
        const bool signalled = WIFSIGNALED(status);
        Send(out, Kind::Ended, signalled ? 1 : 0,
             signalled ? WTERMSIG(status) : WEXITSTATUS(status), last.Text(), last.Length());
    } else if (ended) {
        Send(out, Kind::Ended, 0, 0);
    } else {
        Send(out, Kind::Running);
    }
    ::close(out);
    if (errOpen) DrainToTheEnd(err[0]);
    ::_exit(0);
}

// The failure of a start that the watcher reported.
Failure StartFailure(const Message& message, const std::string& commandLine) {
    if (message.kind == Kind::NotStarted && message.a == static_cast<int>(Stage::Exec)) {
        return FailureFromErrno(message.b, commandLine);
    }
    return MakeFailure(failure::kCannotStart, commandLine);
}

// Reads one whole message; false at the pipe's end or on a short one.
bool ReadMessage(int fd, Message& message) {
    std::size_t have = 0;
    return ReadFull(fd, &message, sizeof message, have) == 0 && have == sizeof message;
}

}  // namespace

void ProcessLauncher::RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                                 StartedHandler onStarted) {
    if (command.program.empty()) throw MakeFailure(failure::kCannotStart, command.commandLine);

    const Resolved resolved = Resolve(command.program);
    if (resolved.err != 0) throw FailureFromErrno(resolved.err, command.commandLine);

    // Everything the children need is made before forking.
    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const long long watchMs = command.watchToItsEnd ? longWatch_.count() : watch_.count();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw MakeFailure(failure::kCannotStart, command.commandLine);
    auto readEnd = std::make_shared<Fd>(fds[0]);
    Fd writeEnd(fds[1]);

    const pid_t child = ::fork();
    if (child < 0) throw MakeFailure(failure::kCannotStart, command.commandLine);
    if (child == 0) {
        // The intermediate child: starts the watcher and exits at once, so
        // that neither the watcher nor the program is this process's child.
        ::close(readEnd->get());
        const pid_t watcher = ::fork();
        if (watcher < 0) {
            Send(writeEnd.get(), Kind::NotStarted, static_cast<int>(Stage::Fork), errno);
            ::_exit(0);
        }
        if (watcher == 0) Watch(resolved.path.c_str(), argv.data(), writeEnd.get(), watchMs);
        ::_exit(0);
    }

    writeEnd.Close();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    Message message{};
    if (!ReadMessage(readEnd->get(), message) || message.kind != Kind::Started) {
        throw StartFailure(message, command.commandLine);
    }
    if (waiter_ == nullptr || (!onFailedEnd && !onStarted)) return;
    const int fd = readEnd->get();
    waiter_->WhenReadable(
        fd, [readEnd, onFailedEnd = std::move(onFailedEnd), onStarted = std::move(onStarted)] {
            Message end{};
            if (!ReadMessage(readEnd->get(), end) ||
                (end.kind != Kind::Ended && end.kind != Kind::Running)) {
                return;
            }
            readEnd->Reset();
            if (end.kind == Kind::Running || (end.a == 0 && end.b == 0)) {
                try {
                    if (onStarted) onStarted();
                } catch (...) {
                    // The handler reports its own failures; nothing leaves the loop.
                }
                return;
            }
            if (!onFailedEnd) return;
            const int length = end.lineLength < 0 ? 0
                               : end.lineLength > static_cast<int>(kLineMax)
                                   ? static_cast<int>(kLineMax)
                                   : end.lineLength;
            try {
                onFailedEnd(ProgramEnd{end.a != 0, end.b, std::string(end.line, length)});
            } catch (...) {
                // The handler reports its own failures; nothing leaves the loop.
            }
        });
}

}  // namespace ormeau
