#include "privileged/apache_site.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/host_list.h"
#include "posix/fd.h"
#include "privileged/apache_ssl.h"
#include "vhosts/virtual_hosts.h"

extern char** environ;

namespace ormeau::site {

namespace {

using jobs::JobEnd;

JobEnd Says(int code, std::string text) {
    JobEnd end;
    end.code = code;
    end.says = std::move(text);
    return end;
}

JobEnd WriteFailed(int err, const std::string& path) {
    JobEnd end;
    end.code = helper::kWriteFailed;
    end.error = err;
    end.says = path;
    return end;
}

std::string Gathered(const Content& content) {
    std::string text;
    text.reserve(static_cast<std::size_t>(content.Size()));
    content.Emit([&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

// The whole content of the regular file `name` in the directory `dir`, not
// through a link; none when it is missing. `foreign` is set for a link or
// anything but a regular file.
int ReadExisting(int dir, const char* name, std::optional<std::string>& content, bool& foreign) {
    content.reset();
    foreign = false;
    Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return 0;
        if (errno == ELOOP) {
            foreign = true;
            return 0;
        }
        return errno;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) {
        foreign = true;
        return 0;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    if (const int err = ReadFull(fd.get(), text.data(), text.size(), got)) return err;
    text.resize(got);
    content = std::move(text);
    return 0;
}

int ReadExisting(const std::string& path, std::optional<std::string>& content, bool& foreign) {
    return ReadExisting(AT_FDCWD, path.c_str(), content, foreign);
}

// The program's own file: its first line is the mark, ended by CR LF or LF
// (a first line that only begins with the mark is someone else's).
bool CarriesMark(std::string_view file) {
    const std::string_view mark = kSiteFileMark;
    if (file.substr(0, mark.size()) != mark) return false;
    const std::string_view rest = file.substr(mark.size());
    return rest.empty() || rest.front() == '\n' || rest.substr(0, 2) == "\r\n";
}

// A file the program began and never finished (an older writer made it
// before writing it): empty, or cut inside its mark line. Taken as absent.
bool CutShort(std::string_view file) {
    const std::string head = std::string(kSiteFileMark) + "\r\n";
    return file.size() < head.size() && std::string_view(head).substr(0, file.size()) == file;
}

// Who asked: pkexec's caller, else this process's own user; with the
// groups that user has.
struct Owner {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
Owner AskingUser() {
    Owner owner{::getuid(), ::getgid(), {}};
    const char* text = std::getenv("PKEXEC_UID");
    if (text == nullptr || *text == '\0') return owner;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return owner;
    }
    errno = 0;
    const unsigned long uid = std::strtoul(text, nullptr, 10);
    if (errno != 0 || uid >= static_cast<unsigned long>(static_cast<uid_t>(-1))) return owner;
    owner.uid = static_cast<uid_t>(uid);
    const struct passwd* pw = ::getpwuid(owner.uid);
    owner.gid = pw ? pw->pw_gid : static_cast<gid_t>(owner.uid);
    owner.groups = {owner.gid};
    if (pw != nullptr) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (::getgrouplist(pw->pw_name, owner.gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            if (::getgrouplist(pw->pw_name, owner.gid, groups.data(), &count) < 0) count = 0;
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (!groups.empty()) owner.groups = std::move(groups);
    }
    return owner;
}

std::string PageOf(std::string_view name) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"fr\">\n<head><meta charset=\"utf-8\"><title>";
    page += name;
    page += "</title></head>\n<body><h1>";
    page += name;
    page += "</h1>\n<p>Le site ";
    page += name;
    page += " est servi par Apache.</p></body>\n</html>\n";
    return page;
}

// A site, its folder, and whether root made that folder in this job.
struct SiteFolder {
    std::string name;
    std::string directory;
    bool madeByRoot = false;
};

// The parts of `path` after `r`, one by one.
template <typename Visit>
int ForEachPart(std::string_view path, const Visit& visit) {
    while (!path.empty()) {
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        if (path.empty()) break;
        const std::size_t slash = path.find('/');
        const std::string part(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
        if (part == "." || part == "..") return EINVAL;
        if (const int err = visit(part, path.empty())) return err;
    }
    return 0;
}

// Opens the directory `path` from "/" without following any link at any of
// its parts: the descriptor, or -1 with errno set (ELOOP at a link).
int OpenWithoutLinks(std::string_view path) {
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return -1;
    const int err = ForEachPart(path, [&](const std::string& part, bool) {
        const int next =
            ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno;
        at.Reset(next);
        return 0;
    });
    if (err != 0) {
        errno = err;
        return -1;
    }
    return at.Release();
}

// Where only root may write in R (R root's own, writable by no one else,
// reached without a link; Debian's /var/www), a site's first folder below R
// that is missing is made by root, right inside R, and handed to the user;
// nothing else. Elsewhere the user's own rights decide, and root makes
// nothing.
int MakeFirstFoldersAsRoot(std::string_view r, std::vector<SiteFolder>& sites, const Owner& owner,
                           std::string& failed) {
    if (owner.uid == 0) return 0;
    Fd at(OpenWithoutLinks(r));
    if (at.get() < 0) return 0;
    struct stat st {};
    if (::fstat(at.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return 0;
    std::set<std::string> made;
    for (SiteFolder& site : sites) {
        std::string_view rest = std::string_view(site.directory).substr(r.size());
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        if (part.empty() || part == "." || part == "..") return EINVAL;
        if (::mkdirat(at.get(), part.c_str(), 0755) == 0) {
            Fd folder(
                ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() < 0 || ::fchown(folder.get(), owner.uid, owner.gid) != 0 ||
                ::fchmod(folder.get(), 0755) != 0) {
                failed = site.directory;
                return errno;
            }
            made.insert(part);
        } else if (errno != EEXIST) {
            failed = site.directory;
            return errno;
        }
        if (slash == std::string_view::npos && made.count(part)) site.madeByRoot = true;
    }
    return 0;
}

// Makes `directory` (R and the parts below it) where parts are missing, in
// this process's own rights: R itself must be a directory; below it each
// part is opened without following a link, and a missing one made, mode
// 0755. A folder made for the site's own directory (here, or by root in
// this job) gets its page; a page already there is left.
int MakeSiteFolder(std::string_view r, const SiteFolder& site) {
    Fd at(::open(std::string(r.empty() ? "/" : r).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return errno;
    bool made = false;
    const int err = ForEachPart(
        std::string_view(site.directory).substr(r.size()), [&](const std::string& part, bool) {
            made = false;
            if (::mkdirat(at.get(), part.c_str(), 0755) == 0) {
                made = true;
            } else if (errno != EEXIST) {
                return errno;
            }
            // A link, or no directory: ELOOP, ENOTDIR.
            const int next =
                ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return errno;
            at.Reset(next);
            return 0;
        });
    if (err != 0) return err;
    if (!made && !site.madeByRoot) return 0;
    Fd page(::openat(at.get(), "index.html", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0644));
    if (page.get() < 0) return errno == EEXIST ? 0 : errno;
    const std::string text = PageOf(site.name);
    if (const int werr = WriteFull(page.get(), text.data(), text.size())) return werr;
    return page.Close();
}

// Makes every site's folders and pages as the asking user: in a process of
// the user's uid, gid and groups when root runs for someone else, here when
// the asker is this process's own user. 0, or the errno value and the
// folder that failed.
int MakeFoldersAsUser(std::string_view r, const std::vector<SiteFolder>& sites, const Owner& owner,
                      std::string& failed) {
    if (owner.uid == ::geteuid()) {
        for (const SiteFolder& site : sites) {
            if (const int err = MakeSiteFolder(r, site)) {
                failed = site.directory;
                return err;
            }
        }
        return 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    Fd readEnd(ends[0]), writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        readEnd.Reset();
        int err = 0;
        if (::setgroups(owner.groups.size(), owner.groups.data()) != 0 ||
            ::setgid(owner.gid) != 0 || ::setuid(owner.uid) != 0 || ::getuid() != owner.uid ||
            ::setuid(0) == 0) {
            err = EPERM;
        }
        std::size_t index = 0;
        for (; err == 0 && index < sites.size(); ++index) {
            err = MakeSiteFolder(r, sites[index]);
            if (err != 0) break;
        }
        if (err != 0) {
            const std::string said = std::to_string(err) + " " + std::to_string(index);
            WriteFull(writeEnd.get(), said.data(), said.size());
        }
        ::_exit(err == 0 ? 0 : 1);
    }
    writeEnd.Reset();
    char buffer[64] = {};
    std::size_t got = 0;
    ReadFull(readEnd.get(), buffer, sizeof buffer - 1, got);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    char* rest = nullptr;
    const long err = std::strtol(buffer, &rest, 10);
    const unsigned long index = std::strtoul(rest, nullptr, 10);
    failed = index < sites.size() ? sites[index].directory : std::string(r);
    return err > 0 ? static_cast<int>(err) : EIO;
}

// Why the folder of a site may not be served, or empty: it really leads
// (through links) into a place of the system, or, where Debian's Apache
// does not serve it already, it is not the asking user's.
std::string ServedFolderRefusal(const std::string& directory, const Owner& owner,
                                bool debianServes) {
    char* real = ::realpath(directory.c_str(), nullptr);
    if (real == nullptr) return directory + " : dossier introuvable";
    const std::string resolved = real;
    std::free(real);
    if (const std::string place = SystemPlaceOf(resolved); !place.empty()) {
        return directory + " mène dans " + place + ", un dossier du système : il n'est pas servi";
    }
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return directory + " : dossier introuvable";
    if (!debianServes && owner.uid != 0 && st.st_uid != owner.uid) {
        return directory + " n'est pas à vous : il n'est pas servi";
    }
    return {};
}

// The temporary file of the site file's writes: ".ormeau.conf.PID.tmp".
std::string TemporaryName() {
    return std::string(".") + kSiteName + "." + std::to_string(::getpid()) + ".tmp";
}

// Removes what a job that was killed left: the temporary files of the site
// file in sites-available (under the job's lock, none is in use).
void RemoveLeftTemporaries(int dir) {
    const int copy = ::dup(dir);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return;
    }
    const std::string head = std::string(".") + kSiteName + ".";
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view file = entry->d_name;
        if (file.size() > head.size() + 4 && file.substr(0, head.size()) == head &&
            file.substr(file.size() - 4) == ".tmp") {
            left.emplace_back(file);
        }
    }
    ::closedir(listing);
    for (const std::string& file : left) ::unlinkat(dir, file.c_str(), 0);
}

// Writes `text` as `name` in `dir` whole or not at all: a file beside it,
// flushed, then renamed over it, and the directory flushed. The temporary
// file is removed when any step fails.
int WriteBeside(int dir, const char* name, std::string_view text) {
    const std::string temporary = TemporaryName();
    ::unlinkat(dir, temporary.c_str(), 0);
    Fd fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0644));
    if (fd.get() < 0) return errno;
    int err = ::fchmod(fd.get(), 0644) == 0 ? 0 : errno;
    if (err == 0) err = WriteFull(fd.get(), text.data(), text.size());
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (const int closed = fd.Close(); err == 0) err = closed;
    if (err == 0 && ::renameat(dir, temporary.c_str(), dir, name) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir, temporary.c_str(), 0);
        return err;
    }
    ::fsync(dir);
    return 0;
}

// Runs `argv` with a plain environment, its input empty, and returns its
// exit status (as waitpid gives it, -1 when it could not run) and what it
// wrote. What it writes goes into a file in memory, not a pipe: a server it
// starts may keep the descriptor open.
int Run(const std::vector<const char*>& argv, std::string& said) {
    said.clear();
    Fd out(::memfd_create("ormeau-site", MFD_CLOEXEC));
    if (out.get() < 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, out.get(), 2);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LANG=C";
    char* env[] = {path, lang, nullptr};
    std::vector<char*> args;
    for (const char* arg : argv) args.push_back(const_cast<char*>(arg));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    struct stat st {};
    if (::fstat(out.get(), &st) == 0 && st.st_size > 0) {
        said.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        ReadFull(out.get(), said.data(), said.size(), got, 0);
        said.resize(got);
    }
    return status;
}

bool Succeeded(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string LastLine(std::string_view said) {
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.remove_suffix(1);
    const std::size_t start = said.find_last_of('\n');
    return std::string(start == std::string_view::npos ? said : said.substr(start + 1));
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool SystemdRuns() {
    return Exists("/run/systemd/system") && Exists("/usr/bin/systemctl");
}

// Whether Apache runs, as apache2ctl's pid file says.
bool ApacheRuns() {
    std::optional<std::string> text;
    bool foreign = false;
    if (ReadExisting("/run/apache2/apache2.pid", text, foreign) != 0 || !text) return false;
    const long pid = std::strtol(text->c_str(), nullptr, 10);
    if (pid <= 0) return false;
    // A /proc file has no size: read up to a bound.
    char buffer[32] = {};
    Fd fd(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    std::size_t got = 0;
    ReadFull(fd.get(), buffer, sizeof buffer - 1, got);
    return std::string_view(buffer, got).substr(0, 7) == "apache2";
}

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kApacheCtl = "/usr/sbin/apache2ctl";
constexpr const char* kSystemctl = "/usr/bin/systemctl";

// Starts the server, or reloads it gracefully.
JobEnd StartOrReload() {
    std::string said;
    int status = -1;
    if (SystemdRuns()) {
        const bool active =
            Succeeded(Run({kSystemctl, "is-active", "--quiet", "apache2.service"}, said));
        status = Run({kSystemctl, active ? "reload" : "start", "apache2.service"}, said);
    } else {
        status = Run({kApacheCtl, ApacheRuns() ? "graceful" : "start"}, said);
    }
    if (!Succeeded(status)) {
        std::string line = LastLine(said);
        if (line.empty()) {
            line = "code de sortie " + std::to_string(status == -1 ? -1 : WEXITSTATUS(status));
        }
        return Says(helper::kServerStartFailed, line);
    }
    return {};
}

// Puts back what stood as the site file before (its bytes, or nothing).
int PutBack(int dir, const std::optional<std::string>& before) {
    if (!before) return ::unlinkat(dir, kSiteName, 0) == 0 || errno == ENOENT ? 0 : errno;
    return WriteBeside(dir, kSiteName, *before);
}

}  // namespace

std::string FirstErrorLine(std::string_view said) {
    std::vector<std::string_view> lines;
    while (!said.empty()) {
        const std::size_t end = said.find('\n');
        std::string_view line = said.substr(0, end);
        said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto starts = [&](std::string_view head) {
            return line.substr(0, head.size()) == head;
        };
        if (line.empty() || line == "Syntax OK" || starts("AH00548:") || starts("AH00557:") ||
            starts("AH00558:") || starts("AH00112:") ||
            line.find(":warn]") != std::string_view::npos) {
            continue;
        }
        lines.push_back(line);
    }
    if (lines.empty()) return {};
    std::size_t pick = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Syntax error") != std::string_view::npos) {
            pick = i;
            break;
        }
    }
    std::string out(lines[pick]);
    if (!out.empty() && out.back() == ':' && pick + 1 < lines.size()) {
        out += ' ';
        out += lines[pick + 1];
    }
    return out;
}

const char* SiteInputRefusal(std::string_view input, std::uint64_t& lines) {
    EntryLines hosts;
    std::string email, root;
    const char* why = ParseSiteInput(input, hosts, email, root);
    lines = hosts.size();
    return why;
}

JobEnd ServeSite(const jobs::JobInput& in) {
    std::string input;
    try {
        input = Gathered(in.content);
    } catch (...) {
        return WriteFailed(ENOMEM, in.target);
    }
    EntryLines hosts;
    std::string email, root;
    if (const char* why = ParseSiteInput(input, hosts, email, root)) {
        return Says(helper::kBadInput, why);
    }
    const std::string r = ToForwardSlashes(root);
    // Root, where it really leads, and each site's folder: never a place of
    // the system (the window asked the same before the password).
    {
        std::string resolved;
        if (char* real = ::realpath(r.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
        }
        if (std::string why = RootInSystemPlace(root, resolved); !why.empty()) {
            return Says(helper::kBadInput, why);
        }
    }
    std::vector<SiteFolder> sites;
    ForEachSite(hosts, root, [&](std::string_view name, std::string_view directory) {
        sites.push_back({std::string(name), std::string(directory), false});
    });
    for (const SiteFolder& site : sites) {
        if (const std::string place = SystemPlaceOf(site.directory); !place.empty()) {
            return Says(helper::kBadInput, site.directory + " est dans " + place +
                                               ", un dossier du système : rien n'a été changé");
        }
    }

    const std::string dir = in.target;
    if (!Exists(dir + "/apache2.conf") || ::access(kApacheCtl, X_OK) != 0 ||
        ::access(kApache, X_OK) != 0) {
        return Says(helper::kServerMissing, "Apache n'est pas installé : apt install apache2");
    }
    if (!Exists(dir + "/envvars")) {
        return Says(helper::kServerFileMissing,
                    dir + "/envvars manque : apt install --reinstall apache2-bin");
    }
    const std::string available = dir + "/sites-available";
    const std::string enabled = dir + "/sites-enabled";
    const std::string file = available + "/" + kSiteName;
    const std::string link = enabled + "/" + kSiteName;

    // One job at a time, from the read of the old file to the reload: the
    // lock on sites-available spans the whole job.
    ::mkdir(available.c_str(), 0755);
    Fd availableDir(::open(available.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (availableDir.get() < 0) return WriteFailed(errno, available);
    while (::flock(availableDir.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return WriteFailed(errno, available);
    }
    RemoveLeftTemporaries(availableDir.get());

    std::optional<std::string> before;
    bool foreign = false;
    if (const int err = ReadExisting(availableDir.get(), kSiteName, before, foreign)) {
        return WriteFailed(err, file);
    }
    if (before && CutShort(*before)) before.reset();
    if (foreign || (before && !CarriesMark(*before))) {
        return Says(helper::kForeignSiteFile, file);
    }

    // The sites the site file served before keep their folders: the folders
    // are told again from them, and checked again.
    const std::vector<ServedSite> served =
        before ? SitesOfSiteFile(*before) : std::vector<ServedSite>{};
    if (!served.empty()) {
        sites.clear();
        ForEachSite(
            hosts, root,
            [&](std::string_view name, std::string_view directory) {
                sites.push_back({std::string(name), std::string(directory), false});
            },
            &served);
        for (const SiteFolder& site : sites) {
            if (const std::string place = SystemPlaceOf(site.directory); !place.empty()) {
                return Says(helper::kBadInput, site.directory + " est dans " + place +
                                                   ", un dossier du système : rien n'a été changé");
            }
        }
    }
    // The folders first, as the user who asked: a refused configuration
    // leaves them, as it leaves every folder.
    const Owner owner = AskingUser();
    std::string folder;
    if (const int err = MakeFirstFoldersAsRoot(r, sites, owner, folder)) {
        return WriteFailed(err, folder);
    }
    if (const int err = MakeFoldersAsUser(r, sites, owner, folder)) {
        return WriteFailed(err, folder);
    }
    const bool debianServes = DebianServes(r);
    for (const SiteFolder& site : sites) {
        if (std::string why = ServedFolderRefusal(site.directory, owner, debianServes);
            !why.empty()) {
            return Says(helper::kBadInput, why);
        }
    }

    // A site whose certificate and key the https job put in place (this
    // run, or an earlier one) is served over HTTPS too, unless this run
    // turned HTTPS off.
    const bool httpsOff = in.notes != nullptr && in.notes->httpsOff;
    std::set<std::string> secured;
    SiteHttps https;
    https.directory = dir + "/" + ssl::kOwnDirectory;
    https.served = [&](std::string_view name) {
        if (httpsOff || !ssl::HasSiteFiles(dir, name)) return false;
        secured.emplace(name);
        return true;
    };
    const std::string text = SiteFile(hosts, email, root, &https, &served);
    // The same bytes in place already: nothing written, nothing flushed.
    if (const int err =
            before && *before == text ? 0 : WriteBeside(availableDir.get(), kSiteName, text)) {
        return WriteFailed(err, file);
    }
    struct stat st {};
    const bool linkMade = ::lstat(link.c_str(), &st) != 0;
    if (linkMade) {
        ::mkdir(enabled.c_str(), 0755);
        if (::symlink("../sites-available/ormeau.conf", link.c_str()) != 0) {
            const int err = errno;
            PutBack(availableDir.get(), before);
            return WriteFailed(err, link);
        }
    }

    std::string said;
    const int tested = Run({kApacheCtl, "configtest"}, said);
    if (!Succeeded(tested)) {
        if (linkMade) ::unlink(link.c_str());
        std::string line = FirstErrorLine(said);
        if (line.empty()) {
            line = "apache2ctl configtest : code de sortie " +
                   std::to_string(tested == -1 ? -1 : WEXITSTATUS(tested));
        }
        if (const int err = PutBack(availableDir.get(), before)) {
            // The refused file stays: without its link Apache keeps a
            // configuration it accepts.
            ::unlink(link.c_str());
            line += " ; l'ancien site n'a pas pu être remis (" + std::string(std::strerror(err)) +
                    ") : le site d'ORMEAU est désactivé, " + link + " retiré";
        }
        return Says(helper::kServerRefused, line);
    }
    // Apache accepted the new file: the files of sites it no longer names
    // go (all of them when HTTPS is off, and with the last of them the
    // modules the program enabled for HTTPS).
    ssl::AfterSiteAccepted(dir, secured, [] {
        std::string retold;
        return Succeeded(Run({kApacheCtl, "configtest"}, retold));
    });
    return StartOrReload();
}

}  // namespace ormeau::site
