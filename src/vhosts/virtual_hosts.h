// Apache name-based virtual-host directives for every entry of the host list,
// put on the clipboard for the user to paste into the web server's
// configuration. The program never writes that configuration itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/host_list.h"
#include "core/services.h"

namespace ormeau {

// The number of periods in `name` trimmed of blanks.
int CountDots(std::string_view name);

// `path` trimmed of blanks, less one trailing "\" if it ends in one, with
// every "\" replaced by "/". Doubled separators stay doubled.
std::string ToForwardSlashes(std::string_view path);

// The part before the first period and the part after it. A text without a
// period gives the whole text and an empty second part.
std::pair<std::string, std::string> SplitAtFirstDot(std::string_view text);

// The whole clipboard text: one block per valid entry, in list order.
//
// An entry is read as the resolver reads it (core/entry.h): its address, its
// site name (the first name) and the other names as aliases. Comments, lines
// of blanks and entries that cannot make a block the web server accepts give
// no block: no name, a name holding anything but ASCII letters, digits, "-",
// "." and "_", an address that is neither IPv4 nor IPv6. From the site name's
// periods come the server-admin address and the document directory under
// `root` (see the .cpp for the rules). Each block is six lines (seven with
// aliases) and an empty line, every one ended by CR LF; an IPv6 address
// stands between brackets:
//
//   NameVirtualHost <address>
//   <VirtualHost <address>>
//       ServerAdmin <admin>
//       ServerName <name>
//       ServerAlias <alias> <alias>...
//       DocumentRoot "<directory>/"
//   </VirtualHost>
//
std::string VirtualHostDirectives(const HostList& hosts, const std::string& email,
                                  const std::string& root);

// --- The program's own Apache site -------------------------------------------

// The entries as the site job reads them: views into its input.
using EntryLines = std::vector<std::string_view>;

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
// also gets the HTTPS twin of its block right after it: <VirtualHost *:443>,
// the same directives, SSLEngine on, and the certificate and key
// `https->directory`/NAME.pem and NAME.key.
struct SiteHttps {
    std::string directory;
    std::function<bool(std::string_view name)> served;
};
//
// Each site's DocumentRoot is a folder of its own (SiteDirectories), given
// `served`, the sites the site file served before (SitesOfSiteFile).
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

// Why Root or Email cannot go into the site file, or nullptr: the checks of
// their rows of kSettingsKeys (SitesRootRefusal, ServerAdminRefusal).
const char* SiteSettingsRefusal(std::string_view root, std::string_view email);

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

// The privileged site job's input: Root, Email, then each entry the site
// file has a block for as its address and names, one blank between two; each
// line followed by CR LF.
std::string SiteInput(const HostList& hosts, const std::string& email, const std::string& root);
// Reads SiteInput's text back, as the helper does, into the three; returns
// why it is not such a text, or nullptr. An entry line must be what
// SiteInput writes of it: a valid entry in that exact form.
const char* ParseSiteInput(std::string_view input, EntryLines& hosts, std::string& email,
                           std::string& root);

// The "Générer directives VirtualHost" button: puts the directives of the
// whole list on the clipboard (the empty text for an empty list) and says so
// in a message box, with the busy cursor shown until the box is closed. A
// failure of the clipboard or of the box resets the cursor and is raised on.
// After it, the box says how many entries were left out, how many are
// doubtful and which came first of each (OutcomeText).
void GenerateVirtualHosts(AppState& state, Desktop& desktop);
// How the button makes its text: the blocks of rows cut into `threads` parts
// made at once, each on a thread of its own while the caller's thread keeps
// the window painted (with 0, all on the caller's thread, the window left
// alone), first their exact size, then their bytes straight into the
// clipboard's buffer of that size. The text is VirtualHostDirectives's.
// Returns how many lines gave no block.
std::size_t PutDirectivesOnClipboard(const HostList& hosts, const std::string& email,
                                     const std::string& root, Desktop& desktop,
                                     std::size_t threads);
// The button: an entry waiting in the fields goes back first (ReturnTakenEntry).
void GenerateVirtualHosts(AppState& state, Platform& platform, View& view);

// The text of the message box shown once the directives are on the clipboard.
inline constexpr const char* kVirtualHostsGeneratedMessage =
    "Les directives VirtualHost ont été\ngénérées dans le presse-papier !";
// That text, followed by how many lines gave no block when there are some.
std::string VirtualHostsGeneratedMessage(std::size_t ignored);

}  // namespace ormeau
