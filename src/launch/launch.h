// The three buttons that start other programs: the editor on the system hosts
// file, the editor on the web server's configuration file, and the web server
// followed by the proxy. Nothing started is waited for or stopped; a program
// that fails in its first seconds is reported in the failure box.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/view.h"

namespace ormeau {

// A double quote, the text, a double quote. Nothing inside is escaped.
std::string Quoted(std::string_view text);

// The exit code by which the server's command says that the web server
// refused its configuration (EX_CONFIG of sysexits.h), so that nothing was
// started or reloaded.
inline constexpr int kConfigurationRefusedStatus = 78;

// The failure shown for a started program that ended badly while watched:
// "Le programme a échoué" (1301), or, for the server's command ending with
// kConfigurationRefusedStatus, "La configuration d'Apache est refusée" (1302).
// Its subject is the command line, how it ended ("code de sortie 1", "arrêté
// par le signal 9") and, on a line of its own, the last line of its standard
// error.
Failure ProgramEndFailure(const std::string& commandLine, const ProgramEnd& end,
                          bool serverCommand);

// "Voir Hosts Windows...": the editor on the system hosts file.
void ViewSystemHosts(AppState& state, Platform& platform);

// "Voir config Apache...": the editor on the web server's configuration file.
void ViewServerConfig(AppState& state, Platform& platform);

// "Lancer Apache...": the web server, then the proxy when its switch is set;
// then the main window is minimised.
// A program that cannot be started raises its failure to the caller; when the
// server started and the proxy did not, the window stays as it is. A program
// that fails in its first seconds is reported later, in the failure box.
void LaunchServer(AppState& state, Platform& platform);
// With `Site=Oui` in [Serveur], the server's command is not run: the
// program's own Apache site is written from the list and served instead
// (ServeSite), and the proxy and the window follow as above.
void LaunchServer(AppState& state, Platform& platform, View& view);

// Whether the settings choose the program's own Apache site (`Site=Oui`).
bool SiteMode(const Settings& settings);

// The program's own Apache site, in one privileged job (WebSite::Serve): an
// entry taken into the fields goes back first; Root and Email must suit the
// site file (else "Root ou Email ne conviennent pas", 1307, nothing done); in
// block mode, when the block does not hold the list, the same job loads it
// first, as "Charger Hosts Windows" does (and the status says so). A failure
// is raised to the caller.
void ServeSite(AppState& state, Platform& platform, View& view);

}  // namespace ormeau
