#include "core/hosts_block.h"

namespace ormeau::hostsblock {

Place FindBlock(std::string_view content) noexcept {
    Place place;
    bool inBlock = false;
    std::size_t startLine = 0;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < content.size()) {
        ++lineNumber;
        // A line ends at LF, at CR LF, or at a lone CR.
        std::size_t stop = at;
        while (stop < content.size() && content[stop] != '\n' && content[stop] != '\r') ++stop;
        std::size_t next = stop;
        if (next < content.size()) {
            next +=
                (content[next] == '\r' && next + 1 < content.size() && content[next + 1] == '\n')
                    ? 2
                    : 1;
        }
        const std::string_view text = content.substr(at, stop - at);
        if (text == kStartMark) {
            if (inBlock || place.state == Place::State::Whole) {
                place.state = Place::State::Damaged;
                place.damagedLine = lineNumber;
                return place;
            }
            inBlock = true;
            startLine = lineNumber;
            place.begin = at;
            place.inner = next;
        } else if (text == kEndMark) {
            if (!inBlock) {
                place.state = Place::State::Damaged;
                place.damagedLine = lineNumber;
                return place;
            }
            inBlock = false;
            place.state = Place::State::Whole;
            place.innerEnd = at;
            place.end = next;
        }
        at = next;
    }
    if (inBlock) {  // the start mark's line
        place.state = Place::State::Damaged;
        place.damagedLine = startLine;
    }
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

// Gives the lines to `put` with each CR LF made `lineEnd`: the CR bytes are
// left out where the line end is LF alone.
bool EmitLines(const ListLines& list, std::string_view lineEnd, const Put& put) {
    if (!list.emit) return true;
    if (lineEnd == "\r\n") return list.emit(put);
    return list.emit([&](std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t cr = piece.find('\r');
            const std::string_view run = piece.substr(0, cr);
            if (!run.empty() && !put(run)) return false;
            if (cr == std::string_view::npos) break;
            piece.remove_prefix(cr + 1);
        }
        return true;
    });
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
    const bool blank = defaut.find_first_not_of(" \t") == std::string_view::npos;
    if (!blank && !HoldsEntry(splice.before_) && !HoldsEntry(splice.after_)) {
        splice.defaut_ = defaut;
        const std::string_view last = splice.after_.empty() ? splice.before_ : splice.after_;
        if (EndsUnended(last)) splice.tailGap_ = splice.lineEnd_;
    }
    return splice;
}

std::uint64_t Splice::Size() const noexcept {
    if (damaged()) return 0;
    std::uint64_t size = before_.size() + gap_.size() + after_.size();
    if (block_) {
        const std::uint64_t listSize = lineEnd_ == "\r\n" ? list_.size : list_.size - list_.lines;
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
