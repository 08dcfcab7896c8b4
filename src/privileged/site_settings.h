// The site job's input: what the window hands the root side to write and
// serve the program's Apache site, as a type with one writer and one reader.
// The window's side, the helper and every test make the text with
// WriteSiteSettings and read it with ReadSiteSettings, never by hand.
// Standard C++, linked by both sides.
//
//   ROOT CR LF
//   EMAIL CR LF
//   ENTRY CR LF       (each site: its address and names, one blank between two)
//
// The lines before the entries are the header, one line per field of
// kSiteHeader, in its order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/host_list.h"

namespace ormeau {

struct SiteSettings {
    std::string root;   // Root, as the settings hold it
    std::string email;  // Email
    // Each entry the site file has a block for, in list order: its address
    // and its names, one blank between two.
    std::vector<std::string> entries;
};

// The header's fields, in the order the input holds them. A new field is a
// member above, a row here, and its check in SiteSettingsRefusal.
struct SiteHeaderField {
    std::string SiteSettings::*field;
};
inline constexpr SiteHeaderField kSiteHeader[] = {{&SiteSettings::root}, {&SiteSettings::email}};

// The settings and the entries of `hosts` the site file has a block for.
SiteSettings SiteSettingsOf(const HostList& hosts, const std::string& email,
                            const std::string& root);

// The input's text: each field and entry as it is, followed by CR LF. It
// checks nothing, so that a test can give the root side any one field wrong.
std::string WriteSiteSettings(const SiteSettings& settings);

// Reads the text back, strictly, as the root side does: why it is not such
// an input, or nullptr with `settings` filled. Every line ends in CR LF and
// holds no other CR or LF; each entry is one WriteSiteSettings writes of a
// valid entry (one blank between two words, nothing around) whose folder
// lies below Root; then Root and Email must pass SiteSettingsRefusal.
const char* ReadSiteSettings(std::string_view input, SiteSettings& settings);

// Why Root or Email cannot go into the site file, or nullptr: R must be an
// absolute path holding no control character, no double quote and no ".."
// part; Email a mailbox of ASCII letters, digits and "._-+%", maybe followed
// by "@" and a host name. The window asks it before any password.
const char* SiteSettingsRefusal(std::string_view root, std::string_view email);

}  // namespace ormeau
