// Whether the user's browsers and the system trust the local certificate
// authority that signs the sites' HTTPS certificates: the check after the
// server was started with HTTPS, and the one the user asks for.
#pragma once

#include <optional>

#include "core/app_state.h"
#include "core/certifiable_name.h"
#include "core/host_list.h"
#include "core/services.h"

namespace ormeau {

// The site that the check asks for https://NAME/: the list's first entry
// with an IPv4 or IPv6 address and a name made only of ASCII letters,
// digits, '-', '_' and '.'; none when the list has no such entry.
std::optional<HttpsSite> FirstHttpsSite(const HostList& list);

// Every French line of the places that do not trust the authority: the
// browsers' stores, then https://NAME/ of the list's first site.
std::vector<std::string> UntrustedPlaces(const AppState& state, HttpsTrust& https);

// The check that the user asks for: "Erreur 1501" naming each place that
// does not trust the authority, else a box that says that all trust it.
// Nothing without local HTTPS.
void CheckHttpsTrust(const AppState& state, Platform& platform);

// After the server was started or reloaded with HTTPS: the authority put
// into each browser's store, then each place checked; "Erreur 1501" names
// each that does not trust it (or must be restarted to), and nothing is said
// when all trust it.
void TrustAfterServerStarted(const AppState& state, Platform& platform);

}  // namespace ormeau
