#include "platform/local_https.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "core/parallel.h"
#include "tls/certificates.h"
#include "tls/https_input.h"
#include "tls/https_probe.h"
#include "tls/store.h"

namespace ormeau {
LocalHttpsPlaces PlacesOfThisUser() {
    LocalHttpsPlaces places;
    // getpwuid returns storage that a later call may overwrite, so both strings are copied at
    // once. Without an entry the home stays empty and the user is named by the numeric uid.
    if (const passwd* pw = ::getpwuid(::getuid())) {
        places.home = pw->pw_dir ? pw->pw_dir : "";
        places.user = pw->pw_name ? pw->pw_name : "";
    }
    if (places.user.empty()) places.user = std::to_string(::getuid());
    // The zeroed array and the size less one keep the name terminated even when gethostname cuts
    // it short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) places.machine = host;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts: "/srv/conf" gives /srv/conf/ormeau/ca, while
    // "conf", an empty value or none falls back to .config under the home.
    const std::string base =
        config && config[0] == '/' ? std::string(config) : places.home + "/.config";
    places.authorityDir = base + "/ormeau/ca";
    places.stores.home = places.home;
    return places;
}

std::string LocalHttpsTrust::AuthorityCertificate() {
    const auto authority = tls::ReadAuthority(places_.authorityDir);
    if (!authority) {
        throw MakeFailure(failure::kCertificateNotMade,
                          "Aucune autorité de certification locale n'est encore créée dans " +
                              places_.authorityDir);
    }
    return authority->root;
}

SiteCertificate LocalHttpsTrust::CertificateFor(const std::vector<std::string>& names) {
    const auto authority = tls::ReadAuthority(places_.authorityDir);
    if (!authority) {
        throw MakeFailure(failure::kCertificateNotMade,
                          "Aucune autorité de certification locale n'est encore créée dans " +
                              places_.authorityDir);
    }
    auto site = tls::LoadOrIssueSite(places_.authorityDir, *authority, names, std::time(nullptr));
    if (!site) throw MakeFailure(failure::kCertificateNotMade, site.problem);
    return {site.value->certificate, site.value->key};
}

std::string LocalHttpsTrust::HelperInput(const std::vector<std::vector<std::string>>* sites) {
    std::optional<std::string> input = MakeHelperInput(sites, {});
    KeepMadeCertificates({});
    return std::move(*input);
}

std::optional<std::string> LocalHttpsTrust::MakeHelperInput(
    const std::vector<std::vector<std::string>>* sites, const Progress& progress) {
    made_ = tls::SiteBatch();
    tls::HttpsMaterial material;
    std::function<void()> undo = [] {};
    if (sites != nullptr) {
        // What a cancelled first click takes away again: what it made.
        const std::string& dir = places_.authorityDir;
        const std::string sitesDir = dir + "/" + tls::kSitesDirectory;
        const auto exists = [](const std::string& path) {
            struct stat st {};
            return ::lstat(path.c_str(), &st) == 0;
        };
        // The folders missing now, the deepest first.
        std::vector<std::string> missing;
        for (std::string at = sitesDir; !at.empty() && !exists(at);) {
            missing.push_back(at);
            const std::size_t slash = at.find_last_of('/');
            at = slash == std::string::npos || slash == 0 ? std::string() : at.substr(0, slash);
        }
        const bool hadAuthority = exists(dir + "/" + tls::kAuthorityCertificateFile) ||
                                  exists(dir + "/" + tls::kIssuerCertificateFile) ||
                                  exists(dir + "/" + tls::kIssuerKeyFile);
        undo = [=] {
            if (!hadAuthority) {
                ::unlink((dir + "/" + tls::kAuthorityCertificateFile).c_str());
                ::unlink((dir + "/" + tls::kIssuerCertificateFile).c_str());
                ::unlink((dir + "/" + tls::kIssuerKeyFile).c_str());
            }
            for (const std::string& folder : missing) ::rmdir(folder.c_str());  // when empty
        };
        // One authority for the whole list, limited to its names: made again
        // when they go beyond it (or it beyond them), every site then signed
        // again by the new one.
        // Weighed on a thread of its own, the window painted meanwhile (its
        // progress shown from the start): a long list takes longer than a
        // frame. Annuler meanwhile stops before any site.
        tls::Result<tls::Authority> authority;
        bool cancelled = false;
        RunAside(
            [&] {
                std::vector<std::string> names;
                for (const std::vector<std::string>& site : *sites)
                    names.insert(names.end(), site.begin(), site.end());
                authority =
                    tls::LoadOrMakeAuthority(places_.authorityDir, places_.user, places_.machine,
                                             tls::LimitsFor(names), std::time(nullptr));
            },
            progress ? std::function<void()>(
                           [&] { cancelled = !progress(0, sites->size()) || cancelled; })
                     : std::function<void()>());
        if (!authority) throw MakeFailure(failure::kCertificateNotMade, authority.problem);
        if (cancelled) {
            undo();
            return std::nullopt;
        }
        if (const int err =
                tls::MakePrivateDirectory(places_.authorityDir + "/" + tls::kSitesDirectory)) {
            throw MakeFailure(
                failure::kCertificateNotMade,
                "Le dossier des certificats des sites ne peut être créé : " + places_.authorityDir +
                    "/" + tls::kSitesDirectory + " (" + std::strerror(err) + ")");
        }
        tls::SiteBatch batch = tls::PrepareSites(places_.authorityDir, *authority.value, *sites,
                                                 std::time(nullptr), progress);
        if (batch.stopped) {
            undo();
            return std::nullopt;
        }
        if (!batch.problem.empty()) throw MakeFailure(failure::kCertificateNotMade, batch.problem);
        made_ = std::move(batch);
        material.authority = std::move(authority.value->root);
        material.issuer = std::move(authority.value->issuer.certificate);
    }
    std::string input;
    const std::size_t total = made_.sites.size();
    bool stopped = false;
    RunAside(
        [&] {
            material.sites.reserve(made_.sites.size());
            for (const tls::BatchSite& site : made_.sites)
                material.sites.push_back(
                    {site.names, site.material.certificate, site.material.key});
            input = tls::FormatHttpsInput(material);
            // Its many texts freed there too.
            material = tls::HttpsMaterial();
        },
        progress ? std::function<void()>([&] { stopped = !progress(total, total) || stopped; })
                 : std::function<void()>());
    // Annuler while the input was put together: nothing is served either.
    if (stopped || (progress && !progress(total, total))) {
        made_ = tls::SiteBatch();
        undo();
        return std::nullopt;
    }
    return input;
}

void LocalHttpsTrust::KeepMadeCertificates(const std::function<void()>& whileWaiting) {
    tls::SiteBatch batch = std::move(made_);
    made_ = tls::SiteBatch();
    if (batch.sites.empty()) return;
    std::string why;
    RunAside(
        [&] {
            why = tls::KeepSites(places_.authorityDir, batch);
            batch = tls::SiteBatch();  // its many texts freed there too
        },
        whileWaiting);
    if (!why.empty()) throw MakeFailure(failure::kCertificateNotMade, why);
}

std::vector<std::string> LocalHttpsTrust::TrustInBrowsers() {
    return Stores();
}

std::vector<std::string> LocalHttpsTrust::UntrustingBrowsers() {
    return Stores();
}

std::vector<std::string> LocalHttpsTrust::Stores() {
    const auto authority = tls::ReadAuthority(places_.authorityDir);
    int err = 0;
    if (!authority &&
        tls::ReadSmallFile(places_.authorityDir + "/" + tls::kAuthorityCertificateFile, err)) {
        return {"L'autorité de certification locale de " + places_.authorityDir +
                " n'est pas limitée aux sites de la liste (ou elle est incomplète) : cliquez sur "
                "« Lancer Apache... » pour la remplacer"};
    }
    if (!authority) {
        return {"Aucun certificat local n'a encore été créé dans " + places_.authorityDir +
                " : mettez « Https=Oui » dans la section [Serveur] de hosts.ini puis cliquez sur "
                "« Lancer Apache... »"};
    }
    const std::string nickname = tls::CommonNameOf(authority->root);
    // A store of the user's is filled as the user, on a check too: a
    // profile made since the last click needs no password.
    std::vector<trust::StoreState> states;
    for (const trust::TrustStore& store : trust::FindTrustStores(places_.stores)) {
        states.push_back(trust::AddToStore(store, authority->root, nickname, places_.tool));
        trust::RemoveOtherAuthorities(store, authority->root, places_.user, places_.machine,
                                      places_.tool, states.back());
    }
    // The limit proved: a certificate for a name outside the list, signed
    // with the key that the user's programs can read, refused by each
    // verifier.
    const std::vector<std::string> system =
        trust::ProveLimits(*authority, states, places_.tool, places_.systemTrustFile);
    std::vector<std::string> lines = trust::DescribeUntrusted(states);
    lines.insert(lines.end(), system.begin(), system.end());
    for (std::string& line : trust::DescribeDnsOverHttps(places_.stores))
        lines.push_back(std::move(line));
    return lines;
}

// Returns an empty string when the site is trusted or has no name; only the first name is probed.
std::string LocalHttpsTrust::ProbeSite(const HttpsSite& site) {
    if (site.names.empty()) return {};
    tls::ProbeTarget target;
    target.address = site.address;
    target.name = site.names.front();
    target.port = places_.port;
    target.trustFile = places_.systemTrustFile;
    // A server reloaded just now may take a moment to serve its new sites.
    tls::ProbeOutcome out = tls::ProbeHttps(target);
    // The first probe is outside the loop, so 6 attempts mean up to 7 probes and 3 seconds of
    // pauses, besides the time the probes take.
    for (int attempt = 0; attempt < places_.probeAttempts && !out.trusted; ++attempt) {
        ::usleep(500 * 1000);
        out = tls::ProbeHttps(target);
    }
    if (out.trusted) return {};
    std::string url = "https://";
    url += target.name;
    if (target.port != 443) {
        url += ':';
        url += std::to_string(target.port);
    }
    url += '/';
    // No connection points to the server's settings; a connection without trust points to the
    // certificate, described by `reason` or, when that is empty, by `problem`.
    if (!out.connected) {
        return url + " : " + out.problem +
               " ; vérifiez que « Https=Oui » est dans la section [Serveur] de hosts.ini puis "
               "cliquez sur « Lancer Apache... »";
    }
    return url + " : le certificat présenté n'est pas reconnu par le système (" +
           (out.reason.empty() ? out.problem : out.reason) + ") ; cliquez sur « Lancer Apache... »";
}

}  // namespace ormeau
