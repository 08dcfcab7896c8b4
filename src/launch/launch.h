// The three buttons that start other programs: the editor on the system hosts
// file, the editor on the web server's configuration file, and the web server
// followed by the proxy. Nothing started is waited for, watched or stopped.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/services.h"

namespace ormeau {

// A double quote, the text, a double quote. Nothing inside is escaped.
std::string Quoted(std::string_view text);

// "Voir Hosts Windows...": the editor on the system hosts file, in a normal
// window with the focus.
void ViewSystemHosts(AppState& state, Platform& platform);

// "Voir config Apache...": the editor on the web server's configuration file,
// in a normal window with the focus.
void ViewServerConfig(AppState& state, Platform& platform);

// "Lancer Apache...": the web server, then the proxy when its switch is set,
// each with the default window style; then the main window is minimised.
// A program that cannot be started raises its failure to the caller; when the
// server started and the proxy did not, the window stays as it is.
void LaunchServer(AppState& state, Platform& platform);

}  // namespace ormeau
