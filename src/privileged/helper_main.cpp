// ormeau-hosts-helper, the helper: does the program's jobs that need root
// (the system hosts file, the Apache site, the sites' HTTPS), started by the
// program through pkexec. See helper_protocol.h for what it reads and
// returns.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "posix/fd.h"
#include "privileged/helper_protocol.h"
#include "privileged/jobs.h"

namespace {

using namespace ormeau::helper;

constexpr const char* kName = "ormeau-hosts-helper";

// Reads up to `size` bytes into `buffer`; fewer only at the end of input.
// Returns the count, or -1 with errno set.
ssize_t ReadFully(char* buffer, std::size_t size) {
    std::size_t used = 0;
    if (const int err = ormeau::ReadFull(STDIN_FILENO, buffer, size, used)) {
        errno = err;
        return -1;
    }
    return static_cast<ssize_t>(used);
}

int Refuse(int code, const char* why) {
    std::fprintf(stderr, "%s : %s\n", kName, why);
    return code;
}

int ReadFailed() {
    const int err = errno;
    std::fprintf(stderr, "%s : entrée illisible, %s%d (%s)\n", kName, kErrnoWord, err,
                 std::strerror(err));
    return kReadFailed;
}

// Reads one line up to its LF a byte at a time, so that no byte of what
// follows is taken with it, and hands each byte before the LF to `take`
// (kDone to go on, else the code it refused with). The line's first byte is
// already read when `first` is not 0.
template <class Take>
int ReadLine(Take take, char first = 0) {
    for (char c = first;; c = 0) {
        if (c == 0) {
            const ssize_t n = ReadFully(&c, 1);
            if (n < 0) return ReadFailed();
            if (n == 0) return Refuse(kBadInput, "entrée incomplète");
        }
        if (c == '\n') return kDone;
        if (const int rc = take(c); rc != kDone) return rc;
    }
}

// The length line: 1 to 20 digits and an LF.
int ReadLength(std::size_t& length) {
    length = 0;
    int digits = 0;
    const int rc = ReadLine([&](char c) {
        if (c < '0' || c > '9' || ++digits > 20) return Refuse(kBadInput, "longueur illisible");
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (length > (kMaxJobInput - digit) / 10) {
            return Refuse(kTooLarge, "contenu trop grand");
        }
        length = length * 10 + digit;
        return kDone;
    });
    if (rc != kDone) return rc;
    return digits > 0 ? kDone : Refuse(kBadInput, "longueur illisible");
}

// The caller's limits pass through pkexec: a file-size limit would stop a
// rewrite in place in its middle (killed by SIGXFSZ, or cut short), a
// processor-time limit would kill it there, and a limit on open files could
// leave no descriptor for the new file. As root the helper lifts them;
// past any limit left, a write fails and is reported instead of killing.
void LiftLimits() {
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int resource : {RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_NOFILE}) {
        struct rlimit limit {};
        if (::getrlimit(resource, &limit) != 0) continue;
        struct rlimit lifted = limit;
        lifted.rlim_cur = lifted.rlim_max = RLIM_INFINITY;
        if (resource == RLIMIT_NOFILE)
            lifted.rlim_cur = lifted.rlim_max = std::max<rlim_t>(limit.rlim_max, 64);
        if (::setrlimit(resource, &lifted) != 0) {
            limit.rlim_cur = limit.rlim_max;  // not root after all: as far as allowed
            ::setrlimit(resource, &limit);
        }
    }
}

// The mode line: one of the jobs' words and an LF (its first byte already
// read when `first` is not 0). A line longer than the longest word is
// refused at its first byte too many, so that no more of it is read.
int ReadMode(const ormeau::jobs::Job*& job, char first = 0) {
    std::string word;
    word.reserve(kLongestJobWord);
    const int rc = ReadLine(
        [&](char c) {
            if (word.size() == kLongestJobWord) return Refuse(kBadInput, "mode trop long");
            word += c;
            return kDone;
        },
        first);
    if (rc != kDone) return rc;
    job = ormeau::jobs::JobNamed(word);
    return job ? kDone : Refuse(kBadInput, "mode inconnu");
}

// One job of the input: its row, its content and the list's lines in it.
struct Request {
    const ormeau::jobs::Job* job = nullptr;
    std::string_view content;
    std::uint64_t lines = 0;
    std::unique_ptr<char[]> buffer;
};

// Reads the content of `length` bytes. A file on standard input (the program
// passes one in memory) is mapped, not copied: the length line then tells
// where the content starts, and the file must hold it whole.
int ReadContent(Request& request, std::size_t length, bool& atEnd) {
    struct stat st {};
    const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && start >= 0) {
        if (static_cast<std::uint64_t>(st.st_size - start) < length) {
            return Refuse(kBadInput, "entrée d'une autre longueur que la sienne");
        }
        if (length > 0) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                               MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, 0);
            if (map == MAP_FAILED) return ReadFailed();
            request.content = std::string_view(static_cast<const char*>(map) + start, length);
        }
        const off_t next = start + static_cast<off_t>(length);
        if (::lseek(STDIN_FILENO, next, SEEK_SET) != next) return ReadFailed();
        atEnd = next == st.st_size;
        return kDone;
    }
    // Not cleared first: every byte is read into it.
    request.buffer.reset(new (std::nothrow) char[length + 1]);
    if (!request.buffer) return Refuse(kTooLarge, "mémoire insuffisante");
    request.content = std::string_view(request.buffer.get(), length);
    const ssize_t got = ReadFully(request.buffer.get(), length);
    if (got < 0) return ReadFailed();
    if (static_cast<std::size_t>(got) != length) return Refuse(kBadInput, "entrée incomplète");
    atEnd = false;
    return kDone;
}

// Tells how the job ended on standard error, its last line what the program
// shows, and gives the exit code.
int Report(const ormeau::jobs::Job& job, const ormeau::jobs::JobEnd& end) {
    const std::string text = ormeau::jobs::JobEndText(job, end);
    std::fputs(text.c_str(), stderr);
    return end.code;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    LiftLimits();
    if (argc != 1) return Refuse(kUsage, "aucun argument n'est accepté");
    if (::geteuid() != 0) return Refuse(kNotRoot, "réservé au superutilisateur");

    // Every job of the input is read and checked before the first is done,
    // so that input cut short or refused changes nothing; the inputs of a
    // job checked together (several https inputs) are all gathered first.
    std::vector<Request> requests;
    ormeau::jobs::RunNotes notes;
    char next = 0;
    for (bool atEnd = false; !atEnd;) {
        Request& request = requests.emplace_back();
        if (const int rc = ReadMode(request.job, next); rc != kDone) return rc;
        std::size_t length = 0;
        if (const int rc = ReadLength(length); rc != kDone) return rc;
        if (const int rc = ReadContent(request, length, atEnd); rc != kDone) return rc;
        if (request.job->gather != nullptr) request.job->gather(request.content, notes);
        if (!atEnd) {
            const ssize_t tail = ReadFully(&next, 1);
            if (tail < 0) return ReadFailed();
            atEnd = tail == 0;
        }
    }
    // No line of the list may become two lines of the file, nor a name a
    // piece of configuration.
    for (Request& request : requests) {
        if (const char* why =
                ormeau::jobs::RefusalInRun(*request.job, request.content, request.lines, notes)) {
            return Refuse(kBadInput, why);
        }
    }

    ::umask(022);
    for (const Request& request : requests) {
        const ormeau::TextContent content(request.content);
        const ormeau::jobs::JobEnd end =
            request.job->run({request.job->target, content, request.lines, /*refuseSymlink=*/true,
                              /*known=*/nullptr, /*closeOldApart=*/false, &notes});
        if (const int rc = Report(*request.job, end); rc != kDone) return rc;
    }
    return kDone;
}
