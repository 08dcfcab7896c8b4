// One line of a hosts list read the way the system resolver reads it: the
// address and the names are separated by any run of blanks and TABs; a "#"
// starts a comment that runs to the end of the line; a line that holds
// nothing else than blanks, TABs and a comment is no entry. An entry may carry
// several names: the first is the site's own name, the others its aliases.
//
// The list keeps every line's bytes as they are; only what is derived from a
// line (the two edit fields, the directives, the row's diagnosis) follows
// this model. Everything here is a view into the line: nothing is copied.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ormeau {

enum class LineKind {
    Entry,    // an address, maybe followed by names
    Comment,  // first non-blank character "#"
    Blank,    // nothing but blanks and TABs, or nothing at all
};

struct EntryFields {
    LineKind kind = LineKind::Blank;
    // The first word of the line.
    std::string_view address;
    // The other words, from the first to the last with what stands between
    // them, without the trailing comment: empty when the entry has no name.
    std::string_view names;
};

// The resolver separates words by any white space of the C locale: blanks,
// TABs, vertical TABs, form feeds (and CR, which only a line end holds).
constexpr bool IsSeparator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

EntryFields SplitEntryLine(std::string_view line) noexcept;

// The first separator of `text` from `from` on, or its size.
std::size_t WordEnd(std::string_view text, std::size_t from) noexcept;

// The next word of `words` (blanks and TABs separate words), which then
// starts after it; the empty view when no word is left.
inline std::string_view NextWord(std::string_view& words) noexcept {
    std::size_t start = 0;
    while (start < words.size() && IsSeparator(words[start])) ++start;
    std::size_t end = start;
    // A short word byte by byte; a long one by whole runs (WordEnd).
    const std::size_t shortEnd = words.size() - start < 64 ? words.size() : start + 64;
    while (end < shortEnd && !IsSeparator(words[end])) ++end;
    if (end == shortEnd && end < words.size()) end = WordEnd(words, end);
    const std::string_view word = words.substr(start, end - start);
    words.remove_prefix(end);
    return word;
}

// The words of `names` joined by one blank.
std::string JoinedNames(std::string_view names);

// A line that the resolver reads as the address followed by the names:
// `address`, one blank, `names`.
std::string JoinEntry(std::string_view address, std::string_view names);

// The two edit fields' texts for a line taken back from the list: the line
// trimmed of blanks and TABs is cut at its first run of them; the address is
// the part before, and the names the words after it joined by one blank (a
// trailing comment follows them as it stands; a comment line's text stays as
// it stands). A line with no blank nor TAB inside is all address and has no
// names (`hasNames` false).
struct EditFields {
    std::string address;
    std::string names;
    bool hasNames = false;
};
EditFields EditFieldsOf(std::string_view line);

// An address that inet_pton reads: a dotted quad of numbers 0 to 255, or an
// IPv6 address.
bool IsIPv4Address(std::string_view text) noexcept;
bool IsIPv6Address(std::string_view text) noexcept;
// Either; only an address with a colon can be IPv6.
inline bool IsIpAddress(std::string_view text) noexcept {
    return text.find(':') == std::string_view::npos ? IsIPv4Address(text) : IsIPv6Address(text);
}

// What is wrong with `name` as a host name (labels of letters, digits and
// hyphens, 1 to 63 characters each, not beginning or ending with a hyphen;
// at most 253 characters in all), in French; nothing when it is a valid one.
std::optional<std::string> HostNameProblem(std::string_view name);
// Whether `name` is a valid host name: HostNameProblem finds nothing, read
// without building a text.
bool IsHostName(std::string_view name) noexcept;

// The names of an entry (EntryFields::names) read once: whether every byte is
// one a host name may hold or a blank (HasOnlyHostNameCharacters with
// blanksToo), whether they are several names, and, when they are one,
// whether it is a host name (IsHostName).
struct NamesShape {
    bool allowed = true;
    bool several = false;
    bool hostName = false;
};
NamesShape ShapeOfNames(std::string_view names) noexcept;

// Whether `c` is a byte that a host name may hold in a web server's
// configuration: an ASCII letter or digit, "-", "." or "_".
constexpr bool IsHostNameCharacter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}
// Whether every byte of `name` is one (with `blanksToo`, or a blank or a TAB:
// several names).
bool HasOnlyHostNameCharacters(std::string_view name, bool blanksToo = false) noexcept;

// The texts of the diagnosis, in French.
inline constexpr const char* kInvalidAddressText = "Adresse IP invalide";
inline constexpr const char* kMissingNameText = "Nom de site manquant";

}  // namespace ormeau
