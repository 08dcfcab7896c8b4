// What the privileged hosts helper and the program that starts it agree on:
// what it reads, its exit codes and how it reports a failed write.
//
// The helper takes no argument. On standard input it reads the length of the
// new content in decimal digits, one LF, then exactly that many bytes and
// the end of input; anything else (a missing or longer tail, a length over
// kMaxHostsContent) is refused before the file is opened, so a caller that
// dies while writing leaves the file as it was. A regular file on standard
// input (the program passes a sealed one in memory) is mapped rather than
// read, and must end where the content does. It writes only the system hosts
// file, at the path it fixes itself.
#pragma once

#include <cstddef>

namespace ormeau::helper {

inline constexpr const char* kSystemHostsFile = "/etc/hosts";

// 128 MiB: a list of 1,000,000 entries of up to 134 bytes each, line ends
// included.
inline constexpr std::size_t kMaxHostsContent = std::size_t{128} << 20;

// Exit codes (sysexits.h values), apart from pkexec's own 126 and 127.
inline constexpr int kDone = 0;
inline constexpr int kUsage = 64;        // an argument was given
inline constexpr int kBadInput = 65;     // not a length, a short or long tail
inline constexpr int kTooLarge = 66;     // the length is over the bound
inline constexpr int kReadFailed = 74;   // standard input could not be read
inline constexpr int kNotRoot = 77;      // not running as root
inline constexpr int kWriteFailed = 73;  // the file was not written: "errno N" on stderr

// The word that precedes the errno value on the helper's standard error.
inline constexpr const char* kErrnoWord = "errno ";

}  // namespace ormeau::helper
