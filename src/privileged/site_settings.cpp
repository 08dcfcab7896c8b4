#include "privileged/site_settings.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/entry.h"
#include "core/settings.h"
#include "vhosts/directives.h"
#include "vhosts/site_file.h"

namespace ormeau {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The next line of `input` from `at`, without its CR LF; false when it does
// not end in CR LF or holds a lone CR or LF.
bool NextLine(std::string_view input, std::size_t& at, std::string_view& line) {
    const std::size_t end = input.find_first_of("\r\n", at);
    if (end == std::string_view::npos || input[end] != '\r' || end + 1 >= input.size() ||
        input[end + 1] != '\n') {
        return false;
    }
    line = input.substr(at, end - at);
    at = end + 2;
    return true;
}

// Why an entry line is not one the site job takes, or nullptr: only an entry
// in the form WriteSiteSettings is given, which the generator makes a block
// of, its folder strictly below Root (never Root itself nor above).
const char* EntryRefusal(std::string_view text, std::string_view r) {
    // A valid entry holds nothing but its address and names (a comment mark
    // is no host-name character); in the input's form they stand one blank
    // apart, with no TAB and nothing around.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' ||
        text.find('\t') != std::string_view::npos || text.find("  ") != std::string_view::npos ||
        !MakesBlock(text)) {
        return "entrée du site invalide";
    }
    if (!HasFolderBelowRoot(r, text)) return "entrée du site dont le dossier n'est pas sous Root";
    return nullptr;
}

}  // namespace

SiteSettings SiteSettingsOf(const HostList& hosts, const std::string& email,
                            const std::string& root) {
    return {root, email, SiteEntriesOf(hosts, root)};
}

std::string WriteSiteSettings(const SiteSettings& settings) {
    std::size_t size = 0;
    for (const SiteHeaderField& header : kSiteHeader) {
        size += (settings.*header.field).size() + kLineEnd.size();
    }
    for (const std::string& entry : settings.entries) size += entry.size() + kLineEnd.size();
    std::string out;
    out.reserve(size);
    for (const SiteHeaderField& header : kSiteHeader) {
        out += settings.*header.field;
        out += kLineEnd;
    }
    for (const std::string& entry : settings.entries) {
        out += entry;
        out += kLineEnd;
    }
    return out;
}

const char* ReadSiteSettings(std::string_view input, SiteSettings& settings) {
    settings = SiteSettings();
    std::size_t index = 0;
    std::string r;
    for (std::size_t at = 0; at < input.size(); ++index) {
        std::string_view text;
        if (!NextLine(input, at, text)) return "lignes du site mal terminées";
        if (index < std::size(kSiteHeader)) {
            settings.*kSiteHeader[index].field = text;
            if (index + 1 == std::size(kSiteHeader)) r = ToForwardSlashes(settings.root);
            continue;
        }
        if (const char* why = EntryRefusal(text, r)) return why;
        settings.entries.emplace_back(text);
    }
    if (index < std::size(kSiteHeader)) return "Root et Email manquent";
    return SiteSettingsRefusal(settings.root, settings.email);
}

const char* SiteSettingsRefusal(std::string_view root, std::string_view email) {
    if (const char* why = SettingRefusal(&Settings::sitesRoot, root)) return why;
    return SettingRefusal(&Settings::serverAdmin, email);
}

}  // namespace ormeau
