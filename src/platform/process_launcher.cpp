#include "platform/process_launcher.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os_failure.h"
#include "posix/fd.h"
#include "posix/process.h"

namespace ormeau {

namespace {

// Where a start failed: before the program's exec (its pipes, a fork) or
// at it (the file is no program it may run).
enum class Stage : int { Setup, Exec };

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

void SetDisposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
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

// The watcher's view of the program's standard error during the watch:
// passed through to this process's standard error, its last line kept.
struct PassThrough final : posix::Receiver {
    LastLine last;
    void Take(int, const char* bytes, std::size_t size) noexcept override {
        WriteFull(STDERR_FILENO, bytes, size);
        last.Feed(bytes, size);
    }
};

// The watcher leaves the terminal's reach, like the program, and outlives
// whatever reads its reports.
void LeaveTheTerminal() {
    ::setsid();
    SetDisposition(SIGPIPE, SIG_IGN);
    SetDisposition(SIGCHLD, SIG_DFL);
}

// Starts the program and tells `out` whether it started; leaves when it did
// not.
posix::Child StartWatched(const posix::Launch& program, int out) {
    posix::Child child = program.Start();
    if (!child.Started()) {
        const Stage stage = child.failedAtExec() ? Stage::Exec : Stage::Setup;
        Send(out, Kind::NotStarted, static_cast<int>(stage), child.startError());
        ::_exit(0);
    }
    Send(out, Kind::Started);
    return child;
}

// Tells `out` how the watch ended: how the program ended (with its last
// line when it failed), or that it still runs.
void TellTheEnd(int out, const posix::Ended& ended, const LastLine& last) {
    using How = posix::Ended::How;
    if (ended.how == How::Running) {
        Send(out, Kind::Running);
    } else if (ended.how == How::Exited && ended.code == 0) {
        Send(out, Kind::Ended, 0, 0);
    } else {
        const bool signalled = ended.how != How::Exited;
        Send(out, Kind::Ended, signalled ? 1 : 0, ended.code, last.Text(), last.Length());
    }
}

// Keeps the program's standard error drained to its end once the watch is
// over: `cat` from the pipe to this process's standard error, in the
// watcher's place, so that the watcher can leave; where cat cannot run, the
// watcher copies the bytes itself.
[[noreturn]] void DrainToTheEnd(const posix::Launch& cat, int errRead) {
    const int flags = ::fcntl(errRead, F_GETFL);
    if (flags >= 0) ::fcntl(errRead, F_SETFL, flags & ~O_NONBLOCK);
    if (::dup2(errRead, STDIN_FILENO) >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        posix::Child drainer = cat.Start();
        if (drainer.Started()) {
            drainer.LetGo();
            ::_exit(0);
        }
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = ReadSome(errRead, buffer, sizeof buffer);
        if (n <= 0) ::_exit(0);
        WriteFull(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
    }
}

// The watcher: starts the program, tells `out` whether it started, watches
// it for `watch` and tells how it ended or that it still runs; then leaves,
// the program's standard error drained by `cat`.
[[noreturn]] void Watch(const posix::Launch& program, const posix::Launch& cat, int out,
                        std::chrono::milliseconds watch) {
    LeaveTheTerminal();
    posix::Child child = StartWatched(program, out);
    PassThrough errors;
    const posix::Ended ended = child.Wait(errors, watch);
    TellTheEnd(out, ended, errors.last);
    ::close(out);
    child.LetGo();  // still running, or reaped already
    if (child.errors() >= 0) DrainToTheEnd(cat, child.errors());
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

// The program of `command`: looked up in PATH when it is a bare name, its
// standard error watched, in a session of its own.
posix::Program WatchedProgram(const Command& command) {
    posix::Program program;
    program.argv.reserve(command.arguments.size() + 1);
    program.argv.push_back(command.program);
    program.argv.insert(program.argv.end(), command.arguments.begin(), command.arguments.end());
    program.searchPath = true;
    program.errors = posix::Sink::Capture;
    program.group = posix::Group::Session;
    return program;
}

// What keeps the program's standard error drained after the watch.
posix::Program Drainer() {
    posix::Program cat;
    cat.argv = {"/bin/cat"};
    cat.input = posix::Input::Inherit();
    return cat;
}

// Starts the watcher through an intermediate child that exits at once, so
// that neither the watcher nor the program is this process's child; gives
// the end of the pipe that the watcher's reports come through.
std::shared_ptr<Fd> StartWatcher(const posix::Launch& program, const posix::Launch& cat,
                                 std::chrono::milliseconds watch, const std::string& subject) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw MakeFailure(failure::kCannotStart, subject);
    auto readEnd = std::make_shared<Fd>(fds[0]);
    Fd writeEnd(fds[1]);

    const pid_t child = ::fork();
    if (child < 0) throw MakeFailure(failure::kCannotStart, subject);
    if (child == 0) {
        ::close(readEnd->get());
        const pid_t watcher = ::fork();
        if (watcher < 0) {
            Send(writeEnd.get(), Kind::NotStarted, static_cast<int>(Stage::Setup), errno);
            ::_exit(0);
        }
        if (watcher == 0) Watch(program, cat, writeEnd.get(), watch);
        ::_exit(0);
    }
    writeEnd.Close();
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return readEnd;
}

// Hands the watcher's last report to the caller's handlers, from the event
// loop: a program that ended badly to `onFailedEnd`, one that ended well or
// still runs to `onStarted`.
void TellTheCaller(const Message& end, const FailedEndHandler& onFailedEnd,
                   const StartedHandler& onStarted) {
    try {
        if (end.kind == Kind::Running || (end.a == 0 && end.b == 0)) {
            if (onStarted) onStarted();
            return;
        }
        if (!onFailedEnd) return;
        const int length = end.lineLength < 0 ? 0
                           : end.lineLength > static_cast<int>(kLineMax)
                               ? static_cast<int>(kLineMax)
                               : end.lineLength;
        onFailedEnd(ProgramEnd{end.a != 0, end.b, std::string(end.line, length)});
    } catch (...) {
        // The handler reports its own failures; nothing leaves the loop.
    }
}

}  // namespace

void ProcessLauncher::RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                                 StartedHandler onStarted) {
    if (command.program.empty()) throw MakeFailure(failure::kCannotStart, command.commandLine);
    // Everything the children need is made before forking.
    const posix::Launch program(WatchedProgram(command));
    if (program.error() != 0) throw FailureFromErrno(program.error(), command.commandLine);
    const posix::Launch cat(Drainer());
    const std::shared_ptr<Fd> reports = StartWatcher(
        program, cat, command.watchToItsEnd ? longWatch_ : watch_, command.commandLine);

    Message message{};
    if (!ReadMessage(reports->get(), message) || message.kind != Kind::Started) {
        throw StartFailure(message, command.commandLine);
    }
    if (waiter_ == nullptr || (!onFailedEnd && !onStarted)) return;
    waiter_->WhenReadable(reports->get(), [reports, onFailedEnd = std::move(onFailedEnd),
                                           onStarted = std::move(onStarted)] {
        Message end{};
        if (!ReadMessage(reports->get(), end) ||
            (end.kind != Kind::Ended && end.kind != Kind::Running)) {
            return;
        }
        reports->Reset();
        TellTheCaller(end, onFailedEnd, onStarted);
    });
}

}  // namespace ormeau
