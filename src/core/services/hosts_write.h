// What a write of the system hosts file makes of it: the whole file, or the
// program's block.
#pragma once

#include <cstdint>

#include "core/content.h"
#include "core/failure.h"

namespace ormeau {

namespace hostsfile {
class KnownBlock;
}

// What a write of the system hosts file makes of the file: its kind, and the
// kind's own input. The block writes are made from the file as it stands when
// it is written (under the writer's lock), so that a line another program
// wrote meanwhile is kept. Each kind is one row of the privileged jobs' table
// (src/privileged/jobs.h).
struct HostsWrite {
    enum class Mode {
        Replace,      // `content` is the whole new file
        SpliceBlock,  // `content` is the list's lines, the block's new lines; the rest stays
        RemoveBlock,  // `content` is the default line, put where no entry is left once the block
                      // goes
    };
    // The whole new file.
    HostsWrite(const Content& whole) : mode(Mode::Replace), content(whole) {}  // NOLINT
    // The list's lines, each followed by CR LF, `lines` of them.
    static HostsWrite Block(const Content& lines, std::uint64_t count) {
        HostsWrite write(lines);
        write.mode = Mode::SpliceBlock;
        write.lines = count;
        return write;
    }
    // The default line, without a line end.
    static HostsWrite Unblock(const Content& defaultLine) {
        HostsWrite write(defaultLine);
        write.mode = Mode::RemoveBlock;
        return write;
    }

    Mode mode;
    const Content& content;
    std::uint64_t lines = 0;
    // What the writer of the system hosts file already knows of it; set by
    // the file itself (src/platform), never by the core.
    hostsfile::KnownBlock* known = nullptr;
};

}  // namespace ormeau
