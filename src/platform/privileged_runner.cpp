#include "platform/privileged_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/failure_reporting.h"
#include "core/parallel.h"
#include "platform/os_failure.h"
#include "posix/fd.h"
#include "privileged/helper_protocol.h"

extern char** environ;

namespace ormeau {

namespace {

constexpr int kPollMilliseconds = 15;
constexpr std::size_t kMaxErrors = 64 * 1024;

bool Says(const std::string& errors, const char* text) {
    return errors.find(text) != std::string::npos;
}

// The number after the last `word` in the helper's message, or 0.
// The last line that is not empty.
std::string LastLine(std::string_view errors) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
        errors.remove_suffix(1);
    }
    const std::size_t start = errors.find_last_of('\n');
    return std::string(start == std::string_view::npos ? errors : errors.substr(start + 1));
}

// `subject`, then the helper's last line on a line of its own.
std::string WithLastLine(const std::string& subject, const std::string& errors) {
    const std::string last = LastLine(errors);
    return last.empty() ? subject : subject + "\n" + last;
}

long NumberAfter(const std::string& errors, const char* word) {
    const std::size_t at = errors.rfind(word);
    if (at == std::string::npos) return 0;
    return std::atol(errors.c_str() + at + std::char_traits<char>::length(word));
}

// Keeps what the helper wrote on its standard error; false once it is
// closed (or unreadable), true while more may come.
bool ReadErrors(int fd, std::string& errors) {
    for (;;) {
        char buffer[4096];
        const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (errors.size() < kMaxErrors) errors.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
}

// Fills the file in memory `fd` with the input, seals it and goes back to
// its start.
void Seal(int fd, const HelperInput& input, const std::string& subject) {
    if (fd < 0) throw FailureFromErrno(errno, subject);
    if (const int err = input(
            [&](std::string_view piece) { return WriteFull(fd, piece.data(), piece.size()); })) {
        throw FailureFromErrno(err, subject);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    if (::lseek(fd, 0, SEEK_SET) != 0) throw FailureFromErrno(errno, subject);
}

}  // namespace

HelperRun PrivilegedRunner::Run(const std::string& helper, const HelperInput& input,
                                const std::string& subject) {
    if (::access(helper.c_str(), X_OK) != 0) {
        throw MakeFailure(failure::kHelperMissing, subject + "\n" + helper);
    }
    Fd in(::memfd_create("ormeau-helper-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // A long input is put together and copied on a thread of its own, the
    // window painted meanwhile.
    RunAside([&] { Seal(in.get(), input, subject); }, whileWaiting_);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) throw FailureFromErrno(errno, subject);
    Fd errorsIn(errorPipe[0]), errorsOut(errorPipe[1]);
    // Read without waiting; the helper's end blocks as usual.
    ::fcntl(errorsIn.get(), F_SETFL, O_NONBLOCK);
    Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.get(), STDIN_FILENO);
    if (null.get() >= 0) posix_spawn_file_actions_adddup2(&actions, null.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsOut.get(), STDERR_FILENO);
    std::string pkexec = pkexec_;
    std::string disable = "--disable-internal-agent";
    std::string program = helper;
    char* argv[] = {pkexec.data(), disable.data(), program.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, pkexec.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw MakeFailure(failure::kCannotStart, subject + "\n" + pkexec_);
    in.Reset();
    errorsOut.Reset();

    // Until pkexec and the helper have ended (pkexec refuses a caller whose
    // parent has gone): their messages are kept, and the window is given its
    // events every few milliseconds. Its end is seen through a descriptor of
    // the process; where the system gives none, the closing of its standard
    // error tells that it is about to end, and then it is looked for every
    // millisecond.
    BusyCursor busy(desktop_);
    // Nothing the user clicks or types while the dialog is up runs after it.
    const InputDropped dropped(desktop_);
    const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    HelperRun run;
    bool errorsOpen = true;
    for (;;) {
        // The window first: it shows the busy cursor at once.
        if (whileWaiting_) whileWaiting_();
        pollfd fds[2] = {{errorsOpen ? errorsIn.get() : -1, POLLIN, 0}, {ended.get(), POLLIN, 0}};
        const bool soon = !errorsOpen && ended.get() < 0;
        ::poll(fds, 2, soon ? 1 : kPollMilliseconds);
        if (fds[0].revents != 0) errorsOpen = ReadErrors(errorsIn.get(), run.errors);
        if (ended.get() >= 0 ? fds[1].revents != 0 : !errorsOpen) {
            const pid_t done = ::waitpid(pid, &run.status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) {
                run.status = -1;  // its end is unknown: no success
                break;
            }
        }
    }
    if (errorsOpen) ReadErrors(errorsIn.get(), run.errors);  // what is left, without waiting
    return run;
}

Failure HelperFailure(int status, const std::string& errors, const std::string& subject) {
    if (status == -1 || !WIFEXITED(status)) return MakeFailure(failure::kHelperFailed, subject);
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
            switch (const int err = static_cast<int>(NumberAfter(errors, helper::kErrnoWord))) {
                case 0:
                    return MakeFailure(failure::kHelperFailed, subject);
                case ELOOP:
                case EISDIR:
                case EINVAL:
                    return MakeFailure(failure::kNotRegularFile, subject);
                default:
                    return FailureFromErrno(err, subject);
            }
        case helper::kServerMissing:
            return MakeFailure(failure::kServerMissing, subject);
        case helper::kServerFileMissing:
            return MakeFailure(failure::kServerFileMissing, WithLastLine(subject, errors));
        case helper::kForeignSiteFile:
            return MakeFailure(failure::kForeignSiteFile, LastLine(errors));
        case helper::kServerRefused:
            return MakeFailure(failure::kServerConfigurationRefused,
                               RefusedConfigurationSubject(LastLine(errors)));
        case helper::kServerStartFailed:
            return MakeFailure(failure::kServerNotStarted, WithLastLine(subject, errors));
        case helper::kHttpsFailed:
            return MakeFailure(failure::kCertificateNotInstalled, LastLine(errors));
        case helper::kDamagedBlock:
            if (const long line = NumberAfter(errors, helper::kLineWord); line > 0) {
                return DamagedBlockFailure(subject, static_cast<std::size_t>(line));
            }
            return MakeFailure(failure::kHelperFailed, subject);
        default:
            return MakeFailure(failure::kHelperFailed, subject);
    }
}

}  // namespace ormeau

namespace ormeau {

ConfigurationPlace ApacheErrorPlace(std::string_view text) {
    ConfigurationPlace place;
    const auto number = [](std::string_view digits, std::size_t& used) {
        long n = 0;
        used = 0;
        while (used < digits.size() && digits[used] >= '0' && digits[used] <= '9' && n < 100000000)
            n = n * 10 + (digits[used++] - '0');
        return n;
    };
    // "Syntax error on line 3 of /etc/apache2/sites-enabled/x.conf:"
    constexpr std::string_view kOnLine = "on line ";
    if (const std::size_t at = text.find(kOnLine); at != std::string_view::npos) {
        std::size_t used = 0;
        const long line = number(text.substr(at + kOnLine.size()), used);
        const std::string_view rest = text.substr(at + kOnLine.size() + used);
        if (used > 0 && rest.substr(0, 4) == " of ") {
            const std::string_view file = rest.substr(4);
            const std::size_t end = file.find(':');
            place.file = std::string(file.substr(0, end));
            place.line = line;
            if (!place.file.empty() && place.file[0] == '/') return place;
            place = {};
        }
    }
    // "... for error log of vhost defined at /etc/apache2/sites-enabled/x.conf:1"
    constexpr std::string_view kDefinedAt = "defined at ";
    if (const std::size_t at = text.rfind(kDefinedAt); at != std::string_view::npos) {
        const std::string_view rest = text.substr(at + kDefinedAt.size());
        const std::size_t colon = rest.rfind(':');
        if (colon != std::string_view::npos && !rest.empty() && rest[0] == '/') {
            std::size_t used = 0;
            const long line = number(rest.substr(colon + 1), used);
            if (used > 0) {
                place.file = std::string(rest.substr(0, colon));
                place.line = line;
            }
        }
    }
    return place;
}

std::string RefusedConfigurationSubject(std::string_view apacheLine) {
    std::string subject;
    const ConfigurationPlace place = ApacheErrorPlace(apacheLine);
    if (!place.file.empty()) {
        subject = place.file + ", ligne " + std::to_string(place.line) + " :\n";
    }
    subject += apacheLine;
    if (!subject.empty()) subject += '\n';
    subject += kSitesStillServed;
    return subject;
}

}  // namespace ormeau
