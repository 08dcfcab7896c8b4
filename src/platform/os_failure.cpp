/*
 * Groups errno values into the program's fewer failure numbers, keeping the subject as the
 * failure's text; values without a case of their own become kPathAccess.
 */
#include "platform/os_failure.h"

#include <cerrno>

namespace ormeau {

Failure FailureFromErrno(int err, std::string subject) {
    int number = failure::kPathAccess;
    switch (err) {
        case ENOENT:
            number = failure::kFileNotFound;
            break;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            number = failure::kPathNotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            number = failure::kPermissionDenied;
            break;
        case ENOSPC:
        case EDQUOT:
        // A quota reached or a file grown past the size limit is reported like a full disk, since
        // in each case the data does not fit.
        case EFBIG:
            number = failure::kDiskFull;
            break;
        case EEXIST:
            number = failure::kFileExists;
            break;
        case EIO:
            number = failure::kDeviceIo;
            break;
        case ENOMEM:
            number = failure::kOutOfMemory;
            break;
        case ENOEXEC:
            number = failure::kCannotStart;
            break;
        default:
            number = failure::kPathAccess;
            break;  // EISDIR, EBUSY, EXDEV, ...
    }
    return MakeFailure(number, std::move(subject));
}

// The path and the line share one subject, split by a newline: "/etc/hosts" and 12 give
// "/etc/hosts", then "ligne 12".
Failure DamagedBlockFailure(const std::string& path, std::size_t line) {
    return MakeFailure(failure::kDamagedBlock, path + "\nligne " + std::to_string(line));
}

}  // namespace ormeau
