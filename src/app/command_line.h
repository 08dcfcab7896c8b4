// What the program says on its standard streams before any window: its
// options, and where its settings come from.
#pragma once

#include <optional>
#include <string>

namespace ormeau {

// "--help" and "--version" answered on standard output, as Debian's programs
// do: the status to end with. Nothing when neither is asked for; the other
// arguments are the GUI run time's (-display, -platform, ...).
std::optional<int> AnswerCommandLine(int argc, char** argv);

// Said on standard error when the working directory holds no hosts.ini:
// where the program looks for it, and that the menu's command is
// ormeau-session, which makes and seeds a working directory of its own.
void SayWhereTheSettingsAre();

// One of the program's own programs, `name`: beside this one (the build's
// tree), else where the installation puts it, `fromBindir` relative to this
// program's directory.
std::string ProgramBeside(const char* name, const char* fromBindir);

}  // namespace ormeau
