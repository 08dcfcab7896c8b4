// The two parts of a path: the directory that holds it and its last name.
// Standard C++ only, so that the system hosts file's writer shares them.
#pragma once

#include <string>

namespace ormeau {

// What comes before the last "/" of `path` ("/" for a file of the root, "."
// for a name without any "/").
inline std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// What comes after the last "/" of `path` (all of it when it has none).
inline std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ormeau
