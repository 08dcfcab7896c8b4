/*
 * Keeps slots_ as the record of the entries and tree_ as sums derived from it, so the digests of
 * the whole list are read at the root, tree_[1]. A change writes its slot and the counters first,
 * then brings the tree up to date: Update for a slot the leaves already cover, Regroup when there
 * are more groups than leaves. SlotOf goes the other way, using the counts in the tree to find an
 * entry, so it needs the tree to be current.
 */
#include "core/entry_digest.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"

namespace ormeau {

namespace {

using digest_math::Add;
using digest_math::Multiply;

// Groups this many and more are summed by several threads.
constexpr std::size_t kParallelGroups = 4096;

}  // namespace

EntrySummary EntrySummaryBuilder::Summary() const noexcept {
    return {node_.count, bytes_, node_.digest};
}

void EntrySummaryBuilder::Append(const EntrySummaryBuilder& next) noexcept {
    node_ = EntryDigest::Join(node_, next.node_);
    bytes_ += next.bytes_;
}

EntrySummary EntryDigest::Summary() const noexcept {
    return {count_, bytes_, tree_.empty() ? 0 : tree_[1].all.digest};
}

EntrySummary EntryDigest::WrittenSummary() const noexcept {
    return {writtenCount_, writtenBytes_, tree_.empty() ? 0 : tree_[1].written.digest};
}

// The first entry of `right` weighs B^0 on its own; after 3 entries on the left it must weigh B^3,
// which is left.power. Swapping the arguments gives another digest.
EntryDigest::Node EntryDigest::Join(const Node& left, const Node& right) noexcept {
    return {left.count + right.count, Add(left.digest, Multiply(right.digest, left.power)),
            Multiply(left.power, right.power)};
}

EntryDigest::Pair EntryDigest::GroupNode(std::size_t group) const noexcept {
    Pair node;
    const std::size_t end = std::min(slots_.size(), (group + 1) * kGroup);
    for (std::size_t s = group * kGroup; s < end; ++s) {
        const std::uint64_t slot = slots_[s];
        // kEmpty also has the kLeftOut bit set, so it must be ruled out before the slot is read as
        // a hash.
        if (slot == kEmpty) continue;
        node.all.Add(slot & ~kLeftOut);
        // A left-out entry does not advance written.power, so the written entries after it weigh
        // as if it were absent.
        if (slot < kLeftOut) node.written.Add(slot);
    }
    return node;
}

void EntryDigest::Update(std::size_t slot) {
    std::size_t i = leaves_ + slot / kGroup;
    tree_[i] = GroupNode(slot / kGroup);
    for (i /= 2; i >= 1; i /= 2) tree_[i] = JoinPairs(tree_[2 * i], tree_[2 * i + 1]);
}

void EntryDigest::Regroup(std::size_t slot) {
    const std::size_t groups = (slots_.size() + kGroup - 1) / kGroup;
    std::size_t from = slot / kGroup;
    if (groups > leaves_) {
        std::size_t leaves = std::max<std::size_t>(leaves_, 1);
        while (leaves < groups) leaves *= 2;
        // The leaves' positions depend on leaves_, so growing discards every node and the rebuild
        // starts at group 0. With 64 leaves, a 65th group gives 128.
        tree_.assign(2 * leaves, Pair{});
        leaves_ = leaves;
        from = 0;
    }
    if (from >= groups) return;
    const std::size_t count = groups - from;
    const std::size_t parts = count < kParallelGroups ? 1 : ParallelParts();
    RunInParallel(parts, [&](std::size_t k) {
        // Each part fills its own run of leaves and only reads the slots; the parents wait until
        // all the leaves are done.
        for (std::size_t g = from + count * k / parts; g < from + count * (k + 1) / parts; ++g) {
            tree_[leaves_ + g] = GroupNode(g);
        }
    });
    // The nodes above, level by level.
    for (std::size_t lo = (leaves_ + from) / 2, hi = (leaves_ + groups - 1) / 2; lo >= 1;
         lo /= 2, hi /= 2) {
        for (std::size_t i = lo; i <= hi; ++i) {
            tree_[i] = JoinPairs(tree_[2 * i], tree_[2 * i + 1]);
        }
    }
}

std::size_t EntryDigest::SlotOf(std::size_t index) const noexcept {
    if (index >= count_) return slots_.size();
    std::size_t i = 1;
    std::size_t rest = index;
    while (i < leaves_) {
        // With 40 entries on the left, index 50 goes right as the 10th from there, counting from
        // 0.
        if (tree_[2 * i].all.count > rest) {
            i = 2 * i;
        } else {
            rest -= tree_[2 * i].all.count;
            i = 2 * i + 1;
        }
    }
    for (std::size_t s = (i - leaves_) * kGroup;; ++s) {
        // `rest` goes down on occupied slots only, since the test for kEmpty comes first.
        if (slots_[s] != kEmpty && rest-- == 0) return s;
    }
}

void EntryDigest::Append(std::string_view entry, bool written) {
    slots_.push_back(SlotValue(HashOf(entry), written));
    ++count_;
    bytes_ += entry.size();
    if (written) {
        ++writtenCount_;
        writtenBytes_ += entry.size();
    }
    if (slots_.size() > leaves_ * kGroup) {
        Regroup(slots_.size() - 1);
    } else {
        Update(slots_.size() - 1);
    }
}

void EntryDigest::Erase(std::size_t index, std::size_t length) {
    const std::size_t s = SlotOf(index);
    if (s == slots_.size()) return;
    if (count_ == 1) {
        Clear();
        return;
    }
    if (slots_[s] < kLeftOut) {
        // `length` must be the size the entry was added with, or the byte totals drift.
        --writtenCount_;
        writtenBytes_ -= length;
    }
    slots_[s] = kEmpty;
    --count_;
    bytes_ -= length;
    Update(s);
}

void EntryDigest::Insert(std::size_t index, std::string_view entry, bool written) {
    if (index >= count_) {
        Append(entry, written);
        return;
    }
    const std::uint64_t hash = SlotValue(HashOf(entry), written);
    const std::size_t s = SlotOf(index);
    const std::size_t groupStart = s / kGroup * kGroup;
    const std::size_t groupEnd = groupStart + kGroup;
    std::size_t at = s;
    if (s > 0 && slots_[s - 1] == kEmpty) {
        // Between entry index - 1 and entry index every slot is empty.
        at = s - 1;
    } else {
        std::size_t e = s + 1;
        while (e < groupEnd && e < slots_.size() && slots_[e] != kEmpty) ++e;
        // The last group may be cut short by the end of slots_; it grows by one slot that its leaf
        // already covers.
        if (e < groupEnd && e == slots_.size()) slots_.push_back(kEmpty);
        if (e < groupEnd) {
            // The entries from s on move up one slot, within the group.
            std::memmove(&slots_[s + 1], &slots_[s], (e - s) * sizeof(std::uint64_t));
        } else {
            std::size_t b = s;
            while (b > groupStart && slots_[b - 1] != kEmpty) --b;
            if (b == groupStart) {
                // The group is full: room in every group, then again.
                Spread(kGroup * 3 / 4);
                // Spread leaves at most 48 entries in a group, so this second call finds room. It
                // also does the counting, hence the return.
                Insert(index, entry, written);
                return;
            }
            // The entries before s move down one slot, within the group.
            --b;
            // With slot 10 empty and s = 20, slots 11 to 19 move to 10 to 18 and the new entry
            // takes 19.
            std::memmove(&slots_[b], &slots_[b + 1], (s - 1 - b) * sizeof(std::uint64_t));
            at = s - 1;
        }
    }
    slots_[at] = hash;
    ++count_;
    bytes_ += entry.size();
    if (written) {
        ++writtenCount_;
        writtenBytes_ += entry.size();
    }
    Update(at);
}

void EntryDigest::Spread(std::size_t used) {
    Slots spread;
    // Rounded up to whole groups: 100 entries at 48 a group reserve 3 groups, 192 slots.
    spread.reserve((count_ + used - 1) / used * kGroup);
    std::size_t inGroup = 0;
    for (const std::uint64_t hash : slots_) {
        if (hash == kEmpty) continue;
        if (inGroup == used) {
            spread.resize(spread.size() + kGroup - used, kEmpty);
            inGroup = 0;
        }
        spread.push_back(hash);
        ++inGroup;
    }
    slots_ = std::move(spread);
    // No leaves makes Regroup build the tree anew for the new layout; the counters stay, as the
    // entries are the same.
    leaves_ = 0;
    Regroup(0);
}

void EntryDigest::Clear() noexcept {
    slots_ = {};
    tree_ = {};
    leaves_ = 0;
    count_ = 0;
    bytes_ = 0;
    writtenCount_ = 0;
    writtenBytes_ = 0;
}

}  // namespace ormeau
