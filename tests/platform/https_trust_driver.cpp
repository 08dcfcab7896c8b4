// Drives the program's local HTTPS service for the browser tests, as the
// program does it for the user who runs it, in a home the test chooses:
//   https_trust_driver fill HOME NAME...  the authority for those names made
//                                         (as a click does), the stores filled
//   https_trust_driver check HOME      the check's lines, one per line
//   https_trust_driver site HOME DIR NAME...   the site's certificate and key
//                                              written as DIR/site.pem, site.key,
//                                              the issuer's as DIR/chain.pem,
//                                              the root as DIR/ca.pem
// The authority is kept in HOME/.config/ormeau/ca. Exit 0, or 1 with why.
#include <fstream>
#include <iostream>

#include "core/failure.h"
#include "platform/local_https.h"
#include "tls/store.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string what = argv[1];
    ormeau::LocalHttpsPlaces places;
    places.home = argv[2];
    places.authorityDir = places.home + "/.config/ormeau/ca";
    places.user = "alice";
    places.machine = "poste-7";
    places.stores.home = places.home;
    ormeau::LocalHttpsTrust https(places);
    try {
        if (what == "fill" || what == "check") {
            if (what == "fill") {
                const std::vector<std::vector<std::string>> sites = {
                    std::vector<std::string>(argv + 3, argv + argc)};
                https.HelperInput(&sites);
            }
            const auto lines =
                what == "fill" ? https.TrustInBrowsers() : https.UntrustingBrowsers();
            for (const std::string& line : lines) std::cout << line << "\n";
            return 0;
        }
        if (what == "site" && argc > 4) {
            const auto site = https.CertificateFor(std::vector<std::string>(argv + 4, argv + argc));
            std::ofstream(std::string(argv[3]) + "/site.pem") << site.certificate;
            std::ofstream(std::string(argv[3]) + "/site.key") << site.key;
            std::ofstream(std::string(argv[3]) + "/ca.pem") << https.AuthorityCertificate();
            int err = 0;
            const auto issuer = ormeau::tls::ReadSmallFile(
                places.authorityDir + "/" + ormeau::tls::kIssuerCertificateFile, err);
            std::ofstream(std::string(argv[3]) + "/chain.pem") << issuer.value_or("");
            return 0;
        }
    } catch (const ormeau::Failure& f) {
        std::cerr << f.Describe() << "\n";
        return 1;
    }
    return 2;
}
