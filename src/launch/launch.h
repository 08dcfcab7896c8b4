// The three buttons that start other programs: the editor on the system hosts
// file, the editor on the web server's configuration file, and the web server
// followed by the proxy. Nothing started is waited for or stopped; a program
// that fails in its first seconds is reported in the failure box.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/view.h"
#include "privileged/site_settings.h"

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
// `advice`, when given, stands on a line of its own before that last line.
Failure ProgramEndFailure(const std::string& commandLine, const ProgramEnd& end, bool serverCommand,
                          std::string_view advice = {});

// What an editor that cannot start or fails is told with: where its setting is.
inline constexpr std::string_view kEditorAdvice =
    "Réglez l'éditeur à la ligne Editeur= de la section [General] de hosts.ini "
    "(par exemple Editeur=/usr/bin/gedit), puis relancez ORMEAU.";

// How the start of the web server went, once it is known: told by a desktop
// notification; a failure also in the failure box, over the main window
// brought back first (the server's start minimises it). Every way of
// starting the server ends in one of these.
// `what` says what was done.
inline constexpr const char* kServerStarted = "Apache est lancé";
inline constexpr const char* kServerNotStarted = "Apache n'a pas pu être lancé";
// The progress bar's text while the sites' certificates are made.
inline constexpr const char* kMakingCertificates = "Certificats des sites";
inline constexpr const char* kSiteServed =
    "Le site d'ORMEAU est en place, et Apache a démarré ou rechargé.";
void TellServerStarted(Platform& platform, const std::string& what);
void TellServerFailed(Platform& platform, const Failure& failure);

// After the site job, each site is asked for its page (SitePages); the sites
// that do not answer with their own page are named in "Erreur 1320", the
// notification then saying so rather than that all is in place.
inline constexpr const char* kSitesNotAnswering = "Des sites ne répondent pas avec leur page";
// Every site is asked up to this many; above, every new or moved site and an
// even sample of the others, up to this many again.
inline constexpr std::size_t kSitesAskedAll = 250;

// The sites of the site job's input as a browser reaches them: HTTPS for
// those `httpsNames` holds the first name of; each asked as said above,
// knowing what `served` served before.
std::vector<SitePage> SitePagesOf(const SiteSettings& site,
                                  const std::vector<std::string>& httpsNames,
                                  const std::vector<ServedSite>& served);

// The question asked before a site job that would move an already-served
// site's folder: one line a site, "NAME : OLD → NEW"; empty when none would.
std::string MovedSitesQuestion(const std::vector<SitePage>& sites,
                               const std::vector<ServedSite>& served);
std::string MovedSitesQuestion(const std::vector<SitePage>& sites,
                               const std::vector<ServedSite>& served,
                               const std::function<bool(const std::string&)>& holdsWork);

// Why Root cannot serve sites before anything is asked: it does not exist.
// Empty when it does.
std::optional<Failure> MissingRoot(const Settings& settings, FileService& files);

// "Voir Hosts Windows...": the editor on the system hosts file.
void ViewSystemHosts(AppState& state, Platform& platform);

// "Voir config Apache...": the editor on the web server's configuration file.
void ViewServerConfig(AppState& state, Platform& platform);

// "Lancer Apache...": the web server, then the proxy when its switch is set;
// then the main window is minimised.
// A program that cannot be started raises its failure to the caller; when the
// server started and the proxy did not, the window stays as it is. A program
// that fails in its first seconds is reported later, in the failure box. The
// server's command is watched to its end, and how it went is told
// (TellServerStarted, TellServerFailed). An empty `Apache` or, with the
// switch set, `Proxy` says which setting to fill.
void LaunchServer(AppState& state, Platform& platform);
// With `Site=Oui` in [Serveur], the server's command is not run: the
// program's own Apache site is written from the list and served instead
// (ServeSite), how it went told as above, and the proxy and the window
// follow as above.
void LaunchServer(AppState& state, Platform& platform, View& view);

// Whether the settings choose the program's own Apache site (`Site=Oui`).
bool SiteMode(const Settings& settings);
// Whether they choose HTTPS for its sites (`Https=Oui`): each site's
// certificate signed by the user's local authority, served on port 443,
// and the authority trusted by the system and the user's browsers.
// After the proxy, the authority goes into the user's browsers' stores and
// each place that does not trust it is named ("Erreur 1501", the window not
// minimised); nothing is said when all do.
bool HttpsMode(const Settings& settings);

// The program's own Apache site, in one privileged job (WebSite::Serve): an
// entry taken into the fields goes back first; Root and Email must suit the
// site file (else "Root ou Email ne conviennent pas", 1307, nothing done); in
// block mode, when the block does not hold the list, the same job loads it
// first, as "Charger Hosts Windows" does (and the status says so). A failure
// is raised to the caller. With HTTPS, the sites' certificates are made
// while a progress bar ("Annuler") shows; false when it was cancelled or,
// below, answered Non: nothing was made, written or served.
bool ServeSite(AppState& state, Platform& platform, View& view);
// The same, with the sites' pages: before the job, a served site whose
// folder would change (or, leaving the list, whose folder holds work of the
// user's) is asked about (MovedSitesQuestion, Oui/Non): Non (or Annuler)
// returns none, nothing done. Served, returns the sites to ask for their
// pages (one unnamed site when there are no pages to ask).
std::vector<SitePage> ServeSiteAsked(AppState& state, Platform& platform, View& view);

}  // namespace ormeau
