// The program's own Apache site: the site file that Debian's Apache includes,
// each site's folder, and the checks of Root that both sides make.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_list.h"
#include "core/services.h"

namespace ormeau {

// The entries as the site job reads them: each an address and its names, one
// blank between two (SiteSettings' entries, src/privileged/site_settings.h).
using EntryLines = std::vector<std::string>;

// The first line of the site file: the file is the program's, and what is
// edited in it by hand is replaced at the next write.
inline constexpr std::string_view kSiteFileMark =
    "# ORMEAU : site écrit par le programme, toute modification à la main sera remplacée";

// The site file that Debian's Apache includes: the mark line, an empty line,
// when R (`root` as the directives write it) is outside /var/www and
// /usr/share a <Directory> block on R that follows only the links whose
// owner owns their target and grants nothing, a <Directory> block on each
// site's folder that follows links the same way and, outside Debian's
// places, grants access to it (never to R nor above it), then the block of each
// entry that VirtualHostDirectives makes one of, with its ServerAdmin,
// ServerName, ServerAlias and DocumentRoot, but listening as
// <VirtualHost *:80> and with no NameVirtualHost line, so that the
// machine's other sites (Debian's default one on localhost) keep theirs.
//
// With `https`, each entry whose site it serves (by the entry's first name)
// also gets the HTTPS copy of its block right after it, written from the
// same entry: <VirtualHost *:443>, the same directives, SSLEngine on, and the
// certificate and key `https->directory`/NAME.pem and NAME.key.
//
// Each site's DocumentRoot is a folder of its own (ForEachSite), given
// `served`, the sites the site file served before (SitesOfSiteFile).
struct SiteHttps {
    std::string directory;
    std::function<bool(std::string_view name)> served;
};
std::string SiteFile(const HostList& hosts, const std::string& email, const std::string& root,
                     const SiteHttps* https = nullptr,
                     const std::vector<ServedSite>* served = nullptr);
std::string SiteFile(const EntryLines& hosts, const std::string& email, const std::string& root,
                     const SiteHttps* https = nullptr,
                     const std::vector<ServedSite>* served = nullptr);

// The site file's folders: every site a folder of its own, and a served
// site the one it has. In turn:
// - a site of `served` keeps its folder while that lies under R (and is a
//   path the site file can hold);
// - any other site takes the folder the VirtualHost directives give it,
//   unless that folder is, holds or lies in the folder of a site given one
//   before (the kept ones first, then the list's order): then R/NAME, its
//   whole name;
// - an entry whose folder would be R itself or above it (localhost, ".",
//   "..") has no block and no folder; two entries of one name (an IPv4 and
//   an IPv6 address) are one site, with one folder.
// Calls `site` with the name and the document directory (without its last
// "/") of each entry the site file has a block for, in list order.
using SiteVisit = std::function<void(std::string_view name, std::string_view directory)>;
void ForEachSite(const HostList& hosts, const std::string& root, const SiteVisit& site,
                 const std::vector<ServedSite>* served = nullptr);
void ForEachSite(const EntryLines& hosts, const std::string& root, const SiteVisit& site,
                 const std::vector<ServedSite>* served = nullptr);

// The port-80 sites of a site file: each ServerName and its DocumentRoot
// (without its last "/"), in the file's order.
std::vector<ServedSite> SitesOfSiteFile(std::string_view file);

// Whether a site's document directory (as ForEachSite gives it) lies
// strictly below R: something after R's "/", with no empty, "." or ".."
// part. A name that would make a site's folder R itself or a place above it
// (localhost, ".", "..", "a..b") gives no block, folder or input line.
bool FolderBelowRoot(std::string_view r, std::string_view directory);

// Whether R is /var/www or /usr/share or lies under one of them: Debian's
// Apache serves those itself, and the site file grants nothing there.
bool DebianServes(std::string_view r);

// The system place that `path` (absolute) is or lies in: "/", /etc, /usr,
// /boot, /root, /proc, /sys, /dev, /run, /var/lib, /var/log or /var/cache;
// empty when none. Empty, "." parts and a trailing "/" count for nothing.
std::string SystemPlaceOf(std::string_view path);

// Why Root would serve the system, or empty: R, or the folder it really
// leads to through links (`resolved`, when known), is a system place or lies
// in one. The window asks before any password, the root side again; the
// text names the setting and what to put there.
std::string RootInSystemPlace(std::string_view root, std::string_view resolved = {});

// Whether the entry `line` makes a block (VirtualHostDirectives' rules), and
// whether it makes one whose folder lies strictly below R (`r`, Root as
// ToForwardSlashes writes it).
bool MakesBlock(std::string_view line);
bool HasFolderBelowRoot(std::string_view r, std::string_view line);

// The entries of `hosts` the site file has a block for under Root, in list
// order, each as its address and names one blank apart: the site job's
// entries.
std::vector<std::string> SiteEntriesOf(const HostList& hosts, const std::string& root);

}  // namespace ormeau
