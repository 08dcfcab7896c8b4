#include "platform/apache_site.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "core/host_list.h"
#include "platform/apache_ssl.h"
#include "platform/fd.h"
#include "platform/hosts_writer.h"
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

// Unlike Says, keeps the errno value apart from the text: `says` holds only the path that failed.
JobEnd WriteFailed(int err, const std::string& path) {
    JobEnd end;
    end.code = helper::kWriteFailed;
    end.error = err;
    end.says = path;
    return end;
}

// Joins the pieces in the order Emit hands them over. It can throw when memory runs out, which
// ServeSite turns into ENOMEM.
std::string Gathered(const Content& content) {
    std::string text;
    text.reserve(static_cast<std::size_t>(content.Size()));
    content.Emit([&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

// The whole content of the regular file at `path`, not through a link; none
// when it is missing. `foreign` is set for a link or anything but a regular
// file.
int ReadExisting(const std::string& path, std::optional<std::string>& content, bool& foreign) {
    content.reset();
    foreign = false;
    // O_NOFOLLOW makes a link at the last component fail with ELOOP, which is reported as foreign
    // below. O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    // An empty file ends as an empty string, not as nullopt, so "there but empty" stays distinct
    // from "missing". The text is cut to the bytes really read, in case the file shrank after
    // fstat.
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    if (const int err = ReadFull(fd.get(), text.data(), text.size(), got)) return err;
    text.resize(got);
    content = std::move(text);
    return 0;
}

// The mark counts only as a complete first line: end of file, CR or LF must follow it. The size is
// compared before file[mark.size()] is read, so a file that holds just the mark is not read past
// its end.
bool CarriesMark(std::string_view file) {
    const std::string_view mark = kSiteFileMark;
    return file.substr(0, mark.size()) == mark &&
           (file.size() == mark.size() || file[mark.size()] == '\r' || file[mark.size()] == '\n');
}

// Who asked: pkexec's caller, else this process's own user.
struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner AskingUser() {
    Owner owner{::getuid(), ::getgid()};
    if (const char* text = std::getenv("PKEXEC_UID")) {
        char* end = nullptr;
        const unsigned long uid = std::strtoul(text, &end, 10);
        // The whole text must be consumed as a number: "1000" is taken, while "" and "1000x" leave
        // the process's own uid and gid in place.
        if (end != text && *end == '\0') {
            owner.uid = static_cast<uid_t>(uid);
            const struct passwd* pw = ::getpwuid(owner.uid);
            // A uid without a passwd entry gets the group of the same number.
            owner.gid = pw ? pw->pw_gid : static_cast<gid_t>(owner.uid);
        }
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

// Makes `directory` (R, "/" and the parts below it) where parts are missing:
// R itself must be a directory; below it each part is opened without
// following a link, and a missing one made, mode 0755, owned by `owner`.
// A folder made for the site's own directory gets its page.
int MakeSiteFolder(std::string_view r, std::string_view directory, std::string_view name,
                   const Owner& owner) {
    // An empty `r` stands for "/". There is no O_NOFOLLOW here, so R itself may be reached through
    // a link; the strict walk starts below it.
    Fd at(::open(std::string(r.empty() ? "/" : r).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return errno;
    // Relies on `directory` beginning with `r`. With r "/srv/www" and directory
    // "/srv/www/shop/public", rest is "/shop/public" and the loop takes "shop", then "public".
    std::string_view rest = directory.substr(r.size());
    bool made = false;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
        // ".." would climb out of R without any link, so the walk stops before such a part is made
        // or opened.
        if (part == "." || part == "..") return EINVAL;
        // Reset for each part: after the loop it is true only when the last part, the site's own
        // directory, is new.
        made = false;
        // Making first and accepting EEXIST leaves no gap between a check and the creation. The
        // owner is set only on a folder made here; an existing one keeps its owner and mode.
        if (::mkdirat(at.get(), part.c_str(), 0755) == 0) {
            made = true;
            if (::fchownat(at.get(), part.c_str(), owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
        // Opened relative to the parent's descriptor, so renaming a folder higher up during the
        // walk cannot redirect it.
        const int next =
            ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno;  // a link, or no directory: ELOOP, ENOTDIR
        at.Reset(next);
    }
    if (!made) return 0;
    // O_EXCL makes an index.html that is already there an error (EEXIST) instead of overwriting
    // it.
    Fd page(::openat(at.get(), "index.html", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0644));
    if (page.get() < 0) return errno;
    if (::fchown(page.get(), owner.uid, owner.gid) != 0) return errno;
    const std::string text = PageOf(name);
    if (const int err = WriteFull(page.get(), text.data(), text.size())) return err;
    // Some file systems report a failed write only at close, so its result counts too.
    return page.Close() == 0 ? 0 : errno;
}

// Runs `argv` with a plain environment, its input empty, and returns its
// exit status (as waitpid gives it, -1 when it could not run) and what it
// wrote. What it writes goes into a file in memory, not a pipe: a server it
// starts may keep the descriptor open.
int Run(const std::vector<const char*>& argv, std::string& said) {
    said.clear();
    // Close-on-exec applies to this descriptor only: the copies that dup2 puts on 1 and 2 stay
    // open in the child.
    Fd out(::memfd_create("ormeau-site", MFD_CLOEXEC));
    if (out.get() < 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, out.get(), 2);
    // The child sees these two variables and nothing of the helper's own environment. LANG=C keeps
    // messages in the English wording that FirstErrorLine searches for.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LANG=C";
    char* env[] = {path, lang, nullptr};
    std::vector<char*> args;
    for (const char* arg : argv) args.push_back(const_cast<char*>(arg));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a full path. It returns the error
    // number itself; callers only learn -1.
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    struct stat st {};
    // Measured once the child has ended. The child shares this file's offset and leaves it behind
    // its last byte, hence the explicit 0 handed to ReadFull.
    if (::fstat(out.get(), &st) == 0 && st.st_size > 0) {
        said.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        ReadFull(out.get(), said.data(), said.size(), got, 0);
        said.resize(got);
    }
    return status;
}

// -1 is Run's own value and no wait status, so it is ruled out before the macros look at it. A
// child ended by a signal is no success either.
bool Succeeded(int status) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Trailing line ends go first, so "a\nb\n" gives "b". Text without a line break comes back whole,
// and empty text stays empty.
std::string LastLine(std::string_view said) {
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.remove_suffix(1);
    const std::size_t start = said.find_last_of('\n');
    return std::string(start == std::string_view::npos ? said : said.substr(start + 1));
}

// stat follows links: a link whose target is gone counts as missing, as does a path that cannot be
// examined.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The directory under /run exists only when systemd is the running init; systemctl alone would
// merely show that it is installed.
bool SystemdRuns() {
    return Exists("/run/systemd/system") && Exists("/usr/bin/systemctl");
}

// Whether Apache runs, as apache2ctl's pid file says.
bool ApacheRuns() {
    std::optional<std::string> text;
    bool foreign = false;
    // A pid file can outlive its server and the number can be given to another process, so the pid
    // counts only when that process's name confirms it.
    if (ReadExisting("/run/apache2/apache2.pid", text, foreign) != 0 || !text) return false;
    const long pid = std::strtol(text->c_str(), nullptr, 10);
    if (pid <= 0) return false;
    // A /proc file has no size: read up to a bound.
    char buffer[32] = {};
    Fd fd(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    std::size_t got = 0;
    ReadFull(fd.get(), buffer, sizeof buffer - 1, got);
    // comm ends with a newline, so only the first seven characters are compared.
    return std::string_view(buffer, got).substr(0, 7) == "apache2";
}

// Full paths, because Run starts them without a PATH search.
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
        // Run clears `said` at its start, so a failure message can only come from this command and
        // not from the is-active query.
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

// Puts back what stood under `path` before (its bytes, or nothing).
int PutBack(const std::string& path, const std::optional<std::string>& before) {
    // When nothing stood there before, the file is removed, and one that is already gone counts as
    // done.
    if (!before) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    hostsfile::ReplaceOptions options;
    options.refuseSymlink = true;
    return hostsfile::ReplaceHostsFile(path, std::string_view(*before), options);
}

}  // namespace

std::string FirstErrorLine(std::string_view said) {
    // The views point into `said`; only the chosen line is copied. Noise is dropped in a first
    // pass, and the choice is made among what remains.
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
    // Stays 0 when no line holds "Syntax error", so the first remaining line is taken.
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

// Runs the same parse as ServeSite and keeps only the number of entries, which is set even when
// the input is refused.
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

    std::optional<std::string> before;
    bool foreign = false;
    if (const int err = ReadExisting(file, before, foreign)) return WriteFailed(err, file);
    if (foreign || (before && !CarriesMark(*before))) {
        return Says(helper::kForeignSiteFile, file);
    }

    // The folders first: a refused configuration leaves them, as it leaves
    // every folder.
    const Owner owner = AskingUser();
    const std::string r = ToForwardSlashes(root);
    int folderError = 0;
    std::string folder;
    ForEachSite(hosts, root, [&](std::string_view name, std::string_view directory) {
        if (folderError != 0) return;
        if (const int err = MakeSiteFolder(r, directory, name, owner)) {
            folderError = err;
            folder = directory;
        }
    });
    if (folderError != 0) return WriteFailed(folderError, folder);

    // A site whose certificate and key the https job put in place (this
    // run, or an earlier one) is served over HTTPS too.
    std::set<std::string> secured;
    SiteHttps https;
    https.directory = dir + "/" + ssl::kOwnDirectory;
    https.served = [&](std::string_view name) {
        if (!ssl::HasSiteFiles(dir, name)) return false;
        secured.emplace(name);
        return true;
    };
    const std::string text = SiteFile(hosts, email, root, &https);
    // The same bytes in place already: nothing written, nothing flushed.
    if (!before || *before != text) {
        ::mkdir(available.c_str(), 0755);
        hostsfile::ReplaceOptions options;
        options.refuseSymlink = true;
        if (const int err = hostsfile::ReplaceHostsFile(file, std::string_view(text), options)) {
            return WriteFailed(err, file);
        }
    }
    struct stat st {};
    const bool linkMade = ::lstat(link.c_str(), &st) != 0;
    if (linkMade) {
        ::mkdir(enabled.c_str(), 0755);
        if (::symlink("../sites-available/ormeau.conf", link.c_str()) != 0) {
            const int err = errno;
            PutBack(file, before);
            return WriteFailed(err, link);
        }
    }

    std::string said;
    const int tested = Run({kApacheCtl, "configtest"}, said);
    if (!Succeeded(tested)) {
        if (linkMade) ::unlink(link.c_str());
        PutBack(file, before);
        std::string line = FirstErrorLine(said);
        if (line.empty()) {
            line = "apache2ctl configtest : code de sortie " +
                   std::to_string(tested == -1 ? -1 : WEXITSTATUS(tested));
        }
        return Says(helper::kServerRefused, line);
    }
    // The files of sites that the new site file no longer names go.
    ssl::RemoveOtherSiteFiles(dir, secured);
    return StartOrReload();
}

}  // namespace ormeau::site
