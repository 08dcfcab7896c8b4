// Rewrites the system hosts file whole, for the program and for the
// privileged helper alike. Standard C++ and POSIX only, no Qt.
#pragma once

#include <string>
#include <string_view>

namespace ormeau {

// Gives the regular file `path` the bytes of `content`. Returns 0, or the
// errno value of the step that failed. A symlink is not followed, and a
// path that is not a regular file is refused, with the file left alone.
//
// Under an exclusive lock on the file, so that two writers never interleave:
// a new file beside it takes its owner, mode and extended attributes and the
// content, is flushed and renamed over it, and the directory is flushed.
// Where the file cannot be renamed over (a bind mount: EBUSY), it is
// rewritten in place instead, its space claimed before any old byte changes,
// and flushed.
int ReplaceHostsFile(const std::string& path, std::string_view content) noexcept;

}  // namespace ormeau
