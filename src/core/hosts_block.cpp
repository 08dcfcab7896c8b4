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
            next += (content[next] == '\r' && next + 1 < content.size() && content[next + 1] == '\n')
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

}  // namespace ormeau::hostsblock
