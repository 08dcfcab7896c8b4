#include "platform/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/os_failure.h"

namespace ormeau {

namespace {

// What the started side reports through the pipe when it cannot go on.
enum class Stage : int { Setup, Fork, Exec };
struct Report {
    Stage stage;
    int err;
};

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
// other threads.
[[noreturn]] void ReportAndExit(int fd, Stage stage, int err) {
    const Report report{stage, err};
    if (::write(fd, &report, sizeof report) < 0) {
        // Nothing more can be done; the parent sees a short report.
    }
    ::_exit(127);
}

[[noreturn]] void StartProgram(const char* path, char* const argv[], int reportFd) {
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
#ifdef CLOSE_RANGE_CLOEXEC
    // Descriptors that the caller left inheritable are not the program's
    // business. Older kernels lack this; the program then inherits them.
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
#endif

    ::execv(path, argv);
    ReportAndExit(reportFd, Stage::Exec, errno);
}

}  // namespace

void ProcessLauncher::RunCommand(const Command& command, WindowStyle /*style*/) {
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

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw MakeFailure(failure::kCannotStart, command.commandLine);
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    const pid_t child = ::fork();
    if (child < 0) throw MakeFailure(failure::kCannotStart, command.commandLine);
    if (child == 0) {
        // The intermediate child: starts the program and exits at once, so
        // that the program is nobody's child here and never becomes a zombie.
        const pid_t grandchild = ::fork();
        if (grandchild < 0) ReportAndExit(writeEnd.get(), Stage::Fork, errno);
        if (grandchild == 0) StartProgram(resolved.path.c_str(), argv.data(), writeEnd.get());
        ::_exit(0);
    }

    writeEnd.Close();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches its end when the program's exec succeeded (the write
    // end closes on exec) or brings a report when it did not.
    Report report{};
    ssize_t got = 0;
    do {
        got = ::read(readEnd.get(), &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return;
    if (got == static_cast<ssize_t>(sizeof report) && report.stage == Stage::Exec) {
        throw FailureFromErrno(report.err, command.commandLine);
    }
    throw MakeFailure(failure::kCannotStart, command.commandLine);
}

}  // namespace ormeau
