// What each line of the list is worth outside the window: an entry that can
// work goes into the system hosts file, the directives and the site file; one
// that cannot work is left out of all three (and its row says why); an entry
// switched off stays in the list as a comment and is left out too; any other
// comment or blank line is no entry and stands in the system hosts file as
// it is.
//
// The ways a line cannot work are the rows of one table (kCannotWorkRules),
// tried in order; the first one a line breaks is its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace ormeau {

enum class LineClass : std::uint8_t {
    Entry = 0,        // an entry that can work
    CannotWork = 1,   // left out: see its reason
    SwitchedOff = 2,  // "# " and an entry: left out, kept in the list
    Comment = 3,      // another comment, or a blank line
};

struct LineVerdict {
    LineClass kind = LineClass::Comment;
    // CannotWork: the rule's reason, in French, in lower case
    // ("adresse invalide").
    const char* reason = nullptr;
};

struct CannotWorkRule {
    const char* reason;
    // Whether `line` (read as `fields`, its address of `families`) cannot
    // work for this reason.
    bool (*breaks)(std::string_view line, const EntryFields& fields, unsigned families);
};
std::span<const CannotWorkRule> CannotWorkRules();
// How many rules there may be: a list row keeps the number of the rule it
// breaks in the three top bits of its one-byte RowVerdict. A new rule is one
// row of kCannotWorkRules (line_rules.cpp) and one case of the rules' test;
// a ninth one needs a wider RowVerdict first.
inline constexpr std::size_t kMaxCannotWorkRules = 8;

LineVerdict JudgeLine(std::string_view line) noexcept;
// The same for a line already read: `fields` is SplitEntryLine(line) and
// `families` FamiliesOf(fields.address), so that a caller that needs them too
// reads the line and parses its address only once.
LineVerdict JudgeLine(std::string_view line, const EntryFields& fields, unsigned families) noexcept;

// Whether the line is written into the system hosts file: an entry that can
// work, a comment or a blank line (never an entry left out, never one
// switched off).
inline bool LineGoesOut(std::string_view line) noexcept {
    const LineClass kind = JudgeLine(line).kind;
    return kind == LineClass::Entry || kind == LineClass::Comment;
}
// Whether the line is an entry that goes out: what the directives and the
// site file are made of.
inline bool EntryGoesOut(std::string_view line) noexcept {
    return JudgeLine(line).kind == LineClass::Entry;
}

// Switching an entry off and on. An entry with a valid address and a name can
// be switched off: it becomes the same line behind "# ". A comment whose text
// after the "#" (and one blank) is such an entry is switched off, and can be
// switched on: exactly that "#" and blank go.
inline constexpr std::string_view kSwitchedOffPrefix = "# ";
inline constexpr const char* kSwitchedOffText = "désactivée";
enum class Switch { None, CanSwitchOff, CanSwitchOn };
Switch SwitchOf(std::string_view line) noexcept;
// The line switched the other way; none when it cannot be.
std::optional<std::string> SwitchedLine(std::string_view line);

// The address's families as the resolver answers for them: an IPv4 address,
// and an IPv6 one mapped from IPv4 ("::ffff:10.9.9.9"), answer a question for
// IPv4; any IPv6 address one for IPv6. (The resolver also answers 127.0.0.1
// for IPv4 from a "::1" line; that answer is the IPv4 loopback whatever stands
// before, so "::1" counts as IPv6 only.)
inline constexpr unsigned kFamilyIPv4 = 1;
inline constexpr unsigned kFamilyIPv6 = 2;
unsigned FamiliesOf(std::string_view address) noexcept;

// Whether two names of one line look like a name and its alias: one has no
// period, or one ends with the other, or they share their first label or
// their parent.
bool NamesRelated(std::string_view a, std::string_view b) noexcept;
// A name that mDNS (Avahi) also looks for: one in ".local".
bool IsLocalName(std::string_view name) noexcept;
// Whether an entry's names are doubtful on their own, whatever the other
// rows hold: a name that is no proper host name (a "_", a label of the wrong
// shape), a name in ".local", or names unrelated to the first.
bool NamesDoubtful(std::string_view names) noexcept;

// The key by which a name of an entry that goes out is found repeated: a
// hash of the upper-cased name and of the family (kFamilyIPv4 or
// kFamilyIPv6). The same name in any case gives the same key for a family;
// names of equal keys must still be compared. Only for names of entries that
// can work, which hold nothing but ASCII letters, digits, "-", "." and "_".
std::uint32_t NameKeyOf(std::string_view name, unsigned family) noexcept;

// What the list keeps of each of its lines, judged once when the line enters
// the list: its class (JudgeLine), the families of an entry's address, whether
// the entry's names are doubtful on their own (NamesDoubtful), whether it is
// an entry of one name for one family (whose NameKeyOf is then kept with it),
// and the rule a line that cannot work breaks. One byte.
class RowVerdict {
public:
    constexpr RowVerdict() noexcept = default;
    static RowVerdict Of(std::string_view line) noexcept { return Of(line, nullptr); }
    // The same, and `*key` the name's key of an entry of one name for one
    // family (single()), else 0.
    static RowVerdict Of(std::string_view line, std::uint32_t* key) noexcept;

    constexpr LineClass kind() const noexcept { return static_cast<LineClass>(bits_ & 3u); }
    // An entry's families (kFamilyIPv4, kFamilyIPv6); 0 for any other line.
    constexpr unsigned families() const noexcept { return (bits_ >> 2) & 3u; }
    constexpr bool doubtfulAlone() const noexcept { return (bits_ & kAlone) != 0; }
    // An entry that can work with one name, for one family.
    constexpr bool single() const noexcept {
        return kind() == LineClass::Entry && (bits_ & kSingle) != 0;
    }
    // The reason of a line that cannot work (as JudgeLine gives it); none for
    // another line.
    const char* reason() const noexcept;
    // LineGoesOut: an entry that can work, a comment or a blank line.
    constexpr bool goesOut() const noexcept {
        return kind() == LineClass::Entry || kind() == LineClass::Comment;
    }

    constexpr std::uint8_t bits() const noexcept { return bits_; }
    static constexpr RowVerdict FromBits(std::uint8_t bits) noexcept { return RowVerdict(bits); }
    constexpr bool operator==(const RowVerdict&) const = default;

private:
    static constexpr std::uint8_t kAlone = 16;
    static constexpr std::uint8_t kSingle = 32;  // an entry's; a rule's number otherwise
    // Where a rule's number starts: the bits above it hold kMaxCannotWorkRules numbers.
    static constexpr unsigned kRuleShift = 5;
    static_assert((kMaxCannotWorkRules - 1) << kRuleShift <= 0xFF);
    constexpr explicit RowVerdict(std::uint8_t bits) noexcept : bits_(bits) {}
    std::uint8_t bits_ = static_cast<std::uint8_t>(LineClass::Comment);
};

}  // namespace ormeau
