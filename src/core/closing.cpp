/*
 * Guards the closing of the window against losing unsaved changes. MayClose is the gate: an
 * unmodified list passes straight through, a modified one goes to AskedToClose, whose question
 * gains a second line when ServedButNotSaved counts entries still in use but absent from the list
 * file. Quit passes the same gate before it touches the system hosts file or unloads the window.
 * The agreement is kept in state.closing, which this code sets and never clears.
 */
#include "core/closing.h"

#include <set>
#include <string_view>
#include <unordered_set>

#include "core/entry.h"
#include "core/failure_reporting.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/system_hosts.h"
#include "core/text.h"

namespace ormeau {

namespace {

// The question of MayClose, and what its answer does; whether to close.
bool AskedToClose(AppState& state, Platform& platform, View& view) {
    std::string question = kUnsavedQuestion;
    if (const std::size_t served = ServedButNotSaved(state, platform); served != 0) {
        question += '\n';
        question += ServedButNotSavedText(served, state.systemHostsPath, state.settings.listFile);
    }
    switch (platform.desktop.Ask(question, {kYesAnswer, kNoAnswer, kCancelAnswer}, 2)) {
        case 0:
            // Must come before the save, so that the entry held in the fields is back in the list
            // when it is written.
            ReturnTakenEntry(state, view);
            if (SaveListAsking(state, platform, view) != SaveOutcome::Saved) return false;
            break;
        case 1:
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace

std::size_t ServedButNotSaved(const AppState& state, Platform& platform) {
    const bool inHosts = state.hostsStatus == HostsStatus::Loaded;
    std::set<std::string, std::less<>> sites;
    if (platform.pages != nullptr && IsFlagSet(state.settings.siteMode)) {
        // The count only adds a line to the question, so a failure here leaves the sites out
        // rather than preventing the close.
        try {
            for (const ServedSite& site : platform.pages->Served()) sites.insert(site.name);
        } catch (...) {
        }
    }
    if (!inHosts && sites.empty()) return 0;
    std::string saved;
    try {
        saved = platform.files.ReadAll(state.settings.listFile);
    } catch (const Failure&) {
        // No list file: nothing of the list is saved.
    }
    // These are views into `saved`, which must stay alive and unchanged while the set is used.
    std::unordered_set<std::string_view> savedLines;
    for (std::string_view rest = saved; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without '\n' takes all that remains, which ends the loop: "a\r\nb" gives
        // "a", then "b".
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        savedLines.insert(line);
    }
    std::size_t count = 0;
    const HostList& list = state.hostList;
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (list.VerdictAt(row).kind() != LineClass::Entry) continue;
        const std::string_view line = list[row];
        // Compared byte for byte: an entry whose spacing alone changed counts as unsaved.
        if (savedLines.count(line) != 0) continue;
        if (!inHosts) {
            std::string_view names = SplitEntryLine(line).names;
            if (sites.count(NextWord(names)) == 0) continue;
        }
        ++count;
    }
    return count;
}

std::string ServedButNotSavedText(std::size_t count, const std::string& systemHostsPath,
                                  const std::string& listFile) {
    const bool one = count == 1;
    return std::to_string(count) + (one ? " entrée servie" : " entrées servies") + " (dans " +
           systemHostsPath + " ou par Apache) " +
           (one ? "n'est pas enregistrée" : "ne sont pas enregistrées") + " : avec « Non », " +
           (one ? "elle reste servie sans être" : "elles restent servies sans être") + " dans " +
           listFile + ".";
}

bool MayClose(AppState& state, Platform& platform, View& view) {
    if (!state.closing && ListModified(state) && !AskedToClose(state, platform, view)) {
        return false;
    }
    state.closing = true;
    return true;
}

void Quit(AppState& state, Platform& platform, View& view) {
    // Asked first: a window that stays open keeps the system file as it is.
    if (!MayClose(state, platform, view)) return;
    if (IsFlagSet(state.settings.autoLoad)) {
        RunReported(platform.desktop, [&] { EmptySystemHosts(state, platform, view); });
    }
    platform.desktop.UnloadMainWindow();
}

}  // namespace ormeau
