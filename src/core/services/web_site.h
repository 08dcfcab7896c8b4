// The program's Apache site, served as root: the service `Platform::webSite`.
#pragma once

#include "core/content.h"
#include "core/failure.h"
#include "core/services/hosts_write.h"

namespace ormeau {

// The program's own Apache site, made and served as root in one job (see
// src/privileged/apache_site.h): the site file of the entries, its link, each
// site's missing folder, Apache's test, then a start or a graceful reload.
struct SiteJob {
    // A write of the system hosts file done first, in the same job; or none.
    const HostsWrite* hostsWrite = nullptr;
    // Root, Email and the entries, as vhosts' SiteInput writes them.
    const Content& site;
    // The sites' HTTPS, done first in the same job (src/tls/https_input.h):
    // the authority's certificate and each site's; or none.
    const Content* https = nullptr;
};

class WebSite {
public:
    virtual ~WebSite() = default;
    // Fails, naming what failed, with the site file and its link as they
    // were (a hosts write done first stays done).
    virtual void Serve(const SiteJob& job) = 0;
};

}  // namespace ormeau
