#include "privileged/name_cache.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ormeau::hostsfile {

bool TellNameCache(const NameCache& cache) noexcept {
    struct stat st {};
    if (::stat(cache.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    if (::access(cache.program.c_str(), X_OK) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LANG=C";
    char* env[] = {path, lang, nullptr};
    char invalidate[] = "-i";
    char hosts[] = "hosts";
    std::string program = cache.program;
    char* argv[] = {program.data(), invalidate, hosts, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ormeau::hostsfile
