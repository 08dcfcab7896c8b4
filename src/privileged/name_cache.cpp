/*
 * Runs the cache's program only when its socket exists and the program may be executed, and turns
 * each failure on the way, an exception included, into false.
 */
#include "privileged/name_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include "posix/process.h"

namespace ormeau::hostsfile {

bool TellNameCache(const NameCache& cache) noexcept {
    struct stat st {};
    if (::stat(cache.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    if (::access(cache.program.c_str(), X_OK) != 0) return false;
    posix::Program tell;
    tell.argv = {cache.program, "-i", "hosts"};
    tell.inheritEnvironment = false;
    // This replaces the caller's environment, so none of its variables reach the program.
    tell.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
    tell.output = posix::Sink::Null;
    tell.errors = posix::Sink::Null;
    try {
        return posix::Run(std::move(tell)).Succeeded();
    } catch (...) {
        return false;  // out of memory: the cache is not told
    }
}

}  // namespace ormeau::hostsfile
