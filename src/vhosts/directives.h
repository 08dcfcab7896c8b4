// Apache name-based virtual-host directives for every entry of the host list,
// put on the clipboard for the user to paste into the web server's
// configuration. The program never writes that configuration itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/host_list.h"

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

}  // namespace ormeau
