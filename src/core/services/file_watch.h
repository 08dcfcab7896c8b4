// Changes of a file on disk: the services `Platform::fileWatch` and
// `Platform::listWatch`.
#pragma once

#include <functional>
#include <string>

#include "core/failure.h"

namespace ormeau {

// Tells when a file may have changed on disk: written where it stands,
// replaced by a rename, created or removed, by this program or another one.
class FileWatch {
public:
    virtual ~FileWatch() = default;
    // From now on, calls `changed` on the program's own thread, after the
    // file at `path` may have changed; a burst of changes gives one call a
    // few milliseconds after its end. A later call replaces the watch.
    virtual void Watch(const std::string& path, std::function<void()> changed) = 0;
};

}  // namespace ormeau
