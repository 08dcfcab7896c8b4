// ormeau-hosts-helper: writes the system hosts file as root, started by the
// program through pkexec. See hosts_helper.h for what it reads and returns.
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

#include "core/hosts_block.h"
#include "helper/hosts_helper.h"
#include "platform/fd.h"
#include "platform/hosts_edit.h"
#include "platform/hosts_writer.h"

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

// The length line: 1 to 20 digits and an LF, read byte by byte so that no
// byte of the content is taken with it.
int ReadLength(std::size_t& length) {
    length = 0;
    int digits = 0;
    for (;;) {
        char c = 0;
        const ssize_t n = ReadFully(&c, 1);
        if (n < 0) return ReadFailed();
        if (n == 0) return Refuse(kBadInput, "entrée incomplète");
        if (c == '\n' && digits > 0) return kDone;
        if (c < '0' || c > '9' || ++digits > 20) return Refuse(kBadInput, "longueur illisible");
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (length > (kMaxHostsContent - digit) / 10) {
            return Refuse(kTooLarge, "contenu trop grand");
        }
        length = length * 10 + digit;
    }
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

// The mode line: one of the mode words and an LF, read byte by byte.
int ReadMode(std::string_view& mode) {
    char line[16];
    std::size_t used = 0;
    for (;;) {
        char c = 0;
        const ssize_t n = ReadFully(&c, 1);
        if (n < 0) return ReadFailed();
        if (n == 0) return Refuse(kBadInput, "entrée incomplète");
        if (c == '\n') break;
        if (used == sizeof line) return Refuse(kBadInput, "mode inconnu");
        line[used++] = c;
    }
    const std::string_view word(line, used);
    for (const std::string_view known : {kReplaceMode, kBlockMode, kRemoveBlockMode}) {
        if (word == known) {
            mode = known;
            return kDone;
        }
    }
    return Refuse(kBadInput, "mode inconnu");
}

// The list's lines: each followed by CR LF, no other CR or LF. Gives their
// count.
bool AreListLines(std::string_view content, std::uint64_t& count) {
    count = 0;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find_first_of("\r\n", at);
        if (end == std::string_view::npos || content[end] != '\r' || end + 1 >= content.size() ||
            content[end + 1] != '\n') {
            return false;
        }
        ++count;
        at = end + 2;
    }
    return true;
}

// Writes the file as the mode says (`lines`: the count of the list's
// lines); 0 or the writer's error.
int Write(std::string_view mode, std::string_view content, std::uint64_t lines,
          std::size_t& damagedLine) {
    using namespace ormeau::hostsfile;
    ReplaceOptions options;
    options.refuseSymlink = true;
    if (mode == kReplaceMode) return ReplaceHostsFile(kSystemHostsFile, content, options);
    const bool splice = mode == kBlockMode;
    const TextContent list(splice ? content : std::string_view());
    BlockEdit edit(splice ? BlockJob::Splice : BlockJob::Remove, list, lines,
                   splice ? std::string_view() : content);
    const int err = ReplaceHostsFile(kSystemHostsFile, edit, options);
    damagedLine = edit.damagedLine();
    return err;
}

}  // namespace

int main(int argc, char** /*argv*/) {
    LiftLimits();
    if (argc != 1) return Refuse(kUsage, "aucun argument n'est accepté");
    if (::geteuid() != 0) return Refuse(kNotRoot, "réservé au superutilisateur");

    std::string_view mode;
    if (const int rc = ReadMode(mode); rc != kDone) return rc;
    std::size_t length = 0;
    if (const int rc = ReadLength(length); rc != kDone) return rc;

    // A file on standard input (the program passes one in memory) is
    // mapped, not copied: the length line then tells where the content
    // starts, and the file must end where the content does.
    std::string_view content;
    std::unique_ptr<char[]> buffer;
    struct stat st {};
    const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && start >= 0) {
        if (static_cast<std::uint64_t>(st.st_size - start) != length) {
            return Refuse(kBadInput, "entrée d'une autre longueur que la sienne");
        }
        if (length > 0) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                               MAP_PRIVATE | MAP_POPULATE, STDIN_FILENO, 0);
            if (map == MAP_FAILED) return ReadFailed();
            content = std::string_view(static_cast<const char*>(map) + start, length);
        }
    } else {
        // Not cleared first: every byte is read into it.
        buffer.reset(new (std::nothrow) char[length + 1]);
        if (!buffer) return Refuse(kTooLarge, "mémoire insuffisante");
        content = std::string_view(buffer.get(), length);
        const ssize_t got = ReadFully(buffer.get(), length);
        if (got < 0) return ReadFailed();
        if (static_cast<std::size_t>(got) != length) return Refuse(kBadInput, "entrée incomplète");
        char extra = 0;
        const ssize_t tail = ReadFully(&extra, 1);
        if (tail < 0) return ReadFailed();
        if (tail != 0) return Refuse(kBadInput, "entrée plus longue que sa longueur");
    }

    // No line of the list may become two lines of the file.
    std::uint64_t lines = 0;
    if (mode == kBlockMode && !AreListLines(content, lines)) {
        return Refuse(kBadInput, "lignes de la liste mal terminées");
    }
    // A mark line would end the block or start a second one.
    if (mode == kBlockMode) {
        if (const std::size_t line = ormeau::hostsblock::FindMarkLine(content); line != 0) {
            std::fprintf(stderr, "%s : %s%zu de la liste identique à une marque du bloc\n", kName,
                         kLineWord, line);
            return kBadInput;
        }
    }
    if (mode == kRemoveBlockMode && content.find_first_of("\r\n") != std::string_view::npos) {
        return Refuse(kBadInput, "ligne par défaut sur plusieurs lignes");
    }

    ::umask(022);
    std::size_t damagedLine = 0;
    const int err = Write(mode, content, lines, damagedLine);
    if (err == ormeau::hostsfile::kBlockDamaged) {
        std::fprintf(stderr, "%s : %s : bloc endommagé, %s%zu\n", kName, kSystemHostsFile,
                     kLineWord, damagedLine);
        return kDamagedBlock;
    }
    if (err != 0) {
        std::fprintf(stderr, "%s : %s : %s%d (%s)\n", kName, kSystemHostsFile, kErrnoWord, err,
                     std::strerror(err));
        return kWriteFailed;
    }
    return kDone;
}
