#include "core/hosts_block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace ormeau::hostsblock {

namespace {

// What the two marks begin with: only where these bytes stand can a mark.
constexpr std::string_view kMarkPrefix = "# ORMEAU : ";
static_assert(kStartMark.substr(0, kMarkPrefix.size()) == kMarkPrefix);
static_assert(kEndMark.substr(0, kMarkPrefix.size()) == kMarkPrefix);

// The 1-based number of the line that starts at `at`: a line ends at LF, at
// CR LF, or at a lone CR.
std::size_t LineNumberAt(std::string_view content, std::size_t at) noexcept {
    std::size_t number = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (content[i] == '\n' || (content[i] == '\r' && (i + 1 >= at || content[i + 1] != '\n')))
            ++number;
    }
    return number;
}

// Where the line after the one whose text ends at `stop` begins.
std::size_t NextLine(std::string_view content, std::size_t stop) noexcept {
    if (stop >= content.size()) return stop;
    return content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n'
               ? stop + 2
               : stop + 1;
}

}  // namespace

Place FindBlock(std::string_view content) noexcept {
    // The marks are looked for, not the lines read one by one: a block of a
    // million lines is passed over at the speed of a memory search.
    Place place;
    bool inBlock = false;
    std::size_t startAt = 0;
    auto damaged = [&](std::size_t at) {
        place.state = Place::State::Damaged;
        place.damagedLine = LineNumberAt(content, at);
        return place;
    };
    for (std::size_t from = 0;;) {
        const std::size_t at = content.find(kMarkPrefix, from);
        if (at == std::string_view::npos) break;
        from = at + 1;
        if (at != 0 && content[at - 1] != '\n' && content[at - 1] != '\r') continue;
        std::size_t stop = at;
        while (stop < content.size() && content[stop] != '\n' && content[stop] != '\r') ++stop;
        const std::string_view text = content.substr(at, stop - at);
        const std::size_t next = NextLine(content, stop);
        if (text == kStartMark) {
            if (inBlock || place.state == Place::State::Whole) return damaged(at);
            inBlock = true;
            startAt = at;
            place.begin = at;
            place.inner = next;
        } else if (text == kEndMark) {
            if (!inBlock) return damaged(at);
            inBlock = false;
            place.state = Place::State::Whole;
            place.innerEnd = at;
            place.end = next;
        }
        from = stop;
    }
    if (inBlock) return damaged(startAt);  // the start mark's line
    return place;
}

std::string_view LineEndOf(std::string_view content) noexcept {
    const std::size_t end = content.find_first_of("\r\n");
    if (end != std::string_view::npos && content[end] == '\r' && end + 1 < content.size() &&
        content[end + 1] == '\n') {
        return "\r\n";
    }
    return "\n";
}

bool IsMarkLine(std::string_view line) noexcept {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line == kStartMark || line == kEndMark;
}

std::size_t FindMarkLine(std::string_view lines) noexcept {
    std::size_t number = 0;
    for (std::size_t at = 0; at < lines.size();) {
        ++number;
        std::size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        const std::size_t length = end - at;
        // Most lines are told apart by their length alone.
        if ((length >= kEndMark.size() && length <= kEndMark.size() + 1) ||
            (length >= kStartMark.size() && length <= kStartMark.size() + 1)) {
            if (IsMarkLine(lines.substr(at, length))) return number;
        }
        at = end + 1;
    }
    return 0;
}

void Condenser::Reset() {
    inBlock_ = lineKept_ = lastLineKept_ = pendingCr_ = longLine_ = false;
    head_.clear();
    kept_.clear();
    lineKept_ = true;  // the first line is outside any block
}

void Condenser::EndLine(std::string_view lineEnd) {
    const bool mark = !longLine_ && (head_ == kStartMark || head_ == kEndMark);
    if (mark && !lineKept_) kept_.append(head_);
    const bool kept = lineKept_ || mark;
    if (kept) kept_.append(lineEnd);
    if (mark) inBlock_ = head_ == kStartMark;
    lastLineKept_ = kept;
    head_.clear();
    longLine_ = false;
    lineKept_ = !inBlock_;
}

void Condenser::Add(std::string_view piece) {
    if (pendingCr_ && !piece.empty()) {
        // A CR that ended the last piece: with this LF it was a CR LF.
        pendingCr_ = false;
        if (piece.front() == '\n') {
            if (lastLineKept_) kept_.push_back('\n');
            piece.remove_prefix(1);
        }
    }
    constexpr std::size_t kLongest = std::max(kStartMark.size(), kEndMark.size());
    while (!piece.empty()) {
        if (inBlock_ && head_.empty() && !longLine_) {
            // At a line start inside the block: on to the next line that may
            // be a mark, at the speed of a memory search.
            std::size_t mark = std::string_view::npos;
            for (std::size_t from = 0;;) {
                const std::size_t at = piece.find(kMarkPrefix, from);
                if (at == std::string_view::npos) break;
                if (at == 0 || piece[at - 1] == '\n' || piece[at - 1] == '\r') {
                    mark = at;
                    break;
                }
                from = at + 1;
            }
            std::size_t skip = mark;
            if (mark == std::string_view::npos) {
                // None here: the lines that end in this piece go; the last,
                // unended one may still become a mark in the next.
                const std::size_t lastEnd = piece.find_last_of("\r\n");
                skip = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
                if (skip != 0 && piece[lastEnd] == '\r' && skip == piece.size()) pendingCr_ = true;
            }
            if (skip != 0) {
                lastLineKept_ = false;
                piece.remove_prefix(skip);
                continue;
            }
        }
        std::size_t stop = piece.find('\n');
        const std::size_t cr = piece.substr(0, stop).find('\r');
        if (cr != std::string_view::npos) stop = cr;
        const std::string_view text = piece.substr(0, stop);
        if (lineKept_) kept_.append(text);
        if (!longLine_) {
            if (head_.size() + text.size() > kLongest) {
                longLine_ = true;
                head_.clear();
            } else {
                head_.append(text);
            }
        }
        if (stop == std::string_view::npos) return;  // the line goes on in the next piece
        std::size_t endSize = 1;
        if (piece[stop] == '\r') {
            if (stop + 1 == piece.size()) {
                pendingCr_ = true;
            } else if (piece[stop + 1] == '\n') {
                endSize = 2;
            }
        }
        EndLine(piece.substr(stop, endSize));
        piece.remove_prefix(stop + endSize);
    }
}

std::string_view Condenser::Finish() {
    // A last line without its end: a mark there counts as one.
    if (!lineKept_ && !longLine_ && (head_ == kStartMark || head_ == kEndMark)) {
        kept_.append(head_);
    }
    head_.clear();
    return kept_;
}

bool HoldsEntry(std::string_view content) noexcept {
    bool comment = false;  // the rest of this line is a comment
    for (const char c : content) {
        if (c == '\n' || c == '\r') {
            comment = false;
        } else if (!comment && c != ' ' && c != '\t') {
            if (c != '#') return true;
            comment = true;
        }
    }
    return false;
}

namespace {

bool EndsUnended(std::string_view text) {
    return !text.empty() && text.back() != '\n' && text.back() != '\r';
}

// Copies the `n` bytes at `in` to `out` but their CR bytes; returns where
// the copy ends. Eight bytes at a time: each word is stored whole, and `out`
// moves on past the bytes before its first CR, or past all eight when it
// holds none; so `out` must have 8 bytes of room beyond the copy.
char* CopyWithoutCr(const char* in, std::size_t n, char* out) noexcept {
    constexpr std::uint64_t kCr = 0x0d0d0d0d0d0d0d0dULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const char* const end = in + n;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - in >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            std::memcpy(out, in, 8);
            const std::uint64_t x = word ^ kCr;  // a zero byte where a CR is
            // The lowest flagged byte is the first CR (a borrow can only flag
            // bytes above a zero byte).
            const std::uint64_t found = (x - kOnes) & ~x & kHighs;
            if (found == 0) {
                out += 8;
                in += 8;
            } else {
                const int before = std::countr_zero(found) / 8;
                out += before;
                in += before + 1;
            }
        }
    }
    for (; in < end; ++in) {
        *out = *in;
        out += *in != '\r';
    }
    return out;
}

// Gives the lines to `put` with each CR LF made `lineEnd`: the CR bytes are
// left out where the line end is LF alone, the lines gathered in a buffer
// and given a few hundred KiB at a time, not one line at a time.
bool EmitLines(const ListLines& list, std::string_view lineEnd, const Put& put) {
    if (list.content == nullptr) return true;
    if (lineEnd == "\r\n") return list.content->Emit(put);
    constexpr std::size_t kBuffer = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kBuffer + 8]);  // CopyWithoutCr's room
    char* at = buffer.get();
    auto flush = [&] {
        const std::size_t held = static_cast<std::size_t>(at - buffer.get());
        at = buffer.get();
        return held == 0 || put(std::string_view(buffer.get(), held));
    };
    const bool whole = list.content->Emit([&](std::string_view piece) {
        while (!piece.empty()) {
            std::size_t room = kBuffer - static_cast<std::size_t>(at - buffer.get());
            if (room == 0) {
                if (!flush()) return false;
                room = kBuffer;
            }
            const std::size_t take = std::min(room, piece.size());
            at = CopyWithoutCr(piece.data(), take, at);
            piece.remove_prefix(take);
        }
        return true;
    });
    return whole && flush();
}

}  // namespace

Splice::Splice(std::string_view file, bool block)
    : place_(FindBlock(file)), lineEnd_(LineEndOf(file)), block_(block) {
    switch (place_.state) {
        case Place::State::Damaged:
            return;
        case Place::State::Whole:
            before_ = file.substr(0, place_.begin);
            after_ = file.substr(place_.end);
            break;
        case Place::State::Absent:
            before_ = file;
            break;
    }
    // Only a block appended after the last line needs a line end before it.
    if (block_ && place_.state == Place::State::Absent && EndsUnended(before_)) gap_ = lineEnd_;
}

Splice Splice::SpliceBlock(std::string_view file, ListLines list) {
    Splice splice(file, true);
    splice.list_ = std::move(list);
    return splice;
}

Splice Splice::RemoveBlock(std::string_view file, std::string_view defaut) {
    Splice splice(file, false);
    if (splice.damaged()) return splice;
    // A default line that reads as a mark would be taken for a block.
    const bool blank =
        defaut.find_first_not_of(" \t") == std::string_view::npos || IsMarkLine(defaut);
    if (!blank && !HoldsEntry(splice.before_) && !HoldsEntry(splice.after_)) {
        splice.defaut_ = defaut;
        const std::string_view last = splice.after_.empty() ? splice.before_ : splice.after_;
        if (EndsUnended(last)) splice.tailGap_ = splice.lineEnd_;
    }
    return splice;
}

Place Splice::Written() const {
    Place written;
    if (damaged() || !block_) return written;
    const std::uint64_t bytes = list_.content == nullptr ? 0 : list_.content->Size();
    const std::uint64_t listSize = lineEnd_ == "\r\n" ? bytes : bytes - list_.lines;
    written.state = Place::State::Whole;
    written.begin = before_.size() + gap_.size();
    written.inner = written.begin + kStartMark.size() + lineEnd_.size();
    written.innerEnd = written.inner + static_cast<std::size_t>(listSize);
    written.end = written.innerEnd + kEndMark.size() + lineEnd_.size();
    return written;
}

std::uint64_t Splice::Size() const {
    if (damaged()) return 0;
    std::uint64_t size = before_.size() + gap_.size() + after_.size();
    if (block_) {
        const std::uint64_t bytes = list_.content == nullptr ? 0 : list_.content->Size();
        const std::uint64_t listSize = lineEnd_ == "\r\n" ? bytes : bytes - list_.lines;
        size += kStartMark.size() + kEndMark.size() + 2 * lineEnd_.size() + listSize;
    }
    if (!defaut_.empty()) size += tailGap_.size() + defaut_.size() + lineEnd_.size();
    return size;
}

bool Splice::Emit(const Put& put) const {
    if (damaged()) return false;
    auto give = [&](std::string_view piece) { return piece.empty() || put(piece); };
    if (!give(before_) || !give(gap_)) return false;
    if (block_) {
        if (!give(kStartMark) || !give(lineEnd_) || !EmitLines(list_, lineEnd_, put) ||
            !give(kEndMark) || !give(lineEnd_)) {
            return false;
        }
    }
    if (!give(after_)) return false;
    if (!defaut_.empty()) return give(tailGap_) && give(defaut_) && give(lineEnd_);
    return true;
}

}  // namespace ormeau::hostsblock
