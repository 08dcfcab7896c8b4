// The program's block written into the system hosts file under the writer's
// lock: the splice of src/core/hosts_block.h made from the file as it
// stands. Standard C++ and POSIX only, like the writer, so that the
// privileged helper writes the block exactly as the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/hosts_block.h"
#include "privileged/hosts_writer.h"

namespace ormeau::hostsfile {

// What an edit of the block does.
enum class BlockJob {
    Splice,  // the block holds the list's lines
    Remove,  // the block goes; the default line where no entry is left
};

// The result of an edit that found the file's block damaged: never an errno
// value. The line is then in `damagedLine()`.
inline constexpr int kBlockDamaged = -1;

class BlockEdit final : public Edit {
public:
    // Splice: `lines` holds the list's lines, each followed by CR LF, `count`
    // of them. Remove: `defaut` is the default line, without its end.
    BlockEdit(BlockJob job, const Content& lines, std::uint64_t count,
              std::string_view defaut) noexcept
        : job_(job), lines_(lines), count_(count), defaut_(defaut) {}

    bool ReadsCurrent() const noexcept override { return true; }
    Condense* Condenser() noexcept override { return &condense_; }
    const Content* Make(std::string_view current, int& error) noexcept override;
    bool MadeBlock(hostsblock::Place& place, std::uint64_t& size) const noexcept override;

    // The 1-based line where the damage was seen, or 0.
    std::size_t damagedLine() const noexcept { return damagedLine_; }

private:
    BlockJob job_;
    const Content& lines_;
    std::uint64_t count_;
    std::string_view defaut_;
    // The lines outside the block, and the marks.
    class KeptLines final : public Condense {
    public:
        void Reset() override { kept_.Reset(); }
        void Add(std::string_view piece) override { kept_.Add(piece); }
        std::string_view Finish() override { return kept_.Finish(); }

    private:
        hostsblock::Condenser kept_;
    };
    KeptLines condense_;
    std::optional<hostsblock::Splice> splice_;
    std::size_t damagedLine_ = 0;
};

}  // namespace ormeau::hostsfile
