/*
 * Asks Apache for the home page of each site to be checked and explains, in lines for the user,
 * the ones that are not served as they should be. Unanswered reads the sites' own pages, fetches
 * over HTTP and HTTPS on several threads, asks again while the server may be reloading, then pairs
 * each failure with its cause and Apache's log line. FolderNotSearchable finds the folder that
 * stops Apache's user, and Unanswered collects in `toOpen_` those this user owns. OpenToApache
 * grants the missing right on one folder through GrantSearch, which edits the access ACL directly.
 */
#include "platform/site_pages.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>

#include "posix/fd.h"
#include "tls/https_probe.h"
#include "vhosts/virtual_hosts.h"

namespace ormeau {
namespace {

constexpr std::size_t kPageBound = 4 << 20;

// The content of a regular file up to the bound; none when it cannot be
// read.
std::optional<std::string> ReadPage(const std::string& path, std::size_t bound = kPageBound) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat then turns away what is not a
    // regular file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::size_t size = std::min(static_cast<std::size_t>(st.st_size), bound);
    std::string text(size, '\0');
    std::size_t got = 0;
    if (ReadFull(fd.get(), text.data(), text.size(), got) != 0) return std::nullopt;
    // The file may have shrunk since the fstat, so only what was read is kept.
    text.resize(got);
    return text;
}

// Takes one line off the front of `text`, without its "\n" or "\r\n". A last line without a
// newline is returned too, and `text` is then empty, which ends the caller's loop.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Whether the user (or one of its groups) may search a folder of that
// stat, ACL included.
bool MaySearch(const std::string& path, const struct stat& st, unsigned uid,
               const std::vector<gid_t>& groups) {
    if (uid == 0) return true;
    const auto inGroups = [&](unsigned gid) {
        return std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end();
    };
    // The owner is judged by the owner bits alone, as the kernel does: an owner without x is
    // refused even when others have it.
    if (st.st_uid == uid) return (st.st_mode & S_IXUSR) != 0;
    // The access ACL, as the kernel keeps it: a version, then entries of a
    // tag, permissions and an id, little-endian.
    unsigned char acl[1024];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size >= 4 && (size - 4) % 8 == 0) {
        const auto u16 = [&](std::size_t at) {
            // Bytes e8 03 00 00 read through u32 give 0x03e8, that is 1000.
            return unsigned(acl[at]) | unsigned(acl[at + 1]) << 8;
        };
        const auto u32 = [&](std::size_t at) {
            return u16(at) | static_cast<unsigned>(u16(at + 2)) << 16;
        };
        // 8 cannot be a permission (they go from 0 to 7), so it marks that no entry names this
        // user. A list without a mask entry limits nothing, hence 7.
        unsigned mask = 7, user = 8, group = 0, other = 0;
        bool groupMatched = false;
        for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
            const unsigned tag = u16(at), perm = u16(at + 2), id = u32(at + 4);
            if (tag == 0x02 && id == uid) user = perm;
            if (tag == 0x04 && inGroups(st.st_gid)) groupMatched = true, group |= perm;
            if (tag == 0x08 && inGroups(id)) groupMatched = true, group |= perm;
            if (tag == 0x10) mask = perm;
            if (tag == 0x20) other = perm;
        }
        // A user's own entry decides before the groups, and the groups before the others. The mask
        // limits the first two: an entry r-x (5) under a mask r-- (4) gives 5 & 4 & 1 = 0,
        // refused.
        if (user != 8) return (user & mask & 1) != 0;
        if (groupMatched) return (group & mask & 1) != 0;
        return (other & 1) != 0;
    }
    // Reached when no ACL could be read or its size makes no sense; the mode bits then decide.
    if (inGroups(st.st_gid)) return (st.st_mode & S_IXGRP) != 0;
    return (st.st_mode & S_IXOTH) != 0;
}

// `gid` always comes first, so a user without a passwd entry still has that one group. It may
// appear twice, which does not matter for a search.
std::vector<gid_t> GroupsOf(unsigned uid, unsigned gid) {
    std::vector<gid_t> groups{static_cast<gid_t>(gid)};
    if (const passwd* pw = ::getpwuid(static_cast<uid_t>(uid))) {
        int count = 64;
        std::vector<gid_t> found(static_cast<std::size_t>(count));
        // When 64 places are too few, the call fails and leaves the number needed in `count`, with
        // which the second call is made.
        if (::getgrouplist(pw->pw_name, static_cast<gid_t>(gid), found.data(), &count) < 0) {
            found.resize(static_cast<std::size_t>(count));
            ::getgrouplist(pw->pw_name, static_cast<gid_t>(gid), found.data(), &count);
        }
        found.resize(static_cast<std::size_t>(std::max(count, 0)));
        groups.insert(groups.end(), found.begin(), found.end());
    }
    return groups;
}

// The URL a browser would show for the site.
std::string UrlOf(const std::string& name, bool https, int port) {
    std::string url = https ? "https://" : "http://";
    url += name;
    if (port != (https ? 443 : 80)) {
        url += ':';
        url += std::to_string(port);
    }
    return url + "/";
}

// One request and its latest answer. A site served over HTTPS has two of these, judged and
// reported apart.
struct Asked {
    std::size_t site;  // index into the sites
    bool https;
    tls::PageAnswer answer;
    bool good = false;
};

}  // namespace

// Returns the first folder on the way down from "/" that the user may not search. Empty when there
// is none, and also when the walk meets something missing or not a folder. For "/srv/www" it tests
// "/", "/srv" and then "/srv/www".
std::string FolderNotSearchable(const std::string& directory, unsigned uid, unsigned gid) {
    const std::vector<gid_t> groups = GroupsOf(uid, gid);
    std::string path = "/";
    std::size_t at = 0;
    while (true) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        // Tested before going down, so the folder returned is the topmost obstacle; another may
        // show up below once this one is opened.
        if (!MaySearch(path, st, uid, groups)) return path;
        while (at < directory.size() && directory[at] == '/') ++at;
        if (at >= directory.size()) return {};
        const std::size_t slash = directory.find('/', at);
        const std::size_t end = slash == std::string::npos ? directory.size() : slash;
        if (path.back() != '/') path += '/';
        path.append(directory, at, end - at);
        at = end;
    }
}

// Adds the search right for `uid` to the folder's access ACL and keeps its other entries; returns
// 0 or an errno value. Only this folder changes, not its parents or its content.
int GrantSearch(const std::string& folder, unsigned uid) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    struct Entry {
        unsigned tag, perm, id;
    };
    constexpr unsigned kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
    constexpr unsigned kNoId = 0xffffffffu;
    std::vector<Entry> entries;
    unsigned char acl[4096];
    const ssize_t size = ::getxattr(folder.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size >= 4 && (size - 4) % 8 == 0) {
        for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
            const auto u16 = [&](std::size_t i) {
                return unsigned(acl[i]) | unsigned(acl[i + 1]) << 8;
            };
            entries.push_back({u16(at), u16(at + 2), u16(at + 4) | u16(at + 6) << 16});
        }
    } else if (size < 0 && errno != ENODATA) {
        return errno;
    } else {
        // The three entries equal to the mode: 0750 gives 7 for the owner, 5 for the group and 0
        // for the others.
        entries = {{kUserObj, (st.st_mode >> 6) & 7, kNoId},
                   {kGroupObj, (st.st_mode >> 3) & 7, kNoId},
                   {kOther, st.st_mode & 7, kNoId}};
    }
    bool found = false, masked = false;
    unsigned groupObj = 0;
    for (Entry& e : entries) {
        if (e.tag == kUser && e.id == uid) e.perm |= 1, found = true;
        // The mask must allow x too, or the user's entry would have no effect.
        if (e.tag == kMask) e.perm |= 1, masked = true;
        if (e.tag == kGroupObj) groupObj = e.perm;
    }
    if (!found) entries.push_back({kUser, 1, uid});
    // The kernel refuses an ACL that names a user but has no mask. Starting from the group's
    // permission leaves the group's rights as they were: with a group at 4 the mask is 5, and 4 &
    // 5 is still 4.
    if (!masked) entries.push_back({kMask, groupObj | 1, kNoId});
    // The kernel takes the entries by tag, then by id.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    // The version, then 8 bytes an entry, low byte first: tag, permissions, id. A folder at 0750
    // without an ACL ends with 5 entries, so 4 + 5 * 8 = 44 bytes.
    std::vector<unsigned char> bytes = {2, 0, 0, 0};
    for (const Entry& e : entries) {
        for (const unsigned v : {e.tag, e.perm}) {
            bytes.push_back(v & 0xff);
            bytes.push_back(v >> 8 & 0xff);
        }
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(e.id >> shift & 0xff);
    }
    if (::setxattr(folder.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0)
        return errno;
    return 0;
}

void LocalSitePages::OpenToApache(const std::string& folder) {
    const passwd* apache = ::getpwnam(places_.apacheUser.c_str());
    if (apache == nullptr) {
        throw MakeFailure(
            failure::kPermissionDenied,
            folder + " : l'utilisateur " + places_.apacheUser + " d'Apache est inconnu");
    }
    // The failure's text carries the command to type by hand, for a folder this user may not
    // change.
    if (const int err = GrantSearch(folder, apache->pw_uid)) {
        throw MakeFailure(failure::kPermissionDenied,
                          folder + " : " + std::strerror(err) +
                              " ; donnez le droit à la main : chmod o+x " + folder);
    }
}

// Finds the request by the client's port: for port 51234 the bracket opened by "[client " must end
// in ":51234]". The colon keeps port 1234 from matching 51234. The last matching line wins; empty
// when there is none.
std::string ErrorLineOfRequest(std::string_view log, int port) {
    std::string tail = ":";
    tail += std::to_string(port);
    tail += ']';
    std::string found;
    while (!log.empty()) {
        const std::string_view line = NextLine(log);
        const std::size_t client = line.find("[client ");
        if (client == std::string_view::npos) continue;
        const std::size_t close = line.find(']', client);
        // A bracket that closes too early to hold the tail would make the subtraction below wrap
        // around.
        if (close == std::string_view::npos || close + 1 < tail.size()) continue;
        if (line.substr(close + 1 - tail.size(), tail.size()) == tail) found = std::string(line);
    }
    return found;
}

std::vector<ServedSite> LocalSitePages::Served() {
    // The whole file, however many sites it serves.
    const auto file = ReadPage(places_.apacheDir + "/sites-available/ormeau.conf", SIZE_MAX);
    // A file that cannot be read counts as no site served.
    if (!file) return {};
    return SitesOfSiteFile(*file);
}

// Whether the folder holds anything besides an index.html written by the site job. An empty
// folder, or one that cannot be opened, gives false; an index.html that cannot be read counts as
// work.
bool LocalSitePages::HoldsWork(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return false;
    bool work = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name != "index.html") {
            work = true;
            break;
        }
        // The site job's page says that Apache serves the site.
        const auto page = ReadPage(directory + "/index.html");
        work = !page || page->find(" est servi par Apache.</p>") == std::string::npos;
        if (work) break;
    }
    ::closedir(dir);
    return work;
}

std::vector<std::string> LocalSitePages::Unanswered(const std::vector<SitePage>& sites) {
    // Holds the result of the latest call only; it is filled again while the lines are written
    // below.
    toOpen_.clear();
    // Where the error log stands now: what Apache writes of the requests
    // below comes after.
    struct stat logStat {};
    const bool logSeen = ::stat(places_.errorLog.c_str(), &logStat) == 0;
    const off_t logStart = logSeen ? logStat.st_size : 0;

    // Each site's own page, where its folder holds an index.html, and whose
    // page each is (Debian's default page among them).
    std::vector<std::optional<std::string>> own(sites.size());
    std::unordered_map<std::string, std::string> pageOf;
    if (auto page = ReadPage(places_.defaultPage)) {
        // emplace keeps the first owner of a content, so the default page goes in first: a site
        // whose index.html is a copy of it does not take its place.
        pageOf.emplace(std::move(*page),
                       "la page par défaut d'Apache (" + places_.defaultPage + ")");
    }
    for (std::size_t i = 0; i < sites.size(); ++i) {
        own[i] = ReadPage(sites[i].directory + "/index.html");
        if (own[i]) pageOf.emplace(*own[i], "la page du site " + sites[i].name);
    }

    std::vector<Asked> asked;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (!sites[i].ask) continue;
        // Plain HTTP is asked for each site to check, HTTPS besides where the site has it: 3 such
        // sites, one with HTTPS, make 4 requests.
        asked.push_back({i, false, {}, false});
        if (sites[i].https) asked.push_back({i, true, {}, false});
    }
    const auto judge = [&](Asked& a) {
        const SitePage& site = sites[a.site];
        tls::ProbeTarget target;
        target.address = site.address;
        target.name = site.name;
        target.port = a.https ? places_.httpsPort : places_.httpPort;
        target.timeoutMilliseconds = places_.timeoutMilliseconds;
        a.answer = tls::FetchPage(target, a.https);
        // A redirect is good whatever its body. A 2xx answer must equal the site's index.html byte
        // for byte when there is one to read; without it, any 2xx page is accepted.
        a.good = a.answer.answered && a.answer.status < 400 &&
                 (a.answer.status < 200 || a.answer.status >= 300 || !own[a.site] ||
                  a.answer.body == *own[a.site]);
    };
    const auto askAll = [&](const std::vector<std::size_t>& which) {
        // The threads share only this counter. Each index in `which` appears once, so no two
        // threads write the same Asked, and the joins come before the answers are read.
        std::atomic<std::size_t> next{0};
        const unsigned count =
            std::max(1u, std::min<unsigned>(places_.threads, static_cast<unsigned>(which.size())));
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < count; ++t) {
            workers.emplace_back([&] {
                for (std::size_t k = next++; k < which.size(); k = next++) judge(asked[which[k]]);
            });
        }
        for (std::thread& w : workers) w.join();
    };
    // A server reloaded just now reads its configuration again before its
    // new children answer, and the connections it takes meanwhile wait: with
    // many sites that lasts minutes, and it may begin after a first answer
    // of its old children. A site that gave no answer is asked again while
    // the reload of as many sites may last, so that a busy server is not
    // taken for a silent one; past that it is not asked again (the click
    // would wait for it each time).
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(places_.settleMilliseconds) +
                       std::chrono::microseconds(places_.settleMicrosecondsPerSite) *
                           static_cast<long long>(sites.size());
    const auto settling = [&until] { return std::chrono::steady_clock::now() < until; };
    // Taken and never answered, or taken and let go unanswered.
    const auto unanswered = [](const Asked& a) {
        // Relies on the wording of FetchPage's problem: a text that starts otherwise is taken for
        // a different failure, which is not waited for beyond the usual tries.
        return !a.answer.answered && a.answer.problem.rfind("pas de réponse", 0) == 0;
    };
    // The first site alone first: a server still reading its configuration
    // is waited for once, not by every site at once.
    if (!asked.empty()) {
        judge(asked[0]);
        while (unanswered(asked[0]) && settling()) {
            // A server that lets the connection go at once is asked a tenth
            // of a second later, not in a busy loop.
            const auto tried = std::chrono::steady_clock::now();
            // Only a try that came back within 100 ms is followed by a pause; one that ran into
            // its timeout has waited enough.
            judge(asked[0]);
            if (std::chrono::steady_clock::now() - tried < std::chrono::milliseconds(100))
                ::usleep(100 * 1000);
        }
    }
    std::vector<std::size_t> which(asked.size());
    for (std::size_t k = 0; k < which.size(); ++k) which[k] = k;
    // Each round asks only what is still not good. With 3 attempts, rounds 0 to 2 take wrong
    // answers and silent sites alike; from round 3 on only the silent ones stay, until the time is
    // over.
    for (int attempt = 0; !which.empty(); ++attempt) {
        if (attempt >= places_.attempts) {
            // Past the tries, only the sites that gave no answer, while the
            // server may still be reading its configuration.
            if (!settling()) break;
            std::erase_if(which, [&](std::size_t k) { return !unanswered(asked[k]); });
            if (which.empty()) break;
        }
        askAll(which);
        std::vector<std::size_t> again;
        for (std::size_t k : which) {
            // A wrong answer is kept for another try, as a reload may still change it; a silent
            // site is kept only while the server may be settling.
            if (!asked[k].good && (!unanswered(asked[k]) || settling())) again.push_back(k);
        }
        which = std::move(again);
        if (!which.empty()) ::usleep(330 * 1000);
    }
    // One last try for what was left when the time ran out, so that the report rests on a recent
    // answer.
    if (!which.empty()) askAll(which);
    which.clear();
    // Built again from all the requests, because the rounds above dropped some from `which` that
    // are still not good.
    for (std::size_t k = 0; k < asked.size(); ++k)
        if (!asked[k].good) which.push_back(k);
    if (which.empty()) return {};

    // Apache's own lines, where this user may read its log.
    std::string log;
    bool logRead = false;
    {
        Fd fd(::open(places_.errorLog.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat now {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &now) == 0) {
            logRead = true;
            // A log now shorter than before was rotated or emptied, so it is read from its start;
            // otherwise only what came after the requests began is read, up to kPageBound.
            const off_t from = now.st_size >= logStart ? logStart : 0;
            const std::size_t size =
                std::min(static_cast<std::size_t>(now.st_size - from), kPageBound);
            log.resize(size);
            std::size_t got = 0;
            ReadFull(fd.get(), log.data(), size, got, from);
            log.resize(got);
        }
    }

    const passwd* apache = ::getpwnam(places_.apacheUser.c_str());
    // Copied out at once: getpwuid, called later through FolderNotSearchable, may overwrite the
    // record `apache` points to. An unknown user falls back to 33 for both.
    const unsigned apacheUid = apache ? apache->pw_uid : 33;
    const unsigned apacheGid = apache ? apache->pw_gid : 33;
    std::vector<std::string> lines;
    for (std::size_t k : which) {
        const Asked& a = asked[k];
        const SitePage& site = sites[a.site];
        const tls::PageAnswer& answer = a.answer;
        const std::string& dir = site.directory;
        std::string line =
            UrlOf(site.name, a.https, a.https ? places_.httpsPort : places_.httpPort) + " : ";
        struct stat st {};
        const bool exists = ::stat(dir.c_str(), &st) == 0;
        const std::string blocked = FolderNotSearchable(dir, apacheUid, apacheGid);
        struct stat folderStat {};
        // Kept only when this user owns the folder, as changing an ACL takes its owner or root.
        // Several sites may be stopped by the same folder, which is listed once.
        if (answer.status == 403 && !blocked.empty() && ::stat(blocked.c_str(), &folderStat) == 0 &&
            folderStat.st_uid == ::geteuid() &&
            std::find(toOpen_.begin(), toOpen_.end(), blocked) == toOpen_.end()) {
            toOpen_.push_back(blocked);
        }
        // The order of the cases matters: without an answer the status means nothing, and among
        // the 403s the precise causes (a blocked folder, no index.html) come before the general
        // one.
        if (!answer.answered) {
            line += answer.problem +
                    " ; vérifiez qu'Apache tourne (systemctl status apache2) et "
                    "que " +
                    site.address +
                    " est une adresse de cette machine, puis cliquez sur « Lancer Apache... »";
        } else if (exists && !S_ISDIR(st.st_mode)) {
            line += std::to_string(answer.status) + " : " + dir +
                    " est un fichier, pas un dossier ; renommez ou déplacez ce fichier, puis "
                    "cliquez sur « Lancer Apache... » (le dossier du site sera créé)";
        } else if (answer.status == 403 && !blocked.empty()) {
            line += "403 Interdit : Apache (" + places_.apacheUser +
                    ") n'a pas le droit de traverser le dossier " + blocked +
                    " ; donnez-le-lui : chmod o+x " + blocked +
                    " (ou, pour Apache seul, setfacl -m u:" + places_.apacheUser + ":x " + blocked +
                    " du paquet acl)";
        } else if (answer.status == 403 && exists && !own[a.site] &&
                   ::access((dir + "/index.html").c_str(), F_OK) != 0) {
            line += "403 Interdit : " + dir +
                    " n'a pas de page d'accueil (index.html) et Apache n'y montre pas la liste "
                    "des fichiers ; ajoutez-y un index.html";
        } else if (answer.status == 403) {
            line += "403 Interdit : Apache (" + places_.apacheUser + ") ne peut pas lire " + dir +
                    " ou sa page d'accueil ; donnez-lui la lecture : chmod -R o+rX " + dir;
        } else if (answer.status == 404) {
            line += "404 Introuvable : " +
                    (exists ? "ajoutez une page d'accueil (index.html) dans " + dir
                            : dir +
                                  " n'existe pas ; cliquez sur « Lancer Apache... » pour le "
                                  "créer");
        } else if (answer.status >= 500) {
            line += std::to_string(answer.status) +
                    " Erreur du serveur : une page ou un .htaccess de " + dir +
                    " a échoué ; voyez la ligne d'Apache ci-dessous";
        } else if (answer.status >= 400) {
            line += "réponse " + std::to_string(answer.status) + " ; voyez la page dans " + dir;
        } else {
            // Here the status is below 400 and the answer was still judged wrong, so the site has
            // an index.html and a different body came back. The body is looked up among the known
            // pages to name the one that replied.
            const auto other = pageOf.find(answer.body);
            line += (other != pageOf.end() && other->second != "la page du site " + site.name
                         ? other->second
                         : "une autre page que " + dir + "/index.html") +
                    " répond à sa place : un autre site d'Apache porte ce nom, ou le site "
                    "n'est pas encore servi (apache2ctl -S liste les sites) ; retirez l'autre "
                    "site ou donnez-lui un autre nom, puis cliquez sur « Lancer Apache... »";
        }
        // The local port of the connection ties this answer to its own line in the log, even when
        // several sites failed at once.
        if (answer.answered && answer.localPort != 0) {
            const std::string said = ErrorLineOfRequest(log, answer.localPort);
            if (!said.empty()) line += "\n    Apache : " + said;
        }
        lines.push_back(std::move(line));
    }
    // Added once, after the sites' lines, and only when something failed: a run without failures
    // has returned before.
    if (!logRead) {
        lines.push_back("Le journal d'Apache (" + places_.errorLog +
                        ") n'est lisible que par root et le groupe adm : sudo tail " +
                        places_.errorLog + " montre ses lignes");
    }
    return lines;
}

}  // namespace ormeau
