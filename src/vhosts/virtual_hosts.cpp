#include "vhosts/virtual_hosts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/entry.h"
#include "core/failure_reporting.h"
#include "core/line_rules.h"
#include "core/list_edits.h"
#include "core/parallel.h"
#include "core/row_diagnosis.h"
#include "core/text.h"

namespace ormeau {

namespace {

// The fixed text of a block, in the order it is written; the derived parts go
// between these pieces.
constexpr std::string_view kNameVirtualHost = "NameVirtualHost ";
constexpr std::string_view kOpenVirtualHost = "\r\n<VirtualHost ";
constexpr std::string_view kServerAdmin = ">\r\n    ServerAdmin ";
constexpr std::string_view kServerName = "\r\n    ServerName ";
constexpr std::string_view kServerAlias = "\r\n    ServerAlias ";
constexpr std::string_view kDocumentRoot = "\r\n    DocumentRoot \"";
constexpr std::string_view kBlockEnd = "/\"\r\n</VirtualHost>\r\n\r\n";
constexpr std::string_view kAnyPort80 = "*:80";

constexpr std::size_t kFixedBlockSize = kNameVirtualHost.size() + kOpenVirtualHost.size() +
                                        kServerAdmin.size() + kServerName.size() +
                                        kDocumentRoot.size() + kBlockEnd.size();
// ServerAlias and the brackets around an IPv6 address, written twice.
constexpr std::size_t kOptionalBlockSize = kServerAlias.size() + 4;

int CountDotsOfTrimmed(std::string_view name) {
    int dots = 0;
    for (const char c : name) dots += c == '.';
    return dots;
}

std::pair<std::string_view, std::string_view> SplitViewAtFirstDot(std::string_view text) {
    std::size_t dot = 0;
    while (dot < text.size() && text[dot] != '.') ++dot;
    if (dot == text.size()) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// A first label that stands for the bare domain: fewer than 4 characters,
// the first one a lower-case "w" (so "www" and "web", not "WWW" nor "blog").
// Only ASCII names reach a block, so characters are bytes.
bool IsWwwLike(std::string_view label) {
    return !label.empty() && label[0] == 'w' && label.size() < 4;
}

// Whether the name, upper-cased, equals "LOCALHOST".
bool IsLocalhost(std::string_view name) {
    return SameUpperCase(name, "LOCALHOST");
}

// Writes through a cursor into a buffer known to be large enough.
class BufferWriter {
public:
    explicit BufferWriter(char* start) : start_(start), cursor_(start) {}
    void put(std::string_view text) {
        if (text.empty()) return;  // an empty view may hold no pointer at all
        std::memcpy(cursor_, text.data(), text.size());
        cursor_ += text.size();
    }
    void put(char c) { *cursor_++ = c; }
    std::size_t size() const { return static_cast<std::size_t>(cursor_ - start_); }
    std::string_view written() const {
        return std::string_view(start_, static_cast<std::size_t>(cursor_ - start_));
    }

private:
    char* start_;
    char* cursor_;
};

// Appends straight to the output, for a block too long for the small buffer.
class StringWriter {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void put(std::string_view text) { out_.append(text); }
    void put(char c) { out_.push_back(c); }

private:
    std::string& out_;
};

// Counts what a block would write: its exact size.
class CountingWriter {
public:
    void put(std::string_view text) { size_ += text.size(); }
    void put(char) { ++size_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// An entry taken apart: the address, the name, the aliases, the name's
// periods and where its first two stand.
struct Entry {
    bool valid = false;
    bool ipv6 = false;
    std::string_view address;
    std::string_view name;
    std::string_view aliases;  // the other names, as they stand in the line
    int dots = 0;
    std::size_t firstDot = 0;
    std::size_t secondDot = 0;
};

// Splits an entry into its address and names as the resolver does. An entry
// that cannot make a block the web server accepts is not valid: a comment, a
// line of blanks, an entry without a name, a name holding a character no host
// name holds, an address that is neither IPv4 nor IPv6.
Entry SplitEntry(std::string_view line) {
    Entry e;
    // The line is read once: its words and its address's families go to the
    // one filter of what goes out (core/line_rules.h), which holds every name
    // to host-name characters and the address to IPv4 or IPv6.
    const EntryFields fields = SplitEntryLine(line);
    if (fields.kind != LineKind::Entry || fields.names.empty()) return e;
    const unsigned families = FamiliesOf(fields.address);
    if (families == 0 || JudgeLine(line, fields, families).kind != LineClass::Entry) return e;
    std::string_view names = fields.names;
    e.name = NextWord(names);
    e.aliases = TrimmedView(names);
    // An address with a colon can only be IPv6.
    e.ipv6 = fields.address.find(':') != std::string_view::npos;
    // One scan of the name for its characters, its periods and where the
    // first two stand.
    const std::string_view name = e.name;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') {
            if (!IsHostNameCharacter(name[i])) return e;
            continue;
        }
        if (e.dots == 0) e.firstDot = i;
        if (e.dots == 1) e.secondDot = i;
        ++e.dots;
    }
    e.address = fields.address;
    e.valid = true;
    return e;
}

// The parts of a block that are the same in every block of one generation.
struct BlockParts {
    bool emailIsAddress;
    // ">", line end, "    ServerAdmin ", Email and, for a bare mailbox, "@".
    std::string adminOfEmail;
    // Line end, "    DocumentRoot ", a double quote, R and "/".
    std::string documentRoot;

    BlockParts(const std::string& email, const std::string& r)
        : emailIsAddress(email.find('@') != std::string::npos),
          adminOfEmail(std::string(kServerAdmin) + email + (emailIsAddress ? "" : "@")),
          documentRoot(std::string(kDocumentRoot) + r + "/") {}
};

// The address, an IPv6 one between brackets.
template <typename Writer>
void PutAddress(Writer& out, const Entry& e) {
    if (e.ipv6) out.put('[');
    out.put(e.address);
    if (e.ipv6) out.put(']');
}

// The server name, followed by its aliases when there are some.
template <typename Writer>
void PutNames(Writer& out, const Entry& e) {
    out.put(kServerName);
    out.put(e.name);
    if (e.aliases.empty()) return;
    out.put(kServerAlias);
    std::string_view rest = e.aliases;
    out.put(NextWord(rest));
    for (std::string_view alias = NextWord(rest); !alias.empty(); alias = NextWord(rest)) {
        out.put(' ');
        out.put(alias);
    }
}

// Where a block listens: the clipboard's blocks on the entry's address, with
// its NameVirtualHost line; the site file's on every address's port 80, so
// that the machine's other sites (Debian's default one on localhost) keep
// theirs.
enum class Listen { EntryAddress, AnyPort80 };

// Writes the block of a valid entry.
template <typename Writer>
void WriteBlock(Writer& out, const Entry& e, const BlockParts& parts,
                Listen listen = Listen::EntryAddress) {
    const std::string_view name = e.name;
    if (listen == Listen::AnyPort80) {
        out.put(kOpenVirtualHost.substr(2));
        out.put(kAnyPort80);
    } else {
        out.put(kNameVirtualHost);
        PutAddress(out, e);
        out.put(kOpenVirtualHost);
        PutAddress(out, e);
    }

    if (e.dots == 2) {
        // The first label, and the remainder made of the second and the last.
        const std::string_view first = name.substr(0, e.firstDot);
        const std::string_view remainder = name.substr(e.firstDot + 1);
        const std::string_view second = name.substr(e.firstDot + 1, e.secondDot - e.firstDot - 1);
        const bool wwwLike = IsWwwLike(first);
        // Admin: the mailbox, "@" and the domain of the last two labels; a
        // sub-domain's first label is its mailbox.
        if (parts.emailIsAddress) {
            out.put(parts.adminOfEmail);
        } else if (wwwLike) {
            out.put(parts.adminOfEmail);
            out.put(remainder);
        } else {
            out.put(kServerAdmin);
            out.put(first);
            out.put('@');
            out.put(remainder);
        }
        PutNames(out, e);
        out.put(parts.documentRoot);
        out.put(second);
        if (!wwwLike) {
            out.put('/');
            out.put(first);
        }
        out.put(kBlockEnd);
        return;
    }

    // One period, none, or three and more: the admin's domain is the whole name.
    out.put(parts.adminOfEmail);
    if (!parts.emailIsAddress) out.put(name);
    PutNames(out, e);
    out.put(parts.documentRoot);  // ends in the "/" after R
    if (e.dots == 1) {
        out.put(name.substr(0, e.firstDot));  // the label before the period
        out.put(kBlockEnd);
    } else if (IsLocalhost(name)) {
        out.put(kBlockEnd.substr(1));  // R alone: its "/" is already written
    } else {
        out.put(name);
        out.put(kBlockEnd);
    }
}

// The most bytes the block of `entry` can take: the address is written twice,
// the admin address, the server name and the directory each hold at most the
// name's bytes besides the parts and one separator, and the aliases fewer
// bytes than the entry.
std::size_t BlockSizeBound(std::string_view entry, const BlockParts& parts) {
    return kFixedBlockSize + kOptionalBlockSize + 1 + 4 * entry.size() + parts.adminOfEmail.size() +
           parts.documentRoot.size();
}

// A block is built in a small buffer on the stack and appended in one piece;
// the rare longer one is appended piece by piece.
constexpr std::size_t kSmallBlock = 1024;

void AppendBlock(std::string& out, std::string_view entry, const BlockParts& parts,
                 Listen listen = Listen::EntryAddress) {
    const Entry e = SplitEntry(entry);
    if (!e.valid) return;
    if (BlockSizeBound(entry, parts) <= kSmallBlock) {
        char buffer[kSmallBlock];
        BufferWriter writer(buffer);
        WriteBlock(writer, e, parts, listen);
        out.append(writer.written());
    } else {
        StringWriter writer(out);
        WriteBlock(writer, e, parts, listen);
    }
}

// What follows R and its "/" in an entry's document directory, as WriteBlock
// writes it: empty for localhost (R alone).
template <typename Writer>
void PutDirectoryUnderRoot(Writer& out, const Entry& e) {
    const std::string_view name = e.name;
    if (e.dots == 2) {
        const std::string_view first = name.substr(0, e.firstDot);
        out.put(name.substr(e.firstDot + 1, e.secondDot - e.firstDot - 1));
        if (!IsWwwLike(first)) {
            out.put('/');
            out.put(first);
        }
    } else if (e.dots == 1) {
        out.put(name.substr(0, e.firstDot));
    } else if (!IsLocalhost(name)) {
        out.put(name);
    }
}

// Whether `r` is /var/www or /usr/share or under one of them: Debian's
// Apache grants access there itself.
bool GrantedByDebian(std::string_view r) {
    for (const std::string_view granted : {"/var/www", "/usr/share"}) {
        if (r.substr(0, granted.size()) == granted &&
            (r.size() == granted.size() || r[granted.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool IsMailboxCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == '%';
}

// An entry as the site's input line holds it: the address, then the names,
// one blank between two.
void AppendEntryLine(std::string& out, const Entry& e) {
    out += e.address;
    out += ' ';
    out += e.name;
    std::string_view rest = e.aliases;
    for (std::string_view alias = NextWord(rest); !alias.empty(); alias = NextWord(rest)) {
        out += ' ';
        out += alias;
    }
}

// The longest text the blocks of every entry can give.
template <typename Lines>
std::size_t DirectivesSizeBound(const Lines& hosts, const BlockParts& parts) {
    std::size_t bound = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) bound += BlockSizeBound(hosts[i], parts);
    return bound;
}

}  // namespace

int CountDots(std::string_view name) {
    return CountDotsOfTrimmed(TrimmedView(name));
}

std::string ToForwardSlashes(std::string_view path) {
    std::string out(TrimmedView(path));
    if (!out.empty() && out.back() == '\\') out.pop_back();
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::pair<std::string, std::string> SplitAtFirstDot(std::string_view text) {
    const auto [before, after] = SplitViewAtFirstDot(text);
    return {std::string(before), std::string(after)};
}

std::string VirtualHostsGeneratedMessage(std::size_t ignored) {
    std::string message = kVirtualHostsGeneratedMessage;
    if (ignored == 0) return message;
    message += '\n';
    message += std::to_string(ignored);
    message += ignored == 1 ? " ligne ignorée" : " lignes ignorées";
    message += " : commentaires ou entrées invalides";
    return message;
}

std::string VirtualHostDirectives(const HostList& hosts, const std::string& email,
                                  const std::string& root) {
    const BlockParts parts(email, ToForwardSlashes(root));
    std::string out;
    out.reserve(DirectivesSizeBound(hosts, parts));
    for (std::size_t i = 0; i < hosts.size(); ++i) AppendBlock(out, hosts[i], parts);
    return out;
}

namespace {

// The HTTPS twin of the port-80 block that starts at `start` in `out`,
// appended after it.
void AppendHttpsTwin(std::string& out, std::size_t start, std::string_view name,
                     const SiteHttps& https) {
    std::string twin = out.substr(start);
    constexpr std::string_view kPort80 = "*:80>";
    const std::size_t port = twin.find(kPort80);
    const std::size_t end = twin.rfind("</VirtualHost>");
    if (port == std::string::npos || end == std::string::npos) return;
    std::string lines = "    SSLEngine on\r\n    SSLCertificateFile \"";
    lines += https.directory;
    lines += '/';
    lines += name;
    lines += ".pem\"\r\n    SSLCertificateKeyFile \"";
    lines += https.directory;
    lines += '/';
    lines += name;
    lines += ".key\"\r\n";
    twin.insert(end, lines);
    twin.replace(port, kPort80.size(), "*:443>");
    out += twin;
}

// Whether the entry `line` has a folder strictly below `r` (written into
// `directory`): an invalid entry has none.
bool BelowRoot(std::string_view r, const Entry& e, std::string& directory) {
    if (!e.valid) return false;
    directory = r;
    directory += '/';
    StringWriter writer(directory);
    PutDirectoryUnderRoot(writer, e);
    return FolderBelowRoot(r, directory);
}
bool BelowRoot(std::string_view r, std::string_view line, std::string& directory) {
    return BelowRoot(r, SplitEntry(line), directory);
}

// Whether `d` is `folder` or lies below it.
bool Within(std::string_view d, std::string_view folder) {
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
    explicit TakenFolders(std::string_view r) : r_(r) {}
    // Whether `d` is, holds or lies in a folder given before.
    bool Clashes(const std::string& d) const {
        if (held_.count(d) != 0) return true;  // given, or holding one given
        for (std::size_t slash = d.rfind('/'); slash != std::string::npos && slash > r_.size();
             slash = d.rfind('/', slash - 1)) {
            if (given_.count(d.substr(0, slash)) != 0) return true;
        }
        return false;
    }
    void Take(const std::string& d) {
        given_.insert(d);
        for (std::size_t slash = d.size(); slash != std::string::npos && slash > r_.size();
             slash = d.rfind('/', slash - 1)) {
            held_.insert(d.substr(0, slash));
        }
    }

private:
    std::string_view r_;
    std::unordered_set<std::string> given_, held_;
};

// The directory of each entry the site file has a block for, in list order
// (see SiteDirectories in the header); `names` gets each one's name.
template <typename Lines>
std::vector<std::string> SiteDirectoriesOf(const Lines& hosts, const std::string& r,
                                           const std::vector<ServedSite>* served,
                                           std::vector<std::string_view>* names = nullptr,
                                           std::vector<std::size_t>* indexes = nullptr) {
    std::unordered_map<std::string, std::string> bySite;  // a name's folder, once given
    TakenFolders taken(r);
    if (served != nullptr) {
        std::unordered_set<std::string_view> listed;
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            const Entry e = SplitEntry(hosts[i]);
            if (e.valid) listed.insert(e.name);
        }
        for (const ServedSite& site : *served) {
            const std::string& d = site.directory;
            if (listed.count(site.name) == 0 || bySite.count(site.name) != 0 ||
                d.size() <= r.size() || !Within(d, r) || !Holdable(d) || taken.Clashes(d)) {
                continue;
            }
            bySite.emplace(site.name, d);
            taken.Take(d);
        }
    }
    std::vector<std::string> directories;
    std::string directory;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Entry e = SplitEntry(hosts[i]);
        // No block for an entry whose folder would be R itself or above it.
        if (!BelowRoot(r, e, directory)) continue;
        const std::string name(e.name);
        if (const auto kept = bySite.find(name); kept != bySite.end()) {
            directory = kept->second;
        } else {
            if (taken.Clashes(directory)) directory = r + "/" + name;
            if (!FolderBelowRoot(r, directory)) continue;
            taken.Take(directory);
            bySite.emplace(name, directory);
        }
        if (names != nullptr) names->push_back(e.name);
        if (indexes != nullptr) indexes->push_back(i);
        directories.push_back(directory);
    }
    return directories;
}

template <typename Lines>
std::string SiteFileOf(const Lines& hosts, const std::string& email, const std::string& root,
                       const SiteHttps* https, const std::vector<ServedSite>* served) {
    const std::string r = ToForwardSlashes(root);
    const BlockParts parts(email, r);
    std::vector<std::size_t> indexes;
    const std::vector<std::string> directories =
        SiteDirectoriesOf(hosts, r, served, nullptr, &indexes);
    std::string out;
    out.reserve(DirectivesSizeBound(hosts, parts) + 256 + 2 * r.size());
    out += kSiteFileMark;
    out += "\r\n\r\n";
    // A link that a program of the user's puts in R or in a site's folder
    // is followed only to what its owner owns, so that no system file is
    // served through it. Where Debian's Apache serves R itself, its grant
    // stands; elsewhere R grants nothing and each site's folder is granted.
    const bool debianServes = GrantedByDebian(r);
    if (!debianServes) {
        out += "<Directory \"";
        out += r;
        out +=
            "/\">\r\n    Options SymLinksIfOwnerMatch\r\n    AllowOverride None\r\n"
            "</Directory>\r\n\r\n";
    }
    for (std::size_t site = 0; site < indexes.size(); ++site) {
        const std::size_t i = indexes[site];
        const std::size_t start = out.size();
        AppendBlock(out, hosts[i], parts, Listen::AnyPort80);
        if (out.size() == start) continue;
        // The directives' DocumentRoot, replaced by the site's own folder.
        const std::string& own = directories[site];
        const std::size_t at = out.find(kDocumentRoot, start);
        const std::size_t end = at == std::string::npos ? at : out.find("/\"\r\n", at);
        if (end != std::string::npos) {
            const std::size_t from = at + kDocumentRoot.size();
            out.replace(from, end - from, own.back() == '/' ? own.substr(0, own.size() - 1) : own);
        }
        // The folder's <Directory> block inside the site's own: Apache joins
        // the server's blocks to every site's, so one block per site at the
        // top would cost it time and memory growing with the square of the
        // sites (minutes and gigabytes at 100,000 sites).
        const std::size_t close = out.rfind("</VirtualHost>");
        if (close != std::string::npos && close > start) {
            std::string folder = "    <Directory \"";
            folder.append(own, 0, own.back() == '/' ? own.size() - 1 : own.size());
            folder += "/\">\r\n        Options Indexes SymLinksIfOwnerMatch\r\n";
            if (!debianServes)
                folder += "        AllowOverride None\r\n        Require all granted\r\n";
            folder += "    </Directory>\r\n";
            out.insert(close, folder);
        }
        if (https != nullptr) {
            const Entry e = SplitEntry(hosts[i]);
            if (https->served && https->served(e.name)) AppendHttpsTwin(out, start, e.name, *https);
        }
    }
    return out;
}

template <typename Lines>
void ForEachSiteOf(const Lines& hosts, const std::string& root,
                   const std::function<void(std::string_view, std::string_view)>& site,
                   const std::vector<ServedSite>* served) {
    const std::string r = ToForwardSlashes(root);
    std::vector<std::string_view> names;
    const std::vector<std::string> directories = SiteDirectoriesOf(hosts, r, served, &names);
    for (std::size_t i = 0; i < directories.size(); ++i) {
        site(names[i], directories[i]);
    }
}

std::string_view NextSiteFileLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::vector<ServedSite> SitesOfSiteFile(std::string_view file) {
    std::vector<ServedSite> sites;
    bool inPort80 = false;
    std::string name;
    while (!file.empty()) {
        const std::string_view line = NextSiteFileLine(file);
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
            inPort80 = line.find(":80>") != std::string_view::npos;
            name.clear();
        } else if (inPort80 && word("ServerName")) {
            name = std::string(value(10));
        } else if (inPort80 && word("DocumentRoot") && !name.empty()) {
            std::string_view dir = value(12);
            if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
                dir = dir.substr(1, dir.size() - 2);
            while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
            sites.push_back({name, std::string(dir)});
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
void ForEachSite(const HostList& hosts, const std::string& root,
                 const std::function<void(std::string_view, std::string_view)>& site,
                 const std::vector<ServedSite>* served) {
    ForEachSiteOf(hosts, root, site, served);
}
void ForEachSite(const EntryLines& hosts, const std::string& root,
                 const std::function<void(std::string_view, std::string_view)>& site,
                 const std::vector<ServedSite>* served) {
    ForEachSiteOf(hosts, root, site, served);
}

const char* SiteSettingsRefusal(std::string_view root, std::string_view email) {
    const std::string r = ToForwardSlashes(root);
    if (r.empty() || r[0] != '/') return "Root n'est pas un chemin absolu";
    for (const char c : r) {
        if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '"') {
            return "Root contient un caractère de contrôle ou un guillemet";
        }
    }
    for (std::string_view rest = r; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return "Root contient une partie \"..\"";
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const std::size_t at = email.find('@');
    const std::string_view mailbox = email.substr(0, at);
    if (mailbox.empty() || !std::all_of(mailbox.begin(), mailbox.end(),
                                        [](char c) { return IsMailboxCharacter(c); })) {
        return "Email n'est pas une adresse simple";
    }
    if (at != std::string_view::npos) {
        const std::string_view domain = email.substr(at + 1);
        if (domain.empty() || !HasOnlyHostNameCharacters(domain)) {
            return "Email n'est pas une adresse simple";
        }
    }
    return nullptr;
}

bool DebianServes(std::string_view r) {
    return GrantedByDebian(r);
}

bool FolderBelowRoot(std::string_view r, std::string_view directory) {
    if (directory.size() <= r.size() || directory.substr(0, r.size()) != r) return false;
    std::string_view rest = directory.substr(r.size());
    if (rest.front() != '/' && (r.empty() || r.back() != '/')) return false;
    if (rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return false;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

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
    for (const std::string_view top : kTop) {
        if (parts[0] == top) return "/" + std::string(top);
    }
    if (parts[0] == "var" && parts.size() > 1) {
        for (const std::string_view in : kInVar) {
            if (parts[1] == in) return "/var/" + std::string(in);
        }
    }
    return {};
}

std::string RootInSystemPlace(std::string_view root, std::string_view resolved) {
    const std::string r = ToForwardSlashes(root);
    std::string place = SystemPlaceOf(r);
    std::string how = " est ";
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

std::string SiteInput(const HostList& hosts, const std::string& email, const std::string& root) {
    std::string out;
    out.reserve(root.size() + email.size() + 4 + hosts.size() * 40);
    out += root;
    out += "\r\n";
    out += email;
    out += "\r\n";
    const std::string r = ToForwardSlashes(root);
    std::string directory;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Entry e = SplitEntry(hosts[i]);
        if (!BelowRoot(r, e, directory)) continue;
        AppendEntryLine(out, e);
        out += "\r\n";
    }
    return out;
}

const char* ParseSiteInput(std::string_view input, EntryLines& hosts, std::string& email,
                           std::string& root) {
    std::size_t index = 0;
    for (std::size_t at = 0; at < input.size(); ++index) {
        const std::size_t end = input.find_first_of("\r\n", at);
        if (end == std::string_view::npos || input[end] != '\r' || end + 1 >= input.size() ||
            input[end + 1] != '\n') {
            return "lignes du site mal terminées";
        }
        const std::string_view text = input.substr(at, end - at);
        at = end + 2;
        if (index == 0) {
            root = text;
        } else if (index == 1) {
            email = text;
        } else {
            // Only an entry in the form SiteInput writes, which the generator
            // makes a block of.
            // A valid entry holds nothing but its address and names (a
            // comment mark is no host-name character); in SiteInput's form
            // they stand one blank apart, with no TAB and nothing around.
            if (text.empty() || text.front() == ' ' || text.back() == ' ' ||
                text.find('\t') != std::string_view::npos ||
                text.find("  ") != std::string_view::npos || !SplitEntry(text).valid) {
                return "entrée du site invalide";
            }
            // Its folder strictly below Root, never Root itself nor above.
            std::string directory;
            if (!BelowRoot(ToForwardSlashes(root), text, directory)) {
                return "entrée du site dont le dossier n'est pas sous Root";
            }
            hosts.push_back(text);
        }
    }
    if (index < 2) return "Root et Email manquent";
    return SiteSettingsRefusal(root, email);
}

void GenerateVirtualHosts(AppState& state, Platform& platform, View& view) {
    ReturnTakenEntry(state, view);
    GenerateVirtualHosts(state, platform.desktop);
}

namespace {

// The window's frame while the directives are made: the caller's thread lets
// it repaint this often.
constexpr auto kFrame = std::chrono::milliseconds(10);

// Runs work(0) … work(parts - 1), each on a thread of its own, while the
// caller's thread keeps the window painted about every frame until all have
// ended; a part whose thread cannot be had runs on the caller's thread.
// Returns once every part has ended, raising the first exception that a part
// or the painting raised.
template <typename Work>
void RunWhilePainting(Desktop& desktop, std::size_t parts, const Work& work) {
    std::vector<std::exception_ptr> failed(parts);
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    const auto run = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts);
    std::size_t started = 0;
    for (; started < parts; ++started) {
        std::lock_guard lock(mutex);
        try {
            threads.emplace_back([&, k = started] {
                run(k);
                std::lock_guard ending(mutex);
                --running;
                ended.notify_one();
            });
        } catch (...) {
            break;  // no thread to be had (std::system_error) or no memory for it
        }
        ++running;
    }
    for (std::size_t k = started; k < parts; ++k) run(k);
    std::exception_ptr paintFailed;
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, kFrame, [&] { return running == 0; })) {
            if (paintFailed) continue;
            lock.unlock();
            try {
                desktop.KeepWindowPainted();
            } catch (...) {
                paintFailed = std::current_exception();
            }
            lock.lock();
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& f : failed) {
        if (f) std::rethrow_exception(f);
    }
    if (paintFailed) std::rethrow_exception(paintFailed);
}

// The rows [from, to) of the list, made into blocks by one part: first their
// exact size, then their bytes at their place in the whole text.
struct Slice {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t bytes = 0;    // what their blocks take
    std::size_t ignored = 0;  // lines that give no block
};

// Lists shorter than this are made on the caller's thread: a thread would
// cost more than it saves, and the work is over within a frame.
constexpr std::size_t kRowsWorthAThread = 32'768;

}  // namespace

std::size_t PutDirectivesOnClipboard(const HostList& hosts, const std::string& email,
                                     const std::string& root, Desktop& desktop,
                                     std::size_t threads) {
    const BlockParts parts(email, ToForwardSlashes(root));
    const std::size_t count = std::max<std::size_t>(threads, 1);
    std::vector<Slice> slices(count);
    for (std::size_t k = 0; k < count; ++k) {
        slices[k].from = hosts.size() * k / count;
        slices[k].to = hosts.size() * (k + 1) / count;
    }
    // ForEachIn reads the list without changing it, so that the parts may
    // read it at once.
    const auto run = [&](const auto& work) {
        if (threads == 0) {
            work(0);
        } else {
            RunWhilePainting(desktop, count, work);
        }
    };
    run([&](std::size_t k) {
        Slice& slice = slices[k];
        hosts.ForEachIn(slice.from, slice.to, [&](std::size_t, std::string_view line) {
            const Entry e = SplitEntry(line);
            if (!e.valid) {
                ++slice.ignored;
                return;
            }
            CountingWriter counter;
            WriteBlock(counter, e, parts);
            slice.bytes += counter.size();
        });
    });
    std::size_t total = 0;
    std::size_t ignored = 0;
    for (const Slice& slice : slices) {
        total += slice.bytes;
        ignored += slice.ignored;
    }
    // The blocks are written straight into the clipboard's buffer of exactly
    // their size, each part at its own place.
    desktop.SetClipboardTextWrittenBy(total, [&](char* out) {
        std::vector<char*> places(count);
        for (std::size_t k = 0, at = 0; k < count; at += slices[k].bytes, ++k) places[k] = out + at;
        run([&](std::size_t k) {
            BufferWriter writer(places[k]);
            hosts.ForEachIn(slices[k].from, slices[k].to, [&](std::size_t, std::string_view line) {
                const Entry e = SplitEntry(line);
                if (e.valid) WriteBlock(writer, e, parts);
            });
        });
        return total;
    });
    return ignored;
}

void GenerateVirtualHosts(AppState& state, Desktop& desktop) {
    const BusyCursor busy(desktop);  // until the message is closed, or a failure
    const HostList& hosts = state.hostList;
    std::size_t ignored = 0;
    {
        // The window repaints while the parts work, and takes no input.
        const InputDropped dropped(desktop);
        const std::size_t threads = hosts.size() < kRowsWorthAThread ? 0 : ParallelParts();
        ignored = PutDirectivesOnClipboard(hosts, state.settings.Email, state.settings.Root,
                                           desktop, threads);
    }
    std::string message = VirtualHostsGeneratedMessage(ignored);
    if (const std::string outcome = OutcomeText(OutcomeOf(hosts)); !outcome.empty()) {
        message += '\n' + outcome;
    }
    desktop.ShowInfoMessage(message);
}

}  // namespace ormeau
