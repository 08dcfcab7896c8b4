// The user's authority and the sites' certificates on disk, in the user's
// own directory (~/.config/ormeau/ca/ in the program): made on first need,
// written atomically, private keys mode 0600 in a directory mode 0700. The
// authority's key is read from there only, and never written anywhere else.
//
//   DIR/ormeau-ca.pem       the authority's certificate
//   DIR/ormeau-ca.key       its key
//   DIR/sites/NAME.pem      a site's certificate (NAME: its first name)
//   DIR/sites/NAME.key      its key
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tls/certificates.h"

namespace ormeau::tls {

inline constexpr const char* kAuthorityCertificateFile = "ormeau-ca.pem";
inline constexpr const char* kAuthorityKeyFile = "ormeau-ca.key";
inline constexpr const char* kSitesDirectory = "sites";

// The authority kept in `dir`, made there when there is none. A key without
// its certificate (a first making cut short, never given to anyone) is made
// again; a certificate without its key, or two that do not match, are left
// as they are and reported, since browsers may trust that certificate.
Result<Material> LoadOrMakeAuthority(const std::string& dir, const std::string& user,
                                     const std::string& machine, std::time_t now);

// A site's certificate and key for `names` (the first names the files),
// kept under `dir`/sites: the one there when it still serves (see
// RenewalNeeded), else a new one that replaces it. `renewed` tells which.
Result<Material> LoadOrIssueSite(const std::string& dir, const Material& authority,
                                 const std::vector<std::string>& names, std::time_t now,
                                 bool* renewed = nullptr);

// Writes `content` as `dir`/`name`, mode `mode`, atomically: a new file
// beside it (never through a link), flushed, renamed over it, the directory
// flushed. 0 or the errno value.
int WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& content,
                        unsigned mode);

// Makes `dir` (and its missing parents) with mode 0700; 0 or the errno value.
int MakePrivateDirectory(const std::string& dir);

// Reads the regular file `path`, up to 64 KiB, never through a link.
// Nothing when it is missing; `err` holds the errno value of another failure.
std::optional<std::string> ReadSmallFile(const std::string& path, int& err);

}  // namespace ormeau::tls
