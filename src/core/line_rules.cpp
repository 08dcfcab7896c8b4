#include "core/line_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>

#include "core/final_mix.h"
#include "core/hosts_block.h"
#include "core/text.h"

namespace ormeau {

namespace {

bool IsEntry(const EntryFields& fields) noexcept {
    return fields.kind == LineKind::Entry;
}

// An address reads as one exactly when it has a family.
bool BadAddress(std::string_view, const EntryFields& fields, unsigned families) {
    return IsEntry(fields) && families == 0;
}

bool NoName(std::string_view, const EntryFields& fields, unsigned families) {
    return IsEntry(fields) && families != 0 && fields.names.empty();
}

// A byte that breaks a hosts line or a directive, or that no browser sends
// as a name: anything but ASCII letters, digits, "-", "." and "_".
bool ForbiddenCharacter(std::string_view, const EntryFields& fields, unsigned) {
    return IsEntry(fields) && !HasOnlyHostNameCharacters(fields.names, /*blanksToo=*/true);
}

// A line that reads as one of the marks of the program's block in the
// system hosts file: written, it would end the block or start a second one.
bool BlockMark(std::string_view line, const EntryFields&, unsigned) {
    return hostsblock::IsMarkLine(line);
}

// The rules, tried in this order; at most kMaxCannotWorkRules of them.
constexpr CannotWorkRule kCannotWorkRules[] = {
    {"ligne identique à une marque du bloc d'ORMEAU", BlockMark},
    {"adresse invalide", BadAddress},
    {"nom de site manquant", NoName},
    {"caractère interdit dans un nom", ForbiddenCharacter},
};

// The text of a comment line after its "#" and one blank; none for another
// line.
std::optional<std::string_view> CommentedText(std::string_view line) noexcept {
    std::size_t i = 0;
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size() || line[i] != '#') return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

// An entry that can be switched off: a valid address and a name.
bool Switchable(std::string_view line) noexcept {
    const EntryFields fields = SplitEntryLine(line);
    return IsEntry(fields) && IsIpAddress(fields.address) && !fields.names.empty();
}

bool EndsWithLabel(std::string_view name, std::string_view label) noexcept {
    if (name.size() < label.size()) return false;
    return SameUpperCase(name.substr(name.size() - label.size()), label);
}

// The name after its first label: "example.test" of "www.example.test".
std::string_view Parent(std::string_view name) noexcept {
    const std::size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view FirstLabel(std::string_view name) noexcept {
    return name.substr(0, name.find('.'));
}

constexpr std::size_t kRules = sizeof kCannotWorkRules / sizeof kCannotWorkRules[0];
static_assert(kRules <= kMaxCannotWorkRules,
              "a rule's number takes three bits of a RowVerdict: see kMaxCannotWorkRules");

// The first rule the line breaks, or kRules.
std::size_t BrokenRule(std::string_view line, const EntryFields& fields,
                       unsigned families) noexcept {
    for (std::size_t r = 0; r < kRules; ++r) {
        if (kCannotWorkRules[r].breaks(line, fields, families)) return r;
    }
    return kRules;
}

// What a line that breaks no rule is.
LineClass ClassOfWorking(std::string_view line, const EntryFields& fields) noexcept {
    if (IsEntry(fields)) return LineClass::Entry;
    if (fields.kind == LineKind::Comment) {
        if (const auto text = CommentedText(line); text && Switchable(*text)) {
            return LineClass::SwitchedOff;
        }
    }
    return LineClass::Comment;
}

}  // namespace

bool NamesRelated(std::string_view a, std::string_view b) noexcept {
    if (a.find('.') == std::string_view::npos || b.find('.') == std::string_view::npos) return true;
    if (EndsWithLabel(a, b) || EndsWithLabel(b, a)) return true;
    if (SameUpperCase(FirstLabel(a), FirstLabel(b))) return true;
    return SameUpperCase(Parent(a), Parent(b));
}

bool IsLocalName(std::string_view name) noexcept {
    return EndsWithLabel(name, ".local") || SameUpperCase(name, "local");
}

bool NamesDoubtful(std::string_view names) noexcept {
    std::string_view first;
    for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
        if (first.empty()) first = name;
        if (!IsHostName(name) || IsLocalName(name) || !NamesRelated(first, name)) return true;
    }
    return false;
}

RowVerdict RowVerdict::Of(std::string_view line, std::uint32_t* key) noexcept {
    if (key != nullptr) *key = 0;
    const EntryFields fields = SplitEntryLine(line);
    const unsigned families = FamiliesOf(fields.address);
    // The names read once, for the rule on their bytes and for their doubts.
    const NamesShape shape = ShapeOfNames(fields.names);
    std::size_t rule = 0;
    for (; rule < kRules; ++rule) {
        const CannotWorkRule& r = kCannotWorkRules[rule];
        if (r.breaks == ForbiddenCharacter ? IsEntry(fields) && !shape.allowed
                                           : r.breaks(line, fields, families)) {
            break;
        }
    }
    if (rule < kRules) {
        return RowVerdict(static_cast<std::uint8_t>(static_cast<unsigned>(LineClass::CannotWork) |
                                                    rule << kRuleShift));
    }
    const LineClass kind = ClassOfWorking(line, fields);
    if (kind != LineClass::Entry) return RowVerdict(static_cast<std::uint8_t>(kind));
    auto bits = static_cast<std::uint8_t>(families << 2);
    if (!shape.several) {
        // One name (the names hold no blank): doubtful by itself alone.
        const std::string_view name = fields.names;
        if (!shape.hostName || IsLocalName(name)) bits |= kAlone;
        if (families == kFamilyIPv4 || families == kFamilyIPv6) {
            bits |= kSingle;
            if (key != nullptr) *key = NameKeyOf(name, families);
        }
    } else if (NamesDoubtful(fields.names)) {
        bits |= kAlone;
    }
    return RowVerdict(bits);
}

std::uint32_t NameKeyOf(std::string_view name, unsigned family) noexcept {
    // Among the bytes such a name holds, the lower-case letters are exactly
    // those with both 0x40 and 0x20 set: eight bytes are upper-cased at once
    // by clearing 0x20 there.
    constexpr std::uint64_t kWord = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t kLowerCase = 0x2020202020202020ULL;
    const auto upper = [](std::uint64_t w) { return w ^ ((w >> 1) & w & kLowerCase); };
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = (n * 2 + (family == kFamilyIPv6 ? 1 : 0)) * kWord;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = std::rotl(h, 29) ^ (upper(word) * kWord);
    }
    if (n != 0) {
        // The last bytes in one load where the name allows (the last 8 bytes
        // of the name, shifted), else byte by byte.
        std::uint64_t word = 0;
        if (name.size() >= 8) {
            std::memcpy(&word, p + n - 8, 8);
            if constexpr (std::endian::native == std::endian::little) {
                word >>= 8 * (8 - n);
            } else {
                word <<= 8 * (8 - n);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
            }
        }
        h = std::rotl(h, 29) ^ ((upper(word) + 1) * kWord);
    }
    return static_cast<std::uint32_t>(FinalMix(h) >> 32);
}

const char* RowVerdict::reason() const noexcept {
    return kind() == LineClass::CannotWork ? kCannotWorkRules[bits_ >> kRuleShift].reason : nullptr;
}

std::span<const CannotWorkRule> CannotWorkRules() {
    return kCannotWorkRules;
}

LineVerdict JudgeLine(std::string_view line) noexcept {
    const EntryFields fields = SplitEntryLine(line);
    return JudgeLine(line, fields, FamiliesOf(fields.address));
}

LineVerdict JudgeLine(std::string_view line, const EntryFields& fields,
                      unsigned families) noexcept {
    const std::size_t rule = BrokenRule(line, fields, families);
    if (rule < kRules) return {LineClass::CannotWork, kCannotWorkRules[rule].reason};
    return {ClassOfWorking(line, fields), nullptr};
}

Switch SwitchOf(std::string_view line) noexcept {
    if (Switchable(line)) return Switch::CanSwitchOff;
    if (const auto text = CommentedText(line); text && Switchable(*text)) {
        return Switch::CanSwitchOn;
    }
    return Switch::None;
}

std::optional<std::string> SwitchedLine(std::string_view line) {
    switch (SwitchOf(line)) {
        case Switch::CanSwitchOff: {
            std::string off(kSwitchedOffPrefix);
            off.append(line);
            return off;
        }
        case Switch::CanSwitchOn: {
            // The "#", and one blank after it, go; what stood before the "#"
            // stays.
            const std::size_t hash = line.find('#');
            std::size_t end = hash + 1;
            if (end < line.size() && line[end] == ' ') ++end;
            std::string on(line.substr(0, hash));
            on.append(line.substr(end));
            return on;
        }
        case Switch::None:
            break;
    }
    return std::nullopt;
}

unsigned FamiliesOf(std::string_view address) noexcept {
    if (address.find(':') == std::string_view::npos)
        return IsIPv4Address(address) ? kFamilyIPv4 : 0;
    char copy[INET6_ADDRSTRLEN + 1];
    if (address.empty() || address.size() >= sizeof copy) return 0;
    std::memcpy(copy, address.data(), address.size());
    copy[address.size()] = '\0';
    in6_addr a{};
    if (inet_pton(AF_INET6, copy, &a) != 1) return 0;
    unsigned families = kFamilyIPv6;
    if (IN6_IS_ADDR_V4MAPPED(&a)) families |= kFamilyIPv4;
    return families;
}

}  // namespace ormeau
