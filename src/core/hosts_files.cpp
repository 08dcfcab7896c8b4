#include "core/hosts_files.h"

#include <utility>

#include "core/entry.h"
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

bool ListContent::Emit(const Put& put) const {
    bool whole = true;
    list_.EmitJoined(kPiece, [&](std::string_view piece) { return whole = put(piece); });
    return whole;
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
    // In block mode the machine's own lines stay outside the block: the
    // default line would stand there twice.
    if (BlockMode(state.settings)) return;
    if (state.hostList.empty() && !Trim(state.settings.Defaut).empty()) {
        state.hostList.push_back(state.settings.Defaut);
        view.EntriesAppended(0, 1);
    }
}

void SaveList(AppState& state, FileService& files) {
    files.ReplaceFile(state.settings.Fichier, ListContent(state.hostList), kBackupFile);
}

namespace {

// Whether a copy stands under the copy's name: a regular file, empty or
// not. Missing: false. Anything else (a directory, a FIFO, a symlink that
// leads nowhere or round in a loop, a file that cannot be read) raises: no
// copy of the machine's lines is known to be kept.
bool OriginalCopyKept(FileService& files) {
    try {
        // A limit of no byte stops the read before it starts (and any
        // content is then "too large").
        files.ReadAll(kOriginalHostsCopy, 0);
        return true;
    } catch (const Failure& f) {
        if (f.number() == failure::kOutOfMemory) return true;
        // A file there that this user may not read is not ours to replace.
        if (f.number() == failure::kPermissionDenied) return true;
        if (f.number() == failure::kFileNotFound) return false;
    }
    throw MakeFailure(failure::kOriginalCopyNotRegular, kOriginalHostsCopy);
}

}  // namespace

void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files) {
    if (OriginalCopyKept(files)) return;
    std::string original;
    try {
        original = hosts.Read();
    } catch (const Failure& f) {
        // A missing file had no lines: the copy is empty. Any other failure
        // to read it stops the write: an empty copy would stand for ever.
        if (f.number() != failure::kFileNotFound) throw;
    }
    try {
        // Never over a copy that appeared meanwhile.
        files.CreateNew(kOriginalHostsCopy, TextContent(original));
    } catch (const Failure& f) {
        if (f.number() != failure::kFileExists) throw;
        // Something stands under the name that could not be read as a file
        // (a symlink that leads nowhere), or a copy appeared meanwhile.
        if (!OriginalCopyKept(files)) {
            throw MakeFailure(failure::kOriginalCopyNotRegular, kOriginalHostsCopy);
        }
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
    state.hostList.push_back(JoinEntry(TrimmedView(FirstLine(state.addressText)),
                                       TrimmedView(FirstLine(state.nameText))));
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
    // A long entry is copied once, into the fields.
    EditFields fields = EditFieldsOf(state.hostList[index]);
    state.addressText = std::move(fields.address);
    state.nameText = fields.hasNames ? std::move(fields.names) : std::string(kUnknownName);
    view.EditTextsChanged();
    state.hostList.erase(index);
    view.EntryRemoved(index);
    UpdateStatus(state, view);
}

}  // namespace ormeau
