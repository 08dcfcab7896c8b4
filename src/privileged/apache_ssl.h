// The root side of the sites' HTTPS: each site's certificate and key in a
// directory of the program's own under Apache's configuration directory,
// mod_ssl enabled as a2enmod enables it, the site's <VirtualHost *:443>
// block, and the user's authority in the system's store. Standard C++,
// POSIX and the certificates' checks (src/tls): the helper runs it.
//
// Nothing here takes a path from its caller's input: the directories are
// the helper's own, and the file names are a site's first name, a checked
// host name.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "privileged/jobs.h"
#include "tls/https_input.h"

namespace ormeau::ssl {

// D/ormeau-ssl: the sites' certificates (NAME.pem, 0644) and keys (NAME.key,
// 0600), owned by root, in a directory mode 0700.
inline constexpr const char* kOwnDirectory = "ormeau-ssl";
// Where update-ca-certificates takes the local authorities from.
inline constexpr const char* kSystemAuthorityDirectory = "/usr/local/share/ca-certificates";
inline constexpr const char* kUpdateProgram = "/usr/sbin/update-ca-certificates";
// Where update-ca-certificates links each certificate and its hash.
inline constexpr const char* kSystemCertificatesDirectory = "/etc/ssl/certs";
// D/ormeau-ssl/FILE: the modules that the program enabled itself, one a
// line, so that turning HTTPS off disables them again.
inline constexpr const char* kModulesFile = "modules";

std::string CertificateFile(const std::string& apacheDir, std::string_view firstName);
std::string KeyFile(const std::string& apacheDir, std::string_view firstName);

// Checks every site of `material` (one PEM certificate and its own key, no
// authority, exactly its names, signed by the issuer and within the
// authority's limits) and that the sites are exactly `expected` (each
// entry's names, in the list's order), and the authority (a self-signed CA of
// the program whose critical name constraints permit no name beyond the
// sites', and the issuer it signed). Empty when all is well, else why not
// (French). On success, `material` holds the texts as the checker encoded
// them. A site whose certificate and key are byte for byte those under
// `servedDir`/ormeau-ssl (written there after their check) is checked for its
// names only. The sites are checked at once, on several threads. Where
// `runNames` is given (every site name of the run, these sites' among them),
// the authority's limits are weighed against those instead of `expected`'s.
std::string CheckHttpsMaterial(tls::HttpsMaterial& material,
                               const std::vector<std::vector<std::string>>& expected,
                               const std::string& servedDir = {},
                               const std::vector<std::string>* runNames = nullptr);

// Writes each site's certificate, followed by the issuer's (the chain Apache
// sends), and its key under D/ormeau-ssl, atomically, all flushed at once; a
// file that holds those bytes already is left alone. Empty or why not.
std::string InstallSiteFiles(const std::string& apacheDir, const tls::HttpsMaterial& material);

// Whether D/ormeau-ssl holds a certificate and its own key for the site
// named `firstName`: the site file then serves it over HTTPS.
bool HasSiteFiles(const std::string& apacheDir, std::string_view firstName);

// Removes the certificates and keys in D/ormeau-ssl of the sites not in
// `served` (their first names); nothing else there.
void RemoveOtherSiteFiles(const std::string& apacheDir, const std::set<std::string>& served);

// Enables the module `name` (and the modules its .load file's "# Depends:"
// line names) as a2enmod does: mods-enabled/NAME.load and NAME.conf, when
// there is one, relative links to ../mods-available. Whether a link was
// made goes into `changed`. Empty or why not.
std::string EnableModule(const std::string& apacheDir, const std::string& name, bool& changed);

// Puts the authority into the system's store as STORE/ormeau-UID.crt (UID:
// the user who asked), then runs update-ca-certificates when the file
// changed. The links that it made in CERTS for the file's earlier content
// are taken away first, so that it makes them again (hash included) for
// the new one. Empty or why not.
std::string InstallAuthority(const std::string& storeDir, unsigned uid,
                             const std::string& certificate,
                             const std::string& updateProgram = kUpdateProgram,
                             const std::string& certsDir = kSystemCertificatesDirectory);

// Takes the authority of the user UID out of the system's store: its file,
// its links in CERTS (none left dangling), then update-ca-certificates.
// Nothing is run when it is not there. Empty or why not.
std::string RemoveAuthority(const std::string& storeDir, unsigned uid,
                            const std::string& updateProgram = kUpdateProgram,
                            const std::string& certsDir = kSystemCertificatesDirectory);

// After Apache accepted the new site file: the files of the sites not in
// `served` go, and when no site is served over HTTPS any more, the modules
// that the program enabled (kModulesFile) are disabled again, unless another
// site or configuration of the machine speaks of SSLEngine; when
// `accepted` (Apache's test) then refuses the configuration, they are
// enabled again.
void AfterSiteAccepted(const std::string& apacheDir, const std::set<std::string>& served,
                       const std::function<bool()>& accepted);

// The helper's "https" job, before the site job of the same run: its input
// (https_input.h) read and every certificate checked (a refusal, before any
// job is done); then the authority into the system's store (as
// ormeau-PKEXEC_UID.crt), each site's certificate and key under
// D/ormeau-ssl, and mod_ssl enabled. An input with neither authority nor
// site turns HTTPS off (the run's notes say so): the authority leaves the
// system's store, and the site job of the same run writes no HTTPS block and
// removes the sites' files once Apache accepted its file (with the last of
// them the modules the program enabled). A failure ends with kHttpsFailed and
// the line saying why.
//
// More sites than one input holds come as several inputs of one run: each
// is gathered first (the run's notes take its authority and its sites'
// names), then each is refused in the run's light, every check its own but
// the authority's limits, weighed against every site of the run, and one
// authority for all the inputs. ServeHttps checks again the same way.
const char* HttpsInputRefusal(std::string_view input, std::uint64_t& lines);
void GatherHttpsInput(std::string_view input, jobs::RunNotes& notes);
const char* HttpsInputRefusalInRun(std::string_view input, std::uint64_t& lines,
                                   const jobs::RunNotes& notes);
jobs::JobEnd ServeHttps(const jobs::JobInput& input);

}  // namespace ormeau::ssl
