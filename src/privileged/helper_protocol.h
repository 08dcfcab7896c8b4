// What the privileged helper (the system hosts file, the Apache site, the
// sites' HTTPS) and the program that starts it agree on: what it reads, its
// exit codes and how it reports a failed write.
//
// The helper takes no argument. On standard input it reads requests, each
// made by PutRequest below:
//
//   MODE LF LENGTH LF CONTENT
//
// MODE is the word of one of the jobs (src/privileged/jobs.h, whose
// rows say what each job's CONTENT must be), at most kLongestJobWord bytes;
// LENGTH is the length of CONTENT in decimal digits; then exactly that many
// bytes.
// - "remplacer": CONTENT is the file's whole new content.
// - "bloc": CONTENT is the list's lines, each followed by CR LF, none holding
//   another CR or LF. The helper reads the file as it stands under its lock,
//   keeps every line outside the program's block byte for byte, and puts
//   the lines between the two marks (src/core/hosts_block.h), ended as the
//   file's lines are; the block is appended at the end the first time.
// - "vider-bloc": CONTENT is the default line, without a line end. The block
//   is removed, marks included; when no entry is left, the default line is
//   appended.
// - "site": CONTENT is Root, Email and the entries (an address and its names,
//   one blank between two), each line followed by CR LF
//   (src/privileged/site_settings.h, its one writer and one reader).
//   The helper checks them itself, writes the program's Apache site from its
//   own copy of the generator, enables it, makes each missing site folder,
//   tests Apache's configuration and starts or reloads the server; a refused
//   configuration puts the previous site back (apache_site.h).
// - "https": CONTENT is the authority's certificate and each site's names,
//   certificate and key (src/tls/https_input.h, FormatHttpsInput and
//   ParseHttpsInput), sent before "site". The
//   helper checks every certificate itself, puts the authority into the
//   system's store and the sites' files under /etc/apache2/ormeau-ssl, and
//   enables mod_ssl; the site job then gives each site with its files a
//   <VirtualHost *:443> block (src/privileged/apache_ssl.h).
// Several of these (MODE, LENGTH, CONTENT) may follow one another: each is
// checked before the first one is done, then they are done in order, the
// first failure ending the run.
// Anything else (an unknown mode, a mode longer than any job's word, a
// missing or longer tail, a length over kMaxJobInput, a CR or LF out of place, a "bloc" line that
// reads as one of the block's marks) is refused before the file is opened, so a caller that dies
// while writing leaves the file as it was. A damaged block (a start without an end, two starts, an
// end alone or first) is refused with kDamagedBlock and "ligne N" on standard error, and the file
// is left as it was. A regular file on standard input (the program passes a sealed one in memory)
// is mapped rather than read, and must end where the content does. It writes only what its jobs
// work on, at the paths it fixes itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "core/content.h"

namespace ormeau::helper {

inline constexpr const char* kSystemHostsFile = "/etc/hosts";
// Apache's configuration directory, where the program's site is written.
inline constexpr const char* kApacheDirectory = "/etc/apache2";

// The most bytes of one job's input, whatever the job: 128 MiB, a list of
// 1,000,000 entries of up to 134 bytes each, line ends included.
inline constexpr std::size_t kMaxJobInput = std::size_t{128} << 20;

// The modes, each alone on the first line of its request.
inline constexpr std::string_view kReplaceMode = "remplacer";
inline constexpr std::string_view kBlockMode = "bloc";
inline constexpr std::string_view kRemoveBlockMode = "vider-bloc";
inline constexpr std::string_view kSiteMode = "site";
inline constexpr std::string_view kHttpsMode = "https";
inline constexpr std::string_view kJobWords[] = {kReplaceMode, kBlockMode, kRemoveBlockMode,
                                                 kSiteMode, kHttpsMode};
// The longest of them: a mode line longer than that is refused as it is
// read.
inline constexpr std::size_t kLongestJobWord =
    std::max_element(std::begin(kJobWords), std::end(kJobWords),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

// Exit codes (sysexits.h values), apart from pkexec's own 126 and 127.
inline constexpr int kDone = 0;
inline constexpr int kUsage = 64;         // an argument was given
inline constexpr int kBadInput = 65;      // not a length, a short or long tail
inline constexpr int kTooLarge = 66;      // the length is over the bound
inline constexpr int kReadFailed = 74;    // standard input could not be read
inline constexpr int kNotRoot = 77;       // not running as root
inline constexpr int kWriteFailed = 73;   // the file was not written: "errno N" on stderr
inline constexpr int kDamagedBlock = 76;  // the file's block is damaged: "ligne N" on stderr
// The site job's own ends, the line that says why last on standard error.
inline constexpr int kServerMissing = 69;      // Apache is not installed
inline constexpr int kServerStartFailed = 71;  // Apache could not be started or reloaded
inline constexpr int kServerFileMissing = 72;  // a file Apache needs is missing (envvars)
inline constexpr int kServerRefused = 78;      // Apache refused its configuration
inline constexpr int kForeignSiteFile = 79;    // the site file is not the program's
inline constexpr int kHttpsFailed = 70;        // the sites' HTTPS could not be set up

// The word that precedes the errno value on the helper's standard error.
inline constexpr const char* kErrnoWord = "errno ";
// The word that precedes the damaged line's number.
inline constexpr const char* kLineWord = "ligne ";

// The head of one request: the job's word, LF, the content's length in
// decimal, LF.
inline std::string RequestHead(std::string_view word, std::uint64_t length) {
    std::string head(word);
    head += '\n';
    head += std::to_string(length);
    head += '\n';
    return head;
}

// Hands one request to `put`, its head then each piece of its content: the
// one way a request to the helper is made. `put` returns 0 to go on, else
// the errno value that stops the request and is returned.
inline int PutRequest(std::string_view word, const Content& content,
                      const std::function<int(std::string_view)>& put) {
    int err = put(RequestHead(word, content.Size()));
    if (err == 0) {
        content.Emit([&](std::string_view piece) {
            err = put(piece);
            return err == 0;
        });
    }
    return err;
}

// One request whole, as text (the tests' and the benchmarks' input).
inline std::string RequestText(std::string_view word, std::string_view content) {
    std::string request;
    PutRequest(word, TextContent(content), [&](std::string_view piece) {
        request += piece;
        return 0;
    });
    return request;
}

}  // namespace ormeau::helper
