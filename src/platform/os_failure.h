// The program's failures for the operating system's error numbers.
#pragma once

#include <cstddef>
#include <string>

#include "core/failure.h"

namespace ormeau {

// Maps an OS error (errno value) to the program's failure for a file operation.
Failure FailureFromErrno(int err, std::string subject);

// The program's block in the hosts file `path` is damaged at `line`
// (1-based): the failure names the file and the line.
Failure DamagedBlockFailure(const std::string& path, std::size_t line);

}  // namespace ormeau
