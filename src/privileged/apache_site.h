// The program's own Apache site, written as root: the job behind "Lancer
// Apache..." with the Site setting. Standard C++ and POSIX only; the helper
// runs it (jobs.h).
//
// Given Root, Email and the entries (site_settings.h, read again here with
// the same reader and entry model as the helper's), in Apache's configuration
// directory D:
// 0. Root, where it really leads, and each site's folder must lie in no
//    place of the system (vhosts' RootInSystemPlace, SystemPlaceOf), and no
//    site's folder is Root or above it (else kBadInput).
// 1. Apache must be installed (D/apache2.conf, apache2ctl; else
//    kServerMissing) with D/envvars (else kServerFileMissing).
// 2. One job at a time: an exclusive lock on D/sites-available spans the
//    rest, and the temporary files a killed job left there go first.
// 3. D/sites-available/ormeau.conf, when there, must be a regular file, not
//    a link, whose first line is the program's mark (kForeignSiteFile
//    otherwise: an administrator's file is never replaced); an empty one, or
//    one cut inside the mark line, is what a first write cut short left and
//    counts as absent.
// 4. Each site's missing folders under R are made, mode 0755, with an
//    index.html that names the site, by a process with the asking user's
//    uid, gid and groups (pkexec's PKEXEC_UID; this process itself when it
//    is that user). Only right inside an R that is root's and no one else's
//    to write, reached without a link, root makes a site's first folder and
//    hands it to the user. Below R no link is followed; an existing folder
//    or file is never touched, nothing is deleted. A site's folder that
//    leads into a system place, or (outside Debian's /var/www and
//    /usr/share) is not the user's, is refused (kBadInput).
// 5. The site file is written from the entries (vhosts' SiteFile) beside
//    the old one, flushed and renamed over it, mode 0644;
//    D/sites-enabled/ormeau.conf is made as a2ensite makes it, a relative
//    link, when it is missing.
// 6. Apache's configuration test runs with it in place. Refused: the
//    previous site file (or none) and the link are put back as they were
//    (when the put-back fails, the link is removed and the line says so),
//    the server is left alone, and the job ends with kServerRefused and
//    Apache's first error line. Accepted: the sites' certificates and keys
//    that the file no longer names go (all of them when the run's https job
//    turned HTTPS off), and the server is started when it does not run and
//    reloaded gracefully when it does, through systemd where it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "privileged/jobs.h"

namespace ormeau::site {

inline constexpr const char* kSiteName = "ormeau.conf";

// Why `input` is not a site job's input, or nullptr.
const char* SiteInputRefusal(std::string_view input, std::uint64_t& lines);

// The site job as root, in the configuration directory `input.target`: the
// row of "site" in the jobs' table runs it.
jobs::JobEnd RunSiteJob(const jobs::JobInput& input);

// Apache's first error line in what its configuration test said: the first
// syntax error, else the first line that is no warning (a NameVirtualHost
// without effect, AH00548; the machine's name unresolved, AH00557, AH00558;
// a DocumentRoot not made yet, AH00112; a ":warn]" line; "Syntax OK"). A
// line that ends in ":" goes on with the next one. Empty when none is left.
std::string FirstErrorLine(std::string_view said);

}  // namespace ormeau::site
