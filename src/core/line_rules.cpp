#include "core/line_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "core/hosts_block.h"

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

}  // namespace

std::span<const CannotWorkRule> CannotWorkRules() {
    return kCannotWorkRules;
}

LineVerdict JudgeLine(std::string_view line) noexcept {
    const EntryFields fields = SplitEntryLine(line);
    return JudgeLine(line, fields, FamiliesOf(fields.address));
}

LineVerdict JudgeLine(std::string_view line, const EntryFields& fields,
                      unsigned families) noexcept {
    for (const CannotWorkRule& rule : kCannotWorkRules) {
        if (rule.breaks(line, fields, families)) return {LineClass::CannotWork, rule.reason};
    }
    if (IsEntry(fields)) return {LineClass::Entry, nullptr};
    if (fields.kind == LineKind::Comment) {
        if (const auto text = CommentedText(line); text && Switchable(*text)) {
            return {LineClass::SwitchedOff, nullptr};
        }
    }
    return {LineClass::Comment, nullptr};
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
