// The program's own Apache site, written as root: the job behind "Lancer
// Apache..." with the Site setting. Standard C++ and POSIX only; the helper
// runs it (privileged_jobs.h).
//
// Given Root, Email and the entries (vhosts' SiteInput, checked again here
// with the same entry model as the window), in Apache's configuration
// directory D:
// 1. Apache must be installed (D/apache2.conf, apache2ctl; else
//    kServerMissing) with D/envvars (else kServerFileMissing).
// 2. D/sites-available/ormeau.conf, when there, must carry the program's mark
//    on its first line and be a regular file, not a link: an administrator's
//    file of that name is never replaced (kForeignSiteFile).
// 3. Each site's missing folder under R is made, mode 0755, owned by the user
//    who asked (pkexec's PKEXEC_UID; root when run directly), with an
//    index.html that names the site. Below R the path is opened component
//    by component without following a link; an existing folder or file is
//    never touched, nothing is deleted.
// 4. The site file is written from the entries (vhosts' SiteFile), replacing
//    the old one whole in one step, mode 0644; D/sites-enabled/ormeau.conf is
//    made as a2ensite makes it, a relative link, when it is missing.
// 5. Apache's configuration test runs with it in place. Refused: the previous
//    site file (or none) and the link are put back as they were, the server
//    is left alone, and the job ends with kServerRefused and Apache's first
//    error line. Accepted: the server is started when it does not run and
//    reloaded gracefully when it does, through systemd where it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/privileged_jobs.h"

namespace ormeau::site {

inline constexpr const char* kSiteName = "ormeau.conf";

// Why `input` is not a site job's input, or nullptr.
const char* SiteInputRefusal(std::string_view input, std::uint64_t& lines);

// The job, in the configuration directory `input.target`.
jobs::JobEnd ServeSite(const jobs::JobInput& input);

// Apache's first error line in what its configuration test said: the first
// syntax error, else the first line that is no warning (a NameVirtualHost
// without effect, AH00548; the machine's name unresolved, AH00557, AH00558;
// a DocumentRoot not made yet, AH00112; a ":warn]" line; "Syntax OK"). A
// line that ends in ":" goes on with the next one. Empty when none is left.
std::string FirstErrorLine(std::string_view said);

}  // namespace ormeau::site
