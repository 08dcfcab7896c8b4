// The services the core asks of its run time and of the operating system.
// Small interfaces with no Qt in them: the real implementations live in
// src/platform, tests pass fakes that record the calls.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace ormeau {

// Text files, read and written as bytes. Relative paths are resolved against
// the working directory the implementation was given. Every operation opens,
// works and closes before it returns; none leaves a file open.
class FileService {
public:
    virtual ~FileService() = default;

    // The whole content; fails when the file is missing, is a directory or
    // cannot be read.
    virtual std::string ReadAll(const std::string& path) = 0;

    // Writes `content` to a new file beside `path` (same directory), flushed to
    // disk, and returns the new file's path. On failure nothing is left behind.
    virtual std::string WriteTemporaryBeside(const std::string& path, std::string_view content) = 0;

    // Whether the two files hold the same bytes, read piece by piece; fails
    // when either cannot be read.
    virtual bool SameContent(const std::string& a, const std::string& b) = 0;

    // Gives `from` the name `to` in one step, replacing a file of that name.
    virtual void MoveOver(const std::string& from, const std::string& to) = 0;

    // Overwrites the content of `path` where it stands, creating it when
    // missing: the file keeps its inode, owner and mode, which also works when
    // it is a bind mount. Space is claimed before any old byte is changed.
    virtual void RewriteInPlace(const std::string& path, std::string_view content) = 0;

    // Fails when the file is missing or is a directory.
    virtual void DeleteFile(const std::string& path) = 0;

    // Fails when the source is missing or is a directory, or the target exists.
    virtual void RenameFile(const std::string& from, const std::string& to) = 0;
};

// How a started program's window should open.
enum class WindowStyle {
    Default,      // the run time's default: minimised, with the focus
    NormalFocus,  // style 1: a normal window with the focus
};

// A program to start: the program and its arguments, kept apart so that no
// character in them can change what runs, and the command line as the user
// sees it (and as Windows receives it).
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::string commandLine;
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts the program and returns at once; never waits for it. Fails when
    // the program cannot be started.
    virtual void RunCommand(const Command& command, WindowStyle style) = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void SetClipboardText(const std::string& text) = 0;
    // Puts on the clipboard the text that `write` writes straight into the
    // clipboard's own buffer of `bound` bytes, and returns how many it wrote:
    // a long text is never copied. This default goes through a string.
    virtual void SetClipboardTextWrittenBy(std::size_t bound,
                                           const std::function<std::size_t(char*)>& write) {
        std::string text(bound, '\0');
        text.resize(write(text.data()));
        SetClipboardText(text);
    }
    // Lets the window repaint while a long operation works; the user's input
    // waits until the operation ends. By default nothing.
    virtual void KeepWindowPainted() {}
    // Modal box: information icon, one OK button, title "ORMEAU".
    virtual void ShowInfoMessage(const std::string& text) = 0;
    // Modal box titled "ORMEAU" with the failure's number, text and subject.
    virtual void ShowFailure(const Failure& failure) = 0;
    // The hourglass for the whole screen, or back to the default cursor.
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void ProcessPendingEvents() = 0;
    virtual void MinimiseMainWindow() = 0;
    // Unloading the main window runs the shut-down.
    virtual void UnloadMainWindow() = 0;
};

class SystemDirectory {
public:
    virtual ~SystemDirectory() = default;
    // The directory that holds the system hosts file ("/etc/" on Linux); a
    // missing "/" at its end is added by the core.
    virtual std::string Get() = 0;
};

// The system hosts file that the list is loaded into. Reading it needs no
// privilege; rewriting it may (only root may write /etc/hosts).
class SystemHostsFile {
public:
    virtual ~SystemHostsFile() = default;
    // Its full path, as the window shows it.
    virtual std::string Path() = 0;
    // Whether it holds the same bytes as the list file `listFile`; fails when
    // either cannot be read.
    virtual bool Holds(const std::string& listFile) = 0;
    // Its whole content; fails when it is missing or cannot be read.
    virtual std::string Read() = 0;
    // Gives it exactly the bytes of `content`; fails with the file left as it
    // was.
    virtual void Rewrite(std::string_view content) = 0;
};

struct Platform {
    FileService& files;
    Desktop& desktop;
    Launcher& launcher;
    SystemHostsFile& systemHosts;
};

}  // namespace ormeau
