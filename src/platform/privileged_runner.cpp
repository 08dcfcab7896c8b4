/*
 * Runs the privileged helper through pkexec and turns the way it ended into the program's own
 * failures. The input is first gathered in a memory file, which becomes pkexec's input; the run
 * gives back the raw wait status and the captured error text. The mapping to a failure needs both,
 * since one exit code can stand for several causes that only the text tells apart. When Apache
 * refuses its configuration, the helper's last line is searched for the file and line at fault,
 * which then head the message shown.
 */
#include "platform/privileged_runner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/failure_reporting.h"
#include "core/parallel.h"
#include "platform/os_failure.h"
#include "posix/fd.h"
#include "posix/process.h"
#include "privileged/helper_protocol.h"

namespace ormeau {

namespace {

constexpr std::chrono::milliseconds kPollInterval{15};
constexpr std::size_t kMaxErrors = 64 * 1024;

bool Says(const std::string& errors, const char* text) {
    return errors.find(text) != std::string::npos;
}

// The number after the last `word` in the helper's message, or 0.
// The last line that is not empty.
std::string LastLine(std::string_view errors) {
    // Trailing line ends go first, so that "a\nb\n" gives "b" and not an empty line; text made
    // only of line ends gives an empty string.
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

// The last occurrence of the word counts, whatever was printed before it. The result is 0 both
// when the word is absent and when no number follows it, so callers take 0 as "not told".
long NumberAfter(const std::string& errors, const char* word) {
    const std::size_t at = errors.rfind(word);
    if (at == std::string::npos) return 0;
    return std::atol(errors.c_str() + at + std::char_traits<char>::length(word));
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
    // Writing left the offset at the end, and a descriptor handed to a child shares that offset:
    // without this step the helper would read an empty input.
    if (::lseek(fd, 0, SEEK_SET) != 0) throw FailureFromErrno(errno, subject);
}

}  // namespace

HelperRun PrivilegedRunner::Run(const std::string& helper, const HelperInput& input,
                                const std::string& subject) {
    // Tested before the input is built and before pkexec can ask for a password, so a missing
    // helper costs the user nothing.
    if (::access(helper.c_str(), X_OK) != 0) {
        throw MakeFailure(failure::kHelperMissing, subject + "\n" + helper);
    }
    // Without MFD_ALLOW_SEALING the kernel refuses every seal that Seal adds later.
    Fd in(::memfd_create("ormeau-helper-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // A long input is put together and copied on a thread of its own, the
    // window painted meanwhile.
    RunAside([&] { Seal(in.get(), input, subject); }, whileWaiting_);

    posix::Program pkexec;
    // Without this option pkexec falls back to its own agent, which asks on the terminal; with it,
    // a session that has no agent ends with 127 and a message that HelperFailure recognises.
    pkexec.argv = {pkexec_, "--disable-internal-agent", helper};
    pkexec.input = posix::Input::Descriptor(in.get());
    pkexec.output = posix::Sink::Null;
    pkexec.errors = posix::Sink::Capture;
    pkexec.captureLimit = kMaxErrors;
    const posix::Launch launch(std::move(pkexec));
    posix::Child child = launch.Start();
    if (!child.Started()) throw MakeFailure(failure::kCannotStart, subject + "\n" + pkexec_);
    // The started child has its own copy of the descriptor, so ours can go; closed before Start,
    // there would be nothing to hand over.
    in.Reset();

    // Until pkexec and the helper have ended (pkexec refuses a caller whose
    // parent has gone): their messages are kept, and the window is given its
    // events every few milliseconds.
    BusyCursor busy(desktop_);
    // Nothing the user clicks or types while the dialog is up runs after it.
    const InputDropped dropped(desktop_);
    posix::Ended ended = child.Finish(
        [](void* self) {
            // The window first: it shows the busy cursor at once.
            if (const auto& paint = static_cast<PrivilegedRunner*>(self)->whileWaiting_) paint();
        },
        this, kPollInterval);
    HelperRun run;
    run.status = ended.status;  // -1 when its end is unknown: no success
    run.errors = std::move(ended.errors);
    return run;
}

// Expects the status as waitpid gives it, not an exit code: an exit with 126 arrives as 32256 (126
// * 256). A helper killed by a signal has no exit code and counts as kHelperFailed, like an
// unknown end.
Failure HelperFailure(int status, const std::string& errors, const std::string& subject) {
    if (status == -1 || !WIFEXITED(status)) return MakeFailure(failure::kHelperFailed, subject);
    switch (WEXITSTATUS(status)) {
        case helper::kDone:
            return Failure(0, {}, subject);
        case 126:  // pkexec: the user dismissed the dialog
            return MakeFailure(failure::kAuthorisationDismissed, subject);
        // This one code covers several causes, told apart by fixed pieces of pkexec's text; a
        // message with none of them ends as kNotAuthorised.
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
                // The target is of the wrong kind: opening a symbolic link with O_NOFOLLOW gives
                // ELOOP, for example, and writing to a directory EISDIR.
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
            // The helper's last line replaces the caller's subject here, so the subject is empty
            // when the helper printed nothing.
            return MakeFailure(failure::kForeignSiteFile, LastLine(errors));
        case helper::kServerRefused:
            return MakeFailure(failure::kServerConfigurationRefused,
                               RefusedConfigurationSubject(LastLine(errors)));
        case helper::kServerStartFailed:
            return MakeFailure(failure::kServerNotStarted, WithLastLine(subject, errors));
        case helper::kHttpsFailed:
            return MakeFailure(failure::kCertificateNotInstalled, LastLine(errors));
        case helper::kDamagedBlock:
            // Lines count from 1. A missing or negative number must not reach the cast, where -1
            // would become a huge line number.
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

// Tries two wordings in turn and accepts only an absolute file name; when neither fits, the place
// comes back with an empty file, which callers test.
ConfigurationPlace ApacheErrorPlace(std::string_view text) {
    ConfigurationPlace place;
    // Reads leading digits and stops once the value has nine, so it stays below 1000000000 and
    // fits a 32-bit long. `used` tells a real 0 from no digits at all.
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
            // A relative name is dropped whole, so that nothing of it remains if the second
            // wording fails too.
            place = {};
        }
    }
    // "... for error log of vhost defined at /etc/apache2/sites-enabled/x.conf:1"
    constexpr std::string_view kDefinedAt = "defined at ";
    if (const std::size_t at = text.rfind(kDefinedAt); at != std::string_view::npos) {
        const std::string_view rest = text.substr(at + kDefinedAt.size());
        // The last colon splits name from number, so a colon inside the name survives:
        // "/etc/a:b.conf:1" gives "/etc/a:b.conf" and 1. With no digit right after that colon, no
        // place is set.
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

// Puts the place first when one was found, then Apache's own line, then kSitesStillServed. An
// empty line from Apache leaves kSitesStillServed alone, with no blank line before it.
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
