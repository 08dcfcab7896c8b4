// The root side's work on many sites' certificates at once: checked on
// several threads, a site whose names, certificate and key were checked
// before (a record kept beside them says so) not checked again, and the
// files written all together with one flush, identical files left alone. Standard C++, POSIX and
// the certificates' checks (src/tls).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tls/https_input.h"

namespace ormeau::ssl {

// Runs work(0) … work(count - 1) on one thread a processor; each index once.
void ForEachAtOnce(std::size_t count, const std::function<void(std::size_t)>& work);

// The record D/ormeau-ssl/.checked (root's, mode 0600), a line a site: its
// first name, a digest of its names, certificate and key as they were
// checked, and the identities (inode, size, change time) of the two files
// they were then written into. Read once by a process.
//
// Whether `site`, names, certificate and key, with the issuer `issuer`, is
// what the record says was checked: its check need not be made again.
bool CheckedBefore(const std::string& apacheDir, const tls::ServedSite& site,
                   std::string_view issuer);
// Whether the site's two files are those the record names, untouched since.
bool InPlaceAsChecked(const std::string& apacheDir, std::string_view firstName);
// Puts the sites of `material`, checked and in their files, into the record.
void RecordChecked(const std::string& apacheDir, const tls::HttpsMaterial& material);

// Writes the certificate (followed by the issuer's, the chain Apache sends)
// and key of each site of `material` whose files in
// `dir` (D/ormeau-ssl, made before) do not hold those bytes already (a site
// checked before whose files are in place as checked is not read): each new
// beside its place, all flushed at once, then renamed over their places (a
// key before its certificate), the directory flushed. Empty, or why not.
// `allAsChecked` tells whether every site was found in place as the record
// says (nothing to record then).
std::string WriteChangedSiteFiles(const std::string& dir, const tls::HttpsMaterial& material,
                                  bool* allAsChecked = nullptr);

}  // namespace ormeau::ssl
