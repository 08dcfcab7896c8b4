// What tells one state of a file from another without reading it.
#pragma once

#include <cstdint>

#include "core/failure.h"

namespace ormeau {

// What tells one state of a file from another without reading it: the file
// (device and inode), its size and its last changes, to the nanosecond.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

}  // namespace ormeau
