// Starts programs without a shell and never waits for them (POSIX).
//
// The program is started with `Command::arguments` as separate argv entries
// (argv[0] is `Command::program`), so no blank, quote, `;`, `$( )`, `&` or
// other character in a path can change what runs. `Command::commandLine` is
// only the subject of a failure.
//
// Program lookup: a program holding a "/" is taken as a path (a relative one
// against the working directory); a bare name such as "gedit" is looked up in
// the directories of PATH, in order, as execvp does (an empty PATH entry is
// the working directory; without PATH the system's default path is used).
// Unlike execvp, a file that is not a program (no "#!" line and no binary
// format) is not handed to a shell: it fails to start.
//
// The started program runs in a session of its own with standard input from
// /dev/null; it inherits the environment, the working directory and standard
// output and error. It is started through an intermediate child that exits at
// once, so RunCommand reaps that child only and leaves neither a zombie nor a
// child behind. Whether the program could be started is known before
// RunCommand returns: an empty program fails with kCannotStart, a missing one
// with kFileNotFound, a directory or a file without execute permission with
// kPermissionDenied, each with the command line as subject.
//
// Window style: on X11 and Wayland the window state is the started program's
// own business and cannot be asked for from outside, so `WindowStyle` is not
// honoured here.
#pragma once

#include "core/services.h"

namespace ormeau {

class ProcessLauncher final : public Launcher {
public:
    void RunCommand(const Command& command, WindowStyle style) override;
};

}  // namespace ormeau
