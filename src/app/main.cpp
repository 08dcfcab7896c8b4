// ORMEAU: the hosts list of a local Apache server, in one window or from a
// terminal. `ormeau COMMAND ...` runs a command here, with no GUI run time
// loaded; without a command the window's program (ormeau-window) takes this
// process over, its arguments and environment unchanged.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"

namespace {

// The window's program: beside this one (the build's tree), else where the
// installation puts it, relative to this program's directory.
std::string WindowProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        dir.assign(self, static_cast<std::size_t>(n));
        dir.erase(dir.rfind('/'));
    }
    const std::string beside = dir + "/ormeau-window";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return dir + "/" ORMEAU_WINDOW_FROM_BINDIR;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = ormeau::AnswerCommandLine(argc, argv)) return *status;
    if (const auto status = ormeau::RunCommandLine(argc, argv)) return *status;
    const std::string window = WindowProgram();
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "ormeau : impossible de lancer la fenêtre %s : %s\n", window.c_str(),
                 std::strerror(errno));
    return 1;
}
