#include "core/hosts_files.h"

#include "core/failure_policy.h"
#include "core/text.h"

namespace ormeau {

namespace {

constexpr char kSeparator = '/';

void SetStatus(AppState& state, View& view, HostsStatus status) {
    state.hostsStatus = status;
    view.ShowHostsStatus(status);
}

// Pieces of this size keep the buffer in the processor's caches while each
// write still moves a large block.
constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

void ListContent::Emit(const std::function<bool(std::string_view)>& put) const {
    list_.EmitJoined(kPiece, put);
}

std::string WindowsDirectory(SystemDirectory& systemDirectory) {
    std::string dir = systemDirectory.Get();
    if (dir.empty() || dir.back() != kSeparator) dir += kSeparator;
    return dir;
}

std::string SystemHostsPathOf(SystemDirectory& systemDirectory) {
    return WindowsDirectory(systemDirectory) + "hosts";
}

void LoadList(AppState& state, FileService& files, View& view) {
    std::string content = files.ReadAll(state.settings.Fichier);
    const std::size_t first = state.hostList.size();
    std::size_t added = 0;
    try {
        added = state.hostList.AppendLines(std::move(content));
    } catch (const std::bad_alloc&) {
        throw MakeFailure(failure::kOutOfMemory, state.settings.Fichier);
    }
    if (added != 0) view.EntriesAppended(first, added);
}

void AddDefaultToEmptyList(AppState& state, View& view) {
    if (state.hostList.empty() && !Trim(state.settings.Defaut).empty()) {
        state.hostList.push_back(state.settings.Defaut);
        view.EntriesAppended(0, 1);
    }
}

void SaveList(AppState& state, FileService& files) {
    files.ReplaceFile(state.settings.Fichier, ListContent(state.hostList), kBackupFile);
}

void ActivateHosts(AppState& state, FileService& files, View& view) {
    files.ReplaceSystemFile(state.systemHostsPath, ListContent(state.hostList));
    SetStatus(state, view, HostsStatus::Loaded);
}

void DeactivateHosts(AppState& state, FileService& files, View& view) {
    const std::string line = JoinLine(state.settings.Defaut);
    files.ReplaceSystemFile(state.systemHostsPath, TextContent(line));
    SetStatus(state, view, HostsStatus::Empty);
}

void RefreshStatus(AppState& state, FileService& files, View& view) {
    try {
        const bool same = files.SameContent(state.systemHostsPath, state.settings.Fichier);
        SetStatus(state, view, same ? HostsStatus::Loaded : HostsStatus::Empty);
    } catch (const Failure&) {
        // Either file missing or unreadable: the status stays as it was.
    }
}

void AddEntry(AppState& state, View& view) {
    state.hostList.push_back(Trim(state.addressText) + " " + Trim(state.nameText));
    view.EntriesAppended(state.hostList.size() - 1, 1);
    state.addressText.clear();
    state.nameText.clear();
    view.EditTextsChanged();
}

void TakeEntryForEdit(AppState& state, View& view, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
    const std::string entry = Trim(state.hostList[index]);
    const std::size_t blank = entry.find(' ');
    if (blank != std::string::npos) {
        state.addressText = Trim(std::string_view(entry).substr(0, blank));
        state.nameText = Trim(std::string_view(entry).substr(blank + 1));
    } else {
        state.addressText = entry;
        state.nameText = kUnknownName;
    }
    view.EditTextsChanged();
    state.hostList.erase(index);
    view.EntryRemoved(index);
}

}  // namespace ormeau
