/*
 * Collects one line of text for each place that does not trust the local authority, and raises
 * them together as a single failure. The browsers' lines come first, then that of one site from
 * the list, where an empty answer from the probe means nothing to report. The check on request
 * only looks and confirms success in a box; the one after a server start first acts on the
 * browsers and stays silent on success.
 */
#include "core/https_check.h"

#include "core/entry.h"

namespace ormeau {
namespace {

// Two lines "a" and "b" give "a\nb", with no line end after the last.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

std::optional<HttpsSite> FirstHttpsSite(const HostList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EntryFields fields = SplitEntryLine(list[i]);
        if (fields.kind != LineKind::Entry || !IsIpAddress(fields.address)) continue;
        HttpsSite site{std::string(fields.address), {}};
        bool valid = true;
        std::string_view words = fields.names;
        for (std::string_view word = NextWord(words); !word.empty(); word = NextWord(words)) {
            // One unfit name rules out the whole entry, as the site carries all its names
            // together; the search then goes on with the next entry.
            valid = valid && IsCertifiableSiteName(word);
            site.names.emplace_back(word);
        }
        // `valid` is still true for an address without names, so the emptiness needs its own test.
        if (valid && !site.names.empty()) return site;
    }
    return std::nullopt;
}

std::vector<std::string> UntrustedPlaces(const AppState& state, HttpsTrust& https) {
    std::vector<std::string> lines = https.UntrustingBrowsers();
    if (const auto site = FirstHttpsSite(state.hostList)) {
        if (std::string line = https.ProbeSite(*site); !line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

void CheckHttpsTrust(const AppState& state, Platform& platform) {
    if (platform.https == nullptr) return;
    const std::vector<std::string> lines = UntrustedPlaces(state, *platform.https);
    if (!lines.empty()) throw MakeFailure(failure::kHttpsNotTrusted, Joined(lines));
    platform.desktop.ShowInfoMessage(
        "Le certificat local des sites est reconnu par le système et par chaque navigateur "
        "trouvé");
}

void TrustAfterServerStarted(const AppState& state, Platform& platform) {
    if (platform.https == nullptr) return;
    // This comes before the probe, so that the site is tried with the browsers' stores already
    // handled.
    std::vector<std::string> lines = platform.https->TrustInBrowsers();
    if (const auto site = FirstHttpsSite(state.hostList)) {
        if (std::string line = platform.https->ProbeSite(*site); !line.empty())
            lines.push_back(std::move(line));
    }
    if (!lines.empty()) throw MakeFailure(failure::kHttpsNotTrusted, Joined(lines));
}

}  // namespace ormeau
