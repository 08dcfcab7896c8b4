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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "core/final_mix.h"

namespace ormeau {

struct EntrySummary {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t digest = 0;
    bool operator==(const EntrySummary&) const = default;
};

// Allocates as std::allocator does, but leaves an element made without a
// value uninitialised: a vector resized for millions of slots that the
// threads filling it write each once is not first cleared by one thread.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    using value_type = T;
    UninitializedAllocator() noexcept = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(place)) U;
        } else {
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
        }
    }
};

namespace digest_math {

inline constexpr std::uint64_t kModulus = (std::uint64_t{1} << 61) - 1;
// Any number well inside the modulus with no small structure.
inline constexpr std::uint64_t kBase = 0x0b5ad4eceda1ce2aULL % kModulus;

inline std::uint64_t Add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t s = a + b;  // both below 2^61: no overflow
    return s >= kModulus ? s - kModulus : s;
}

// GCC and Clang's 128-bit integers, which the processor multiplies into.
__extension__ typedef unsigned __int128 Wide;

inline std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) noexcept {
    const Wide product = static_cast<Wide>(a) * b;
    const std::uint64_t low = static_cast<std::uint64_t>(product) & kModulus;
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 61);
    return Add(low, high);
}

}  // namespace digest_math

class EntryDigest {
public:
    // What a node of the tree holds for its entries.
    struct Node {
        std::uint64_t count = 0;
        std::uint64_t digest = 0;
        std::uint64_t power = 1;  // B^count
        // One entry more, of that hash, after the others.
        void Add(std::uint64_t hash) noexcept {
            digest = digest_math::Add(digest, digest_math::Multiply(hash, power));
            power = digest_math::Multiply(power, digest_math::kBase);
            ++count;
        }
    };
    // The entries of `left` followed by those of `right`.
    static Node Join(const Node& left, const Node& right) noexcept;

    // An entry's own hash, below the modulus. Entries are short and
    // millions: each 8 bytes are multiplied on their own, and only a rotation
    // chains them, so that the processor overlaps the steps; a last mix
    // spreads every bit.
    static std::uint64_t HashOf(std::string_view entry) noexcept {
        constexpr std::uint64_t kWord = 0x9e3779b97f4a7c15ULL;
        const char* p = entry.data();
        std::size_t n = entry.size();
        std::uint64_t h = n * kWord;
        for (; n >= 8; n -= 8, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            h = std::rotl(h, 29) ^ (word * kWord);
        }
        if (n != 0) {
            // The last bytes in whole loads (a load of bytes stored one by one
            // would wait for them): the last 8 bytes of the entry, shifted;
            // or two overlapping 4-byte loads; or the first, middle and last
            // byte, which are all of them.
            std::uint64_t word;
            if (entry.size() >= 8) {
                std::memcpy(&word, p + n - 8, 8);
                if constexpr (std::endian::native == std::endian::little) {
                    word >>= 8 * (8 - n);
                } else {
                    word <<= 8 * (8 - n);
                }
            } else if (n >= 4) {
                std::uint32_t first, last;
                std::memcpy(&first, p, 4);
                std::memcpy(&last, p + n - 4, 4);
                word = std::uint64_t{first} << 32 | last;
            } else {
                word = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                       std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                       static_cast<unsigned char>(p[n - 1]);
            }
            h = std::rotl(h, 29) ^ ((word + 1) * kWord);
        }
        h = FinalMix(h) & digest_math::kModulus;
        return h == digest_math::kModulus ? 0 : h;
    }

    // Every entry; and only those that are written out (the others are
    // left out of this second summary, as if they were not there).
    EntrySummary Summary() const noexcept;
    EntrySummary WrittenSummary() const noexcept;

    // An entry's slot for AppendMany: its hash, marked when the entry is
    // left out of the written summary.
    static constexpr std::uint64_t kLeftOut = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // a slot with no entry
    static std::uint64_t SlotValue(std::uint64_t hash, bool written) noexcept {
        return written ? hash : hash | kLeftOut;
    }

    // Every entry's slot, in order, with the empty slots between them.
    using Slots = std::vector<std::uint64_t, UninitializedAllocator<std::uint64_t>>;

    // Walks the entries in order, telling for each whether it is written.
    class Walk {
    public:
        explicit Walk(const Slots& marks) : marks_(marks) {}
        bool NextWritten() noexcept {
            while (at_ < marks_.size() && marks_[at_] == kEmpty) ++at_;
            return at_ < marks_.size() && marks_[at_++] < kLeftOut;
        }

    private:
        const Slots& marks_;
        std::size_t at_ = 0;
    };
    Walk WalkEntries() const noexcept { return Walk(slots_); }

    void Append(std::string_view entry, bool written = true);
    // Appends `count` entries whose slot values (SlotValue) `fill` writes into
    // the slots it is given (each of the `count`, which hold nothing before),
    // returning the bytes of all of them and of those written (fill(slots) ->
    // {bytes, written bytes}): one pass over the tree, whatever the count.
    // When `fill` raises, nothing is appended.
    template <typename Fill>
    void AppendMany(std::size_t count, const Fill& fill) {
        const std::size_t first = slots_.size();
        slots_.resize(first + count);
        std::pair<std::uint64_t, std::uint64_t> filled;
        try {
            filled = fill(slots_.data() + first);
        } catch (...) {
            slots_.resize(first);
            throw;
        }
        const auto [bytes, writtenBytes] = filled;
        bytes_ += bytes;
        writtenBytes_ += writtenBytes;
        count_ += count;
        for (std::size_t s = first; s < slots_.size(); ++s) writtenCount_ += slots_[s] < kLeftOut;
        Regroup(first);
    }
    // Removes entry `index` (of `length` bytes); its slot becomes empty.
    void Erase(std::size_t index, std::size_t length);
    // Puts `entry` in at `index` (0 to the count): the entries from there on
    // move up by one.
    void Insert(std::size_t index, std::string_view entry, bool written = true);
    void Clear() noexcept;

private:
    static constexpr std::size_t kGroup = 64;
    // A node of the tree: every entry, and the written ones.
    struct Pair {
        Node all;
        Node written;
    };
    static Pair JoinPairs(const Pair& left, const Pair& right) noexcept {
        return {Join(left.all, right.all), Join(left.written, right.written)};
    }

    // The slot of entry `index` (index < count), or slots_.size().
    std::size_t SlotOf(std::size_t index) const noexcept;
    // Recomputes the group of `slot` and the nodes above it.
    void Update(std::size_t slot);
    // Makes the tree hold every group from the one of `slot` on, growing it
    // when the slots went beyond its leaves.
    void Regroup(std::size_t slot);
    Pair GroupNode(std::size_t group) const noexcept;
    // Lays the slots out again, `used` of every group's 64 filled.
    void Spread(std::size_t used);

    Slots slots_;             // an entry's SlotValue, or kEmpty
    std::vector<Pair> tree_;  // tree_[1] the root; leaves_ groups from tree_[leaves_]
    std::size_t leaves_ = 0;
    std::size_t count_ = 0;
    std::uint64_t bytes_ = 0;
    std::size_t writtenCount_ = 0;
    std::uint64_t writtenBytes_ = 0;
};

// The summary of entries given one by one, in order, from scratch.
class EntrySummaryBuilder {
public:
    void Add(std::string_view entry) {
        node_.Add(EntryDigest::HashOf(entry));
        bytes_ += entry.size();
    }
    // The entries that `next` was given, after these.
    void Append(const EntrySummaryBuilder& next) noexcept;
    EntrySummary Summary() const noexcept;

private:
    EntryDigest::Node node_;
    std::uint64_t bytes_ = 0;
};

// The summary of the lines of `content`, split as the list splits a file
// (CR LF, LF and a lone CR each end a line; the last line needs no end);
// several threads sum up a large content.
EntrySummary SummaryOfLines(std::string_view content);

}  // namespace ormeau
