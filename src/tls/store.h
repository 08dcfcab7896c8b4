// The user's authority and the sites' certificates on disk, in the user's
// own directory (~/.config/ormeau/ca/ in the program): made on first need,
// written atomically, private keys mode 0600 in a directory mode 0700. The
// issuer's key is read from there only, and never written anywhere else; the
// root's key is never written at all.
//
//   DIR/ormeau-ca.pem            the authority's root certificate
//   DIR/ormeau-ca-sites.pem      the issuer's certificate, that the root signed
//   DIR/ormeau-ca-sites.key      its key, that signs the sites
//   DIR/sites/NAME.pem           a site's certificate (NAME: its first name)
//   DIR/sites/NAME.key           its key
//
// DIR/ormeau-ca.key is the key of an authority made before the names were
// limited: it goes when that authority is replaced.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tls/certificates.h"

namespace ormeau::tls {

inline constexpr const char* kAuthorityCertificateFile = "ormeau-ca.pem";
inline constexpr const char* kIssuerCertificateFile = "ormeau-ca-sites.pem";
inline constexpr const char* kIssuerKeyFile = "ormeau-ca-sites.key";
inline constexpr const char* kOldAuthorityKeyFile = "ormeau-ca.key";
inline constexpr const char* kSitesDirectory = "sites";

// The authority kept in `dir` when it is whole and limited to exactly
// `limits`; else a new one, limited so, made there (`replaced` then says so):
// when there is none, when a part is missing or does not match (a making cut
// short), when the list's names changed its limits, and for an authority
// made before the names were limited, whose key is then removed. The issuer
// goes first and the root last, so that a root never stands without it.
Result<Authority> LoadOrMakeAuthority(const std::string& dir, const std::string& user,
                                      const std::string& machine, const NameLimits& limits,
                                      std::time_t now, bool* replaced = nullptr);

// The authority in `dir` as it is, when it is whole; nothing is made.
std::optional<Authority> ReadAuthority(const std::string& dir);

// A site's certificate and key for `names` (the first names the files),
// kept under `dir`/sites: the one there when it still serves (see
// RenewalNeeded), else a new one that replaces it. `renewed` tells which.
Result<Material> LoadOrIssueSite(const std::string& dir, const Authority& authority,
                                 const std::vector<std::string>& names, std::time_t now,
                                 bool* renewed = nullptr);

// Writes `content` as `dir`/`name`, mode `mode`, atomically: a new file
// beside it (never through a link), flushed, renamed over it, the directory
// flushed. 0 or the errno value.
int WriteFileAtomically(const std::string& dir, const std::string& name, const std::string& content,
                        unsigned mode);

// Makes `dir` (and its missing parents) with mode 0700; 0 or the errno value.
int MakePrivateDirectory(const std::string& dir);

// Reads the regular file `path`, up to 4 MiB, never through a link.
// Nothing when it is missing; `err` holds the errno value of another failure.
std::optional<std::string> ReadSmallFile(const std::string& path, int& err);

}  // namespace ormeau::tls
