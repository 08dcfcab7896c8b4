/*
 * Takes the lines of a hosts list apart, puts them together again and judges the addresses and
 * names in them. SplitEntryLine gives views into the line and drops its comment, while
 * EditFieldsOf makes texts to edit and keeps the comment with the names. The name checks share one
 * table of byte kinds, except HostNameProblem, which goes more slowly because it words the reason
 * for a refusal. It must accept the same names as IsHostName, so a rule changed in one has to
 * change in the other.
 */
#include "core/entry.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace ormeau {

namespace {

std::string_view SkipSeparators(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsSeparator(text[i])) ++i;
    return text.substr(i);
}

std::string_view WithoutTrailingSeparators(std::string_view text) noexcept {
    std::size_t n = text.size();
    while (n > 0 && IsSeparator(text[n - 1])) --n;
    return text.substr(0, n);
}

// inet_pton on a copy ended by a NUL; no address is longer than this.
bool ReadsAs(int family, std::string_view text) noexcept {
    char copy[INET6_ADDRSTRLEN + 1];
    // Refused before the copy, so that the text and its NUL fit in the buffer.
    if (text.empty() || text.size() >= sizeof copy) return false;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, copy, address) == 1;
}

// What each byte is to a host name, looked up once per byte: lists run to
// millions of names.
enum : std::uint8_t {
    kLetterOrDigit = 1,
    kDash = 2,
    kDot = 4,
    kUnderscore = 8,
    kBlank = 16,  // a separator (IsSeparator)
    kOther = 32,  // any other byte
};
// Built at compile time. The order matters: each byte starts as kOther and the later assignments
// replace that, so a byte ends with exactly one kind.
constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const char b = static_cast<char>(c);
        kinds[c] = kOther;
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
            kinds[c] = kLetterOrDigit;
        }
        if (IsSeparator(b)) kinds[c] = kBlank;
    }
    kinds['-'] = kDash;
    kinds['.'] = kDot;
    kinds['_'] = kUnderscore;
    return kinds;
}();

std::uint8_t KindOf(char c) noexcept {
    // A plain char may be signed: without the cast, a byte from 0x80 up would give a negative
    // index.
    return kByteKinds[static_cast<unsigned char>(c)];
}

bool IsLetterOrDigit(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The character that begins at `at`, in UTF-8: a whole UTF-8 sequence when
// one stands there, else the one byte read as Latin-1 (as the window shows a
// text that is not UTF-8).
std::string CharacterAt(std::string_view text, std::size_t at) {
    // The lead byte announces the length, and the sequence is taken only when it fits in the text
    // and is valid. A stray continuation byte (0x80 to 0xBF) keeps length 1 and is read as
    // Latin-1.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (length > 1 && at + length <= text.size() && IsValidUtf8(text.substr(at, length))) {
        return std::string(text.substr(at, length));
    }
    if (lead < 0x80) return std::string(1, static_cast<char>(lead));
    // Latin-1 to UTF-8 in two bytes: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    return {static_cast<char>(0xC0 | (lead >> 6)), static_cast<char>(0x80 | (lead & 0x3F))};
}

}  // namespace

EntryFields SplitEntryLine(std::string_view line) noexcept {
    EntryFields fields;
    const std::string_view start = SkipSeparators(line);
    if (start.empty()) return fields;
    if (start.front() == '#') {
        fields.kind = LineKind::Comment;
        return fields;
    }
    fields.kind = LineKind::Entry;
    // A "#" further on starts a comment.
    const std::string_view content = start.substr(0, start.find('#'));
    std::string_view rest = content;
    fields.address = NextWord(rest);
    fields.names = WithoutTrailingSeparators(SkipSeparators(rest));
    return fields;
}

// Gives an index into the whole text, not counted from `from`; the size of the text when no
// separator follows. A newline does not end a word here.
std::size_t WordEnd(std::string_view text, std::size_t from) noexcept {
    // In pieces, so that a separator far away is not looked for again and
    // again.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = from; at < text.size(); at += kPiece) {
        const std::size_t length = std::min(kPiece, text.size() - at);
        const char* first = nullptr;
        for (const char separator : {' ', '\t', '\v', '\f', '\r'}) {
            const void* found = std::memchr(text.data() + at, separator, length);
            // Each separator is searched for on its own, so the nearest of the five finds is kept.
            // A find in this piece comes before anything in later ones.
            if (found != nullptr && (first == nullptr || static_cast<const char*>(found) < first)) {
                first = static_cast<const char*>(found);
            }
        }
        if (first != nullptr) return static_cast<std::size_t>(first - text.data());
    }
    return text.size();
}

// "a\t\tb " becomes "a b". Order and duplicates are kept.
std::string JoinedNames(std::string_view names) {
    // Names already joined by one blank stay as they are, read in one pass.
    if (names.find_first_of("\t\v\f\r") == std::string_view::npos &&
        names.find("  ") == std::string_view::npos &&
        (names.empty() || (names.front() != ' ' && names.back() != ' '))) {
        return std::string(names);
    }
    std::string joined;
    // Enough for the result: each blank written stands for at least one separator read.
    joined.reserve(names.size());
    for (std::string_view word = NextWord(names); !word.empty(); word = NextWord(names)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    return joined;
}

// The blank is written even when `names` is empty, so the line then ends with it.
std::string JoinEntry(std::string_view address, std::string_view names) {
    std::string line;
    line.reserve(address.size() + 1 + names.size());
    line.append(address);
    line.push_back(' ');
    line.append(names);
    return line;
}

EditFields EditFieldsOf(std::string_view line) {
    EditFields fields;
    std::string_view rest = WithoutTrailingSeparators(SkipSeparators(line));
    const std::string_view address = NextWord(rest);
    rest = SkipSeparators(rest);
    // A single word goes whole into the address, and hasNames is not set.
    if (rest.empty()) {
        fields.address = address;
        return fields;
    }
    fields.address = address;
    fields.hasNames = true;
    // In a commented line the rest is free text, so its blanks stay: "# old   entry" gives "#" and
    // "old   entry".
    if (address.front() == '#') {
        fields.names = rest;
        return fields;
    }
    const std::size_t hash = rest.find('#');
    if (hash == std::string_view::npos) {
        fields.names = JoinedNames(rest);
        return fields;
    }
    fields.names = JoinedNames(rest.substr(0, hash));
    // When the comment directly follows the address there are no names to part from it, and the
    // field begins with "#".
    if (!fields.names.empty()) fields.names.push_back(' ');
    fields.names.append(rest.substr(hash));
    return fields;
}

bool IsIPv4Address(std::string_view text) noexcept {
    // What inet_pton reads, without a copy: four decimal numbers of 0 to 255
    // separated by periods, none with a leading zero.
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        // Stops after a fourth digit: that is enough to refuse the number below, and the value
        // stays at 9999 or less, so a long run of digits cannot overflow it.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        // "0" passes, but "01", "256" and an empty part do not.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) {
            return false;
        }
    }
    return i == text.size();
}

bool IsIPv6Address(std::string_view text) noexcept {
    return ReadsAs(AF_INET6, text);
}

// Gives the first problem found, or nothing for a good name. Characters are checked over the whole
// name before its labels, so "a..b_c" is refused for "_" and not for the extra period.
std::optional<std::string> HostNameProblem(std::string_view name) {
    constexpr std::string_view kInvalid = "Nom de site invalide : ";
    if (name.empty()) return std::string(kMissingNameText);
    // A name too long is so whatever it holds, and is not read further.
    if (name.size() > 253) return std::string(kInvalid) + "plus de 253 caractères";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!IsLetterOrDigit(c) && c != '-' && c != '.') {
            return std::string(kInvalid) + "« " + CharacterAt(name, i) + " » n'est pas permis";
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label = name.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches a period at the start, two in a row, and one at the end: for "a.", `start`
        // equals the size and the last label is empty.
        if (label.empty()) return std::string(kInvalid) + "un point en trop";
        if (label.size() > 63) {
            return std::string(kInvalid) + "une partie dépasse 63 caractères";
        }
        if (label.front() == '-' || label.back() == '-') {
            return std::string(kInvalid) + "une partie commence ou finit par « - »";
        }
        if (dot == std::string_view::npos) return std::nullopt;
        start = dot + 1;
    }
}

// One pass with no allocation, for callers that need only yes or no. A label's end is seen at a
// period or after the loop, so the rules about its last byte are tested in both places.
bool IsHostName(std::string_view name) noexcept {
    if (name.empty() || name.size() > 253) return false;
    // The length of the label read so far, and its last byte.
    std::size_t label = 0;
    char last = '.';
    for (const char c : name) {
        const std::uint8_t kind = KindOf(c);
        if (kind == kDot) {
            if (label == 0 || last == '-') return false;
            label = 0;
        } else {
            if ((kind & (kLetterOrDigit | kDash)) == 0) return false;
            if (label == 0 && kind == kDash) return false;
            if (++label > 63) return false;
        }
        last = c;
    }
    return label != 0 && last != '-';
}

// One pass gathers the kinds met, and IsHostName runs only when they leave a single name possible.
// "a.test b_c" is allowed and several, but no host name; an empty text is allowed, neither several
// nor a host name.
NamesShape ShapeOfNames(std::string_view names) noexcept {
    NamesShape shape;
    std::uint8_t seen = 0;  // every kind of byte met
    for (const char c : names) seen |= KindOf(c);
    shape.allowed = (seen & kOther) == 0;
    shape.several = (seen & kBlank) != 0;
    shape.hostName =
        shape.allowed && !shape.several && (seen & kUnderscore) == 0 && IsHostName(names);
    return shape;
}

// Looks at characters alone, not at labels or lengths: "-..-" passes, and so does an empty name.
// Unlike IsHostName, it lets "_" through.
bool HasOnlyHostNameCharacters(std::string_view name, bool blanksToo) noexcept {
    const std::uint8_t allowed =
        kLetterOrDigit | kDash | kDot | kUnderscore | (blanksToo ? kBlank : 0);
    for (const char c : name) {
        if ((KindOf(c) & allowed) == 0) return false;
    }
    return true;
}

}  // namespace ormeau
