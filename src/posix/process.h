// The one way this program starts another: an argument vector, never a
// shell. Standard C++ and POSIX only, so that the root side and the user's
// side start programs with the same code.
//
// A `Program` says what to run and how; `Launch` makes it ready (the file
// looked up, the argument and environment arrays built) before anything is
// started; `Launch::Start` starts it and gives a `Child`, the started
// program's handle (its pid and this side's ends of its pipes);
// `Child::Finish` feeds its input, gathers its output, kills it at its time
// limit and reaps it. `Run` is the three in a row, for the blocking use.
//
// What the started program gets: the argument vector as is (no character of
// an argument is interpreted); the environment given whole, or this
// process's with the given changes; standard input from /dev/null, from the
// given bytes through a pipe, or from a descriptor; the default action and
// an empty mask for every signal; no descriptor of this process but its
// standard ones and those the program says to keep. Every descriptor made
// here is close-on-exec, so that no other program started meanwhile (by
// another thread) inherits it.
//
// `Launch::Start` calls only async-signal-safe functions (no allocation):
// a forked child of a process with threads may start a program with it.
// So may `Child::Wait` when nothing is captured into strings.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/fd.h"

namespace ormeau::posix {

// Where a standard output or error of the program goes.
enum class Sink {
    Inherit,  // this process's own
    Null,     // /dev/null
    Capture,  // a pipe, read into Ended::output / Ended::errors
    // A file in memory, read once the program has ended: for a program that
    // leaves a server of its own holding the descriptor open, which a pipe
    // would wait for (or break when this side closes it).
    CaptureInMemory,
    WithOutput,  // standard error only: wherever standard output goes
};

// What the program reads on its standard input.
struct Input {
    enum class Kind { Null, Inherit, Bytes, Descriptor };
    Kind kind = Kind::Null;
    std::string bytes;  // Bytes: written through a pipe, then the pipe closed
    int fd = -1;        // Descriptor: this process's, left open here

    static Input Null() { return {}; }
    static Input Inherit() { return {Kind::Inherit, {}, -1}; }
    static Input Bytes(std::string bytes) { return {Kind::Bytes, std::move(bytes), -1}; }
    static Input Descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
};

// The process group the program runs in.
enum class Group {
    Same,     // this process's
    Own,      // a new one, led by the program: a time limit kills it whole
    Session,  // a new session (and group): out of the terminal's reach
};

struct Program {
    // argv[0] is the file run: a path (a relative one against the working
    // directory), or, with `searchPath`, a bare name looked up in PATH as
    // execvp does (an empty entry is the working directory; without PATH,
    // the system's default path), except that a file without the execute
    // permission is skipped and one that is no program is not handed to a
    // shell.
    std::vector<std::string> argv;
    bool searchPath = false;
    // The environment: this process's, changed by `environment` ("NAME=value"
    // sets NAME, "NAME" removes it), or, when `inheritEnvironment` is false,
    // exactly `environment`.
    bool inheritEnvironment = true;
    std::vector<std::string> environment;
    std::string directory;  // the working directory; empty: this process's
    Input input;
    Sink output = Sink::Inherit;
    Sink errors = Sink::Inherit;
    // At most this many bytes of each captured stream are kept; the rest is
    // read and dropped, so that the program never blocks on a full pipe.
    std::size_t captureLimit = std::size_t{1} << 20;
    // After this long the program is killed (SIGKILL), its whole process
    // group when it has its own (a time limit gives it one unless it has a
    // session).
    std::optional<std::chrono::milliseconds> timeLimit;
    Group group = Group::Same;
    // This process's descriptors (above 2) that the program inherits, at the
    // same number.
    std::vector<int> keep;
};

// How a program ended.
struct Ended {
    enum class How {
        Exited,     // `code`: its exit status
        Signalled,  // `code`: the signal that ended it
        TimedOut,   // killed at its time limit; `code`: the signal
        // `code`: the errno value; `atExec` when exec refused the file (or the
        // lookup found none). ECHILD: started, but its end could not be known.
        NotStarted,
        Running,  // Child::Wait left it running at its deadline
    };
    How how = How::NotStarted;
    int code = 0;
    bool atExec = false;
    int status = -1;  // as waitpid gave it; -1 when it was not reaped
    std::string output;
    std::string errors;

    bool Succeeded() const { return how == How::Exited && code == 0; }
    // The exit status, or 128 and the signal as a shell tells it; -1 when the
    // program did not start.
    int ShellCode() const;
};

// What Child::Wait does with the bytes of a stream it is not capturing into
// strings (Sink::Capture with `Wait`'s receiver): `stream` is 1 or 2.
class Receiver {
public:
    virtual void Take(int stream, const char* bytes, std::size_t size) noexcept = 0;

protected:
    ~Receiver() = default;
};

class Child;

// A program made ready to start. Keep it while the Child lives: the input's
// bytes are written from it.
class Launch {
public:
    explicit Launch(Program program);
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    const Program& program() const { return program_; }
    // 0, or why it cannot start (the lookup of the file, an empty argv).
    int error() const { return error_; }

    // Starts the program; the Child tells whether it started.
    Child Start() const noexcept;

private:
    Program program_;
    int error_ = 0;
    std::string file_;
    std::vector<char*> argv_;
    std::vector<std::string> envStrings_;
    std::vector<char*> envp_;
};

// A started program (or one that could not start). Destroying a Child that
// was not reaped kills the program (its group when it has its own) and reaps
// it, unless it was let go (`LetGo`).
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    bool Started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Why it did not start: the errno value, and whether exec refused it.
    int startError() const { return startError_; }
    bool failedAtExec() const { return atExec_; }
    // This side's ends of the pipes, -1 where there is none.
    int input() const { return input_.get(); }
    int output() const { return output_.get(); }
    int errors() const { return errors_.get(); }

    // Feeds the input, gathers what is captured (up to the limit), kills the
    // program at its time limit and reaps it. `whileWaiting`, when given,
    // runs every `every` while the program runs (the window keeps painting).
    Ended Finish(void (*whileWaiting)(void*) = nullptr, void* context = nullptr,
                 std::chrono::milliseconds every = std::chrono::milliseconds{15});
    // Like Finish, without allocating: the captured streams' bytes go to
    // `receiver` as they come; at `deadline` (from now) the program is left
    // running (How::Running) instead of being killed.
    Ended Wait(Receiver& receiver, std::optional<std::chrono::milliseconds> deadline);
    // Gives the program up: it is neither killed nor reaped here.
    void LetGo() { pid_ = -1; }

private:
    friend class Launch;
    void KillAndReap() noexcept;
    Ended Loop(Receiver* receiver, std::optional<std::chrono::milliseconds> limit, bool kill,
               void (*whileWaiting)(void*), void* context, std::chrono::milliseconds every);

    pid_t pid_ = -1;
    int startError_ = 0;
    bool atExec_ = false;
    bool ownGroup_ = false;
    Fd input_, output_, errors_, memoryOutput_, memoryErrors_;
    std::string_view bytes_;
    std::size_t limit_ = 0;
    std::optional<std::chrono::milliseconds> timeLimit_;
};

// Starts `program` and finishes it: the blocking use.
Ended Run(Program program);

}  // namespace ormeau::posix
