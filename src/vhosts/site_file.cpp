/*
 * Builds the Apache site file from the host list and reads one back into site names and folders.
 * Both building and visiting the sites go through SitesOf, which turns the root into a folder per
 * site: folders already served are reserved first, then the remaining names get theirs in list
 * order, so that no site's computed folder sits inside another's. The block text itself comes from
 * blocks::AppendBlock, given the list line again by its index. The remaining functions judge paths
 * by their text alone, without looking at the disk, and expect a root already put through
 * ToForwardSlashes unless they do it themselves.
 */
#include "vhosts/site_file.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

#include "core/entry.h"
#include "vhosts/blocks.h"
#include "vhosts/directives.h"

namespace ormeau {

namespace {

using blocks::Entry;
using blocks::SplitEntry;

// Whether the entry has a folder strictly below `r` (written into
// `directory`): an invalid entry has none.
bool BelowRoot(std::string_view r, const Entry& e, std::string& directory) {
    if (!e.valid) return false;
    // `directory` is a buffer that callers reuse from entry to entry: its former text is replaced
    // here, but stays when the entry is invalid, so it means something only after a true result.
    directory = r;
    directory += '/';
    blocks::StringWriter writer(directory);
    blocks::PutDirectoryUnderRoot(writer, e);
    // The folder is made from the host name, so an empty, "." or ".." part in it is refused here,
    // after the whole path has been put together.
    return FolderBelowRoot(r, directory);
}

// Whether `d` is `folder` or lies below it.
bool Within(std::string_view d, std::string_view folder) {
    // The character after the prefix must be a slash: "/srv/ab" starts with "/srv/a" but is not
    // within it, while "/srv/a/b" is.
    return d.substr(0, folder.size()) == folder &&
           (d.size() == folder.size() || d[folder.size()] == '/');
}

// A path the site file can hold as a DocumentRoot: absolute, no control
// character, no double quote, no "." or ".." part.
bool Holdable(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') return false;
    }
    // Walks the parts between slashes. "/a/../b" gives "", "a", then "..", which refuses it; empty
    // parts are accepted, so a trailing or doubled slash passes.
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "." || part == "..") return false;
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    }
    return true;
}

// The folders given so far, and every folder that holds one of them.
class TakenFolders {
public:
    // Keeps a view of the root, so the string behind it must outlive this object.
    explicit TakenFolders(std::string_view r) : r_(r) {}
    // Whether `d` is, holds or lies in a folder given before.
    bool Clashes(const std::string& d) const {
        if (held_.count(d) != 0) return true;  // given, or holding one given
        // Climbs from `d` towards the root, stopping before the root itself, which holds every
        // site and would clash with them all. With root "/srv" and d "/srv/a/b", "/srv/a" is
        // looked up and the slash at 4 ends the loop. As `slash` is above the root's length, it is
        // at least 1 and `slash - 1` cannot wrap.
        for (std::size_t slash = d.rfind('/'); slash != std::string::npos && slash > r_.size();
             slash = d.rfind('/', slash - 1)) {
            if (given_.count(d.substr(0, slash)) != 0) return true;
        }
        return false;
    }
    void Take(const std::string& d) {
        given_.insert(d);
        // Starting at d.size() makes `d` itself the first folder held, then its parents below the
        // root: "/srv/a/b" puts "/srv/a/b" and "/srv/a" in held_. That lets Clashes find both an
        // equal folder and an enclosing one with a single lookup.
        for (std::size_t slash = d.size(); slash != std::string::npos && slash > r_.size();
             slash = d.rfind('/', slash - 1)) {
            held_.insert(d.substr(0, slash));
        }
    }

private:
    std::string_view r_;
    std::unordered_set<std::string> given_, held_;
};

// The site that has a block in the site file: its entry's index in the
// list, its name and its folder.
struct Site {
    std::size_t index;
    // A view of the list's line, so the list must stay unchanged for as long as the sites are in
    // use; the folder is a copy.
    std::string_view name;
    std::string directory;
};

// The served sites of `served` that keep their folder (see ForEachSite in
// the header), each name with it, the folders taken.
template <typename Lines>
std::unordered_map<std::string, std::string> KeptFolders(const Lines& hosts, const std::string& r,
                                                         const std::vector<ServedSite>& served,
                                                         TakenFolders& taken) {
    std::unordered_map<std::string, std::string> kept;
    // Names that still have a valid entry: a served site gone from the list must not go on
    // reserving its folder.
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Entry e = SplitEntry(hosts[i]);
        if (e.valid) listed.insert(e.name);
    }
    for (const ServedSite& site : served) {
        const std::string& d = site.directory;
        // Within accepts the root itself, hence the separate length test. Where two served sites
        // share a name, or their folders overlap, the earlier one in `served` wins and the later
        // is treated as not served.
        if (listed.count(site.name) == 0 || kept.count(site.name) != 0 || d.size() <= r.size() ||
            !Within(d, r) || !Holdable(d) || taken.Clashes(d)) {
            continue;
        }
        kept.emplace(site.name, d);
        taken.Take(d);
    }
    return kept;
}

// Each entry the site file has a block for, in list order, with its folder.
template <typename Lines>
std::vector<Site> SitesOf(const Lines& hosts, const std::string& r,
                          const std::vector<ServedSite>* served) {
    // Served folders are taken before the first entry is looked at, so a new site cannot claim one
    // of them, even when it stands higher in the list.
    TakenFolders taken(r);
    // A name's folder, once given.
    std::unordered_map<std::string, std::string> bySite =
        served != nullptr ? KeptFolders(hosts, r, *served, taken)
                          : std::unordered_map<std::string, std::string>{};
    std::vector<Site> sites;
    std::string directory;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Entry e = SplitEntry(hosts[i]);
        // No block for an entry whose folder would be R itself or above it.
        if (!BelowRoot(r, e, directory)) continue;
        const std::string name(e.name);
        // A name listed twice gets its first folder again without a clash test, since that folder
        // would clash with itself.
        if (const auto kept = bySite.find(name); kept != bySite.end()) {
            directory = kept->second;
        } else {
            // The folder derived from the name overlaps one already taken, so the site gets one
            // named after its full host name, directly under the root.
            if (taken.Clashes(directory)) directory = r + "/" + name;
            // The fallback is a path BelowRoot has not seen: a part of "." or ".." is refused here
            // too, and the entry gets no block.
            if (!FolderBelowRoot(r, directory)) continue;
            taken.Take(directory);
            bySite.emplace(name, directory);
        }
        sites.push_back({i, e.name, directory});
    }
    return sites;
}

// The <Directory> block on R, where Debian's Apache does not serve it:
// following only the links whose owner owns their target, granting nothing
// (each site's folder has its own block inside the site's, blocks.h).
void AppendRootDirectory(std::string& out, const std::string& r) {
    if (DebianServes(r)) return;
    out += "<Directory \"";
    out += r;
    out +=
        "/\">\r\n    Options SymLinksIfOwnerMatch\r\n    AllowOverride None\r\n"
        "</Directory>\r\n\r\n";
}

template <typename Lines>
std::string SiteFileOf(const Lines& hosts, const std::string& email, const std::string& root,
                       const SiteHttps* https, const std::vector<ServedSite>* served) {
    const std::string r = ToForwardSlashes(root);
    const blocks::BlockParts parts(email, r);
    const std::vector<Site> sites = SitesOf(hosts, r, served);
    std::string out;
    // A starting size, not a limit: the HTTPS twins are not counted, and the string grows if they
    // need more.
    out.reserve(blocks::DirectivesSizeBound(hosts, parts) + 256 + 2 * r.size());
    out += kSiteFileMark;
    out += "\r\n\r\n";
    AppendRootDirectory(out, r);
    // The same test as in AppendRootDirectory: under a root that Debian's Apache does not serve,
    // the root's block grants nothing, so the sites' own blocks have to.
    const bool grants = !DebianServes(r);
    for (const Site& site : sites) {
        std::string_view own = site.directory;
        // A folder kept from `served` may end in a slash. It is longer than the root, so `own` is
        // not empty and back() is valid.
        if (own.back() == '/') own.remove_suffix(1);
        blocks::SiteBlock block{
            .port = "80", .directory = own, .certificates = {}, .grants = grants};
        blocks::AppendBlock(out, hosts[site.index], parts, &block);
        // Its HTTPS twin right after it, where the site's certificate is.
        if (https != nullptr && https->served && https->served(site.name)) {
            block.port = "443";
            block.certificates = https->directory;
            blocks::AppendBlock(out, hosts[site.index], parts, &block);
        }
    }
    return out;
}

template <typename Lines>
void ForEachSiteOf(const Lines& hosts, const std::string& root, const SiteVisit& visit,
                   const std::vector<ServedSite>* served) {
    // The string made from `root` is gone before the loop runs; the sites do not depend on it, as
    // they hold copies of their folders and views of the list's lines.
    for (const Site& site : SitesOf(hosts, ToForwardSlashes(root), served)) {
        visit(site.name, site.directory);
    }
}

// Takes one line off the front of `text`, ended by LF, CR LF or the end of the text, and returns
// it without the blanks around it. A non-empty text gets shorter with each call, which is what
// ends the caller's loop.
std::string_view NextSiteFileLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// An entry as the site's input holds it: the address, then the names, one
// blank between two.
std::string EntryLineOf(const Entry& e) {
    // Built from the split entry, not copied from the line, so runs of blanks and anything
    // SplitEntry left out do not come through.
    std::string out(e.address);
    out += ' ';
    out += e.name;
    std::string_view rest = e.aliases;
    for (std::string_view alias = NextWord(rest); !alias.empty(); alias = NextWord(rest)) {
        out += ' ';
        out += alias;
    }
    return out;
}

}  // namespace

// Reads the text line by line, remembering the ServerName until the DocumentRoot of the same block
// completes the pair. Blocks on other ports are passed over, so a site with an HTTPS twin is given
// once. A DocumentRoot with no ServerName before it in its block gives nothing.
std::vector<ServedSite> SitesOfSiteFile(std::string_view file) {
    std::vector<ServedSite> sites;
    bool inPort80 = false;
    std::string name;
    while (!file.empty()) {
        const std::string_view line = NextSiteFileLine(file);
        // Whether the line begins with the word `head` followed by a blank; a longer word that
        // merely starts with it does not count.
        const auto word = [&](std::string_view head) {
            return line.size() > head.size() && line.substr(0, head.size()) == head &&
                   (line[head.size()] == ' ' || line[head.size()] == '\t');
        };
        const auto value = [&](std::size_t from) {
            std::string_view v = line.substr(from);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            return v;
        };
        if (line.substr(0, 13) == "<VirtualHost ") {
            // The colon and the bracket pin the whole port: ":8080>" and ":443>" do not contain
            // ":80>".
            inPort80 = line.find(":80>") != std::string_view::npos;
            name.clear();
        } else if (inPort80 && word("ServerName")) {
            name = std::string(value(10));
        } else if (inPort80 && word("DocumentRoot") && !name.empty()) {
            // Quotes and trailing slashes go, so `"/srv/a/"` gives /srv/a, the form in which
            // SitesOf compares folders; a lone "/" stays.
            std::string_view dir = value(12);
            if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
                dir = dir.substr(1, dir.size() - 2);
            while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
            sites.push_back({name, std::string(dir)});
            // Clearing the name makes a second DocumentRoot in the same block count for nothing.
            name.clear();
        }
    }
    return sites;
}

std::string SiteFile(const HostList& hosts, const std::string& email, const std::string& root,
                     const SiteHttps* https, const std::vector<ServedSite>* served) {
    return SiteFileOf(hosts, email, root, https, served);
}
std::string SiteFile(const EntryLines& hosts, const std::string& email, const std::string& root,
                     const SiteHttps* https, const std::vector<ServedSite>* served) {
    return SiteFileOf(hosts, email, root, https, served);
}
void ForEachSite(const HostList& hosts, const std::string& root, const SiteVisit& site,
                 const std::vector<ServedSite>* served) {
    ForEachSiteOf(hosts, root, site, served);
}
void ForEachSite(const EntryLines& hosts, const std::string& root, const SiteVisit& site,
                 const std::vector<ServedSite>* served) {
    ForEachSiteOf(hosts, root, site, served);
}

// Compares whole parts: "/var/www" and "/var/www/sites" are served, "/var/www2" is not.
bool DebianServes(std::string_view r) {
    for (const std::string_view granted : {"/var/www", "/usr/share"}) {
        if (r.substr(0, granted.size()) == granted &&
            (r.size() == granted.size() || r[granted.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool FolderBelowRoot(std::string_view r, std::string_view directory) {
    if (directory.size() <= r.size() || directory.substr(0, r.size()) != r) return false;
    std::string_view rest = directory.substr(r.size());
    // Without this, "/srv2" would pass as lying below "/srv". A root that itself ends in a slash,
    // such as "/", has already supplied the separator.
    if (rest.front() != '/' && (r.empty() || r.back() != '/')) return false;
    if (rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return false;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // An empty part also refuses doubled and trailing slashes: "/srv//a" and "/srv/a/" are
        // both false for root "/srv".
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// Resolves the path's parts as text, then looks at the first one or two: "/srv/../etc/x" leaves
// "etc", "x" and gives "/etc". A ".." at the top has nothing to remove. Links are not followed. An
// empty path counts as "/", and an empty result means no system place.
std::string SystemPlaceOf(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (parts.empty()) return "/";
    static constexpr std::string_view kTop[] = {"etc",  "usr", "boot", "root",
                                                "proc", "sys", "dev",  "run"};
    static constexpr std::string_view kInVar[] = {"lib", "log", "cache"};
    // Made piece by piece: GCC 12 takes `"/" + std::string(...)` for an
    // overlapping copy when it inlines it here (-Wrestrict).
    std::string place = "/";
    for (const std::string_view top : kTop) {
        if (parts[0] == top) return place.append(top);
    }
    // "/var" alone and "/var/www" are not system places, whereas "/var/lib/x" gives "/var/lib".
    if (parts[0] == "var" && parts.size() > 1) {
        for (const std::string_view in : kInVar) {
            if (parts[1] == in) return place.append("var/").append(in);
        }
    }
    return {};
}

std::string RootInSystemPlace(std::string_view root, std::string_view resolved) {
    const std::string r = ToForwardSlashes(root);
    std::string place = SystemPlaceOf(r);
    std::string how = " est ";
    // An empty `resolved` must be skipped, since SystemPlaceOf would take it for "/". The root as
    // written is judged first, so the link is mentioned only when it alone leads to a system
    // place.
    if (place.empty() && !resolved.empty()) {
        place = SystemPlaceOf(resolved);
        how = " mène par un lien vers " + std::string(resolved) + ", ";
    }
    if (place.empty()) return {};
    std::string why = "Root=" + r + how;
    why += place == "/" ? "la racine du système" : "dans " + place + ", un dossier du système";
    why +=
        " : Apache le servirait au réseau. Dans hosts.ini, mettez dans Root le dossier de vos "
        "sites, par exemple Root=/var/www ou Root=/home/VOUS/sites";
    return why;
}

bool MakesBlock(std::string_view line) {
    return SplitEntry(line).valid;
}

// `r` is used as given, so it must already have been through ToForwardSlashes, as SiteEntriesOf
// does for its own root.
bool HasFolderBelowRoot(std::string_view r, std::string_view line) {
    std::string directory;
    return BelowRoot(r, SplitEntry(line), directory);
}

// Keeps the entries that pass the first test SitesOf makes, in list order and with repeated names
// left in.
std::vector<std::string> SiteEntriesOf(const HostList& hosts, const std::string& root) {
    const std::string r = ToForwardSlashes(root);
    std::vector<std::string> entries;
    std::string directory;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Entry e = SplitEntry(hosts[i]);
        if (BelowRoot(r, e, directory)) entries.push_back(EntryLineOf(e));
    }
    return entries;
}

}  // namespace ormeau
