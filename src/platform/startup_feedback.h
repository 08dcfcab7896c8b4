// The desktop's feedback for a start from its menu (X11 startup
// notification: the launcher's busy cursor until the program's window shows).
#pragma once

#include <string>

namespace ormeau {

// The start's notification id (DESKTOP_STARTUP_ID), to be read before the
// GUI run time takes it out of the environment; empty when there is none.
std::string StartupId();

// Tells the desktop that the start of `startupId` is over, for a start that
// shows no window of its own (a second start that brought the running window
// back): the launcher's busy cursor stops at once instead of at its timeout.
// Nothing where there is no id or no X11 display.
void EndStartupFeedback(const std::string& startupId);

}  // namespace ormeau
