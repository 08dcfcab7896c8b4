#include "core/row_diagnosis.h"

#include <optional>

#include "core/entry.h"
#include "core/hosts_block.h"
#include "core/text.h"

namespace ormeau {

namespace {

constexpr std::uint32_t kGone = UINT32_MAX;  // an occurrence found stale

// The family an address stands for; an invalid one counts by its look.
char FamilyOf(std::string_view address) noexcept {
    return address.find(':') == std::string_view::npos ? '4' : '6';
}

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

// Whether the entry `line` gives `name` for an address of `family`.
bool Gives(std::string_view line, char family, std::string_view name) noexcept {
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry || FamilyOf(fields.address) != family) return false;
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

}  // namespace

bool ListDiagnosis::PrepareFor(std::size_t lastRow) {
    if (indexed_ || lastRow < kRowsReadAbove || lastRow >= list_.size()) return false;
    BuildIndex();
    return indexed_;
}

RowDiagnosis ListDiagnosis::Diagnose(std::size_t row, IndexUse use) {
    RowDiagnosis d;
    if (row >= list_.size()) return d;
    const EntryFields fields = SplitEntryLine(list_[row]);
    if (hostsblock::IsMarkLine(list_[row])) {
        d.look = RowLook::Wrong;
        d.reasons = kMarkLineText;
        return d;
    }
    if (fields.kind != LineKind::Entry) {
        d.look = RowLook::Comment;
        d.reasons = fields.kind == LineKind::Comment ? kCommentLineText : kBlankLineText;
        return d;
    }
    if (!IsIpAddress(fields.address)) AddReason(d.reasons, kInvalidAddressText);
    if (fields.names.empty()) AddReason(d.reasons, kMissingNameText);
    const char family = FamilyOf(fields.address);
    std::string_view names = fields.names;
    for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
        if (const std::optional<std::string> problem = HostNameProblem(name)) {
            AddReason(d.reasons, *problem);
        }
        const std::size_t first = FirstRowGiving(family, name, row, use);
        if (first < row) {
            AddReason(d.reasons, kDuplicateNameText + std::to_string(first + 1));
        }
    }
    if (!d.reasons.empty()) d.look = RowLook::Wrong;
    return d;
}

std::size_t ListDiagnosis::FirstRowGiving(char family, std::string_view name, std::size_t row,
                                          IndexUse use) {
    if (row < kRowsReadAbove) return FirstRowGivingByReading(family, name, row);
    if (!indexed_ && use == IndexUse::OnlyWhenBuilt) return row;
    if (!indexed_) BuildIndex();
    if (!indexed_) return FirstRowGivingByReading(family, name, row);
    return FirstRowGivingByIndex(family, name, row);
}

std::size_t ListDiagnosis::FirstRowGivingByReading(char family, std::string_view name,
                                                   std::size_t row) const {
    for (std::size_t r = 0; r < row; ++r) {
        if (Gives(list_[r], family, name)) return r;
    }
    return row;
}

std::size_t ListDiagnosis::FirstRowGivingByIndex(char family, std::string_view name,
                                                 std::size_t row) {
    const std::uint64_t key = KeyOf(family, name);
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
    const EntryFields fields = SplitEntryLine(list_[row]);
    if (fields.kind != LineKind::Entry) return;
    const char family = FamilyOf(fields.address);
    std::string_view names = fields.names;
    for (std::string_view name = NextWord(names); !name.empty(); name = NextWord(names)) {
        AddOccurrence(KeyOf(family, name), ordinal);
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
