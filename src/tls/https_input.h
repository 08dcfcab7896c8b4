// What the program hands the privileged helper for HTTPS: the authority's
// root and issuer certificates (never a key of theirs) and each site's
// names, certificate and key.
// The helper reads it back with the parser below, then checks every
// certificate itself (certificates.h) before anything is written.
//
//   autorite LENGTH LF PEM
//   intermediaire LENGTH LF PEM
//   site NAME... CERTLENGTH KEYLENGTH LF CERT KEY      (once per site)
//
// LENGTHs are decimal byte counts; NAMEs are certifiable host names, one
// blank between two; the text ends right after the last site's key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ormeau::tls {

struct ServedSite {
    std::vector<std::string> names;
    std::string certificate;
    std::string key;
};

struct HttpsMaterial {
    std::string authority;  // the authority's root certificate, PEM
    std::string issuer;     // the issuer's certificate, that the root signed, PEM
    std::vector<ServedSite> sites;
};

// The largest text accepted: 4096 sites of a few KiB each.
inline constexpr std::size_t kMaxHttpsInput = std::size_t{32} << 20;

std::string FormatHttpsInput(const HttpsMaterial& material);

// Why `text` is not such an input (French, for the helper's standard error),
// or nullptr; `material` then holds it. A site's certificate and key are not
// checked here, only cut out.
const char* ParseHttpsInput(std::string_view text, HttpsMaterial& material);

}  // namespace ormeau::tls
