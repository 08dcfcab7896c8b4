#include "platform/system_hosts_file.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/failure_policy.h"
#include "core/hosts_files.h"
#include "helper/hosts_helper.h"
#include "platform/fd.h"
#include "platform/os_failure.h"

extern char** environ;

namespace ormeau {

namespace {

constexpr int kPollMilliseconds = 15;
constexpr std::size_t kMaxErrors = 64 * 1024;

bool Says(const std::string& errors, const char* text) {
    return errors.find(text) != std::string::npos;
}

// The errno value after "errno " in the helper's message, or 0.
int NamedErrno(const std::string& errors) {
    const std::size_t at = errors.rfind(helper::kErrnoWord);
    if (at == std::string::npos) return 0;
    return std::atoi(errors.c_str() + at + std::char_traits<char>::length(helper::kErrnoWord));
}

// Writes one piece whole at the file's offset.
int WriteAll(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Writes the header, then the content piece by piece.
int WriteAll(int fd, std::string_view header, const Content& content) {
    int err = WriteAll(fd, header);
    if (err == 0) {
        content.Emit([&](std::string_view piece) {
            err = WriteAll(fd, piece);
            return err == 0;
        });
    }
    return err;
}

// Keeps what the helper wrote on its standard error; false once it is
// closed (or unreadable), true while more may come.
bool ReadErrors(int fd, std::string& errors) {
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (errors.size() < kMaxErrors) errors.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

std::string DirectSystemHostsFile::Path() {
    return SystemHostsPathOf(directory_);
}

bool DirectSystemHostsFile::Holds(const std::string& listFile) {
    return files_.SameContent(Path(), listFile);
}

std::string DirectSystemHostsFile::Read() {
    return files_.ReadAll(Path());
}

void DirectSystemHostsFile::Rewrite(const Content& content) {
    files_.ReplaceSystemFile(Path(), content);
}

void PrivilegedSystemHostsFile::Rewrite(const Content& content) {
    try {
        direct_.Rewrite(content);
        return;
    } catch (const Failure& f) {
        if (f.number() != failure::kPermissionDenied) throw;
    }
    RewriteThroughHelper(content);
}

void PrivilegedSystemHostsFile::RewriteThroughHelper(const Content& content) {
    const std::string subject = Path();
    if (::access(route_.helper.c_str(), X_OK) != 0) {
        throw MakeFailure(failure::kHelperMissing, subject + "\n" + route_.helper);
    }

    // Standard input is a sealed file in memory that holds the length line
    // and the content: the helper reads it at its own pace, nothing can
    // change it meanwhile, and the program never blocks on writing it.
    Fd input(::memfd_create("ormeau-hosts", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (input.get() < 0) throw FailureFromErrno(errno, subject);
    const std::string header = std::to_string(content.Size()) + "\n";
    if (const int err = WriteAll(input.get(), header, content); err != 0) {
        throw FailureFromErrno(err, subject);
    }
    ::fcntl(input.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (::lseek(input.get(), 0, SEEK_SET) != 0) throw FailureFromErrno(errno, subject);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) throw FailureFromErrno(errno, subject);
    Fd errorsIn(errorPipe[0]), errorsOut(errorPipe[1]);
    // Read without waiting; the helper's end blocks as usual.
    ::fcntl(errorsIn.get(), F_SETFL, O_NONBLOCK);
    Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
    if (null.get() >= 0) posix_spawn_file_actions_adddup2(&actions, null.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsOut.get(), STDERR_FILENO);
    std::string disable = "--disable-internal-agent";
    char* argv[] = {route_.pkexec.data(), disable.data(), route_.helper.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, route_.pkexec.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw MakeFailure(failure::kCannotStart, subject + "\n" + route_.pkexec);
    input.Reset();
    errorsOut.Reset();

    // Until pkexec and the helper have ended: their messages are kept, and
    // the window is given its events every few milliseconds. Its end is
    // seen through a descriptor of the process; where the system gives
    // none, the closing of its standard error tells that it is about to
    // end, and then it is looked for every millisecond.
    BusyCursor busy(desktop_);
    // Nothing the user clicks or types while the dialog is up runs after it.
    const InputDropped dropped(desktop_);
    const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::string errors;
    bool errorsOpen = true;
    int status = 0;
    for (;;) {
        // The window first: it shows the busy cursor at once.
        if (whileWaiting_) whileWaiting_();
        pollfd fds[2] = {{errorsOpen ? errorsIn.get() : -1, POLLIN, 0}, {ended.get(), POLLIN, 0}};
        const bool soon = !errorsOpen && ended.get() < 0;
        ::poll(fds, 2, soon ? 1 : kPollMilliseconds);
        if (fds[0].revents != 0) errorsOpen = ReadErrors(errorsIn.get(), errors);
        if (ended.get() >= 0 ? fds[1].revents != 0 : !errorsOpen) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) {
                status = -1;  // its end is unknown: no success
                break;
            }
        }
    }
    if (errorsOpen) ReadErrors(errorsIn.get(), errors);  // what is left, without waiting
    const Failure failure = HelperFailure(status, errors, subject);
    if (failure.number() != 0) throw failure;
}

Failure HelperFailure(int status, const std::string& errors, const std::string& subject) {
    if (!WIFEXITED(status)) return MakeFailure(failure::kHelperFailed, subject);
    switch (WEXITSTATUS(status)) {
        case helper::kDone:
            return Failure(0, {}, subject);
        case 126:  // pkexec: the user dismissed the dialog
            return MakeFailure(failure::kAuthorisationDismissed, subject);
        case 127:  // pkexec refused
            if (Says(errors, "No authentication agent")) {
                return MakeFailure(failure::kNoAuthenticationAgent, subject);
            }
            if (Says(errors, "Error getting authority") || Says(errors, "Could not connect")) {
                return MakeFailure(failure::kNoSystemBus, subject);
            }
            if (Says(errors, "Cannot run program")) {
                return MakeFailure(failure::kHelperMissing, subject);
            }
            return MakeFailure(failure::kNotAuthorised, subject);
        case helper::kWriteFailed:
            switch (const int err = NamedErrno(errors)) {
                case 0:
                    return MakeFailure(failure::kHelperFailed, subject);
                case ELOOP:
                case EISDIR:
                case EINVAL:
                    return MakeFailure(failure::kNotRegularFile, subject);
                default:
                    return FailureFromErrno(err, subject);
            }
        default:
            return MakeFailure(failure::kHelperFailed, subject);
    }
}

}  // namespace ormeau
