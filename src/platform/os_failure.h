// The program's failures for the operating system's error numbers.
#pragma once

#include <string>

#include "core/failure.h"

namespace ormeau {

// Maps an OS error (errno value) to the program's failure for a file operation.
Failure FailureFromErrno(int err, std::string subject);

}  // namespace ormeau
