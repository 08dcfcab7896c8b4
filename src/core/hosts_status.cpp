/*
 * Decides whether the system hosts file holds the list by comparing two summaries: the one kept in
 * `state.systemHostsHeld` and the list's `WrittenSummary()`. A read of the file, a summary made
 * ahead and the program's own writes all store their result through `Hold`, with a stamp.
 * `StatusNow` compares, and `UpdateStatus` or `RefreshStatus` passes the outcome to the view. The
 * two `Note` functions only store, so the status moves at a later `UpdateStatus`.
 */
#include "core/hosts_status.h"

#include "core/hosts_block.h"
#include "core/system_hosts.h"
#include "core/text.h"

namespace ormeau {

namespace {

void Hold(AppState& state, std::optional<EntrySummary> entries, std::optional<FileStamp> stamp) {
    state.systemHostsHeld.known = true;
    state.systemHostsHeld.entries = entries;
    state.systemHostsHeld.stamp = stamp;
}

HostsStatus StatusNow(const AppState& state) {
    const auto& held = state.systemHostsHeld.entries;
    // No held summary (no block, a damaged one, or no file) gives `Empty`, even when the list has
    // no entries.
    return held && *held == state.hostList.WrittenSummary() ? HostsStatus::Loaded
                                                            : HostsStatus::Empty;
}

}  // namespace

namespace {

std::optional<EntrySummary> HeldEntriesIn(std::string_view content, bool blockMode,
                                          SystemHostsFile* hosts) {
    if (!blockMode) return SummaryOfLines(content);
    const hostsblock::Place place = hostsblock::FindBlock(content);
    // Told before the state is tested, so that an absent or damaged block is reported too.
    if (hosts != nullptr) hosts->BlockFound(place);
    if (place.state != hostsblock::Place::State::Whole) return std::nullopt;
    return SummaryOfLines(content.substr(place.inner, place.innerEnd - place.inner));
}

}  // namespace

std::optional<EntrySummary> HeldEntries(std::string_view content, bool blockMode) {
    return HeldEntriesIn(content, blockMode, nullptr);
}

std::optional<EntrySummary> HeldEntries(SystemHostsFile& hosts, std::string_view content,
                                        bool blockMode) {
    return HeldEntriesIn(content, blockMode, &hosts);
}

void UpdateStatus(AppState& state, View& view) {
    if (!state.systemHostsHeld.known) return;
    const HostsStatus now = StatusNow(state);
    if (now == state.hostsStatus) return;
    state.hostsStatus = now;
    view.ShowHostsStatus(now);
}

void RefreshStatus(AppState& state, Platform& platform, View& view, const HeldReadAhead* ahead) {
    SystemHostsFile& hosts = platform.systemHosts;
    // Taken before the read: a change during the read is read again.
    const std::optional<FileStamp> stamp = hosts.Stamp();
    // `before` must hold a value: two absent stamps compare equal and would pass for an unchanged
    // file.
    if (ahead != nullptr && ahead->before && ahead->before == stamp &&
        ahead->blockMode == BlockMode(state.settings) && ahead->path == state.systemHostsPath) {
        Hold(state, ahead->entries, stamp);
        state.hostsStatus = StatusNow(state);
        view.ShowHostsStatus(state.hostsStatus);
        return;
    }
    std::string content;
    try {
        content = hosts.Read();
    } catch (const Failure&) {
        return;  // missing or unreadable: the status stays as it was
    }
    Hold(state, HeldEntries(hosts, content, BlockMode(state.settings)), stamp);
    state.hostsStatus = StatusNow(state);
    view.ShowHostsStatus(state.hostsStatus);
}

void SystemHostsChanged(AppState& state, Platform& platform, View& view) {
    SystemHostsFile& hosts = platform.systemHosts;
    const std::optional<FileStamp> stamp = hosts.Stamp();
    SystemHostsHeld& held = state.systemHostsHeld;
    if (held.known && stamp && held.stamp == stamp) return;  // as it was
    std::string content;
    try {
        content = hosts.Read();
        Hold(state, HeldEntries(hosts, content, BlockMode(state.settings)), stamp);
    } catch (const Failure& f) {
        // Any other failure returns before `Hold`, so the earlier summary and status stand.
        if (f.number() != failure::kFileNotFound && f.number() != failure::kPathNotFound) return;
        // The absent stamp matches no later one, so a file that reappears is read.
        Hold(state, std::nullopt, std::nullopt);
    }
    UpdateStatus(state, view);
}

void NoteListLoaded(AppState& state, SystemHostsFile& hosts) {
    Hold(state, state.hostList.WrittenSummary(), hosts.Stamp());
}

void NoteHostsEmptied(AppState& state, SystemHostsFile& hosts) {
    if (BlockMode(state.settings)) {
        Hold(state, std::nullopt, hosts.Stamp());
    } else {
        // The default line is summed up like any content: a list whose written summary equals that
        // line's still counts as `Loaded`.
        Hold(state, HeldEntries(JoinLine(state.settings.defaultLine), false), hosts.Stamp());
    }
}

}  // namespace ormeau
