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

}  // namespace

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
    const std::size_t added = state.hostList.AppendLines(std::move(content));
    if (added != 0) view.EntriesAppended(first, added);
}

void AddDefaultToEmptyList(AppState& state, View& view) {
    if (state.hostList.empty() && !Trim(state.settings.Defaut).empty()) {
        state.hostList.push_back(state.settings.Defaut);
        view.EntriesAppended(0, 1);
    }
}

void SaveList(AppState& state, FileService& files) {
    const std::string& listFile = state.settings.Fichier;
    const std::string written = files.WriteTemporaryBeside(listFile, state.hostList.Joined());

    // From here the new list is complete on disk: shift the old one to the
    // backup, then give the new one the list's name. A missing backup or list
    // file (the first save) is no failure.
    SkipOnFailure([&] { files.DeleteFile(kBackupFile); });
    bool backedUp = false;
    SkipOnFailure([&] {
        files.RenameFile(listFile, kBackupFile);
        backedUp = true;
    });
    try {
        files.MoveOver(written, listFile);
    } catch (const Failure&) {
        if (backedUp) SkipOnFailure([&] { files.RenameFile(kBackupFile, listFile); });
        SkipOnFailure([&] { files.DeleteFile(written); });
        throw;
    }
}

void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files) {
    try {
        files.ReadAll(kOriginalHostsCopy);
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
    const std::string written = files.WriteTemporaryBeside(kOriginalHostsCopy, original);
    try {
        // Renaming never replaces an existing file.
        files.RenameFile(written, kOriginalHostsCopy);
    } catch (const Failure& f) {
        SkipOnFailure([&] { files.DeleteFile(written); });
        if (f.number() != failure::kFileExists) throw;
    }
}

void ActivateHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view) {
    KeepOriginalSystemHosts(hosts, files);
    hosts.Rewrite(state.hostList.Joined());
    SetStatus(state, view, HostsStatus::Loaded);
}

void DeactivateHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view) {
    KeepOriginalSystemHosts(hosts, files);
    hosts.Rewrite(JoinLine(state.settings.Defaut));
    SetStatus(state, view, HostsStatus::Empty);
}

void RefreshStatus(AppState& state, SystemHostsFile& hosts, View& view) {
    try {
        const bool same = hosts.Holds(state.settings.Fichier);
        SetStatus(state, view, same ? HostsStatus::Loaded : HostsStatus::Empty);
    } catch (const Failure&) {
        // Either file missing or unreadable: the status stays as it was.
    }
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
