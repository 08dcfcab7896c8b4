// Local HTTPS for one user: the authority kept in the user's directory
// (src/tls), the browsers' stores in the user's home (browser_trust.h) and
// the probe of a site against the system's store. No Qt.
#pragma once

#include <string>

#include "core/services/https_trust.h"
#include "platform/browser_trust.h"
#include "tls/site_batch.h"

namespace ormeau {

struct LocalHttpsPlaces {
    std::string home;             // the user's home: where the browsers' stores are
    std::string authorityDir;     // ~/.config/ormeau/ca
    std::string user, machine;    // named in the authority
    trust::Places stores;         // where the stores are looked for (home included)
    trust::Tool tool;             // certutil
    std::string systemTrustFile;  // empty: the system's store
    int port = 443;
    int probeAttempts = 6;  // more tries, half a second apart, of a site not trusted
};

// The places of the user who runs the program: the home and the name of the
// password database, the machine's name, and $XDG_CONFIG_HOME/ormeau/ca
// (~/.config/ormeau/ca by default).
LocalHttpsPlaces PlacesOfThisUser();

class LocalHttpsTrust final : public HttpsTrust {
public:
    explicit LocalHttpsTrust(LocalHttpsPlaces places) : places_(std::move(places)) {}

    std::string AuthorityCertificate() override;
    SiteCertificate CertificateFor(const std::vector<std::string>& names) override;
    std::string HelperInput(const std::vector<std::vector<std::string>>* sites) override;
    // The certificates checked and made on several threads (tls::PrepareSites),
    // kept by KeepMadeCertificates only; the input made and the files written
    // on a thread of their own, `progress` (or `whileWaiting`) run meanwhile.
    std::optional<std::string> MakeHelperInput(const std::vector<std::vector<std::string>>* sites,
                                               const Progress& progress) override;
    void KeepMadeCertificates(const std::function<void()>& whileWaiting) override;
    std::vector<std::string> TrustInBrowsers() override;
    std::vector<std::string> UntrustingBrowsers() override;
    std::string ProbeSite(const HttpsSite& site) override;

private:
    std::vector<std::string> Stores();
    LocalHttpsPlaces places_;
    tls::SiteBatch made_;  // what the last MakeHelperInput made, not kept yet
};

}  // namespace ormeau
