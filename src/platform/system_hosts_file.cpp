#include "platform/system_hosts_file.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/hosts_files.h"
#include "helper/hosts_helper.h"
#include "platform/os_failure.h"

extern char** environ;

namespace ormeau {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    int* out() { return &fd_; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class BusyCursor {
public:
    explicit BusyCursor(Desktop& desktop) : desktop_(desktop) { desktop_.SetBusyCursor(true); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor() { desktop_.SetBusyCursor(false); }

private:
    Desktop& desktop_;
};

bool Says(const std::string& errors, const char* text) {
    return errors.find(text) != std::string::npos;
}

// The errno value after "errno " in the helper's message, or 0.
int NamedErrno(const std::string& errors) {
    const std::size_t at = errors.rfind(helper::kErrnoWord);
    if (at == std::string::npos) return 0;
    return std::atoi(errors.c_str() + at + std::char_traits<char>::length(helper::kErrnoWord));
}

constexpr int kPollMilliseconds = 15;
constexpr std::size_t kMaxErrors = 64 * 1024;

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

void DirectSystemHostsFile::Rewrite(std::string_view content) {
    files_.RewriteInPlace(Path(), content);
}

void PrivilegedSystemHostsFile::Rewrite(std::string_view content) {
    try {
        direct_.Rewrite(content);
        return;
    } catch (const Failure& f) {
        if (f.number() != failure::kPermissionDenied) throw;
    }
    RewriteThroughHelper(content);
}

void PrivilegedSystemHostsFile::RewriteThroughHelper(std::string_view content) {
    const std::string subject = Path();
    if (::access(route_.helper.c_str(), X_OK) != 0) {
        throw MakeFailure(failure::kHelperMissing, subject + "\n" + route_.helper);
    }

    // Standard input is a socket, so that writing to a helper that is gone
    // raises no SIGPIPE (MSG_NOSIGNAL).
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        throw FailureFromErrno(errno, subject);
    }
    Fd ours(input[0]), theirs(input[1]);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) throw FailureFromErrno(errno, subject);
    Fd errorsIn(errorPipe[0]), errorsOut(errorPipe[1]);
    Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    if (null.get() >= 0) posix_spawn_file_actions_adddup2(&actions, null.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsOut.get(), STDERR_FILENO);
    std::string disable = "--disable-internal-agent";
    char* argv[] = {route_.pkexec.data(), disable.data(), route_.helper.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, route_.pkexec.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw MakeFailure(failure::kCannotStart, subject + "\n" + route_.pkexec);
    theirs.Reset();
    errorsOut.Reset();

    BusyCursor busy(desktop_);
    const std::string header = std::to_string(content.size()) + "\n";
    std::size_t sent = 0;
    const std::size_t total = header.size() + content.size();
    ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errorsIn.get(), F_SETFL, O_NONBLOCK);
    std::string errors;
    bool errorsOpen = true;
    int status = 0;
    for (;;) {
        pollfd fds[2] = {{errorsIn.get(), POLLIN, 0}, {ours.get(), POLLOUT, 0}};
        const nfds_t count = ours.get() >= 0 ? 2 : 1;
        if (errorsOpen) ::poll(fds, count, kPollMilliseconds);
        if (errorsOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(errorsIn.get(), buffer, sizeof buffer);
            if (n > 0 && errors.size() < kMaxErrors) errors.append(buffer, n);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) errorsOpen = false;
        }
        if (ours.get() >= 0 && count == 2 && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR))) {
            // The length line, then the content.
            for (;;) {
                const char* data = sent < header.size() ? header.data() + sent
                                                        : content.data() + (sent - header.size());
                const std::size_t left = sent < header.size() ? header.size() - sent : total - sent;
                if (left == 0) break;
                const ssize_t n = ::send(ours.get(), data, left, MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EAGAIN) break;
                sent = total;  // the reader is gone: it reports why
                break;
            }
            if (sent == total) ours.Reset();  // the end of input
        }
        if (!errorsOpen) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            ::poll(nullptr, 0, kPollMilliseconds);
        }
        if (whileWaiting_) whileWaiting_();
    }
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
