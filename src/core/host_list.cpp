#include "core/host_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/line_rules.h"
#include "core/parallel.h"

namespace ormeau {

namespace {

// A line ends at each LF, and at each CR that no LF follows; the CR of a
// CR LF belongs to the LF's line end. Lists run to millions of lines, so the
// bytes are scanned sixteen at a time where the processor allows.
bool EndsLine(const char* data, std::size_t i, std::size_t size) {
    return data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'));
}

#if defined(__SSE2__)
constexpr std::size_t kChunk = 16;

// Byte k is 0xFF when data[k] ends a line, else 0; reads data[0, 17).
__m128i LineEnds(const char* data) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1));
    const __m128i isLf = _mm_cmpeq_epi8(here, _mm_set1_epi8('\n'));
    const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n')),
                                            _mm_cmpeq_epi8(here, _mm_set1_epi8('\r')));
    return _mm_or_si128(isLf, loneCr);
}

// Bit k is set when data[k] ends a line.
unsigned LineEndMask(const char* data) {
    return static_cast<unsigned>(_mm_movemask_epi8(LineEnds(data)));
}
#endif

// Calls `onEnd(position)` for every line end of data[from, size), in order.
template <typename F>
void ForEachLineEnd(const char* data, std::size_t from, std::size_t size, F&& onEnd) {
    std::size_t i = from;
#if defined(__SSE2__)
    // Four chunks a step: one 64-bit mask, so that the loop over its bits
    // is entered once per 64 bytes rather than once per chunk.
    for (; size - i > 4 * kChunk; i += 4 * kChunk) {
        std::uint64_t mask = std::uint64_t{LineEndMask(data + i)} |
                             std::uint64_t{LineEndMask(data + i + kChunk)} << 16 |
                             std::uint64_t{LineEndMask(data + i + 2 * kChunk)} << 32 |
                             std::uint64_t{LineEndMask(data + i + 3 * kChunk)} << 48;
        for (; mask != 0; mask &= mask - 1) {
            onEnd(i + static_cast<std::size_t>(std::countr_zero(mask)));
        }
    }
#endif
    for (; i < size; ++i) {
        if (EndsLine(data, i, size)) onEnd(i);
    }
}

}  // namespace

std::string_view HostList::at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("HostList::at");
    return (*this)[index];
}

namespace {
// The room of a buffer for added entries.
constexpr std::size_t kAddedBuffer = 64 * 1024;
}  // namespace

HostList::HostList(const HostList& other) {
    for (const Block& block : other.blocks_) {
        for (std::size_t k = 0; k < block.count; ++k) {
            const Span& s = block.spans[k];
            PushBack(std::string_view(s.data, s.length),
                     RowVerdict::FromBits(static_cast<std::uint8_t>(s.verdict)), block.keys[k]);
        }
    }
}

HostList::Block& HostList::OpenBlock() {
    if (blocks_.empty() || blocks_.back().count >= kBlock) {
        blocks_.push_back(NewBlock());
        firsts_.push_back(size_);
    }
    return blocks_.back();
}

const std::string& HostList::AddBuffer(std::string buffer) {
    buffers_.push_back(std::move(buffer));
    const std::string* added = &buffers_.back();
    const auto before = [](const std::string* a, const std::string* b) {
        return std::less<const char*>()(a->data(), b->data());
    };
    byPlace_.insert(std::upper_bound(byPlace_.begin(), byPlace_.end(), added, before), added);
    return *added;
}

const std::string& HostList::BufferOf(const char* place) const {
    auto it = std::upper_bound(
        byPlace_.begin(), byPlace_.end(), place,
        [](const char* p, const std::string* b) { return std::less<const char*>()(p, b->data()); });
    return **std::prev(it);
}

HostList::Block HostList::NewBlock() {
    Block block;
    block.spans = std::make_unique_for_overwrite<Span[]>(kBlock);
    block.keys = std::make_unique_for_overwrite<std::uint32_t[]>(kBlock);
    return block;
}

void HostList::AddSpan(Span span, std::uint32_t key) {
    Block& block = OpenBlock();
    block.keys[block.count] = key;
    block.spans[block.count++] = span;
    block.Count(RowVerdict::FromBits(static_cast<std::uint8_t>(span.verdict)), +1);
    ++size_;
}

void HostList::Block::Recount() noexcept {
    leftOut = switchedOff = doubtfulAlone = 0;
    for (std::size_t k = 0; k < count; ++k) {
        Count(RowVerdict::FromBits(static_cast<std::uint8_t>(spans[k].verdict)), +1);
    }
}

HostList::VerdictCounts HostList::Counts() const noexcept {
    VerdictCounts c;
    for (const Block& block : blocks_) {
        c.leftOut += block.leftOut;
        c.switchedOff += block.switchedOff;
        c.doubtfulAlone += block.doubtfulAlone;
    }
    return c;
}

template <typename Count, typename Is>
std::size_t HostList::FirstRow(const Count& count, const Is& is) const noexcept {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        if (count(blocks_[b]) == 0) continue;
        for (std::size_t k = 0; k < blocks_[b].count; ++k) {
            if (is(RowVerdict::FromBits(static_cast<std::uint8_t>(blocks_[b].spans[k].verdict)))) {
                return firsts_[b] + k;
            }
        }
    }
    return size_;
}

std::size_t HostList::FirstLeftOut() const noexcept {
    return FirstRow([](const Block& b) { return b.leftOut; },
                    [](RowVerdict v) { return v.kind() == LineClass::CannotWork; });
}

std::size_t HostList::FirstDoubtfulAlone() const noexcept {
    return FirstRow([](const Block& b) { return b.doubtfulAlone; },
                    [](RowVerdict v) { return v.doubtfulAlone(); });
}

HostList& HostList::operator=(const HostList& other) {
    if (this != &other) {
        HostList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HostList::Span HostList::Store(std::string_view entry, RowVerdict verdict) {
    // An entry that points into one of our buffers stays valid: no buffer
    // ever grows beyond its capacity, so none moves.
    if (buffers_.empty() || buffers_.back().capacity() - buffers_.back().size() < entry.size()) {
        std::string buffer;
        buffer.reserve(std::max(kAddedBuffer, entry.size()));
        AddBuffer(std::move(buffer));
    }
    std::string& buffer = buffers_.back();
    const std::size_t at = buffer.size();
    buffer.append(entry);
    return MakeSpan(buffer.data() + at, entry.size(), verdict);
}

void HostList::push_back(std::string_view entry) {
    std::uint32_t key = 0;
    const RowVerdict verdict = RowVerdict::Of(entry, &key);
    PushBack(entry, verdict, key);
}

void HostList::PushBack(std::string_view entry, RowVerdict verdict, std::uint32_t key) {
    const Span span = Store(entry, verdict);
    digest_.Append(entry, verdict.goesOut());
    AddSpan(span, key);
}

void HostList::insert(std::size_t index, std::string_view entry) {
    if (index > size_) throw std::out_of_range("HostList::insert");
    if (index == size_) {
        push_back(entry);
        return;
    }
    std::uint32_t key = 0;
    const RowVerdict verdict = RowVerdict::Of(entry, &key);
    // Room for the new pair first, so that a failure changes nothing.
    std::size_t b = BlockOf(index);
    if (blocks_[b].count == kBlock) {
        blocks_.reserve(blocks_.size() + 1);
        firsts_.reserve(firsts_.size() + 1);
        Block upper = NewBlock();
        upper.count = kBlock - kBlock / 2;
        const Span span = Store(entry, verdict);
        digest_.Insert(index, entry, verdict.goesOut());
        Block& full = blocks_[b];
        std::memcpy(upper.spans.get(), full.spans.get() + kBlock / 2, upper.count * sizeof(Span));
        std::memcpy(upper.keys.get(), full.keys.get() + kBlock / 2,
                    upper.count * sizeof(std::uint32_t));
        full.count = kBlock / 2;
        full.Recount();
        upper.Recount();
        const std::size_t upperFirst = firsts_[b] + kBlock / 2;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
        firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, upperFirst);
        if (index >= upperFirst) ++b;
        lastBlock_ = b;
        InsertSpan(b, index, span, key);
        return;
    }
    const Span span = Store(entry, verdict);
    digest_.Insert(index, entry, verdict.goesOut());
    InsertSpan(b, index, span, key);
}

void HostList::InsertSpan(std::size_t b, std::size_t index, Span span, std::uint32_t key) noexcept {
    Block& block = blocks_[b];
    const std::size_t at = index - firsts_[b];
    Span* spans = block.spans.get();
    std::memmove(spans + at + 1, spans + at, (block.count - at) * sizeof(Span));
    spans[at] = span;
    std::uint32_t* keys = block.keys.get();
    std::memmove(keys + at + 1, keys + at, (block.count - at) * sizeof(std::uint32_t));
    keys[at] = key;
    ++block.count;
    block.Count(RowVerdict::FromBits(static_cast<std::uint8_t>(span.verdict)), +1);
    for (std::size_t j = b + 1; j < firsts_.size(); ++j) ++firsts_[j];
    ++size_;
}

void HostList::erase(std::size_t index) {
    if (index >= size_) throw std::out_of_range("HostList::erase");
    const std::size_t b = BlockOf(index);
    Block& block = blocks_[b];
    const std::size_t at = index - firsts_[b];
    Span* spans = block.spans.get();
    digest_.Erase(index, spans[at].length);
    block.Count(RowVerdict::FromBits(static_cast<std::uint8_t>(spans[at].verdict)), -1);
    std::memmove(spans + at, spans + at + 1, (block.count - at - 1) * sizeof(Span));
    std::uint32_t* keys = block.keys.get();
    std::memmove(keys + at, keys + at + 1, (block.count - at - 1) * sizeof(std::uint32_t));
    --block.count;
    std::size_t next = b + 1;
    if (block.count == 0) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
        firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(b));
        next = b;
        lastBlock_ = 0;
    }
    for (std::size_t j = next; j < firsts_.size(); ++j) --firsts_[j];
    if (--size_ == 0) clear();
}

void HostList::clear() noexcept {
    blocks_.clear();
    firsts_.clear();
    buffers_.clear();
    byPlace_.clear();
    size_ = 0;
    lastBlock_ = 0;
    digest_.Clear();
}

namespace {

// A content this large is indexed by several threads at once, each over its
// own slice of whole lines: a million entries are tens of megabytes of index
// on new pages, which several processors fault in and fill faster than one.
constexpr std::size_t kSliceFrom = 4 << 20;

// The first position after the line end at or after `from`, or `size`.
std::size_t AfterLineEndFrom(const char* data, std::size_t from, std::size_t size) {
    for (std::size_t i = from; i < size; ++i) {
        if (EndsLine(data, i, size)) return i + 1;
    }
    return size;
}

// The cuts of data[0, size) into `parts` slices of whole lines, each slice
// ending after a line end (the last one at the end).
std::vector<std::size_t> SliceCuts(const char* data, std::size_t size, std::size_t parts) {
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < parts && cuts.back() < size; ++k) {
        const std::size_t cut =
            AfterLineEndFrom(data, std::max(cuts.back(), size / parts * k), size);
        if (cut < size) cuts.push_back(cut);
    }
    cuts.push_back(size);
    return cuts;
}

// Calls `line` for every line of data[from, to), as AppendLines splits them.
template <typename F>
void ForEachLine(const char* data, std::size_t from, std::size_t to, F&& line) {
    std::size_t start = from;
    ForEachLineEnd(data, from, to, [&](std::size_t end) {
        std::size_t stop = end;
        if (data[end] == '\n' && end > start && data[end - 1] == '\r') --stop;  // CR LF
        line(std::string_view(data + start, stop - start));
        start = end + 1;
    });
    if (start < to) line(std::string_view(data + start, to - start));  // last line, no end
}

}  // namespace

std::vector<HostList::Block> HostList::IndexSlice(const char* data, std::size_t from,
                                                  std::size_t to) {
    std::vector<Block> blocks;
    Span* out = nullptr;
    Span* room = nullptr;
    auto add = [&](Span span) {
        if (out == room) {
            if (!blocks.empty()) blocks.back().count = kBlock;
            blocks.push_back(NewBlock());
            out = blocks.back().spans.get();
            room = out + kBlock;
        }
        // Copied whole, not field by field: a store of a bit field reads the
        // new memory's old bits first, which maps each of its pages only to
        // replace it at the next store, with every processor's address
        // cache flushed.
        std::memcpy(static_cast<void*>(out++), &span, sizeof span);
    };
    // The verdicts come with the digest's pass over the entries (AppendLines).
    ForEachLine(data, from, to,
                [&](std::string_view line) { add(MakeSpan(line.data(), line.size(), {})); });
    if (!blocks.empty())
        blocks.back().count = static_cast<std::size_t>(out - blocks.back().spans.get());
    return blocks;
}

std::vector<std::vector<HostList::Block>> HostList::IndexInSlices(const char* data,
                                                                  std::size_t size) {
    // The slices, each ending after a line end (the last one at the end).
    const std::vector<std::size_t> cuts =
        SliceCuts(data, size, size < kSliceFrom ? 1 : ParallelParts());
    std::vector<std::vector<Block>> indexed(cuts.size() - 1);
    RunInParallel(indexed.size(),
                  [&](std::size_t k) { indexed[k] = IndexSlice(data, cuts[k], cuts[k + 1]); });
    return indexed;
}

std::pair<std::uint64_t, std::uint64_t> HostList::JudgeAndHash(
    std::vector<std::vector<Block>>& indexed, std::uint64_t* hashes) {
    // Where each slice's slots begin.
    std::vector<std::size_t> offsets(indexed.size());
    for (std::size_t k = 1; k < indexed.size(); ++k) {
        std::size_t count = 0;
        for (const Block& block : indexed[k - 1]) count += block.count;
        offsets[k] = offsets[k - 1] + count;
    }
    std::vector<std::uint64_t> bytes(indexed.size());
    std::vector<std::uint64_t> writtenBytes(indexed.size());
    RunInParallel(indexed.size(), [&](std::size_t k) {
        std::uint64_t* out = hashes + offsets[k];
        // Here, not in bytes[k]: no line shared between threads.
        std::uint64_t sum = 0;
        std::uint64_t writtenSum = 0;
        for (Block& block : indexed[k]) {
            for (std::size_t j = 0; j < block.count; ++j) {
                Span& s = block.spans[j];
                const std::string_view line(s.data, s.length);
                const RowVerdict verdict = RowVerdict::Of(line, &block.keys[j]);
                s.verdict = verdict.bits();
                block.Count(verdict, +1);
                const bool written = verdict.goesOut();
                *out++ = EntryDigest::SlotValue(EntryDigest::HashOf(line), written);
                sum += s.length;
                if (written) writtenSum += s.length;
            }
        }
        bytes[k] = sum;
        writtenBytes[k] = writtenSum;
    });
    std::pair<std::uint64_t, std::uint64_t> total{0, 0};
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        total.first += bytes[k];
        total.second += writtenBytes[k];
    }
    return total;
}

void HostList::TakeBlocks(std::vector<std::vector<Block>>& indexed) noexcept {
    for (std::vector<Block>& slice : indexed) {
        for (Block& block : slice) {
            firsts_.push_back(size_);
            size_ += block.count;
            blocks_.push_back(std::move(block));
        }
    }
}

std::size_t HostList::AppendLines(std::string content) {
    if (content.empty()) return 0;
    const std::string& bytes = AddBuffer(std::move(content));
    const std::size_t before = size_;
    try {
        std::vector<std::vector<Block>> indexed = IndexInSlices(bytes.data(), bytes.size());
        std::size_t blockCount = 0;
        std::size_t added = 0;
        for (const std::vector<Block>& slice : indexed) {
            blockCount += slice.size();
            for (const Block& block : slice) added += block.count;
        }
        // Room first, then the digest: the last steps that may fail (for
        // want of memory), before the list has changed.
        blocks_.reserve(blocks_.size() + blockCount);
        firsts_.reserve(firsts_.size() + blockCount);
        digest_.AppendMany(added,
                           [&](std::uint64_t* hashes) { return JudgeAndHash(indexed, hashes); });
        TakeBlocks(indexed);
    } catch (...) {
        // Nothing of the content was added: its buffer goes too.
        byPlace_.erase(std::find(byPlace_.begin(), byPlace_.end(), &bytes));
        buffers_.pop_back();
        throw;
    }
    return size_ - before;
}

EntrySummary SummaryOfLines(std::string_view content) {
    const char* data = content.data();
    const std::size_t size = content.size();
    const std::vector<std::size_t> cuts =
        SliceCuts(data, size, size < kSliceFrom ? 1 : ParallelParts());
    std::vector<EntrySummaryBuilder> parts(cuts.size() - 1);
    RunInParallel(parts.size(), [&](std::size_t k) {
        EntrySummaryBuilder part;  // a local: no memory shared between threads
        ForEachLine(data, cuts[k], cuts[k + 1], [&](std::string_view l) { part.Add(l); });
        parts[k] = part;
    });
    EntrySummaryBuilder whole;
    for (const EntrySummaryBuilder& part : parts) whole.Append(part);
    return whole.Summary();
}

std::string HostList::Joined() const {
    std::size_t total = 0;
    for (const Block& block : blocks_) {
        for (std::size_t k = 0; k < block.count; ++k) total += block.spans[k].length + 2;
    }
    std::string out;
    out.resize(total);
    char* p = out.data();
    for (const Block& block : blocks_) {
        for (std::size_t k = 0; k < block.count; ++k) {
            const Span& s = block.spans[k];
            if (s.length != 0) std::memcpy(p, s.data, s.length);
            p += s.length;
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    return out;
}

std::size_t HostList::JoinedSize() const noexcept {
    std::size_t total = 0;
    for (const Block& block : blocks_) {
        for (std::size_t k = 0; k < block.count; ++k) total += block.spans[k].length + 2;
    }
    return total;
}

void HostList::EmitJoined(std::size_t piece, const std::function<bool(std::string_view)>& put,
                          bool writtenOnly) const {
    // Entries read from a CR LF file stand in their buffer just as they are
    // written: runs of a piece or more go out from there, uncopied. Others,
    // and the short runs between edited entries, are joined in a buffer of
    // `piece` bytes, so that an edited list goes out in as few pieces as a
    // fresh one.
    std::string buffer;
    std::size_t used = 0;
    auto flush = [&] {
        const bool go = used == 0 || put(std::string_view(buffer.data(), used));
        used = 0;
        return go;
    };
    auto join = [&](const char* data, std::size_t length) {
        if (buffer.empty()) buffer.resize(piece);
        if (length != 0) std::memcpy(buffer.data() + used, data, length);
        used += length;
    };
    // The entries in order: block b, pair k.
    std::size_t b = 0;
    std::size_t k = 0;
    auto more = [&] { return b < blocks_.size(); };
    // Whether the entry at (b, k) is left out, from the digest's own marks:
    // each entry's is read once, in order.
    EntryDigest::Walk walk = digest_.WalkEntries();
    bool known = false;
    bool here = true;
    auto leftOut = [&](const Span&) {
        if (!writtenOnly) return false;
        if (!known) {
            here = walk.NextWritten();
            known = true;
        }
        return !here;
    };
    auto advance = [&] {
        known = false;
        if (++k == blocks_[b].count) {
            ++b;
            k = 0;
        }
    };
    while (more()) {
        const Span& first = blocks_[b].spans[k];
        const std::string& holder = BufferOf(first.data);
        const char* bufferEnd = holder.data() + holder.size();
        const char* start = first.data;
        const char* end = start;
        bool run = false;
        while (more()) {
            const Span& s = blocks_[b].spans[k];
            if (s.data != end || leftOut(s)) break;
            const char* stop = end + s.length;
            if (bufferEnd - stop < 2 || stop[0] != '\r' || stop[1] != '\n') break;
            end = stop + 2;
            run = true;
            advance();
        }
        if (run) {
            const auto length = static_cast<std::size_t>(end - start);
            if (length < piece) {
                if (used + length > piece && !flush()) return;
                join(start, length);
                continue;
            }
            if (!flush()) return;
            for (std::size_t at = 0; at < length; at += piece) {
                if (!put(std::string_view(start + at, std::min(piece, length - at)))) return;
            }
            continue;
        }
        const Span& s = blocks_[b].spans[k];
        const bool out = leftOut(s);  // before the walk moves on
        advance();
        if (out) continue;
        if (used + s.length + 2 > piece) {
            if (!flush()) return;
            if (s.length + 2 > piece) {
                if (!put(std::string_view(s.data, s.length)) || !put("\r\n")) return;
                continue;
            }
        }
        join(s.data, s.length);
        join("\r\n", 2);
    }
    flush();
}

std::vector<std::string> HostList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (const Block& block : blocks_) {
        for (std::size_t k = 0; k < block.count; ++k) {
            out.emplace_back(block.spans[k].data, static_cast<std::size_t>(block.spans[k].length));
        }
    }
    return out;
}

}  // namespace ormeau
