#include "core/row_diagnosis.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/entry.h"
#include "core/line_rules.h"
#include "core/parallel.h"
#include "core/text.h"

namespace ormeau {

namespace {

constexpr std::uint32_t kGone = UINT32_MAX;  // an occurrence found stale

std::uint64_t KeyOf(char family, std::string_view name) noexcept {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    };
    mix(family);
    for (const char c : name) mix(UpperCaseOf(c));
    return h;
}

char FamilyKey(unsigned family) noexcept {
    return family == kFamilyIPv4 ? '4' : '6';
}

// Whether the entry `line` is written and gives `name` for an address of one
// of `families`: what the resolver reads of the file the list writes.
bool Gives(std::string_view line, unsigned families, std::string_view name) noexcept {
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry || (FamiliesOf(fields.address) & families) == 0) {
        return false;
    }
    if (!EntryGoesOut(line)) return false;
    std::string_view names = fields.names;
    for (std::string_view n = NextWord(names); !n.empty(); n = NextWord(names)) {
        if (SameUpperCase(n, name)) return true;
    }
    return false;
}

void AddReason(std::string& reasons, std::string_view reason) {
    if (!reasons.empty()) reasons.push_back('\n');
    reasons.append(reason);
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

// Whether two names of one line look like a name and its alias: one has no
// period, or one ends with the other, or they share their first label or
// their parent.
bool Related(std::string_view a, std::string_view b) noexcept {
    if (a.find('.') == std::string_view::npos || b.find('.') == std::string_view::npos) return true;
    if (EndsWithLabel(a, b) || EndsWithLabel(b, a)) return true;
    if (SameUpperCase(FirstLabel(a), FirstLabel(b))) return true;
    return SameUpperCase(Parent(a), Parent(b));
}

// A name that mDNS (Avahi) also looks for.
bool IsLocalName(std::string_view name) noexcept {
    return EndsWithLabel(name, ".local") || SameUpperCase(name, "local");
}

// Whether LineDoubts finds anything in `name`, one of the names of a line
// whose first is `first` (a name is related to itself), without building its
// text.
bool NameIsDoubtful(std::string_view first, std::string_view name) noexcept {
    return !IsHostName(name) || IsLocalName(name) || !Related(first, name);
}

std::string Quoted(std::string_view text) {
    return "« " + std::string(text) + " »";
}

}  // namespace

std::string LineDoubts(const EntryFields& fields) {
    std::string reasons;
    std::string_view names = fields.names;
    const std::string_view first = NextWord(names);
    for (std::string_view rest = fields.names, name = NextWord(rest); !name.empty();
         name = NextWord(rest)) {
        if (name.find('_') != std::string_view::npos) {
            AddReason(reasons, "Nom douteux : " + Quoted(name) +
                                   " contient « _ », que des navigateurs refusent");
        } else if (const std::optional<std::string> problem = HostNameProblem(name)) {
            AddReason(reasons, *problem);
        }
        if (IsLocalName(name)) {
            AddReason(reasons, "Nom en .local : " + Quoted(name) +
                                   " est aussi cherché par mDNS (Avahi), qui peut répondre avant");
        }
    }
    for (std::string_view other = NextWord(names); !other.empty(); other = NextWord(names)) {
        if (!Related(first, other)) {
            AddReason(reasons, "Plusieurs noms : " + Quoted(first) + " et " + Quoted(other) +
                                   " ; un seul nom était-il voulu ?");
            break;
        }
    }
    return reasons;
}

namespace {

// One name of an entry that goes out, for one family: the hash of the family
// and the upper-cased name, the name itself, whether the family is IPv6 (the
// top bit of `length`) and the row.
struct NameKey {
    std::uint64_t hash;
    const char* name;
    std::uint32_t length;
    std::uint32_t row;
};

constexpr std::uint32_t kIPv6Key = std::uint32_t{1} << 31;

// The rows of one part of the list, summed up.
struct PartOutcome {
    ListOutcome outcome;
    std::size_t firstLeftOutRow = SIZE_MAX;
    // The names given out, by the part of the hash space they fall in.
    std::vector<std::vector<NameKey>> keys;
};

bool SameName(const NameKey& a, const NameKey& b) noexcept {
    return a.hash == b.hash && a.length == b.length &&
           SameUpperCase(std::string_view(a.name, a.length & ~kIPv6Key),
                         std::string_view(b.name, b.length & ~kIPv6Key));
}

// A row that repeats a name of an earlier row, and the first row of the name.
struct Repetition {
    std::uint32_t row;
    std::uint32_t first;
};

// The names whose hash falls in part `part` of the hash space, in list order: the rows that repeat
// one of them. An open table of the first occurrence of each name; the names are compared whenever
// their hashes are equal, so that the answer is exact.
std::vector<Repetition> RepetitionsIn(const std::vector<PartOutcome>& rows, std::size_t part) {
    std::size_t count = 0;
    for (const PartOutcome& p : rows) count += p.keys[part].size();
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    std::vector<const NameKey*> table(size, nullptr);
    std::vector<Repetition> found;
    for (const PartOutcome& p : rows) {
        for (const NameKey& k : p.keys[part]) {
            for (std::size_t i = k.hash & (size - 1);; i = (i + 1) & (size - 1)) {
                const NameKey*& slot = table[i];
                if (slot == nullptr) {
                    slot = &k;
                    break;
                }
                if (SameName(*slot, k)) {
                    if (slot->row < k.row) found.push_back({k.row, slot->row});
                    break;
                }
            }
        }
    }
    return found;
}

}  // namespace

ListOutcome OutcomeOf(const HostList& list) {
    const std::size_t n = list.size();
    // Rows are numbered in 32 bits, name lengths in 31: a list that long
    // would not fit in memory.
    if (n >= UINT32_MAX) throw std::length_error("OutcomeOf: too many rows");
    // Each part of the list on a thread of its own: what each row is, and
    // the names it gives out.
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    std::vector<PartOutcome> rows(parts);
    // Per row: 1 doubtful on its own, 2 a repetition.
    std::vector<std::uint8_t> doubt(n, 0);
    RunInParallel(parts, [&](std::size_t k) {
        PartOutcome& part = rows[k];
        part.keys.resize(parts);
        for (std::vector<NameKey>& keys : part.keys) keys.reserve(n / parts / parts + 16);
        list.ForEachIn(n * k / parts, n * (k + 1) / parts,
                       [&](std::size_t row, std::string_view line) {
                           const EntryFields fields = SplitEntryLine(line);
                           const unsigned families = FamiliesOf(fields.address);
                           const LineVerdict verdict = JudgeLine(line, fields, families);
                           if (verdict.kind == LineClass::CannotWork) {
                               if (part.outcome.leftOut++ == 0) {
                                   part.firstLeftOutRow = row;
                                   part.outcome.firstLeftOutReason = verdict.reason;
                               }
                               return;
                           }
                           if (verdict.kind == LineClass::SwitchedOff) ++part.outcome.switchedOff;
                           if (verdict.kind != LineClass::Entry) return;
                           std::string_view names = fields.names;
                           std::string_view first;
                           for (std::string_view name = NextWord(names); !name.empty();
                                name = NextWord(names)) {
                               if (first.empty()) first = name;
                               if (doubt[row] == 0 && NameIsDoubtful(first, name)) doubt[row] = 1;
                               for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
                                   if ((families & family) == 0) continue;
                                   if (name.size() >= kIPv6Key)
                                       throw std::length_error("OutcomeOf: name too long");
                                   const std::uint64_t hash = KeyOf(FamilyKey(family), name);
                                   part.keys[(hash >> 40) % parts].push_back(
                                       {hash, name.data(),
                                        static_cast<std::uint32_t>(name.size()) |
                                            (family == kFamilyIPv6 ? kIPv6Key : 0),
                                        static_cast<std::uint32_t>(row)});
                               }
                           }
                       });
    });
    // Then each part of the hash space on a thread of its own.
    std::vector<std::vector<Repetition>> repeated(parts);
    RunInParallel(parts, [&](std::size_t k) { repeated[k] = RepetitionsIn(rows, k); });

    ListOutcome out;
    for (const PartOutcome& part : rows) {
        if (out.leftOut == 0 && part.outcome.leftOut != 0) {
            out.firstLeftOut = list[part.firstLeftOutRow];
            out.firstLeftOutReason = part.outcome.firstLeftOutReason;
        }
        out.leftOut += part.outcome.leftOut;
        out.switchedOff += part.outcome.switchedOff;
    }
    for (const std::vector<Repetition>& found : repeated) {
        for (const Repetition& r : found) doubt[r.row] |= 2;
    }
    std::size_t firstRow = n;
    for (std::size_t row = 0; row < n; ++row) {
        if (doubt[row] == 0) continue;
        if (out.doubtful++ == 0) firstRow = row;
    }
    if (out.doubtful != 0) {
        out.firstDoubtful = list[firstRow];
        std::string reasons = LineDoubts(SplitEntryLine(out.firstDoubtful));
        if (reasons.empty()) {
            std::size_t first = firstRow;
            for (const std::vector<Repetition>& found : repeated) {
                for (const Repetition& r : found) {
                    if (r.row == firstRow) first = std::min<std::size_t>(first, r.first);
                }
            }
            reasons = kDuplicateNameText + std::to_string(first + 1);
        }
        out.firstDoubtfulReason = reasons.substr(0, reasons.find('\n'));
    }
    return out;
}

std::string OutcomeText(const ListOutcome& o) {
    std::string text;
    const auto line = [&](std::size_t count, const char* one, const char* many,
                          const std::string& first, const std::string& reason) {
        if (count == 0) return;
        if (!text.empty()) text += '\n';
        text += std::to_string(count) + (count == 1 ? one : many);
        if (!first.empty()) text += ", dont " + Quoted(first) + " : " + reason;
    };
    line(o.leftOut, " entrée ignorée", " entrées ignorées", o.firstLeftOut, o.firstLeftOutReason);
    line(o.doubtful, " entrée douteuse", " entrées douteuses", o.firstDoubtful,
         o.firstDoubtfulReason);
    line(o.switchedOff, " entrée désactivée", " entrées désactivées", {}, {});
    return text;
}

bool ListDiagnosis::PrepareFor(std::size_t lastRow) {
    if (indexed_ || lastRow < kRowsReadAbove || lastRow >= list_.size()) return false;
    BuildIndex();
    return indexed_;
}

RowDiagnosis ListDiagnosis::Diagnose(std::size_t row, IndexUse use) {
    RowDiagnosis d;
    if (row >= list_.size()) return d;
    const std::string_view line = list_[row];
    const EntryFields fields = SplitEntryLine(line);
    const LineVerdict verdict = JudgeLine(line);
    switch (verdict.kind) {
        case LineClass::Comment:
            d.look = RowLook::Comment;
            d.reasons = fields.kind == LineKind::Comment ? kCommentLineText : kBlankLineText;
            return d;
        case LineClass::SwitchedOff:
            d.look = RowLook::SwitchedOff;
            d.reasons = kSwitchedOffText;
            return d;
        case LineClass::CannotWork: {
            d.look = RowLook::Wrong;
            if (fields.kind == LineKind::Entry) {
                if (!IsIpAddress(fields.address)) AddReason(d.reasons, kInvalidAddressText);
                if (fields.names.empty()) AddReason(d.reasons, kMissingNameText);
                std::string_view names = fields.names;
                for (std::string_view name = NextWord(names); !name.empty();
                     name = NextWord(names)) {
                    if (HasOnlyHostNameCharacters(name)) continue;
                    if (const std::optional<std::string> problem = HostNameProblem(name)) {
                        AddReason(d.reasons, *problem);
                    }
                }
            }
            if (d.reasons.empty()) {
                std::string reason = verdict.reason;
                if (!reason.empty()) reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
                AddReason(d.reasons, reason);
            }
            AddReason(d.reasons, kLeftOutText);
            return d;
        }
        case LineClass::Entry:
            break;
    }
    d.reasons = LineDoubts(fields);
    const unsigned families = FamiliesOf(fields.address);
    std::string_view names = fields.names;
    for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
        const std::size_t first = FirstRowGiving(families, name, row, use);
        if (first < row) AddReason(d.reasons, kDuplicateNameText + std::to_string(first + 1));
    }
    if (!d.reasons.empty()) {
        d.look = RowLook::Doubtful;
        AddReason(d.reasons, kDoubtfulText);
    }
    return d;
}

std::size_t ListDiagnosis::FirstRowGiving(unsigned families, std::string_view name, std::size_t row,
                                          IndexUse use) {
    if (row < kRowsReadAbove) return FirstRowGivingByReading(families, name, row);
    if (!indexed_ && use == IndexUse::OnlyWhenBuilt) return row;
    if (!indexed_) BuildIndex();
    if (!indexed_) return FirstRowGivingByReading(families, name, row);
    std::size_t first = row;
    for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
        if (families & family) first = std::min(first, FirstRowGivingByIndex(family, name, row));
    }
    return first;
}

std::size_t ListDiagnosis::FirstRowGivingByReading(unsigned families, std::string_view name,
                                                   std::size_t row) const {
    for (std::size_t r = 0; r < row; ++r) {
        if (Gives(list_[r], families, name)) return r;
    }
    return row;
}

std::size_t ListDiagnosis::FirstRowGivingByIndex(unsigned family, std::string_view name,
                                                 std::size_t row) {
    const std::uint64_t key = KeyOf(FamilyKey(family), name);
    const std::size_t ordinal = OrdinalOfRow(row);
    for (;;) {
        // The earliest live ordinal before this row's that the name's key
        // stands under.
        Occurrence* earliest = nullptr;
        for (std::uint32_t i = buckets_[key & (buckets_.size() - 1)]; i != 0;) {
            Occurrence& o = occurrences_[i - 1];
            if (o.key == key && o.ordinal != kGone && o.ordinal < ordinal && live_[o.ordinal] &&
                (earliest == nullptr || o.ordinal < earliest->ordinal)) {
                earliest = &o;
            }
            i = o.next;
        }
        if (earliest == nullptr) return row;
        const std::size_t found = LiveBefore(earliest->ordinal);
        // Another name with the same key, or an entry put back with another
        // text under an old ordinal: that occurrence is stale.
        if (Gives(list_[found], family, name)) return found;
        earliest->ordinal = kGone;
    }
}

void ListDiagnosis::Appended(std::size_t first, std::size_t count) {
    if (!indexed_) return;
    if (live_.size() + count >= kGone || first != LiveBefore(live_.size())) {
        DropIndex();
        return;
    }
    for (std::size_t row = first; row < first + count; ++row) {
        AppendOrdinal();
        AddOccurrences(row, static_cast<std::uint32_t>(live_.size() - 1));
    }
}

void ListDiagnosis::Removed(std::size_t row) {
    if (!indexed_) return;
    const std::size_t ordinal = OrdinalOfRow(row);
    if (ordinal >= live_.size()) {
        DropIndex();
        return;
    }
    live_[ordinal] = 0;
    AddLive(ordinal, -1);
}

void ListDiagnosis::Inserted(std::size_t row) {
    if (!indexed_) return;
    // An ordinal left free between the rows around it, as the one of an
    // entry taken out from there; else the ordinals are made again.
    const std::size_t free = row == 0 ? 0 : OrdinalOfRow(row - 1) + 1;
    if (free >= live_.size() || live_[free]) {
        DropIndex();
        return;
    }
    live_[free] = 1;
    AddLive(free, +1);
    AddOccurrences(row, static_cast<std::uint32_t>(free));
}

void ListDiagnosis::BuildIndex() {
    DropIndex();
    const std::size_t n = list_.size();
    if (n >= kGone) return;  // beyond the index: rows are read as they are
    live_.assign(n, 1);
    tree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree_[i] += 1;
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree_[parent] += tree_[i];
    }
    std::size_t buckets = 1024;
    while (buckets < n + n / 4) buckets *= 2;
    buckets_.assign(buckets, 0);
    occurrences_.reserve(n + n / 8);
    for (std::size_t row = 0; row < n; ++row) AddOccurrences(row, static_cast<std::uint32_t>(row));
    indexed_ = true;
}

void ListDiagnosis::DropIndex() {
    indexed_ = false;
    tree_ = {};
    live_ = {};
    buckets_ = {};
    occurrences_ = {};
}

void ListDiagnosis::AddOccurrences(std::size_t row, std::uint32_t ordinal) {
    const std::string_view line = list_[row];
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry || !EntryGoesOut(line)) return;
    const unsigned families = FamiliesOf(fields.address);
    for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
        if ((families & family) == 0) continue;
        std::string_view names = fields.names;
        for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
            AddOccurrence(KeyOf(FamilyKey(family), name), ordinal);
        }
    }
}

void ListDiagnosis::AddOccurrence(std::uint64_t key, std::uint32_t ordinal) {
    if (occurrences_.size() + 1 >= kGone) {
        DropIndex();
        return;
    }
    if (occurrences_.size() >= buckets_.size()) Rehash(buckets_.size() * 2);
    std::uint32_t& head = buckets_[key & (buckets_.size() - 1)];
    occurrences_.push_back({key, ordinal, head});
    head = static_cast<std::uint32_t>(occurrences_.size());
}

void ListDiagnosis::Rehash(std::size_t buckets) {
    buckets_.assign(buckets, 0);
    for (std::size_t i = 0; i < occurrences_.size(); ++i) {
        std::uint32_t& head = buckets_[occurrences_[i].key & (buckets - 1)];
        occurrences_[i].next = head;
        head = static_cast<std::uint32_t>(i + 1);
    }
}

void ListDiagnosis::AddLive(std::size_t ordinal, int delta) {
    for (std::size_t i = ordinal + 1; i < tree_.size(); i += i & (~i + 1)) {
        tree_[i] = static_cast<std::uint32_t>(static_cast<int>(tree_[i]) + delta);
    }
}

std::size_t ListDiagnosis::LiveBefore(std::size_t ordinal) const {
    std::size_t sum = 0;
    for (std::size_t i = ordinal; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

std::size_t ListDiagnosis::OrdinalOfRow(std::size_t row) const {
    // The smallest ordinal with row + 1 live ordinals up to it.
    const std::size_t n = tree_.size() - 1;
    std::size_t step = 1;
    while (step * 2 <= n) step *= 2;
    std::size_t pos = 0;
    std::size_t left = row + 1;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && tree_[pos + step] < left) {
            pos += step;
            left -= tree_[pos];
        }
    }
    return pos;  // the 0-based ordinal; n when there is no such row
}

void ListDiagnosis::AppendOrdinal() {
    // The new node covers the ordinals (i - lowbit(i), i]: the live ones
    // among those before it, and itself.
    const std::size_t i = tree_.size();
    const std::size_t low = i & (~i + 1);
    tree_.push_back(static_cast<std::uint32_t>(1 + LiveBefore(i - 1) - LiveBefore(i - low)));
    live_.push_back(1);
}

}  // namespace ormeau
