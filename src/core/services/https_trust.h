// Local HTTPS: the service `Platform::https`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace ormeau {

// One site of the list served over HTTPS: its address and its names.
struct HttpsSite {
    std::string address;
    std::vector<std::string> names;
};

// A site's certificate and private key, PEM.
struct SiteCertificate {
    std::string certificate;
    std::string key;
};

// The user's local certificate authority, the sites' certificates it signs,
// and the trust that the user's browsers and the system give it. Every
// French line it gives names one place that does not trust the authority
// (or must be restarted to) with what to do.
class HttpsTrust {
public:
    virtual ~HttpsTrust() = default;
    // The authority's root certificate as it is kept (its key was thrown
    // away; the issuer's never leaves the user's directory). Fails with 1502
    // when there is none yet.
    virtual std::string AuthorityCertificate() = 0;
    // The certificate and key of a site for all its names, signed by the
    // authority kept, made again when the names changed or its end is near.
    // Fails with 1502.
    virtual SiteCertificate CertificateFor(const std::vector<std::string>& names) = 0;
    // What the helper's https job reads (src/tls/https_input.h): the
    // authority's certificates, the authority made or made again so that it
    // vouches for exactly the names of `sites` (each the names of one site),
    // and for each site its certificate and key, made or renewed as needed;
    // with no `sites`, the text that turns HTTPS off. Fails with 1502.
    virtual std::string HelperInput(const std::vector<std::vector<std::string>>* sites) = 0;
    // The same for "Lancer Apache...", the certificates made while
    // `progress` (done, total) is told how far the work is; none when it
    // answered false (Annuler): then nothing was made or kept. What was
    // made is kept in the user's directory by KeepMadeCertificates, once
    // the helper has served it; a click that fails or stops keeps nothing.
    using Progress = std::function<bool(std::size_t done, std::size_t total)>;
    virtual std::optional<std::string> MakeHelperInput(
        const std::vector<std::vector<std::string>>* sites, const Progress& /*progress*/) {
        return HelperInput(sites);
    }
    // `whileWaiting` runs every few milliseconds while the files are written.
    virtual void KeepMadeCertificates(const std::function<void()>& /*whileWaiting*/) {}
    // Puts the authority into each of the user's browsers' stores that does
    // not trust it yet, as the user, and takes the user's earlier ones out;
    // then the lines of the places that do not trust it, still trust an
    // earlier one, or would take a certificate for a name outside the list,
    // and of the Firefox profiles with DNS over HTTPS.
    virtual std::vector<std::string> TrustInBrowsers() = 0;
    // The same on demand (a store made since the last click is filled
    // there, with no password); a line that says so when there is no
    // authority yet.
    virtual std::vector<std::string> UntrustingBrowsers() = 0;
    // Whether https://NAME/ of the site answers with a certificate that the
    // system's store trusts: empty when it does, else its line.
    virtual std::string ProbeSite(const HttpsSite& site) = 0;
};

}  // namespace ormeau
