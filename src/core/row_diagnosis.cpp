#include "core/row_diagnosis.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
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

// The key of a folder ('d') or of a folder's parent ('p'): its two parts.
std::uint64_t FolderKeyOf(char kind, std::string_view top, std::string_view sub) noexcept {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    };
    mix(kind);
    for (const char c : top) mix(UpperCaseOf(c));
    mix('/');
    for (const char c : sub) mix(UpperCaseOf(c));
    return h;
}

// How the folder of `mine` stands to that of `other`: 0 apart, else the
// text of the reason.
const char* FolderRelation(const SiteFolder& mine, const SiteFolder& other) noexcept {
    if (mine.top.empty() || other.top.empty() || !SameUpperCase(mine.top, other.top)) {
        return nullptr;
    }
    if (SameUpperCase(mine.sub, other.sub)) return kSameFolderText;
    if (other.sub.empty()) return kInsideFolderText;
    if (mine.sub.empty()) return kHoldsFolderText;
    return nullptr;
}

// The first name of an entry that goes out.
std::string_view FirstNameOf(std::string_view line) noexcept {
    std::string_view names = SplitEntryLine(line).names;
    return NextWord(names);
}

char FamilyKey(unsigned family) noexcept {
    return family == kFamilyIPv4 ? '4' : '6';
}

// Whether the entry `line`, of that verdict, is written and gives `name` for
// an address of one of `families`: what the resolver reads of the file the
// list writes.
bool Gives(std::string_view line, RowVerdict verdict, unsigned families,
           std::string_view name) noexcept {
    if (verdict.kind() != LineClass::Entry || (verdict.families() & families) == 0) return false;
    std::string_view names = SplitEntryLine(line).names;
    for (std::string_view n = NextWord(names); !n.empty(); n = NextWord(names)) {
        if (SameUpperCase(n, name)) return true;
    }
    return false;
}

void AddReason(std::string& reasons, std::string_view reason) {
    if (!reasons.empty()) reasons.push_back('\n');
    reasons.append(reason);
}

std::string Quoted(std::string_view text) {
    return "« " + std::string(text) + " »";
}

// The first row before `row` that `fits(r, entry, verdict, key)` takes (the
// arguments of HostList::ForEachVerdictIn); `row` when none. Far down a list
// the rows above are read in parts at once, the first of the earliest part
// that found one answering.
template <typename Fits>
std::size_t FirstRowAbove(const HostList& list, std::size_t row, const Fits& fits) {
    const std::size_t parts = row < 65536 ? 1 : ParallelParts();
    std::vector<std::size_t> first(parts, row);
    RunInParallel(parts, [&](std::size_t k) {
        std::size_t& found = first[k];
        list.ForEachVerdictIn(
            row * k / parts, row * (k + 1) / parts,
            [&](std::size_t r, std::string_view entry, RowVerdict verdict, std::uint32_t key) {
                if (found == row && fits(r, entry, verdict, key)) found = r;
            });
    });
    return *std::min_element(first.begin(), first.end());
}

}  // namespace

SiteFolder SiteFolderOf(std::string_view name) noexcept {
    std::size_t dots = 0, first = 0, second = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') continue;
        if (dots == 0) first = i;
        if (dots == 1) second = i;
        ++dots;
    }
    if (dots == 2) {
        const std::string_view label = name.substr(0, first);
        const bool wwwLike = !label.empty() && label[0] == 'w' && label.size() < 4;
        return {name.substr(first + 1, second - first - 1), wwwLike ? std::string_view{} : label};
    }
    if (dots == 1) return {name.substr(0, first), {}};
    if (SameUpperCase(name, "LOCALHOST")) return {};
    return {name, {}};
}

std::string SiteFolderPath(std::string_view name) {
    const SiteFolder folder = SiteFolderOf(name);
    std::string path(folder.top);
    if (!folder.sub.empty()) {
        path += '/';
        path += folder.sub;
    }
    return path;
}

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
        if (!NamesRelated(first, other)) {
            AddReason(reasons, "Plusieurs noms : " + Quoted(first) + " et " + Quoted(other) +
                                   " ; un seul nom était-il voulu ?");
            break;
        }
    }
    return reasons;
}

namespace {

// One name of an entry that goes out, for one family: its key (NameKeyOf),
// its row, its family, whether its row is doubtful on its own, and where it
// stands: the name itself, or for an entry of one name for one family (whose
// key the list keeps) the whole line, read again only when keys are equal.
struct NameKey {
    const char* text;
    std::uint32_t length;
    std::uint32_t key;
    std::uint32_t row;
    std::uint32_t flags;
};

constexpr std::uint32_t kAloneRow = 1;
constexpr std::uint32_t kIPv6Name = 2;
constexpr std::uint32_t kWholeLine = 4;

std::string_view NameOf(const NameKey& k) noexcept {
    const std::string_view text(k.text, k.length);
    if ((k.flags & kWholeLine) == 0) return text;
    std::string_view names = SplitEntryLine(text).names;
    return NextWord(names);
}

// The same name for the same family.
bool SameName(const NameKey& a, const NameKey& b) noexcept {
    return a.key == b.key && ((a.flags ^ b.flags) & kIPv6Name) == 0 &&
           SameUpperCase(NameOf(a), NameOf(b));
}

// A row that repeats a name of an earlier row, the first row of the name, and
// whether the row is doubtful on its own too.
struct Repetition {
    std::uint32_t row;
    std::uint32_t first;
    bool alone;
};

// Each group of names, of one part of the hash space, is looked at by itself
// in a table small enough to stay in the processor's cache: about this many
// names a group.
constexpr std::size_t kNamesPerGroup = 8192;

// The rows that repeat a name of an earlier row. Each part of the list on a
// thread of its own gives its names out by group, in list order, from the
// verdicts kept with the entries (only the entries that go out are read);
// then each thread takes its share of the groups, and in each group an open
// table of the first occurrence of each name finds the repetitions. Names
// are compared whenever their keys are equal, so that the answer is exact.
std::vector<Repetition> RepetitionsOf(const HostList& list) {
    const std::size_t n = list.size();
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    const std::size_t groups = std::bit_ceil(std::max<std::size_t>(1, n / kNamesPerGroup));
    const int groupShift = 32 - std::countr_zero(groups);
    const auto groupOf = [&](std::uint32_t key) -> std::size_t {
        return groups == 1 ? 0 : static_cast<std::size_t>(key >> groupShift);
    };
    // names[k][g]: the names of part k of the list that fall in group g.
    std::vector<std::vector<std::vector<NameKey>>> names(parts);
    RunInParallel(parts, [&](std::size_t k) {
        std::vector<std::vector<NameKey>>& mine = names[k];
        mine.resize(groups);
        for (std::vector<NameKey>& g : mine)
            g.reserve(n / parts / groups + n / parts / groups / 4 + 8);
        list.ForEachVerdictIn(
            n * k / parts, n * (k + 1) / parts,
            [&](std::size_t row, std::string_view line, RowVerdict verdict, std::uint32_t kept) {
                if (verdict.kind() != LineClass::Entry) return;
                const std::uint32_t alone = verdict.doubtfulAlone() ? kAloneRow : 0;
                const auto at = static_cast<std::uint32_t>(row);
                if (line.size() > UINT32_MAX) throw std::length_error("OutcomeOf: line too long");
                if (verdict.single()) {
                    // The key kept with the entry: its line is not read.
                    const std::uint32_t ipv6 = verdict.families() == kFamilyIPv6 ? kIPv6Name : 0;
                    mine[groupOf(kept)].push_back({line.data(),
                                                   static_cast<std::uint32_t>(line.size()), kept,
                                                   at, alone | ipv6 | kWholeLine});
                    return;
                }
                const unsigned families = verdict.families();
                std::string_view words = SplitEntryLine(line).names;
                for (std::string_view name = NextWord(words); !name.empty();
                     name = NextWord(words)) {
                    for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
                        if ((families & family) == 0) continue;
                        const std::uint32_t key = NameKeyOf(name, family);
                        mine[groupOf(key)].push_back(
                            {name.data(), static_cast<std::uint32_t>(name.size()), key, at,
                             alone | (family == kFamilyIPv6 ? kIPv6Name : 0)});
                    }
                }
            });
    });
    std::vector<std::vector<Repetition>> found(parts);
    RunInParallel(parts, [&](std::size_t t) {
        std::vector<const NameKey*> table;
        for (std::size_t g = groups * t / parts; g < groups * (t + 1) / parts; ++g) {
            std::size_t count = 0;
            for (const auto& part : names) count += part[g].size();
            if (count < 2) continue;
            const std::size_t size = std::bit_ceil(count * 2);
            table.assign(size, nullptr);
            for (const auto& part : names) {
                for (const NameKey& k : part[g]) {
                    for (std::size_t i = k.key & (size - 1);; i = (i + 1) & (size - 1)) {
                        const NameKey*& slot = table[i];
                        if (slot == nullptr) {
                            slot = &k;
                            break;
                        }
                        if (SameName(*slot, k)) {
                            if (slot->row < k.row) {
                                found[t].push_back({k.row, slot->row, (k.flags & kAloneRow) != 0});
                            }
                            break;
                        }
                    }
                }
            }
        }
    });
    std::vector<Repetition> all = std::move(found[0]);
    for (std::size_t t = 1; t < parts; ++t) all.insert(all.end(), found[t].begin(), found[t].end());
    return all;
}

}  // namespace

ListOutcome OutcomeOf(const HostList& list) {
    const std::size_t n = list.size();
    // Rows are numbered in 32 bits, name lengths in 31: a list that long
    // would not fit in memory.
    if (n >= UINT32_MAX) throw std::length_error("OutcomeOf: too many rows");
    // What each row is was judged when it came into the list: its kinds are
    // counted there. Only the names repeated from other rows are looked for.
    const HostList::VerdictCounts counts = list.Counts();
    ListOutcome out;
    out.leftOut = counts.leftOut;
    out.switchedOff = counts.switchedOff;
    if (out.leftOut != 0) {
        const std::size_t row = list.FirstLeftOut();
        out.firstLeftOut = list[row];
        out.firstLeftOutReason = list.VerdictAt(row).reason();
    }
    const std::vector<Repetition> repeated = RepetitionsOf(list);
    // A row doubtful on its own counts once; so does a row that repeats
    // several names.
    out.doubtful = counts.doubtfulAlone;
    std::size_t firstRow = list.FirstDoubtfulAlone();
    if (!repeated.empty()) {
        std::vector<std::uint64_t> counted((n + 63) / 64, 0);
        for (const Repetition& r : repeated) {
            firstRow = std::min<std::size_t>(firstRow, r.row);
            std::uint64_t& word = counted[r.row / 64];
            const std::uint64_t bit = std::uint64_t{1} << (r.row % 64);
            if ((word & bit) != 0) continue;
            word |= bit;
            if (!r.alone) ++out.doubtful;
        }
    }
    if (out.doubtful != 0) {
        out.firstDoubtful = list[firstRow];
        std::string reasons = LineDoubts(SplitEntryLine(out.firstDoubtful));
        if (reasons.empty()) {
            std::size_t first = firstRow;
            for (const Repetition& r : repeated) {
                if (r.row == firstRow) first = std::min<std::size_t>(first, r.first);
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
    if (row >= list_.size()) return {};
    // Judged when the line came into the list.
    const RowVerdict verdict = list_.VerdictAt(row);
    // An entry far down looks for its names' earlier rows in the index.
    if (!indexed_ && use == IndexUse::BuildWhenNeeded && row >= kRowsReadAbove &&
        verdict.kind() == LineClass::Entry) {
        BuildIndex();
    }
    return DiagnoseWith(
        row, list_[row], verdict, use,
        [this](std::uint64_t key, std::uint32_t ordinal) { MarkGone(key, ordinal); });
}

RowDiagnosis ListDiagnosis::DiagnoseAt(std::size_t row, std::string_view line,
                                       RowVerdict verdict) const {
    return DiagnoseWith(row, line, verdict, IndexUse::BuildWhenNeeded,
                        [](std::uint64_t, std::uint32_t) {});
}

template <typename Stale>
RowDiagnosis ListDiagnosis::DiagnoseWith(std::size_t row, std::string_view line, RowVerdict verdict,
                                         IndexUse use, const Stale& stale) const {
    RowDiagnosis d;
    const EntryFields fields = SplitEntryLine(line);
    switch (verdict.kind()) {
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
                std::string reason = verdict.reason();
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
    if (!alone_.empty() && alone_[row] != 0) {
        // No earlier row gives any of its names nor shares its folder.
        if (!d.reasons.empty()) {
            d.look = RowLook::Doubtful;
            AddReason(d.reasons, kDoubtfulText);
        }
        return d;
    }
    const unsigned families = verdict.families();
    std::string_view names = fields.names;
    for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
        const std::size_t first = FirstRowGiving(families, name, row, use, stale);
        if (first < row) AddReason(d.reasons, kDuplicateNameText + std::to_string(first + 1));
    }
    names = fields.names;
    if (const std::string shared = SharedFolder(NextWord(names), row, use); !shared.empty()) {
        AddReason(d.reasons, shared);
    }
    if (!d.reasons.empty()) {
        d.look = RowLook::Doubtful;
        AddReason(d.reasons, kDoubtfulText);
    }
    return d;
}

template <typename Stale>
std::size_t ListDiagnosis::FirstRowGiving(unsigned families, std::string_view name, std::size_t row,
                                          IndexUse use, const Stale& stale) const {
    if (row < kRowsReadAbove || (!indexed_ && use == IndexUse::ReadAbove)) {
        return FirstRowGivingByReading(families, name, row);
    }
    if (!indexed_ && use == IndexUse::OnlyWhenBuilt) return row;
    // Beyond what the index can hold: its rows are read.
    if (!indexed_) return FirstRowGivingByReading(families, name, row);
    std::size_t first = row;
    for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
        if (families & family) {
            first = std::min(first, FirstRowGivingByIndex(family, name, row, stale));
        }
    }
    return first;
}

std::size_t ListDiagnosis::FirstRowGivingByReading(unsigned families, std::string_view name,
                                                   std::size_t row) const {
    // An entry of one name for one family is passed over on the key the list
    // keeps of its name; its line is read only when the keys agree.
    const bool keyed = HasOnlyHostNameCharacters(name);
    const std::uint32_t key4 = keyed ? NameKeyOf(name, kFamilyIPv4) : 0;
    const std::uint32_t key6 = keyed ? NameKeyOf(name, kFamilyIPv6) : 0;
    return FirstRowAbove(
        list_, row,
        [&](std::size_t, std::string_view entry, RowVerdict verdict, std::uint32_t key) {
            if (verdict.single()) {
                if (!keyed || (verdict.families() & families) == 0) return false;
                if (key != ((verdict.families() & kFamilyIPv4) != 0 ? key4 : key6)) {
                    return false;
                }
            }
            return Gives(entry, verdict, families, name);
        });
}

template <typename Stale>
std::size_t ListDiagnosis::FirstRowGivingByIndex(unsigned family, std::string_view name,
                                                 std::size_t row, const Stale& stale) const {
    const std::uint64_t key = KeyOf(FamilyKey(family), name);
    const std::size_t ordinal = OrdinalOfRow(row);
    std::size_t from = 0;
    for (;;) {
        // The earliest live ordinal from `from` and before this row's that
        // the name's key stands under.
        std::size_t earliest = ordinal;
        for (std::uint32_t i = buckets_[key & (buckets_.size() - 1)]; i != 0;) {
            const Occurrence& o = occurrences_[i - 1];
            if (o.key == key && o.ordinal != kGone && o.ordinal >= from && o.ordinal < earliest &&
                live_[o.ordinal]) {
                earliest = o.ordinal;
            }
            i = o.next;
        }
        if (earliest == ordinal) return row;
        const std::size_t found = LiveBefore(earliest);
        // Another name with the same key, or an entry put back with another
        // text under an old ordinal: that occurrence is stale.
        if (Gives(list_[found], list_.VerdictAt(found), family, name)) return found;
        stale(key, static_cast<std::uint32_t>(earliest));
        from = earliest + 1;
    }
}

void ListDiagnosis::MarkGone(std::uint64_t key, std::uint32_t ordinal) {
    for (std::uint32_t i = buckets_[key & (buckets_.size() - 1)]; i != 0;) {
        Occurrence& o = occurrences_[i - 1];
        if (o.key == key && o.ordinal == ordinal) o.ordinal = kGone;
        i = o.next;
    }
}

std::string ListDiagnosis::SharedFolder(std::string_view name, std::size_t row,
                                        IndexUse use) const {
    const SiteFolder mine = SiteFolderOf(name);
    if (mine.top.empty()) return {};
    // Another site (not the same name for another address) of an earlier row.
    const auto relationOf = [&](std::string_view entry, RowVerdict verdict) -> const char* {
        if (verdict.kind() != LineClass::Entry) return nullptr;
        const std::string_view other = FirstNameOf(entry);
        if (other.empty() || SameUpperCase(other, name)) return nullptr;
        return FolderRelation(mine, SiteFolderOf(other));
    };
    const auto relation = [&](std::size_t r) { return relationOf(list_[r], list_.VerdictAt(r)); };
    std::size_t found = row;
    if (row >= kRowsReadAbove && !indexed_ && use == IndexUse::OnlyWhenBuilt) return {};
    if (row < kRowsReadAbove || (!indexed_ && use == IndexUse::ReadAbove)) {
        found = FirstRowAbove(list_, row,
                              [&](std::size_t, std::string_view entry, RowVerdict verdict,
                                  std::uint32_t) { return relationOf(entry, verdict) != nullptr; });
    } else {
        // Beyond what the index can hold: not looked for.
        if (!indexed_) return {};
        const auto fits = [&](std::size_t r) { return relation(r) != nullptr; };
        found = std::min(found, EarliestByIndex(FolderKeyOf('d', mine.top, mine.sub), row, fits));
        if (!mine.sub.empty()) {
            found = std::min(found, EarliestByIndex(FolderKeyOf('d', mine.top, {}), row, fits));
        } else {
            found = std::min(found, EarliestByIndex(FolderKeyOf('p', mine.top, {}), row, fits));
        }
    }
    if (found == row) return {};
    const std::string_view other = FirstNameOf(list_[found]);
    std::string reason = relation(found);
    reason += Quoted(other);
    reason += " (ligne " + std::to_string(found + 1) + ") : ";
    const SiteFolder folder =
        std::string_view(relation(found)) == kHoldsFolderText ? SiteFolderOf(other) : mine;
    reason += "Root/";
    reason += folder.top;
    if (!folder.sub.empty()) {
        reason += '/';
        reason += folder.sub;
    }
    return reason;
}

template <typename Fits>
std::size_t ListDiagnosis::EarliestByIndex(std::uint64_t key, std::size_t row, Fits fits) const {
    const std::size_t ordinal = OrdinalOfRow(row);
    std::size_t best = row;
    for (std::uint32_t i = buckets_[key & (buckets_.size() - 1)]; i != 0;) {
        const Occurrence& o = occurrences_[i - 1];
        i = o.next;
        if (o.key != key || o.ordinal == kGone || o.ordinal >= ordinal || !live_[o.ordinal]) {
            continue;
        }
        const std::size_t r = LiveBefore(o.ordinal);
        if (r < best && fits(r)) best = r;
    }
    return best;
}

void ListDiagnosis::Appended(std::size_t first, std::size_t count) {
    alone_ = {};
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
    alone_ = {};
    if (!indexed_) return;
    const std::size_t ordinal = OrdinalOfRow(row);
    if (ordinal >= live_.size()) {
        DropIndex();
        return;
    }
    live_[ordinal] = 0;
    ++dead_;
    AddLive(ordinal, -1);
}

void ListDiagnosis::Inserted(std::size_t row) {
    alone_ = {};
    if (!indexed_) return;
    // An ordinal left free between the rows around it, as the one of an
    // entry taken out from there; else the ordinals are made again.
    const std::size_t free = row == 0 ? 0 : OrdinalOfRow(row - 1) + 1;
    if (free >= live_.size() || live_[free]) {
        DropIndex();
        return;
    }
    live_[free] = 1;
    --dead_;
    AddLive(free, +1);
    AddOccurrences(row, static_cast<std::uint32_t>(free));
}

namespace {

constexpr std::uint32_t kStandsUnder = 1;
constexpr std::uint32_t kLooksUp = 2;

// Gives `add(key, use)` the keys an entry stands under in the index and
// those its diagnosis looks up: its names, its site's folder, and the folder that
// would hold it (a sub-folder's parent) or the sub-folders it would hold.
template <typename Add>
void ForEachRowKeyOf(std::string_view line, RowVerdict verdict, const Add& add) {
    if (verdict.kind() != LineClass::Entry) return;
    const EntryFields fields = SplitEntryLine(line);
    const unsigned families = verdict.families();
    for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
        if ((families & family) == 0) continue;
        std::string_view names = fields.names;
        for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
            add(KeyOf(FamilyKey(family), name), kStandsUnder | kLooksUp);
        }
    }
    std::string_view names = fields.names;
    const SiteFolder folder = SiteFolderOf(NextWord(names));
    if (folder.top.empty()) return;
    add(FolderKeyOf('d', folder.top, folder.sub), kStandsUnder | kLooksUp);
    if (!folder.sub.empty()) {
        add(FolderKeyOf('p', folder.top, {}), kStandsUnder);
        add(FolderKeyOf('d', folder.top, {}), kLooksUp);
    } else {
        add(FolderKeyOf('p', folder.top, {}), kLooksUp);
    }
}

// Gives `add(key)` the keys an entry stands under in the index: each of its
// names for each family of its address, its site's folder, and the folder's
// parent when the folder is a sub-folder.
template <typename Add>
void ForEachKeyOf(std::string_view line, RowVerdict verdict, const Add& add) {
    ForEachRowKeyOf(line, verdict, [&add](std::uint64_t key, std::uint32_t use) {
        if ((use & kStandsUnder) != 0) add(key);
    });
}

}  // namespace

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
    // Each part of the list gives its occurrences on a thread of its own, in
    // list order; they are put end to end, then each thread links those of
    // its share of the buckets, in the same order: the chains are those that
    // adding the occurrences one after the other makes.
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    std::vector<std::vector<Occurrence>> found(parts);
    RunInParallel(parts, [&](std::size_t k) {
        std::vector<Occurrence>& mine = found[k];
        mine.reserve((n * (k + 1) / parts - n * k / parts) * 3);
        list_.ForEachVerdictIn(
            n * k / parts, n * (k + 1) / parts,
            [&](std::size_t row, std::string_view line, RowVerdict verdict, auto) {
                ForEachKeyOf(line, verdict, [&](std::uint64_t key) {
                    mine.push_back({key, static_cast<std::uint32_t>(row), 0});
                });
            });
    });
    std::vector<std::size_t> starts(parts + 1, 0);
    for (std::size_t k = 0; k < parts; ++k) starts[k + 1] = starts[k] + found[k].size();
    const std::size_t total = starts[parts];
    if (total + 1 >= kGone) {
        DropIndex();
        return;
    }
    std::size_t buckets = 1024;
    while (buckets < n + n / 4 || buckets < total + total / 4) buckets *= 2;
    buckets_.assign(buckets, 0);
    occurrences_.resize(total);
    RunInParallel(parts, [&](std::size_t k) {
        std::copy(found[k].begin(), found[k].end(),
                  occurrences_.begin() + static_cast<std::ptrdiff_t>(starts[k]));
        found[k] = {};
    });
    const std::size_t shift = static_cast<std::size_t>(std::countr_zero(buckets));
    RunInParallel(parts, [&](std::size_t k) {
        for (std::size_t i = 0; i < total; ++i) {
            const std::size_t b = occurrences_[i].key & (buckets - 1);
            if (((b * parts) >> shift) != k) continue;
            occurrences_[i].next = buckets_[b];
            buckets_[b] = static_cast<std::uint32_t>(i + 1);
        }
    });
    indexed_ = true;
}

namespace {

// A key of an entry, for the rows diagnosed at once: one its row stands
// under in the index, one its row's diagnosis looks up, or both.
struct RowKey {
    std::uint64_t key;
    std::uint32_t row;
    std::uint32_t use;
};
}  // namespace

void ListDiagnosis::PrepareForAll() {
    const std::size_t n = list_.size();
    alone_ = {};
    if (n == 0 || n >= kGone) return;
    // Each part of the list gives its rows' keys on a thread of its own, by
    // group (the key's high bits), in list order. A group holds the keys of
    // about 8,192 rows: its table, half a megabyte, stays in a processor's
    // own cache, and each part writes to few enough groups at once.
    const std::size_t parts = n < 65536 ? 1 : ParallelParts();
    const std::size_t groups = std::bit_ceil(std::max<std::size_t>(1, n / 8192));
    const int shift = 64 - std::countr_zero(groups);
    const auto groupOf = [&](std::uint64_t key) {
        return groups == 1 ? std::size_t{0} : static_cast<std::size_t>(key >> shift);
    };
    std::vector<std::vector<std::vector<RowKey>>> keys(parts);
    RunInParallel(parts, [&](std::size_t k) {
        std::vector<std::vector<RowKey>>& mine = keys[k];
        mine.resize(groups);
        const std::size_t rows = n * (k + 1) / parts - n * k / parts;
        for (std::vector<RowKey>& group : mine) group.reserve(rows * 4 / groups + 16);
        list_.ForEachVerdictIn(
            n * k / parts, n * (k + 1) / parts,
            [&](std::size_t row, std::string_view line, RowVerdict verdict, auto) {
                ForEachRowKeyOf(line, verdict, [&](std::uint64_t key, std::uint32_t use) {
                    mine[groupOf(key)].push_back({key, static_cast<std::uint32_t>(row), use});
                });
            });
    });
    // Then each thread takes its share of the groups: in each, an open table
    // of the keys rows stand under, in list order, tells the rows that look
    // up a key an earlier row stands under (or their own: harmless).
    std::vector<std::uint8_t> alone(n, 1);
    RunInParallel(parts, [&](std::size_t k) {
        std::vector<std::uint64_t> table;
        for (std::size_t g = groups * k / parts; g < groups * (k + 1) / parts; ++g) {
            std::size_t count = 0;
            for (std::size_t p = 0; p < parts; ++p) count += keys[p][g].size();
            const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 2));
            // 0 marks a free place: a key of 0 is kept as 1, which only
            // makes a row more often read in full.
            table.assign(size, 0);
            for (std::size_t p = 0; p < parts; ++p) {
                for (const RowKey& rk : keys[p][g]) {
                    const std::uint64_t key = rk.key == 0 ? 1 : rk.key;
                    std::size_t at = (key ^ (key >> 29)) & (size - 1);
                    while (table[at] != 0 && table[at] != key) at = (at + 1) & (size - 1);
                    if ((rk.use & kLooksUp) != 0 && table[at] == key) {
                        std::atomic_ref<std::uint8_t>(alone[rk.row])
                            .store(0, std::memory_order_relaxed);
                    }
                    if ((rk.use & kStandsUnder) != 0) table[at] = key;
                }
            }
        }
    });
    alone_ = std::move(alone);
    // The rows far down that some earlier row may concern read the index.
    for (std::size_t row = kRowsReadAbove; row < n; ++row) {
        if (alone_[row] == 0) {
            PrepareFor(n - 1);
            break;
        }
    }
}

void ListDiagnosis::DropIndex() {
    indexed_ = false;
    dead_ = 0;
    tree_ = {};
    live_ = {};
    buckets_ = {};
    occurrences_ = {};
}

void ListDiagnosis::AddOccurrences(std::size_t row, std::uint32_t ordinal) {
    ForEachKeyOf(list_[row], list_.VerdictAt(row),
                 [&](std::uint64_t key) { AddOccurrence(key, ordinal); });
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
    if (dead_ == 0) return ordinal;  // every ordinal is its row
    std::size_t sum = 0;
    for (std::size_t i = ordinal; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

std::size_t ListDiagnosis::OrdinalOfRow(std::size_t row) const {
    // The smallest ordinal with row + 1 live ordinals up to it.
    const std::size_t n = tree_.size() - 1;
    if (dead_ == 0) return std::min(row, n);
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
