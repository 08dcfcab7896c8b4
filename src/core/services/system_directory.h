// Where the system hosts file lives: the service `Platform::systemDirectory`.
#pragma once

#include <string>

#include "core/failure.h"

namespace ormeau {

class SystemDirectory {
public:
    virtual ~SystemDirectory() = default;
    // The directory that holds the system hosts file ("/etc/" on Linux); a
    // missing "/" at its end is added by the core.
    virtual std::string Get() = 0;
};

}  // namespace ormeau
