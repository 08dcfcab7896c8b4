// The host list: one entry per line of text, in list order.
//
// Entries live in byte buffers that never move, with an index of (place,
// length) pairs: a list file's content becomes one buffer without a copy per
// line, an added entry goes to a small buffer of its own so that the big one
// is never copied, and an entry is taken out without moving any bytes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ormeau {

using HostEntry = std::string;

class HostList {
public:
    HostList() = default;
    // A copy holds its own buffers; a move keeps the buffers where they are.
    HostList(const HostList& other);
    HostList& operator=(const HostList& other);
    HostList(HostList&&) noexcept = default;
    HostList& operator=(HostList&&) noexcept = default;

    std::size_t size() const noexcept { return spans_.size(); }
    bool empty() const noexcept { return spans_.empty(); }

    std::string_view operator[](std::size_t index) const noexcept {
        const Span& s = spans_[index];
        return std::string_view(s.data, s.length);
    }
    std::string_view at(std::size_t index) const;  // throws std::out_of_range

    void push_back(std::string_view entry);
    void erase(std::size_t index);
    void clear() noexcept;

    // Appends every line of `content` (CR LF, CR and LF each end a line; the
    // last line needs no end) and returns how many entries were added.
    std::size_t AppendLines(std::string content);

    // Every entry followed by CR LF, in order.
    std::string Joined() const;

    std::vector<std::string> ToVector() const;

private:
    struct Span {
        const char* data;
        std::size_t length;
    };
    // Appends are kept within each buffer's capacity, and a deque never moves
    // its elements, so the spans' places stay valid.
    std::deque<std::string> buffers_;
    std::vector<Span> spans_;
};

}  // namespace ormeau
