// A summary of a sequence of entries that is cheap to compare and cheap to
// keep up to date: how many entries, how many bytes (line ends left out), and
// an order-sensitive digest of their bytes.
//
// The digest is a polynomial over the entries' own hashes, modulo the prime
// 2^61 - 1: the sum of hash(entry i) * B^i over the entries in order.
// `EntryDigest` keeps it for a list that changes one entry at a time. Every
// entry has a slot; slots are grouped by 64, and a tree over the groups holds
// for each node the count, the digest and B^count of its entries, so that a
// node is its two children joined (left + right * B^left.count). Appending an
// entry fills the next slot; removing one empties its slot; both recompute
// one group and the nodes above it: O(64 + log n). Putting an entry in at a
// given place uses an empty slot there when one is near (as when an entry is
// taken out and put back where it was), else the slots are laid out again
// with room in every group, O(n), which gives room for many more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ormeau {

struct EntrySummary {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t digest = 0;
    bool operator==(const EntrySummary&) const = default;
};

// The summary of entries given one by one, in order, from scratch.
class EntrySummaryBuilder {
public:
    void Add(std::string_view entry);
    const EntrySummary& Summary() const noexcept { return summary_; }

private:
    EntrySummary summary_;
    std::uint64_t power_ = 1;
};

// The summary of the lines of `content`, split as the list splits a file
// (CR LF, LF and a lone CR each end a line; the last line needs no end).
EntrySummary SummaryOfLines(std::string_view content);

class EntryDigest {
public:
    // What a node of the tree holds for its entries.
    struct Node {
        std::uint64_t count = 0;
        std::uint64_t digest = 0;
        std::uint64_t power = 1;  // B^count
    };

    // An entry's own hash, below the modulus.
    static std::uint64_t HashOf(std::string_view entry) noexcept;

    EntrySummary Summary() const noexcept;

    void Append(std::string_view entry);
    // Appends `count` entries whose hashes `fill` writes into the slots it is
    // given, returning their bytes (fill(slots) -> bytes): one pass over the
    // tree, whatever the count.
    template <typename Fill>
    void AppendMany(std::size_t count, const Fill& fill) {
        const std::size_t first = slots_.size();
        slots_.resize(first + count);
        bytes_ += fill(slots_.data() + first);
        count_ += count;
        Regroup(first);
    }
    // Removes entry `index` (of `length` bytes); its slot becomes empty.
    void Erase(std::size_t index, std::size_t length);
    // Puts `entry` in at `index` (0 to the count): the entries from there on
    // move up by one.
    void Insert(std::size_t index, std::string_view entry);
    void Clear() noexcept;

private:
    static constexpr std::size_t kGroup = 64;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    // The slot of entry `index` (index < count), or slots_.size().
    std::size_t SlotOf(std::size_t index) const noexcept;
    // Recomputes the group of `slot` and the nodes above it.
    void Update(std::size_t slot);
    // Makes the tree hold every group from the one of `slot` on, growing it
    // when the slots went beyond its leaves.
    void Regroup(std::size_t slot);
    Node GroupNode(std::size_t group) const noexcept;
    // Lays the slots out again, `used` of every group's 64 filled.
    void Spread(std::size_t used);

    std::vector<std::uint64_t> slots_;  // an entry's hash, or kEmpty
    std::vector<Node> tree_;            // tree_[1] the root; leaves_ groups from tree_[leaves_]
    std::size_t leaves_ = 0;
    std::size_t count_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace ormeau
