// The program's own block in the system hosts file: the list's lines between
// two comment lines of the program's own, every other line of the file left
// as it is. Standard C++ only, with nothing else of the program, so that the
// privileged helper splices the block exactly as the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/content.h"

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

// Whether a line (without its line end; a trailing CR does not count) reads
// as one of the marks. Such a line never enters the block: it would end it,
// or start a second one, and the file's block would be damaged for good.
bool IsMarkLine(std::string_view line) noexcept;
// The 1-based number of the first line of `lines` (each ended by LF or CR LF)
// that reads as a mark, or 0 when none does.
std::size_t FindMarkLine(std::string_view lines) noexcept;

// Keeps of a file's bytes, given piece by piece in order, what a splice needs:
// every line outside the block and every mark line, the lines between a
// start mark and the next end mark left out. FindBlock finds the same block
// (or the same damage, though not at the same line) in what is kept, and
// both splices make the same content from it as from the whole file: a block
// of a million lines is passed over without being held in memory.
class Condenser {
public:
    void Reset();
    void Add(std::string_view piece);  // may raise std::bad_alloc
    // What was kept; valid until the next Reset or Add.
    std::string_view Finish();

private:
    void EndLine(std::string_view lineEnd);
    bool inBlock_ = false;
    bool lineKept_ = false;      // the current line goes into kept_ as it comes
    bool lastLineKept_ = false;  // the line that ended last was kept
    bool pendingCr_ = false;     // the last piece ended with a CR
    bool longLine_ = false;      // the current line is longer than any mark
    std::string head_;           // the current line's text while it may be a mark
    std::string kept_;
};

// Whether the content holds an entry: a line that, less blanks and TABs, is
// neither empty nor a comment.
bool HoldsEntry(std::string_view content) noexcept;

// The list's lines as they are handed to a splice: `content`, each line
// followed by CR LF, none holding another CR or LF, none a mark line
// (IsMarkLine), `lines` of them.
struct ListLines {
    const Content* content = nullptr;
    std::uint64_t lines = 0;
};

// The new content of a file whose bytes are `file`, made by one of the two
// block writes. Every byte outside the block stays as it is.
// - SpliceBlock: the block holds the list's lines, between the two marks,
//   in place of the old block, or appended at the end of the file when it
//   has none (after a line end when the file's last line has none).
// - RemoveBlock: the block is removed, both marks included; when what is
//   left holds no entry and `defaut` holds more than blanks, the `defaut`
//   line is appended.
// Every line written ends as the file's lines do (LineEndOf). A damaged
// block makes no content: `damaged()` tells, with the place's line.
class Splice final : public Content {
public:
    static Splice SpliceBlock(std::string_view file, ListLines list);
    static Splice RemoveBlock(std::string_view file, std::string_view defaut);

    bool damaged() const noexcept { return place_.state == Place::State::Damaged; }
    const Place& place() const noexcept { return place_; }
    // Where the block stands in what Emit gives: Whole for SpliceBlock,
    // Absent for RemoveBlock (or a damaged block).
    Place Written() const;
    // The exact number of bytes Emit gives.
    std::uint64_t Size() const override;
    bool Emit(const Put& put) const override;

private:
    Splice(std::string_view file, bool block);

    Place place_;
    std::string_view lineEnd_;
    std::string_view before_;  // the kept bytes before the block
    std::string_view gap_;     // a line end for an unended line before the block
    bool block_ = false;       // whether the block is written
    ListLines list_;
    std::string_view after_;    // the kept bytes after the block
    std::string_view tailGap_;  // a line end for an unended line before `defaut`
    std::string_view defaut_;   // the line appended, without its end; empty for none
};

}  // namespace ormeau::hostsblock
