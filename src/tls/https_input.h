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
    // Set by the root side's check: these very bytes are served already.
    bool served = false;
};

struct HttpsMaterial {
    std::string authority;  // the authority's root certificate, PEM
    std::string issuer;     // the issuer's certificate, that the root signed, PEM
    std::vector<ServedSite> sites;
};

// The largest text of one job accepted, the helper's bound of any job's
// input (128 MiB, some 120,000 sites); more sites go as several inputs
// (SplitHttpsInput) of one run, each read alone and all checked together.
inline constexpr std::size_t kMaxHttpsInput = std::size_t{128} << 20;

std::string FormatHttpsInput(const HttpsMaterial& material);

// Why `text` is not such an input (French, for the helper's standard error),
// or nullptr; `material` then holds it. A site's certificate and key are not
// checked here, only cut out.
const char* ParseHttpsInput(std::string_view text, HttpsMaterial& material);

// `text` (FormatHttpsInput's) as inputs of at most `bound` bytes each where
// it is longer: each the authority's lines followed by the next sites, in
// order, given as its pieces. A text that does not read as such an input
// (the helper refuses it) is one input, whole.
std::vector<std::vector<std::string_view>> SplitHttpsInput(std::string_view text,
                                                           std::size_t bound = kMaxHttpsInput);

}  // namespace ormeau::tls
