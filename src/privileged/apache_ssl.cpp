/*
 * Checks the certificates and keys of the HTTPS sites, writes them into a directory of their own
 * under Apache's configuration directory, enables mod_ssl and keeps the authority's certificate in
 * the system's store. The job parses its input, weighs the authority and each site, and changes
 * the disk only once all of it passed: store, site files, then module links. An input without
 * authority turns HTTPS off: the store's copy goes at once, site files and module links only in
 * AfterSiteAccepted. The list of modules linked here, kept beside the certificates, decides which
 * links may go again. Functions that return a string give the reason of a failure, empty on
 * success.
 */
#include "privileged/apache_ssl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>

#include "posix/fd.h"
#include "posix/process.h"
#include "privileged/served_sites.h"
#include "tls/certificates.h"
#include "tls/store.h"

namespace ormeau::ssl {
namespace {

// The error comes as a number rather than from errno, so a caller can name one that no call
// reported, as InstallSiteFiles does with ENOTDIR.
std::string Why(const std::string& path, int err) {
    return path + " : " + std::strerror(err);
}

// The name becomes part of paths under mods-available and mods-enabled, so no slash or dot may
// pass: "ssl" and "socache_shmcb" do, "../x" and "SSL" do not. Names from Depends lines and from
// the modules' list go through here too.
bool IsModuleName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// The link `link` -> `target`, made when it is missing; an existing link
// or file of that name is left as it is.
int LinkWhenMissing(const std::string& target, const std::string& link, bool& changed) {
    struct stat st {};
    // lstat looks at the name itself, so a link whose target is gone still counts as present and
    // is left alone.
    if (::lstat(link.c_str(), &st) == 0) return 0;
    // A name that appeared since the lstat is no failure, but `changed` stays as it was, because
    // the link was not made here.
    if (::symlink(target.c_str(), link.c_str()) != 0) return errno == EEXIST ? 0 : errno;
    changed = true;
    return 0;
}

// Works depth first: what a module depends on is linked before the module itself. The first
// failure ends the whole walk and leaves the links made so far. `linked` collects the modules that
// got a link here; it is null when the caller needs no such record.
std::string EnableModuleFrom(const std::string& apacheDir, const std::string& name, bool& changed,
                             std::set<std::string>& seen, std::set<std::string>* linked) {
    if (!IsModuleName(name)) return "module impropre : " + name;
    // A module met twice counts as done, even while its own call is still waiting further up. This
    // ends a cycle such as a, b, a, and saves work when two modules share a dependency.
    if (!seen.insert(name).second) return {};
    const std::string available = apacheDir + "/mods-available/" + name;
    int err = 0;
    const auto load = tls::ReadSmallFile(available + ".load", err);
    if (!load) return Why(available + ".load", err ? err : ENOENT);
    // "# Depends: a b c" on a line of its own, as a2enmod reads it.
    const std::size_t depends = load->find("# Depends:");
    if (depends != std::string::npos) {
        const std::size_t end = load->find('\n', depends);
        // 10 is the length of "# Depends:". For "# Depends: setenvif mime" at the start of the
        // file, the newline is at 24, so 24 - 0 - 10 = 14 characters are taken: " setenvif mime".
        // Without a newline the list runs to the end of the text.
        std::string_view list = std::string_view(*load).substr(
            depends + 10, end == std::string::npos ? std::string::npos : end - depends - 10);
        while (!list.empty()) {
            const std::size_t start = list.find_first_not_of(" \t,\r");
            if (start == std::string_view::npos) break;
            list.remove_prefix(start);
            // For the last name no separator follows: substr then takes all that is left, and the
            // list is emptied, which ends the loop.
            const std::size_t stop = list.find_first_of(" \t,\r");
            const std::string dependency(list.substr(0, stop));
            list.remove_prefix(stop == std::string_view::npos ? list.size() : stop);
            if (std::string why = EnableModuleFrom(apacheDir, dependency, changed, seen, linked);
                !why.empty())
                return why;
        }
    }
    const std::string enabled = apacheDir + "/mods-enabled/" + name;
    // Kept apart from `changed`, which a dependency may already have set: only a link made for
    // this very module may put its name into `linked`.
    bool made = false;
    // The target is relative and spelled exactly as UnlinkModule compares it; a change to one
    // needs the same change to the other, or the link is never removed.
    if ((err = LinkWhenMissing("../mods-available/" + name + ".load", enabled + ".load", made)))
        return Why(enabled + ".load", err);
    struct stat st {};
    // The .conf is optional: without one, the module is enabled by its .load alone.
    if (::stat((available + ".conf").c_str(), &st) == 0) {
        if ((err = LinkWhenMissing("../mods-available/" + name + ".conf", enabled + ".conf", made)))
            return Why(enabled + ".conf", err);
    }
    // A module that was already enabled is not recorded, so switching HTTPS off later leaves it
    // enabled.
    if (made && linked != nullptr) linked->insert(name);
    changed = changed || made;
    return {};
}

// The module's links as a2enmod makes them, removed; only those links.
void UnlinkModule(const std::string& apacheDir, const std::string& name) {
    if (!IsModuleName(name)) return;
    for (const char* kind : {".load", ".conf"}) {
        const std::string link = apacheDir + "/mods-enabled/" + name + kind;
        char target[256];
        // readlink fails on a regular file, which therefore stays, and it writes no closing zero,
        // hence the view of n bytes. The longest target that can match has 18 + 64 + 5 = 87
        // characters, so a longer one cut at 256 never matches.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) ==
                         "../mods-available/" + name + kind)
            ::unlink(link.c_str());
    }
}

// A list that is missing or cannot be read gives an empty set, as if no module had been linked
// here. Lines that are no module name are skipped, since the names end up in paths that are
// unlinked.
std::set<std::string> ModulesOfTheProgram(const std::string& apacheDir) {
    std::set<std::string> modules;
    int err = 0;
    const auto text = tls::ReadSmallFile(apacheDir + "/" + kOwnDirectory + "/" + kModulesFile, err);
    if (!text) return modules;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (IsModuleName(line)) modules.emplace(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return modules;
}

// Whether a file of `dir` (but `except`) holds an SSLEngine directive on a
// line that is no comment.
bool SpeaksOfSsl(const std::string& dir, std::string_view except) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string file = entry->d_name;
        if (file.front() == '.' || file == except) continue;
        // The machine's own files, through the links that enable them.
        Fd fd(::open((dir + "/" + file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        // O_NONBLOCK keeps the open from hanging on a FIFO, which is then dropped here as not
        // regular. Files above 16 MiB (16777216 bytes) are passed over as well.
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size > (off_t{16} << 20))
            continue;
        std::string lower(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        if (ReadFull(fd.get(), lower.data(), lower.size(), got) != 0) continue;
        lower.resize(got);
        // Apache takes directive names in any case, so the text is lowered before the search. The
        // cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = lower.find("sslengine"); at != std::string::npos && !found;
             at = lower.find("sslengine", at + 1)) {
            // The word counts only as the first thing on its line. In "  SSLEngine on" both `at`
            // and `first` are 2, a match; in "# SSLEngine on" `first` is 0 and `at` is 2, so the
            // search goes on. "SSLEngine off" counts too.
            const std::size_t lineStart = lower.rfind('\n', at);
            const std::size_t first =
                lower.find_first_not_of(" \t", lineStart == std::string::npos ? 0 : lineStart + 1);
            found = first == at;
        }
        if (found) break;
    }
    ::closedir(listing);
    return found;
}

// The links that update-ca-certificates made for STORE/NAME: CERTS/BASE.pem
// to it, and the hash links to BASE.pem.
void RemoveStoreLinks(const std::string& certsDir, const std::string& storeDir,
                      const std::string& name) {
    const std::string pem = name.substr(0, name.size() - 4) + ".pem";  // NAME ends in .crt
    DIR* listing = ::opendir(certsDir.c_str());
    if (listing == nullptr) return;
    // Names are collected first and unlinked after the loop, so the directory does not change
    // while it is being read.
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(listing)) {
        char target[4096];
        // Fails on whatever is no link, so regular files in the directory never reach the
        // comparison.
        const ssize_t n = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target);
        if (n <= 0) continue;
        const std::string_view to(target, static_cast<std::size_t>(n));
        // With /store and ormeau-1000.crt, the three targets are /store/ormeau-1000.crt (the .pem
        // link itself), ormeau-1000.pem (a relative hash link) and the same .pem with the
        // directory in front.
        if (to == storeDir + "/" + name || to == pem || to == certsDir + "/" + pem)
            gone.emplace_back(entry->d_name);
    }
    for (const std::string& link : gone) ::unlinkat(::dirfd(listing), link.c_str(), 0);
    ::closedir(listing);
}

std::string LastWords(const std::string& program, const std::string& said, int code) {
    std::string last;
    for (std::size_t at = 0; at < said.size();) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        // Empty lines do not replace what was found: "a\nb\n\n" gives "b". The exit code is named
        // only when the program wrote nothing but empty lines.
        if (end > at) last = said.substr(at, end - at);
        at = end + 1;
    }
    return program + " : " + (last.empty() ? "code de sortie " + std::to_string(code) : last);
}

}  // namespace

// The site's first name alone names its files, which is why CheckHttpsMaterial refuses two sites
// that share it.
std::string CertificateFile(const std::string& apacheDir, std::string_view firstName) {
    return apacheDir + "/" + kOwnDirectory + "/" + std::string(firstName) + ".pem";
}

// Same stem as the certificate. RemoveOtherSiteFiles cuts four characters to get the name back, so
// a suffix of another length needs a change there.
std::string KeyFile(const std::string& apacheDir, std::string_view firstName) {
    return apacheDir + "/" + kOwnDirectory + "/" + std::string(firstName) + ".key";
}

// Sites are compared with `expected` index by index, so the order counts. On success `material`
// holds the checked forms, ready for InstallSiteFiles; after a refusal some sites may already be
// replaced, so the material should not be used further.
std::string CheckHttpsMaterial(tls::HttpsMaterial& material,
                               const std::vector<std::vector<std::string>>& expected,
                               const std::string& servedDir,
                               const std::vector<std::string>* runNames) {
    std::vector<std::string> names;
    // Without the names of a whole run, the authority's limits are weighed against the expected
    // sites only.
    if (runNames == nullptr) {
        for (const std::vector<std::string>& site : expected)
            names.insert(names.end(), site.begin(), site.end());
    }
    const auto authority = tls::CheckAuthorityForStore(material.authority, material.issuer,
                                                       runNames != nullptr ? *runNames : names);
    if (!authority) return "autorité refusée : " + authority.problem;
    // Must come before the loop, which reads material.sites at every index of `expected`.
    if (material.sites.size() != expected.size())
        return "les certificats ne sont pas ceux des sites de la liste";
    std::set<std::string> files;
    const tls::ChainCheck chains(authority.value->second, authority.value->first);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        tls::ServedSite& site = material.sites[i];
        if (site.names != expected[i] || site.names.empty())
            return "les certificats ne sont pas ceux des sites de la liste";
        if (!files.insert(site.names.front()).second)
            return "deux sites portent le nom " + site.names.front();
    }
    // Each site at once; the first one refused (in the list's order) says why.
    std::vector<std::string> refused(material.sites.size());
    ForEachAtOnce(material.sites.size(), [&](std::size_t i) {
        tls::ServedSite& site = material.sites[i];
        // Checked before for these names, these very bytes, this issuer.
        if (!servedDir.empty() && CheckedBefore(servedDir, site, authority.value->second)) {
            // The certificate and key stay as they came, since these same bytes already passed.
            site.served = true;
            return;
        }
        const auto checked = tls::CheckSiteForServing(site.certificate, site.key, &site.names);
        if (!checked) {
            refused[i] = "certificat de " + site.names.front() + " refusé : " + checked.problem;
            return;
        }
        // The chain is checked on the certificate that the first check gave back, the same one
        // that is stored below and later written.
        if (std::string why = chains.Problem(checked.value->certificate); !why.empty()) {
            refused[i] = "certificat de " + site.names.front() + " refusé : " + why;
            return;
        }
        site.certificate = checked.value->certificate;
        site.key = checked.value->key;
    });
    for (std::string& why : refused) {
        if (!why.empty()) return std::move(why);
    }
    material.authority = authority.value->first;
    material.issuer = authority.value->second;
    return {};
}

// Expects material that passed CheckHttpsMaterial: each site's first name is read without looking
// whether there is one.
std::string InstallSiteFiles(const std::string& apacheDir, const tls::HttpsMaterial& material) {
    const std::string dir = apacheDir + "/" + kOwnDirectory;
    struct stat st {};
    // lstat does not follow a link, so a link in the directory's place is refused even when it
    // leads to a directory; the keys must not land elsewhere.
    if (::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Why(dir, ENOTDIR);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Why(dir, errno);
    // mkdir's mode passes through the umask and does nothing for a directory that already exists;
    // this makes it 0700 in both cases.
    if (::chmod(dir.c_str(), 0700) != 0) return Why(dir, errno);
    // Every name is checked before the first file is written, so an improper name in the last site
    // does not leave the earlier ones half installed.
    for (const tls::ServedSite& site : material.sites) {
        const std::string& name = site.names.front();
        if (!tls::IsCertifiableName(name)) return "nom de site impropre : " + name;
    }
    bool asChecked = false;
    if (std::string why = WriteChangedSiteFiles(dir, material, &asChecked); !why.empty())
        return why;
    // Checked before they were written: the site job, and the next run, need
    // not check them again.
    if (!asChecked) RecordChecked(apacheDir, material);
    return {};
}

bool HasSiteFiles(const std::string& apacheDir, std::string_view firstName) {
    if (!tls::IsCertifiableName(firstName)) return false;
    int err = 0;
    // The short way: files that are still as they were when checked need no second check.
    // Otherwise both are read and checked in full below.
    if (InPlaceAsChecked(apacheDir, firstName)) return true;
    const auto chain = tls::ReadSmallFile(CertificateFile(apacheDir, firstName), err);
    const auto key = tls::ReadSmallFile(KeyFile(apacheDir, firstName), err);
    if (!chain || !key) return false;
    // The site's certificate, then its issuer's.
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----\n";
    // The cut falls after the first END line, its newline included, so `issuer` starts right at
    // the second certificate. A file holding only the site's certificate leaves `issuer` empty and
    // does not pass.
    const std::size_t end = chain->find(kEnd);
    if (end == std::string::npos) return false;
    const std::string_view site = std::string_view(*chain).substr(0, end + kEnd.size());
    const std::string_view issuer = std::string_view(*chain).substr(end + kEnd.size());
    return tls::CheckSiteForServing(site, *key) && !tls::DerOf(issuer).empty();
}

// `served` holds first names, without suffix: "a.example" keeps a.example.pem and a.example.key.
// An empty set removes every such pair.
void RemoveOtherSiteFiles(const std::string& apacheDir, const std::set<std::string>& served) {
    const std::string dir = apacheDir + "/" + kOwnDirectory;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string file = entry->d_name;
        // The shortest name that counts is one character and a four-character suffix; the limit
        // also keeps size() - 4 below from wrapping round.
        if (file.front() == '.' || file.size() < 5) continue;
        const std::string suffix = file.substr(file.size() - 4);
        if (suffix != ".pem" && suffix != ".key") continue;
        if (!served.count(file.substr(0, file.size() - 4)))
            ::unlinkat(::dirfd(listing), file.c_str(), 0);
    }
    ::closedir(listing);
}

std::string EnableModule(const std::string& apacheDir, const std::string& name, bool& changed) {
    std::set<std::string> seen;
    // Starts from the modules recorded earlier, because the file is rewritten whole and would
    // otherwise forget them.
    std::set<std::string> linked = ModulesOfTheProgram(apacheDir);
    const std::size_t before = linked.size();
    std::string why = EnableModuleFrom(apacheDir, name, changed, seen, &linked);
    // Names are only ever added, so a changed size means a new one. The list is written even when
    // `why` tells of a failure: links made before it must be on record to be removable.
    if (linked.size() != before) {
        std::string text;
        for (const std::string& module : linked) text += module + "\n";
        const std::string dir = apacheDir + "/" + kOwnDirectory;
        if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
            tls::WriteFileAtomically(dir, kModulesFile, text, 0644);
    }
    return why;
}

// To be called once Apache accepted the new site file; before that, the old one may still name the
// files removed here.
void AfterSiteAccepted(const std::string& apacheDir, const std::set<std::string>& served,
                       const std::function<bool()>& accepted) {
    RemoveOtherSiteFiles(apacheDir, served);
    // As long as one site is served over HTTPS, the modules are still needed.
    if (!served.empty()) return;
    const std::set<std::string> modules = ModulesOfTheProgram(apacheDir);
    // Another site or configuration file that uses SSLEngine may have come to rely on these
    // modules, so they then stay, and so does their list.
    if (modules.empty() || SpeaksOfSsl(apacheDir + "/sites-enabled", "ormeau.conf") ||
        SpeaksOfSsl(apacheDir + "/conf-enabled", ""))
        return;
    for (const std::string& module : modules) UnlinkModule(apacheDir, module);
    // Asked with the links already gone, so that the answer covers the configuration without these
    // modules. The list goes only after a yes; after a no it stays, to match the links made again
    // below.
    if (accepted()) {
        ::unlink((apacheDir + "/" + kOwnDirectory + "/" + kModulesFile).c_str());
        return;
    }
    bool changed = false;
    // Shared by all the modules, so a dependency named by several is handled once.
    std::set<std::string> seen;
    for (const std::string& module : modules)
        EnableModuleFrom(apacheDir, module, changed, seen, nullptr);
}

namespace {

// Runs the system's store update with a plain environment, its input empty,
// and gives its exit code (128 and the signal when one ended it, -1 when it
// could not start) and what it wrote.
int UpdateStore(const std::string& program, std::string& output) {
    posix::Program run;
    run.argv = {program};
    run.inheritEnvironment = false;
    run.environment = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                       "LC_ALL=C"};
    run.output = posix::Sink::Capture;
    run.errors = posix::Sink::WithOutput;
    run.captureLimit = 65536;
    const posix::Ended ended = posix::Run(std::move(run));
    output = ended.output;
    // When the program did not start, `code` is an errno value and nothing was captured; its text
    // stands in for the output so that LastWords has a line to show.
    if (ended.how == posix::Ended::How::NotStarted) {
        output = program + " : " + std::strerror(ended.code);
    }
    return ended.ShellCode();
}

}  // namespace

// One file per user: uid 1000 gets ormeau-1000.crt, so the authorities of two users do not replace
// each other.
std::string InstallAuthority(const std::string& storeDir, unsigned uid,
                             const std::string& certificate, const std::string& updateProgram,
                             const std::string& certsDir) {
    const std::string name = "ormeau-" + std::to_string(uid) + ".crt";
    int err = 0;
    const auto before = tls::ReadSmallFile(storeDir + "/" + name, err);
    // The same bytes are already there: nothing is written and the store's update, the slow part,
    // does not run.
    if (before && *before == certificate) return {};
    // The directory ends at 0755 and the file at 0644: other users' programs read the store, and a
    // certificate holds no secret.
    if (const int made = tls::MakePrivateDirectory(storeDir)) return Why(storeDir, made);
    ::chmod(storeDir.c_str(), 0755);
    if ((err = tls::WriteFileAtomically(storeDir, name, certificate, 0644)))
        return Why(storeDir + "/" + name, err);
    // Hash links are named after the certificate's subject, so those of a replaced certificate may
    // not fit the new one. They go before the update runs, which makes the links anew.
    RemoveStoreLinks(certsDir, storeDir, name);
    std::string said;
    const int code = UpdateStore(updateProgram, said);
    return code == 0 ? std::string() : LastWords(updateProgram, said, code);
}

std::string RemoveAuthority(const std::string& storeDir, unsigned uid,
                            const std::string& updateProgram, const std::string& certsDir) {
    const std::string name = "ormeau-" + std::to_string(uid) + ".crt";
    const std::string file = storeDir + "/" + name;
    struct stat st {};
    // Nothing to remove is a success and runs no update, so switching HTTPS off twice does no
    // harm.
    if (::lstat(file.c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) return Why(file, EINVAL);
    if (::unlink(file.c_str()) != 0) return Why(file, errno);
    RemoveStoreLinks(certsDir, storeDir, name);
    std::string said;
    const int code = UpdateStore(updateProgram, said);
    return code == 0 ? std::string() : LastWords(updateProgram, said, code);
}

namespace {

// The site job's and this job's view of the authority's owner: pkexec's
// caller, else this process's user.
unsigned AskingUid() {
    if (const char* text = std::getenv("PKEXEC_UID")) {
        char* end = nullptr;
        const unsigned long uid = std::strtoul(text, &end, 10);
        // Only a text that is a number to its end counts: "1000" does, "1000x" and an empty one
        // fall back to this process's user.
        if (end != text && *end == '\0') return static_cast<unsigned>(uid);
    }
    return ::getuid();
}

jobs::JobEnd Failed(int code, std::string why) {
    jobs::JobEnd end;
    end.code = code;
    end.says = std::move(why);
    return end;
}

// Why the material is not what the job takes: its sites must each be
// exactly what their certificates name.
// In a run whose https inputs were gathered (`run`), every input carries
// the same authority and the authority's limits are weighed against every
// site of the run; the sites of this input are among those.
std::string MaterialRefusal(tls::HttpsMaterial& material, const std::string& servedDir,
                            const jobs::HttpsSites* run = nullptr) {
    // Comes first, since the names gathered for the run mean nothing when its inputs carry
    // different authorities.
    if (run != nullptr && (run->otherAuthority || material.authority != run->authority ||
                           material.issuer != run->issuer))
        return "les parties de l'entrée ne portent pas la même autorité";
    // Neither authority nor sites is the valid request to turn HTTPS off; sites without an
    // authority are refused.
    if (material.authority.empty()) {
        return material.sites.empty() ? std::string() : "certificat de l'autorité attendu";
    }
    std::vector<std::vector<std::string>> expected;
    // The expected names are the material's own, so comparing them always succeeds here; what
    // counts is the check of each certificate against those names.
    for (const tls::ServedSite& site : material.sites) expected.push_back(site.names);
    return CheckHttpsMaterial(material, expected, servedDir,
                              run != nullptr ? &run->names : nullptr);
}

// Null when there are no notes or no https input was gathered; the authority is then weighed
// against this input's sites alone. The pointer leads into the notes and lives no longer than they
// do.
const jobs::HttpsSites* HttpsSitesOf(const jobs::RunNotes* notes) {
    return notes != nullptr && notes->https ? &*notes->https : nullptr;
}

}  // namespace

const char* HttpsInputRefusal(std::string_view input, std::uint64_t& lines) {
    lines = 0;
    tls::HttpsMaterial material;
    if (const char* why = tls::ParseHttpsInput(input, material)) return why;
    // The helper is one short-lived process: the sentence lives until it
    // has written it.
    static std::string why;
    // The next call overwrites the sentence, so the pointer returned holds only until then.
    why = MaterialRefusal(material, helper::kApacheDirectory);
    return why.empty() ? nullptr : why.c_str();
}

// Has to see every https input of the run before HttpsInputRefusalInRun judges one, or the
// authority would be weighed against only part of the sites.
void GatherHttpsInput(std::string_view input, jobs::RunNotes& notes) {
    tls::HttpsMaterial material;
    // An input that does not read is refused by its own check.
    if (tls::ParseHttpsInput(input, material) != nullptr) return;
    // The first input that reads sets the run's authority; a later one that differs only raises
    // the flag, and MaterialRefusal then refuses each input of the run.
    if (!notes.https) {
        notes.https.emplace();
        notes.https->authority = std::move(material.authority);
        notes.https->issuer = std::move(material.issuer);
    } else if (material.authority != notes.https->authority ||
               material.issuer != notes.https->issuer) {
        notes.https->otherAuthority = true;
    }
    for (tls::ServedSite& site : material.sites) {
        for (std::string& name : site.names) notes.https->names.push_back(std::move(name));
    }
}

const char* HttpsInputRefusalInRun(std::string_view input, std::uint64_t& lines,
                                   const jobs::RunNotes& notes) {
    lines = 0;
    tls::HttpsMaterial material;
    if (const char* why = tls::ParseHttpsInput(input, material)) return why;
    static std::string why;
    why = MaterialRefusal(material, helper::kApacheDirectory, HttpsSitesOf(&notes));
    return why.empty() ? nullptr : why.c_str();
}

jobs::JobEnd ServeHttps(const jobs::JobInput& in) {
    std::string input;
    try {
        // Room for the whole input is taken at once; running out of memory here or while the
        // pieces are added ends the job with a code instead of an exception.
        input.reserve(static_cast<std::size_t>(in.content.Size()));
        in.content.Emit([&](std::string_view piece) {
            input += piece;
            return true;
        });
    } catch (...) {
        return Failed(helper::kHttpsFailed, "mémoire insuffisante");
    }
    tls::HttpsMaterial material;
    if (const char* why = tls::ParseHttpsInput(input, material))
        return Failed(helper::kBadInput, why);
    // Run on the very bytes about to be installed, and needed for more than the verdict: it also
    // puts the checked certificates and keys into `material`.
    if (std::string why = MaterialRefusal(material, in.target, HttpsSitesOf(in.notes));
        !why.empty())
        return Failed(helper::kBadInput, why);
    const std::string& dir = in.target;
    if (material.authority.empty()) {
        // The sites' files go once Apache accepted a site file that no
        // longer names them: the site job of this run removes them. The
        // authority leaves the system's store at once: no site file names it.
        if (in.notes != nullptr) in.notes->httpsOff = true;
        if (std::string why = RemoveAuthority(kSystemAuthorityDirectory, AskingUid()); !why.empty())
            return Failed(helper::kHttpsFailed, why);
        return {};
    }
    if (std::string why =
            InstallAuthority(kSystemAuthorityDirectory, AskingUid(), material.authority);
        !why.empty())
        return Failed(helper::kHttpsFailed, why);
    // An authority without sites is valid: it enters the store, and neither site files nor modules
    // are touched.
    if (material.sites.empty()) return {};
    if (std::string why = InstallSiteFiles(dir, material); !why.empty())
        return Failed(helper::kHttpsFailed, why);
    bool changed = false;
    // Comes last, with the certificates and keys already in place; what "ssl" depends on is linked
    // along with it.
    if (std::string why = EnableModule(dir, "ssl", changed); !why.empty())
        return Failed(helper::kHttpsFailed, "mod_ssl : " + why);
    return {};
}

}  // namespace ormeau::ssl
