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

int main(int argc, char** argv) {
    if (const auto status = ormeau::AnswerCommandLine(argc, argv)) return *status;
    if (const auto status = ormeau::RunCommandLine(argc, argv)) return *status;
    const std::string window = ormeau::ProgramBeside("ormeau-window", ORMEAU_WINDOW_FROM_BINDIR);
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "ormeau : impossible de lancer la fenêtre %s : %s\n", window.c_str(),
                 std::strerror(errno));
    return 1;
}
