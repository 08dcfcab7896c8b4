#include "core/hosts_status.h"

#include "core/hosts_block.h"
#include "core/hosts_files.h"
#include "core/text.h"

namespace ormeau {

namespace {

void Hold(AppState& state, std::optional<EntrySummary> entries) {
    state.systemHostsHeld.known = true;
    state.systemHostsHeld.entries = entries;
}

HostsStatus StatusNow(const AppState& state) {
    const auto& held = state.systemHostsHeld.entries;
    return held && *held == state.hostList.Summary() ? HostsStatus::Loaded : HostsStatus::Empty;
}

}  // namespace

std::optional<EntrySummary> HeldEntries(std::string_view content, bool blockMode) {
    if (!blockMode) return SummaryOfLines(content);
    const hostsblock::Place place = hostsblock::FindBlock(content);
    if (place.state != hostsblock::Place::State::Whole) return std::nullopt;
    return SummaryOfLines(content.substr(place.inner, place.innerEnd - place.inner));
}

void UpdateStatus(AppState& state, View& view) {
    if (!state.systemHostsHeld.known) return;
    const HostsStatus now = StatusNow(state);
    if (now == state.hostsStatus) return;
    state.hostsStatus = now;
    view.ShowHostsStatus(now);
}

void RefreshStatus(AppState& state, SystemHostsFile& hosts, View& view) {
    std::string content;
    try {
        content = hosts.Read();
    } catch (const Failure&) {
        return;  // missing or unreadable: the status stays as it was
    }
    Hold(state, HeldEntries(content, BlockMode(state.settings)));
    state.hostsStatus = StatusNow(state);
    view.ShowHostsStatus(state.hostsStatus);
}

void SystemHostsChanged(AppState& state, SystemHostsFile& hosts, View& view) {
    std::string content;
    try {
        content = hosts.Read();
        Hold(state, HeldEntries(content, BlockMode(state.settings)));
    } catch (const Failure& f) {
        if (f.number() != failure::kFileNotFound && f.number() != failure::kPathNotFound) return;
        Hold(state, std::nullopt);
    }
    UpdateStatus(state, view);
}

void NoteListLoaded(AppState& state) {
    Hold(state, state.hostList.Summary());
}

void NoteHostsEmptied(AppState& state) {
    if (BlockMode(state.settings)) {
        Hold(state, std::nullopt);
    } else {
        Hold(state, HeldEntries(JoinLine(state.settings.Defaut), false));
    }
}

}  // namespace ormeau
