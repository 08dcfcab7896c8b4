// The VirtualHost block of one entry, as the clipboard's directives and the
// site file write it: the entry taken apart, the block's fixed text and the
// writers that put it into a buffer, a string or a count. Internal to
// src/vhosts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/entry.h"

namespace ormeau::blocks {

// The fixed text of a block, in the order it is written; the derived parts go
// between these pieces.
inline constexpr std::string_view kNameVirtualHost = "NameVirtualHost ";
inline constexpr std::string_view kOpenVirtualHost = "\r\n<VirtualHost ";
inline constexpr std::string_view kServerAdmin = ">\r\n    ServerAdmin ";
inline constexpr std::string_view kServerName = "\r\n    ServerName ";
inline constexpr std::string_view kServerAlias = "\r\n    ServerAlias ";
inline constexpr std::string_view kDocumentRoot = "\r\n    DocumentRoot \"";
inline constexpr std::string_view kBlockEnd = "/\"\r\n</VirtualHost>\r\n\r\n";
// What follows the DocumentRoot's "/\"" line: the block's end.
inline constexpr std::string_view kCloseVirtualHost = "</VirtualHost>\r\n\r\n";

inline constexpr std::size_t kFixedBlockSize = kNameVirtualHost.size() + kOpenVirtualHost.size() +
                                               kServerAdmin.size() + kServerName.size() +
                                               kDocumentRoot.size() + kBlockEnd.size();
// ServerAlias and the brackets around an IPv6 address, written twice.
inline constexpr std::size_t kOptionalBlockSize = kServerAlias.size() + 4;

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
Entry SplitEntry(std::string_view line);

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

// A first label that stands for the bare domain: fewer than 4 characters,
// the first one a lower-case "w" (so "www" and "web", not "WWW" nor "blog").
// Only ASCII names reach a block, so characters are bytes.
inline bool IsWwwLike(std::string_view label) {
    return !label.empty() && label[0] == 'w' && label.size() < 4;
}

// Whether the name, upper-cased, equals "LOCALHOST".
bool IsLocalhost(std::string_view name);

// How a block of the site file differs from the clipboard's: it listens on
// every address's `port`, with no NameVirtualHost line, so that the
// machine's other sites (Debian's default one on localhost) keep theirs; its
// DocumentRoot is the site's own folder; a block on port 443 ends with the
// lines that serve it over HTTPS from the site's certificate and key.
struct SiteBlock {
    std::string_view port;       // "80" or "443"
    std::string_view directory;  // the site's folder, without its last "/"
    // The directory of the sites' certificates (NAME.pem, NAME.key), for a
    // block on port 443.
    std::string_view certificates;
    // Whether the folder's own <Directory> block grants access to it (outside
    // the places where Debian's Apache grants it already).
    bool grants = false;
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

// What follows R and its "/" in an entry's document directory: empty for
// localhost (R alone).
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

// The block's opening: the clipboard's on the entry's address, with its
// NameVirtualHost line; the site file's on every address's port.
template <typename Writer>
void PutOpening(Writer& out, const Entry& e, const SiteBlock* site) {
    if (site != nullptr) {
        out.put(kOpenVirtualHost.substr(2));
        out.put("*:");
        out.put(site->port);
        return;
    }
    out.put(kNameVirtualHost);
    PutAddress(out, e);
    out.put(kOpenVirtualHost);
    PutAddress(out, e);
}

// The ServerAdmin line: the mailbox, "@" and the domain of the last two
// labels of a name of two periods (a sub-domain's first label its mailbox),
// else of the whole name; Email itself when it is an address.
template <typename Writer>
void PutAdmin(Writer& out, const Entry& e, const BlockParts& parts) {
    if (parts.emailIsAddress) {
        out.put(parts.adminOfEmail);
        return;
    }
    if (e.dots == 2) {
        const std::string_view first = e.name.substr(0, e.firstDot);
        if (!IsWwwLike(first)) {
            out.put(kServerAdmin);
            out.put(first);
            out.put('@');
        } else {
            out.put(parts.adminOfEmail);
        }
        out.put(e.name.substr(e.firstDot + 1));
        return;
    }
    out.put(parts.adminOfEmail);
    out.put(e.name);
}

// The HTTPS lines of a block on port 443: the engine, the certificate and
// the key, named after the site.
template <typename Writer>
void PutSsl(Writer& out, const Entry& e, std::string_view certificates) {
    out.put("    SSLEngine on\r\n    SSLCertificateFile \"");
    out.put(certificates);
    out.put('/');
    out.put(e.name);
    out.put(".pem\"\r\n    SSLCertificateKeyFile \"");
    out.put(certificates);
    out.put('/');
    out.put(e.name);
    out.put(".key\"\r\n");
}

// The site's folder's <Directory> block, inside the site's own: Apache joins
// the server's blocks to every site's, so one block per site at the top would
// cost it time and memory growing with the square of the sites (minutes and
// gigabytes at 100,000 sites). It follows only the links whose owner owns
// their target, so that no system file is served through a link that a
// program of the user's puts there.
template <typename Writer>
void PutFolder(Writer& out, const SiteBlock& site) {
    out.put("    <Directory \"");
    out.put(site.directory);
    out.put("/\">\r\n        Options Indexes SymLinksIfOwnerMatch\r\n");
    if (site.grants) out.put("        AllowOverride None\r\n        Require all granted\r\n");
    out.put("    </Directory>\r\n");
}

// Writes the block of a valid entry: the clipboard's, or with `site` one of
// the site file's.
template <typename Writer>
void WriteBlock(Writer& out, const Entry& e, const BlockParts& parts,
                const SiteBlock* site = nullptr) {
    PutOpening(out, e, site);
    PutAdmin(out, e, parts);
    PutNames(out, e);
    if (site != nullptr) {
        out.put(kDocumentRoot);
        out.put(site->directory);
        out.put(kBlockEnd.substr(0, kBlockEnd.size() - kCloseVirtualHost.size()));
        PutFolder(out, *site);
        if (site->port == "443") PutSsl(out, e, site->certificates);
        out.put(kCloseVirtualHost);
        return;
    }
    out.put(parts.documentRoot);  // ends in the "/" after R
    PutDirectoryUnderRoot(out, e);
    // R alone (localhost) has its "/" written already.
    const bool rootAlone = e.dots != 1 && e.dots != 2 && IsLocalhost(e.name);
    out.put(rootAlone ? kBlockEnd.substr(1) : kBlockEnd);
}

// The most bytes the clipboard's block of `entry` can take: the address is
// written twice, the admin address, the server name and the directory each
// hold at most the name's bytes besides the parts and one separator, and the
// aliases fewer bytes than the entry.
inline std::size_t BlockSizeBound(std::string_view entry, const BlockParts& parts) {
    return kFixedBlockSize + kOptionalBlockSize + 1 + 4 * entry.size() + parts.adminOfEmail.size() +
           parts.documentRoot.size();
}

// The longest text the clipboard's blocks of every entry can give.
template <typename Lines>
std::size_t DirectivesSizeBound(const Lines& hosts, const BlockParts& parts) {
    std::size_t bound = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) bound += BlockSizeBound(hosts[i], parts);
    return bound;
}

// Appends the clipboard's block of `entry`, or with `site` one of the site
// file's; nothing for an entry that makes no block.
void AppendBlock(std::string& out, std::string_view entry, const BlockParts& parts,
                 const SiteBlock* site = nullptr);

}  // namespace ormeau::blocks
