#include "platform/apache_ssl.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/fd.h"
#include "tls/certificates.h"
#include "tls/store.h"

namespace ormeau::ssl {
namespace {

std::string Why(const std::string& path, int err) {
    return path + " : " + std::strerror(err);
}

// The name becomes part of paths in mods-available and mods-enabled, and dependency names come out
// of a file. Without '/' or '.' it cannot lead out of those folders.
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
    // lstat, so that a link whose target is missing still counts as present.
    if (::lstat(link.c_str(), &st) == 0) return 0;
    // EEXIST means that the name appeared after the lstat. That counts as done, and `changed` is
    // left alone.
    if (::symlink(target.c_str(), link.c_str()) != 0) return errno == EEXIST ? 0 : errno;
    changed = true;
    return 0;
}

std::string EnableModuleFrom(const std::string& apacheDir, const std::string& name, bool& changed,
                             std::set<std::string>& seen) {
    if (!IsModuleName(name)) return "module impropre : " + name;
    // Entered before the dependencies are followed, so modules that depend on each other in a
    // circle end the recursion; one already met counts as success.
    if (!seen.insert(name).second) return {};
    const std::string available = apacheDir + "/mods-available/" + name;
    int err = 0;
    const auto load = tls::ReadSmallFile(available + ".load", err);
    // When the read gives neither content nor an error number, ENOENT stands in, so the sentence
    // still has a cause.
    if (!load) return Why(available + ".load", err ? err : ENOENT);
    // "# Depends: a b c" on a line of its own, as a2enmod reads it.
    const std::size_t depends = load->find("# Depends:");
    if (depends != std::string::npos) {
        // The 10 below is the length of "# Depends:". From "# Depends: mime setenvif" the list is
        // " mime setenvif", and the loop yields "mime", then "setenvif".
        const std::size_t end = load->find('\n', depends);
        std::string_view list = std::string_view(*load).substr(
            depends + 10, end == std::string::npos ? std::string::npos : end - depends - 10);
        while (!list.empty()) {
            const std::size_t start = list.find_first_not_of(" \t,\r");
            if (start == std::string_view::npos) break;
            list.remove_prefix(start);
            const std::size_t stop = list.find_first_of(" \t,\r");
            const std::string dependency(list.substr(0, stop));
            list.remove_prefix(stop == std::string_view::npos ? list.size() : stop);
            // Dependencies are linked before the module itself, so when one of them fails this
            // module is not enabled without it.
            if (std::string why = EnableModuleFrom(apacheDir, dependency, changed, seen);
                !why.empty())
                return why;
        }
    }
    const std::string enabled = apacheDir + "/mods-enabled/" + name;
    if ((err = LinkWhenMissing("../mods-available/" + name + ".load", enabled + ".load", changed)))
        return Why(enabled + ".load", err);
    // The .load file is required, the .conf file is not: a module without settings gets one link
    // only.
    struct stat st {};
    if (::stat((available + ".conf").c_str(), &st) == 0) {
        if ((err = LinkWhenMissing("../mods-available/" + name + ".conf", enabled + ".conf",
                                   changed)))
            return Why(enabled + ".conf", err);
    }
    return {};
}

}  // namespace

// InstallSiteFiles builds the same ".pem" and ".key" names by itself, so the naming must change in
// both places together, or HasSiteFiles no longer finds what was installed.
std::string CertificateFile(const std::string& apacheDir, std::string_view firstName) {
    return apacheDir + "/" + kOwnDirectory + "/" + std::string(firstName) + ".pem";
}

std::string KeyFile(const std::string& apacheDir, std::string_view firstName) {
    return apacheDir + "/" + kOwnDirectory + "/" + std::string(firstName) + ".key";
}

std::string SslVirtualHost(std::string_view email, const std::vector<std::string>& names,
                           std::string_view documentRoot, const std::string& apacheDir) {
    std::string block = "<VirtualHost *:443>\n";
    block += "    ServerAdmin " + std::string(email) + "\n";
    block += "    ServerName " + names.front() + "\n";
    if (names.size() > 1) {
        block += "    ServerAlias";
        for (std::size_t i = 1; i < names.size(); ++i) block += " " + names[i];
        block += "\n";
    }
    block += "    DocumentRoot \"" + std::string(documentRoot) + "\"\n";
    block += "    SSLEngine on\n";
    block += "    SSLCertificateFile \"" + CertificateFile(apacheDir, names.front()) + "\"\n";
    block += "    SSLCertificateKeyFile \"" + KeyFile(apacheDir, names.front()) + "\"\n";
    block += "</VirtualHost>\n";
    return block;
}

// Site i must carry exactly the names in expected[i], in the same order. Changes `material` as it
// goes: accepted certificates and keys are replaced by the values the check returned. After a
// refusal it may be partly replaced and must not be installed.
std::string CheckHttpsMaterial(tls::HttpsMaterial& material,
                               const std::vector<std::vector<std::string>>& expected) {
    const auto authority = tls::CheckAuthorityForStore(material.authority);
    if (!authority) return "autorité refusée : " + authority.problem;
    if (material.sites.size() != expected.size())
        return "les certificats ne sont pas ceux des sites de la liste";
    std::set<std::string> files;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        tls::ServedSite& site = material.sites[i];
        if (site.names != expected[i] || site.names.empty())
            return "les certificats ne sont pas ceux des sites de la liste";
        // The first name gives the file names, so two sites sharing it would overwrite each
        // other's key and certificate.
        if (!files.insert(site.names.front()).second)
            return "deux sites portent le nom " + site.names.front();
        const auto checked = tls::CheckSiteForServing(site.certificate, site.key, &site.names);
        if (!checked) return "certificat de " + site.names.front() + " refusé : " + checked.problem;
        site.certificate = checked.value->certificate;
        site.key = checked.value->key;
    }
    material.authority = *authority.value;
    return {};
}

std::string InstallSiteFiles(const std::string& apacheDir, const tls::HttpsMaterial& material) {
    const std::string dir = apacheDir + "/" + kOwnDirectory;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Why(dir, ENOTDIR);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Why(dir, errno);
    if (::chmod(dir.c_str(), 0700) != 0) return Why(dir, errno);
    std::set<std::string> kept;
    for (const tls::ServedSite& site : material.sites) {
        const std::string& name = site.names.front();
        if (!tls::IsCertifiableName(name)) return "nom de site impropre : " + name;
        for (const auto& [file, content, mode] :
             {std::tuple{name + ".key", &site.key, 0600u},
              std::tuple{name + ".pem", &site.certificate, 0644u}}) {
            if (const int err = tls::WriteFileAtomically(dir, file, *content, mode))
                return Why(dir + "/" + file, err);
            kept.insert(file);
        }
    }
    // The files of sites no longer in the list go; nothing else is there.
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string file = entry->d_name;
            const bool ours = file.ends_with(".pem") || file.ends_with(".key");
            if (ours && !kept.count(file) && file.front() != '.')
                ::unlinkat(::dirfd(listing), file.c_str(), 0);
        }
        ::closedir(listing);
    }
    return {};
}

// `changed` is only ever set to true, so the caller must start it at false.
std::string EnableModule(const std::string& apacheDir, const std::string& name, bool& changed) {
    std::set<std::string> seen;
    return EnableModuleFrom(apacheDir, name, changed, seen);
}

// argv[0] must be a full path, as there is no PATH search. Returns the exit code, or -1 when the
// program could not be started, with the reason in `output`.
int RunQuiet(const std::vector<std::string>& argv, std::string& output) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        output = std::strerror(errno);
        return -1;
    }
    Fd readEnd(out[0]), writeEnd(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char path[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LC_ALL=C";
    char* env[] = {path, lang, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        output = argv[0] + " : " + std::strerror(spawned);
        return -1;
    }
    // The parent's copy of the write end must go before the loop: while it is open, the read would
    // never see the end of the output.
    writeEnd.Reset();
    char buffer[4096];
    for (ssize_t n; (n = ReadSome(readEnd.get(), buffer, sizeof buffer)) > 0;) {
        // Reading goes on after the limit, so the child does not block on a full pipe; the surplus
        // is dropped. The size is tested before the append, so the text can reach 65535 + 4096 =
        // 69631 bytes.
        if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal is reported as a shell does it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string InstallAuthority(const std::string& storeDir, unsigned uid,
                             const std::string& certificate, const std::string& updateProgram) {
    // One file for each user: uid 1000 gives ormeau-1000.crt, so the authorities of two users do
    // not replace each other.
    const std::string name = "ormeau-" + std::to_string(uid) + ".crt";
    int err = 0;
    const auto before = tls::ReadSmallFile(storeDir + "/" + name, err);
    // The same bytes are already in the store: neither the file is written nor the update program
    // run.
    if (before && *before == certificate) return {};
    if (const int made = tls::MakePrivateDirectory(storeDir)) return Why(storeDir, made);
    ::chmod(storeDir.c_str(), 0755);
    if ((err = tls::WriteFileAtomically(storeDir, name, certificate, 0644)))
        return Why(storeDir + "/" + name, err);
    std::string said;
    const int code = RunQuiet({updateProgram}, said);
    if (code == 0) return {};
    // Its last line that says something.
    std::string last;
    for (std::size_t at = 0; at < said.size();) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        // Empty lines do not replace `last`: "a\nb\n\n" gives "b".
        if (end > at) last = said.substr(at, end - at);
        at = end + 1;
    }
    return updateProgram + " : " + (last.empty() ? "code de sortie " + std::to_string(code) : last);
}

}  // namespace ormeau::ssl
