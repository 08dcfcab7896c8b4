// The system's name cache: a running nscd keeps what it read of /etc/hosts
// until told, so after each write of the file it is told to read it again
// (nscd -i hosts). Standard C++ and POSIX only: the helper shares it.
#pragma once

#include <string>

namespace ormeau::hostsfile {

struct NameCache {
    std::string program = "/usr/sbin/nscd";
    // The socket a running nscd listens on.
    std::string socket = "/var/run/nscd/socket";
};

// Whether a running nscd was told: runs `program -i hosts`, its input and
// output /dev/null, in a plain environment, and waits for it, when its
// socket is there. Nothing when nscd does not run; its failure is no failure
// of the write that came before.
bool TellNameCache(const NameCache& cache = {}) noexcept;

}  // namespace ormeau::hostsfile
