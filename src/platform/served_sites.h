// The root side's work on many sites' certificates at once: checked on
// several threads, a site whose certificate and key are byte for byte the
// ones already served (written there after their check) checked for its
// names only, and written all together with one flush, identical files left
// alone. Standard C++, POSIX and the certificates' checks (src/tls).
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

// Whether D/ormeau-ssl holds exactly `site`'s certificate and key.
bool SameAsServed(const std::string& apacheDir, const tls::ServedSite& site);

// Writes the certificate and key of each site of `material` whose files in
// `dir` (D/ormeau-ssl, made before) do not hold those bytes already: each new
// beside its place, all flushed at once, then renamed over their places (a
// key before its certificate), the directory flushed. Empty, or why not.
std::string WriteChangedSiteFiles(const std::string& dir, const tls::HttpsMaterial& material);

// The files of a site checked (or written after their check) by this
// process for `names`, known again by their identity (device, inode, size,
// change time) so that a later job of the same run does not check them a
// second time. `names` nullptr: for whatever names.
void RememberChecked(const std::string& certificateFile, const std::string& keyFile,
                     const std::vector<std::string>& names);
bool CheckedAlready(const std::string& certificateFile, const std::string& keyFile,
                    const std::vector<std::string>* names);

}  // namespace ormeau::ssl
