// The certificates of every site of the list at once, as "Lancer Apache..."
// needs them: each site's certificate from the user's directory when it
// still serves, else a new one, made on several threads while the calling
// thread reports how far the work is and may stop it. Nothing is written
// while they are made: the new ones are kept (KeepSites) only once they
// have been served, so that a stopped or failed click leaves the user's
// directory as it was.
//
// A stamp kept beside the sites' certificates (DIR/sites.stamps, one line a
// site: its first name, a digest of the authority's certificates, of the
// site's names, certificate and key, and the certificate's validity) says
// which were checked in full already: one whose bytes and authority are the
// same, and whose end is not near, is not checked again.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tls/certificates.h"

namespace ormeau::tls {

inline constexpr const char* kStampsFile = "sites.stamps";

struct BatchSite {
    std::vector<std::string> names;
    Material material;
    bool made = false;  // new: not yet in the user's directory
    long long notBefore = 0, notAfter = 0;
    std::string digest;  // the stamp's digest of the site as it is here
};

struct SiteBatch {
    std::vector<BatchSite> sites;  // in the order asked
    std::string problem;           // the first site's that failed; empty when all went well
    bool stopped = false;          // the progress asked to stop
    bool stampsChanged = false;    // the stamps file is to be written again
    std::size_t checkedInFull = 0, made = 0;  // what the work cost [information]
};

// Called on the calling thread every few milliseconds, and at the end, with
// the count of sites done and the total; returns false to stop the work.
using BatchProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The certificate and key of each of `sites` (each the names of one site,
// the first naming its files under DIR/sites), signed by `authority`'s
// issuer. `threads` 0: one a processor.
SiteBatch PrepareSites(const std::string& dir, const Authority& authority,
                       const std::vector<std::vector<std::string>>& sites, std::time_t now,
                       const BatchProgress& progress = {}, unsigned threads = 0);

// Writes the new certificates and keys of `batch` into DIR/sites (each file
// new beside its place, all flushed at once, then each renamed over its
// place, the directory flushed) and the stamps. Empty, or why not (French);
// a failure leaves no file of its own behind.
std::string KeepSites(const std::string& dir, const SiteBatch& batch);

}  // namespace ormeau::tls
