// Starts programs without a shell and watches their first seconds (POSIX).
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
// output. Whether the program could be started is known before RunCommand
// returns: an empty program fails with kCannotStart, a missing one with
// kFileNotFound, a directory or a file without execute permission with
// kPermissionDenied, each with the command line as subject.
//
// The watch. The program is started by a small watcher process, itself started
// through an intermediate child that exits at once: RunCommand reaps that
// child only, so this process never holds a child or a zombie, and the
// watcher and the program are re-parented to the system. The watcher is the
// program's parent for its first `watch` (3 s by default): the program's
// standard error goes to a pipe that the watcher passes through to this
// process's standard error, keeping its last line. When the program ends in
// that time the watcher reaps it and tells this process how it ended; when it
// still runs, the watcher tells so and leaves. Either way the program's
// standard error stays drained to its end by `cat` (or, failing that, by the
// watcher's own copy), so that it never blocks or meets a closed pipe, also
// after this process has quit. The report reaches this process through a pipe
// that the ReadWaiter watches; a program that ended with a non-zero code or a
// signal is handed to the caller's FailedEndHandler from the event loop.
// Without a ReadWaiter nothing is reported after the start.
//
// How the started program's window opens is its own business: on X11 and
// Wayland it cannot be asked for from outside.
#pragma once

#include <chrono>

#include "core/services.h"
#include "platform/read_waiter.h"

namespace ormeau {

class ProcessLauncher final : public Launcher {
public:
    // How long a started program is watched.
    static constexpr std::chrono::milliseconds kWatch{3000};

    // Starts programs and reports nothing once they are started.
    ProcessLauncher() = default;
    // Reports a program that fails within `watch` through `waiter`'s loop.
    explicit ProcessLauncher(ReadWaiter& waiter, std::chrono::milliseconds watch = kWatch)
        : waiter_(&waiter), watch_(watch) {}

    void RunCommand(const Command& command, FailedEndHandler onFailedEnd) override;

private:
    ReadWaiter* waiter_ = nullptr;
    std::chrono::milliseconds watch_ = kWatch;
};

}  // namespace ormeau
