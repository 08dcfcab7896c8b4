// The in-process route of a system file's write: the privileged jobs' own
// writes, for a process that may write the file itself.
#include "platform/os_files.h"
#include "privileged/jobs.h"

namespace ormeau {

jobs::JobEnd WriteSystemFileHere(const std::string& target, const HostsWrite& write) {
    return jobs::JobOf(write.mode)
        .run({target, write.content, write.lines, false, write.known, /*closeOldApart=*/true});
}

}  // namespace ormeau
