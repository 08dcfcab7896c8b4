#include "platform/process_launcher.h"

namespace ormeau {

void ProcessLauncher::RunCommand(const Command& command, WindowStyle /*style*/) {
    throw MakeFailure(failure::kCannotStart, command.commandLine);
}

}  // namespace ormeau
