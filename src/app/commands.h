// The command line: `ormeau COMMAND ...`, the window's jobs from a terminal or
// a script, through the same operations of the core. No Qt here: a command
// never pays for the window's run time.
#pragma once

#include <optional>

namespace ormeau {

// The exit statuses of a command.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandFailed = 1;  // refused or failed, the failure's number said
inline constexpr int kCommandUsage = 2;

// Whether `word` names a command (French or English).
bool IsCommandWord(const char* word);

// Runs the command that argv[1] names, in the working directory of the list
// (the current directory when it holds hosts.ini, else the menu's one,
// $XDG_CONFIG_HOME/ormeau); the exit status. Nothing when argv[1] names no
// command (the window then starts).
std::optional<int> RunCommandLine(int argc, char** argv);

}  // namespace ormeau
