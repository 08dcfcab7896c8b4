// The program's own block in the system hosts file: the list's lines between
// two comment lines of the program's own, every other line of the file left
// as it is. Standard C++ only, with nothing else of the program, so that the
// privileged helper splices the block exactly as the program does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ormeau::hostsblock {

// The two marks, each alone on its line.
inline constexpr std::string_view kStartMark = "# ORMEAU : début des hôtes de la liste";
inline constexpr std::string_view kEndMark = "# ORMEAU : fin";

// Where the block stands in a file's content.
struct Place {
    enum class State {
        Absent,   // no mark at all
        Whole,    // one start mark, then one end mark
        Damaged,  // a start without an end, two starts, an end alone or first
    };
    State state = State::Absent;
    // Whole: the bytes [begin, end) are the block's lines, both marks and the
    // end mark's line end included; [inner, innerEnd) are the lines between
    // the marks, their line ends included.
    std::size_t begin = 0, inner = 0, innerEnd = 0, end = 0;
    // Damaged: the 1-based number of the line where the damage is seen (for
    // a start without an end, the start mark's line).
    std::size_t damagedLine = 0;
};

// Finds the block. A mark is a line whose text, less a trailing CR, equals
// one of the marks exactly.
Place FindBlock(std::string_view content) noexcept;

// The line end the file uses: "\r\n" when its first line ends so, else "\n"
// (also for an empty file or one without any line end).
std::string_view LineEndOf(std::string_view content) noexcept;

}  // namespace ormeau::hostsblock
