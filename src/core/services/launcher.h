// Programs started and watched: the service `Platform::launcher`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace ormeau {

// A program to start: the program and its arguments, kept apart so that no
// character in them can change what runs, and the command line as the user
// sees it (the subject of a failure).
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::string commandLine;
    // Watched until it ends (within a bound of minutes), not its first
    // seconds only.
    bool watchToItsEnd = false;
};

// How a started program ended while it was watched: its exit code, or the
// signal that stopped it, and the last line it wrote on its standard error.
struct ProgramEnd {
    bool signalled = false;
    int status = 0;  // the exit code, or the signal's number
    std::string lastErrorLine;
};

// Called when a started program ends with a failure (a non-zero exit code or
// a signal) while it is watched.
using FailedEndHandler = std::function<void(const ProgramEnd&)>;
// Called when a started program is seen to have started well: it ended with
// exit code 0 while watched, or still ran when the watch ended.
using StartedHandler = std::function<void()>;

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts the program and returns at once; never blocks on it. Fails when
    // the program cannot be started. The program is then watched for its
    // first seconds: when it ends in that time with a non-zero exit code or a
    // signal, `onFailedEnd` is called later, on the window's thread, from its
    // event loop (never from within RunCommand). A program that ends well, or
    // still runs when the watch ends, is left alone, and `onStarted` is
    // called in the same way. A command marked `watchToItsEnd` is watched
    // for longer (the web server's command, which may wait for the
    // administrator's password before it ends).
    virtual void RunCommand(const Command& command, FailedEndHandler onFailedEnd,
                            StartedHandler onStarted = {}) = 0;
};

}  // namespace ormeau
