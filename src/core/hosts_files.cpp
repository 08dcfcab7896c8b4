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

std::string SystemHostsDirectory(SystemDirectory& systemDirectory) {
    std::string dir = systemDirectory.Get();
    if (dir.empty() || dir.back() != kSeparator) dir += kSeparator;
    return dir;
}

std::string SystemHostsPathOf(SystemDirectory& systemDirectory) {
    return SystemHostsDirectory(systemDirectory) + "hosts";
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

void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files) {
    try {
        // Only whether it is there: a limit of no byte stops the read before
        // it starts (and any content is then "too large").
        files.ReadAll(kOriginalHostsCopy, 0);
        return;  // kept already
    } catch (const Failure& f) {
        // Anything under that name but a missing file (an unreadable file,
        // say) is left alone: it is not ours to replace.
        if (f.number() != failure::kFileNotFound) return;
    }
    std::string original;
    try {
        original = hosts.Read();
    } catch (const Failure& f) {
        // A missing file had no lines: the copy is empty.
        if (f.number() != failure::kFileNotFound) throw;
    }
    try {
        // Never over a copy that appeared meanwhile.
        files.CreateNew(kOriginalHostsCopy, TextContent(original));
    } catch (const Failure& f) {
        if (f.number() != failure::kFileExists) throw;
    }
}

bool BlockMode(const Settings& settings) {
    return IsFlagSet(settings.Bloc);
}

void LoadSystemHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view) {
    KeepOriginalSystemHosts(hosts, files);
    const ListContent lines(state.hostList);
    if (BlockMode(state.settings)) {
        hosts.Rewrite(HostsWrite::Block(lines, state.hostList.size()));
    } else {
        hosts.Rewrite(lines);
    }
    NoteListLoaded(state, hosts);
    SetStatus(state, view, HostsStatus::Loaded);
}

void EmptySystemHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view) {
    KeepOriginalSystemHosts(hosts, files);
    if (BlockMode(state.settings)) {
        hosts.Rewrite(HostsWrite::Unblock(state.settings.Defaut));
    } else {
        const std::string line = JoinLine(state.settings.Defaut);
        hosts.Rewrite(TextContent(line));
    }
    NoteHostsEmptied(state, hosts);
    SetStatus(state, view, HostsStatus::Empty);
}

void AddEntry(AppState& state, View& view) {
    // An entry is one line of the list file and of the system hosts file: a
    // line end in a text would add a line of its own, so each text ends at
    // its first one.
    state.hostList.push_back(Trim(FirstLine(state.addressText)) + " " +
                             Trim(FirstLine(state.nameText)));
    view.EntriesAppended(state.hostList.size() - 1, 1);
    state.addressText.clear();
    state.nameText.clear();
    view.EditTextsChanged();
    UpdateStatus(state, view);
}

void TakeEntryForEdit(AppState& state, View& view, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
    // A view into the list: a long entry is copied once, into the fields.
    const std::string_view entry = TrimmedView(state.hostList[index]);
    const std::size_t blank = entry.find(' ');
    if (blank != std::string_view::npos) {
        state.addressText = TrimmedView(entry.substr(0, blank));
        state.nameText = TrimmedView(entry.substr(blank + 1));
    } else {
        state.addressText = entry;
        state.nameText = kUnknownName;
    }
    view.EditTextsChanged();
    state.hostList.erase(index);
    view.EntryRemoved(index);
    UpdateStatus(state, view);
}

}  // namespace ormeau
