#include "core/host_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The sum of the sixteen byte counters.
std::size_t SumBytes(__m128i counters) {
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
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

std::size_t CountLineEnds(const char* data, std::size_t from, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = from;
#if defined(__SSE2__)
    // Byte counters, each taking 0 or 1 a chunk, added up before they overflow.
    __m128i counters = _mm_setzero_si128();
    int chunks = 0;
    for (; size - i > kChunk; i += kChunk) {
        counters = _mm_sub_epi8(counters, LineEnds(data + i));
        if (++chunks == 255) {
            count += SumBytes(counters);
            counters = _mm_setzero_si128();
            chunks = 0;
        }
    }
    count += SumBytes(counters);
#endif
    for (; i < size; ++i) count += EndsLine(data, i, size) ? 1 : 0;
    return count;
}

}  // namespace

std::string_view HostList::at(std::size_t index) const {
    if (index >= spans_.size()) throw std::out_of_range("HostList::at");
    return (*this)[index];
}

namespace {
// The room of a buffer for added entries.
constexpr std::size_t kAddedBuffer = 64 * 1024;
}  // namespace

HostList::HostList(const HostList& other) {
    spans_.reserve(other.size());
    for (const Span& s : other.spans_) push_back(std::string_view(s.data, s.length));
}

HostList& HostList::operator=(const HostList& other) {
    if (this != &other) {
        HostList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void HostList::push_back(std::string_view entry) {
    // An entry that points into one of our buffers stays valid: no buffer
    // ever grows beyond its capacity, so none moves.
    if (buffers_.empty() || buffers_.back().capacity() - buffers_.back().size() < entry.size()) {
        std::string buffer;
        buffer.reserve(std::max(kAddedBuffer, entry.size()));
        buffers_.push_back(std::move(buffer));
    }
    std::string& buffer = buffers_.back();
    const std::size_t at = buffer.size();
    buffer.append(entry);
    spans_.push_back({buffer.data() + at, entry.size()});
}

void HostList::erase(std::size_t index) {
    if (index >= spans_.size()) throw std::out_of_range("HostList::erase");
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(index));
    if (spans_.empty()) buffers_.clear();
}

void HostList::clear() noexcept {
    spans_.clear();
    buffers_.clear();
}

std::size_t HostList::AppendLines(std::string content) {
    if (content.empty()) return 0;
    buffers_.push_back(std::move(content));
    const char* data = buffers_.back().data();
    const std::size_t size = buffers_.back().size();
    const std::size_t before = spans_.size();
    // One allocation of the index, whatever the number of lines.
    std::size_t lines = CountLineEnds(data, 0, size);
    if (data[size - 1] != '\n' && data[size - 1] != '\r') ++lines;
    const std::size_t needed = before + lines;
    if (needed > spans_.capacity()) spans_.reserve(std::max(needed, 2 * spans_.capacity()));

    std::size_t start = 0;
    ForEachLineEnd(data, 0, size, [&](std::size_t end) {
        std::size_t stop = end;
        if (data[end] == '\n' && end > start && data[end - 1] == '\r') --stop;  // CR LF
        spans_.push_back({data + start, stop - start});
        start = end + 1;
    });
    if (start < size) spans_.push_back({data + start, size - start});  // last line, no end
    return spans_.size() - before;
}

std::string HostList::Joined() const {
    std::size_t total = 0;
    for (const Span& s : spans_) total += s.length + 2;
    std::string out;
    out.resize(total);
    char* p = out.data();
    for (const Span& s : spans_) {
        if (s.length != 0) std::memcpy(p, s.data, s.length);
        p += s.length;
        *p++ = '\r';
        *p++ = '\n';
    }
    return out;
}

std::vector<std::string> HostList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) out.emplace_back((*this)[i]);
    return out;
}

}  // namespace ormeau
