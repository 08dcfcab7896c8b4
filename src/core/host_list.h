// The host list: one entry per line of text, in list order.
//
// Entries live in byte buffers that never move, with an index of (place,
// length) pairs: a list file's content becomes one buffer without a copy per
// line, an added entry goes to a small buffer of its own so that the big one
// is never copied, and an entry is taken out without moving any bytes. The
// index is cut into blocks of at most a few thousand pairs, so that taking an
// entry out moves one block's pairs and renumbers the blocks, whatever the
// length of the list; reading the entries in order finds each block once.
//
// Each entry's verdict (RowVerdict: what the line is worth outside the window)
// is judged once, when the entry comes in, and kept beside its place; each
// block counts the verdicts it holds of the kinds the list's summary needs, so
// that the summary reads them instead of judging every line again.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry_digest.h"
#include "core/line_rules.h"

namespace ormeau {

class HostList {
public:
    HostList() = default;
    // A copy holds its own buffers; a move keeps the buffers where they are.
    HostList(const HostList& other);
    HostList& operator=(const HostList& other);
    HostList(HostList&&) noexcept = default;
    HostList& operator=(HostList&&) noexcept = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    std::string_view operator[](std::size_t index) const noexcept {
        const std::size_t b = BlockOf(index);
        const Span& s = blocks_[b].spans[index - firsts_[b]];
        return std::string_view(s.data, s.length);
    }
    std::string_view at(std::size_t index) const;  // throws std::out_of_range

    void push_back(std::string_view entry);
    // Puts `entry` at `index` (at most size()): the entries from there on move
    // down one row. Moves the pairs of one block only (a full block is split
    // in two first) and renumbers the blocks after it.
    void insert(std::size_t index, std::string_view entry);
    void erase(std::size_t index);
    void clear() noexcept;

    // Appends every line of `content` (CR LF, CR and LF each end a line; the
    // last line needs no end) and returns how many entries were added.
    std::size_t AppendLines(std::string content);

    // Every entry followed by CR LF, in order.
    std::string Joined() const;
    // The size of Joined(), and its bytes given to `put` in pieces of at most
    // `piece` bytes, so that no full-size copy is made: entries that already
    // stand in memory followed by CR LF go out from there, the others are
    // joined in one buffer (an entry longer than a piece goes alone). Stops
    // when `put` returns false.
    std::size_t JoinedSize() const noexcept;
    // With `writtenOnly`, only the lines that go out (LineGoesOut).
    void EmitJoined(std::size_t piece, const std::function<bool(std::string_view)>& put,
                    bool writtenOnly = false) const;
    // The size of what EmitJoined gives with `writtenOnly`.
    std::size_t WrittenSize() const noexcept {
        const EntrySummary w = digest_.WrittenSummary();
        return static_cast<std::size_t>(w.bytes) + 2 * w.count;
    }

    std::vector<std::string> ToVector() const;

    // The verdict of entry `index` (RowVerdict::Of it), kept since it came in,
    // and its name's key.
    RowVerdict VerdictAt(std::size_t index) const noexcept {
        const std::size_t b = BlockOf(index);
        return RowVerdict::FromBits(
            static_cast<std::uint8_t>(blocks_[b].spans[index - firsts_[b]].verdict));
    }
    std::uint32_t NameKeyAt(std::size_t index) const noexcept {
        const std::size_t b = BlockOf(index);
        return blocks_[b].keys[index - firsts_[b]];
    }
    // How many entries cannot work, are switched off, and are doubtful on
    // their own (RowVerdict::doubtfulAlone); kept by every change.
    struct VerdictCounts {
        std::size_t leftOut = 0;
        std::size_t switchedOff = 0;
        std::size_t doubtfulAlone = 0;
        bool operator==(const VerdictCounts&) const = default;
    };
    VerdictCounts Counts() const noexcept;
    // The first row that cannot work, and the first that is doubtful on its
    // own; size() when there is none.
    std::size_t FirstLeftOut() const noexcept;
    std::size_t FirstDoubtfulAlone() const noexcept;

    // Gives `visit(row, entry)` every entry of rows [from, to), in order.
    // Changes nothing, not even the block found last, so that several
    // threads may each read their own rows at once.
    template <typename Visit>
    void ForEachIn(std::size_t from, std::size_t to, const Visit& visit) const {
        ForEachVerdictIn(from, to,
                         [&visit](std::size_t row, std::string_view entry, RowVerdict, auto) {
                             visit(row, entry);
                         });
    }
    // The same, with each entry's verdict and the key kept with it:
    // `visit(row, entry, verdict, key)` (the key of the entry's one name when
    // verdict.single(), else 0).
    template <typename Visit>
    void ForEachVerdictIn(std::size_t from, std::size_t to, const Visit& visit) const {
        if (from >= to) return;
        std::size_t b =
            static_cast<std::size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), from) -
                                     firsts_.begin()) -
            1;
        for (std::size_t row = from; row < to; ++b) {
            const Block& block = blocks_[b];
            for (std::size_t j = row - firsts_[b]; j < block.count && row < to; ++j, ++row) {
                const Span& s = block.spans[j];
                visit(row, std::string_view(s.data, s.length),
                      RowVerdict::FromBits(static_cast<std::uint8_t>(s.verdict)), block.keys[j]);
            }
        }
    }

    // The count, the bytes and the digest of the entries (EntryDigest), kept
    // up to date by every change: O(1).
    EntrySummary Summary() const noexcept { return digest_.Summary(); }
    // The same of the lines that go out into the system hosts file
    // (LineGoesOut): what the list writes there.
    EntrySummary WrittenSummary() const noexcept { return digest_.WrittenSummary(); }

private:
    // An entry's place, its length and its verdict's bits, in 16 bytes.
    struct Span {
        const char* data;
        std::uint64_t length : 56;
        std::uint64_t verdict : 8;
    };
    static Span MakeSpan(const char* data, std::size_t length, RowVerdict verdict) noexcept {
        Span s{};
        s.data = data;
        s.length = length;
        s.verdict = verdict.bits();
        return s;
    }
    static constexpr std::size_t kBlock = 4096;  // pairs of a full block
    struct Block {
        std::unique_ptr<Span[]> spans;  // room for kBlock
        // The NameKeyOf of each entry of one name for one family
        // (RowVerdict::single), else 0; room for kBlock.
        std::unique_ptr<std::uint32_t[]> keys;
        std::size_t count = 0;
        // Of its entries: how many cannot work, are switched off, are
        // doubtful on their own.
        std::uint32_t leftOut = 0;
        std::uint32_t switchedOff = 0;
        std::uint32_t doubtfulAlone = 0;
        // Counts (delta +1) or uncounts (-1) an entry of this verdict.
        void Count(RowVerdict v, int delta) noexcept {
            const auto d = static_cast<std::uint32_t>(delta);
            if (v.kind() == LineClass::CannotWork) leftOut += d;
            if (v.kind() == LineClass::SwitchedOff) switchedOff += d;
            if (v.doubtfulAlone()) doubtfulAlone += d;
        }
        // Counts its entries again from their verdicts.
        void Recount() noexcept;
    };

    // The block that holds entry `index`: the one found last, or the next one,
    // or else a binary search.
    std::size_t BlockOf(std::size_t index) const noexcept {
        const std::size_t hint = lastBlock_.Get();
        std::size_t b = hint;
        if (b < blocks_.size() && index >= firsts_[b] && index - firsts_[b] < blocks_[b].count) {
            return b;
        }
        ++b;
        if (!(b < blocks_.size() && index >= firsts_[b] && index - firsts_[b] < blocks_[b].count)) {
            b = static_cast<std::size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), index) -
                                         firsts_.begin()) -
                1;
        }
        if (b != hint) lastBlock_.Set(b);
        return b;
    }
    // The block found last: a hint only, checked before each use, so that
    // several threads reading the list at once may each leave theirs (it is
    // read and written without ordering, never torn).
    class BlockHint {
    public:
        BlockHint() = default;
        BlockHint(const BlockHint& other) noexcept : block_(other.Get()) {}
        BlockHint& operator=(const BlockHint& other) noexcept {
            Set(other.Get());
            return *this;
        }
        BlockHint& operator=(std::size_t b) noexcept {
            Set(b);
            return *this;
        }
        std::size_t Get() const noexcept { return block_.load(std::memory_order_relaxed); }
        void Set(std::size_t b) const noexcept { block_.store(b, std::memory_order_relaxed); }

    private:
        mutable std::atomic<std::size_t> block_{0};
    };
    // The pairs of the lines of data[from, to), in new full blocks (the
    // last one may hold fewer).
    static std::vector<Block> IndexSlice(const char* data, std::size_t from, std::size_t to);
    // AppendLines' steps: the lines of data[0, size) indexed in slices of
    // whole lines, each on a thread of its own; then each entry's verdict
    // judged, counted in its block, and its digest slot written into
    // `hashes` (the bytes of the entries, and of those written, returned);
    // then the blocks taken into the list, which can no longer fail.
    static std::vector<std::vector<Block>> IndexInSlices(const char* data, std::size_t size);
    static std::pair<std::uint64_t, std::uint64_t> JudgeAndHash(
        std::vector<std::vector<Block>>& indexed, std::uint64_t* hashes);
    void TakeBlocks(std::vector<std::vector<Block>>& indexed) noexcept;
    static Block NewBlock();
    void AddSpan(Span span, std::uint32_t key);
    // The first row of a block `count` says holds one, whose verdict `is` holds.
    template <typename Count, typename Is>
    std::size_t FirstRow(const Count& count, const Is& is) const noexcept;
    // Copies `entry` into a buffer for added entries and returns its pair.
    Span Store(std::string_view entry, RowVerdict verdict);
    void PushBack(std::string_view entry, RowVerdict verdict, std::uint32_t key);
    // Puts `span` at `index` within block `b`, which has room for it.
    void InsertSpan(std::size_t b, std::size_t index, Span span, std::uint32_t key) noexcept;
    // Keeps `buffer` among the buffers, and returns where its bytes stand.
    const std::string& AddBuffer(std::string buffer);
    // The buffer whose bytes hold `place`.
    const std::string& BufferOf(const char* place) const;
    // The last block, with room for one pair at least.
    Block& OpenBlock();

    // Appends are kept within each buffer's capacity, and a deque never moves
    // its elements, so the spans' places stay valid.
    std::deque<std::string> buffers_;
    // The buffers in the order of their places in memory.
    std::vector<const std::string*> byPlace_;
    // Every block holds at least one pair; firsts_[b] is the index of the
    // first entry of block b.
    std::vector<Block> blocks_;
    std::vector<std::size_t> firsts_;
    std::size_t size_ = 0;
    BlockHint lastBlock_;
    EntryDigest digest_;
};

}  // namespace ormeau
