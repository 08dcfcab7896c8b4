// The host list: one entry per line of text, in list order.
//
// Entries live in one byte buffer with an index of (offset, length) pairs, so
// a list file of any size loads without a copy per line and an entry can be
// taken out without moving the bytes of the others.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ormeau {

using HostEntry = std::string;

class HostList {
public:
    HostList() = default;

    std::size_t size() const noexcept { return spans_.size(); }
    bool empty() const noexcept { return spans_.empty(); }

    std::string_view operator[](std::size_t index) const noexcept {
        const Span& s = spans_[index];
        return std::string_view(bytes_.data() + s.offset, s.length);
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
    // The size of Joined(), and its bytes given to `put` in pieces of at most
    // `piece` bytes, so that no full-size copy is made: entries that already
    // stand in memory followed by CR LF go out from there, the others are
    // joined in one buffer (an entry longer than a piece goes alone). Stops
    // when `put` returns false.
    std::size_t JoinedSize() const noexcept;
    void EmitJoined(std::size_t piece, const std::function<bool(std::string_view)>& put) const;

    std::vector<std::string> ToVector() const;

private:
    struct Span {
        std::size_t offset;
        std::size_t length;
    };
    std::string bytes_;
    std::vector<Span> spans_;
};

}  // namespace ormeau
