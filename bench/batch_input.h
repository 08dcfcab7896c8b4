// The helper's https input for a batch of sites made by an authority, as
// "Lancer Apache..." hands it over: the authority's root and issuer, then
// each site's certificate and key in the batch's order.
#pragma once

#include <string>

#include "tls/https_input.h"
#include "tls/site_batch.h"

namespace ormeau::batch_input {

inline std::string HttpsInputOf(const tls::Authority& authority, const tls::SiteBatch& batch) {
    tls::HttpsMaterial material;
    material.authority = authority.root;
    material.issuer = authority.issuer.certificate;
    material.sites.reserve(batch.sites.size());
    for (const tls::BatchSite& site : batch.sites)
        material.sites.push_back({site.names, site.material.certificate, site.material.key});
    return tls::FormatHttpsInput(material);
}

}  // namespace ormeau::batch_input
