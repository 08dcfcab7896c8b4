#include "core/hosts_files.h"

#include <utility>

#include "core/digest.h"
#include "core/entry.h"
#include "core/failure_reporting.h"
#include "core/line_rules.h"
#include "core/row_diagnosis.h"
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

// A content that keeps the digest of the bytes it last gave out whole.
class DigestedContent final : public Content {
public:
    explicit DigestedContent(const Content& content) : content_(content) {}
    std::uint64_t Size() const override { return content_.Size(); }
    bool Emit(const Put& put) const override {
        digest_ = Digest();
        return content_.Emit([&](std::string_view piece) {
            digest_.Add(piece);
            return put(piece);
        });
    }
    std::uint64_t Value() const { return digest_.Value(); }

private:
    const Content& content_;
    mutable Digest digest_;
};

bool IsMissing(const Failure& f) {
    return f.number() == failure::kFileNotFound || f.number() == failure::kPathNotFound;
}

// Keeps what the list file is now, as this window read or wrote it.
void KeepListFileState(AppState& state, FileService& files, std::uint64_t digest) {
    try {
        state.listFile = {true, files.Stamp(state.settings.Fichier), digest};
    } catch (const Failure&) {
        state.listFile = {};
    }
}

enum class MissingFile { Raised, Empty };

// Appends the list file's lines to `list` once it is read whole, and keeps what the
// file is now. A missing file is known too (a file made meanwhile is then a
// change); it is raised, or read as an empty one.
std::size_t ReadListFile(AppState& state, FileService& files, HostList& list, MissingFile missing) {
    std::string content;
    try {
        content = files.ReadAll(state.settings.Fichier);
    } catch (const Failure& f) {
        if (!IsMissing(f)) throw;
        KeepListFileState(state, files, Digest::Of({}));
        if (missing == MissingFile::Raised) throw;
        return 0;
    }
    const std::uint64_t digest = Digest::Of(content);
    std::size_t added = 0;
    try {
        added = list.AppendLines(std::move(content));
    } catch (const std::bad_alloc&) {
        throw MakeFailure(failure::kOutOfMemory, state.settings.Fichier);
    }
    KeepListFileState(state, files, digest);
    return added;
}

// The entry that "+ Ajouter" makes from the two fields.
std::string EntryFromFields(const AppState& state) {
    // An entry is one line of the list file and of the system hosts file: a
    // line end in a text would add a line of its own, so each text ends at
    // its first one.
    return JoinEntry(TrimmedView(FirstLine(state.addressText)),
                     TrimmedView(FirstLine(state.nameText)));
}

}  // namespace

bool ListContent::Emit(const Put& put) const {
    bool whole = true;
    list_.EmitJoined(
        kPiece, [&](std::string_view piece) { return whole = put(piece); }, writtenOnly_);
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
    const std::size_t first = state.hostList.size();
    const std::size_t added = ReadListFile(state, files, state.hostList, MissingFile::Raised);
    if (added != 0) view.EntriesAppended(first, added);
}

void ReloadList(AppState& state, FileService& files, View& view) {
    HostList fresh;
    ReadListFile(state, files, fresh, MissingFile::Empty);
    state.hostList = std::move(fresh);
    view.ListReplaced();
    state.savedRevision = ++state.listRevision;
    UpdateStatus(state, view);
    // A taken entry's place meant a row of the list that is gone: it goes
    // back at the end.
    if (state.taken) state.taken->index = state.hostList.size();
}

bool ListFileChangedOnDisk(const AppState& state, FileService& files) {
    if (!state.listFile.known) return false;
    const std::optional<FileStamp> now = files.Stamp(state.settings.Fichier);
    if (now != state.listFile.stamp) return true;
    return now && files.DigestOf(state.settings.Fichier) != state.listFile.digest;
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
    const ListContent list(state.hostList);
    const DigestedContent content(list);
    const std::uint64_t revision = state.listRevision;
    files.ReplaceFile(state.settings.Fichier, content, kBackupFile);
    KeepListFileState(state, files, content.Value());
    state.savedRevision = revision;
}

SaveOutcome SaveListAsking(AppState& state, Platform& platform, View& view) {
    ReturnTakenEntry(state, view);
    if (ListFileChangedOnDisk(state, platform.files)) {
        switch (platform.desktop.Ask(kListChangedQuestion,
                                     {kReplaceAnswer, kReloadAnswer, kCancelAnswer}, 2)) {
            case 0:
                break;
            case 1:
                ReloadList(state, platform.files, view);
                return SaveOutcome::Reloaded;
            default:
                return SaveOutcome::Cancelled;
        }
    }
    SaveList(state, platform.files);
    return SaveOutcome::Saved;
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
    LoadSystemHostsThrough(state, hosts, files, view,
                           [&hosts](const HostsWrite& write) { hosts.Rewrite(write); });
}

void LoadSystemHostsThrough(AppState& state, SystemHostsFile& hosts, FileService& files, View& view,
                            const std::function<void(const HostsWrite&)>& write) {
    ReturnTakenEntry(state, view);
    KeepOriginalSystemHosts(hosts, files);
    const ListContent lines(state.hostList, /*writtenOnly=*/true);
    if (BlockMode(state.settings)) {
        write(HostsWrite::Block(lines, state.hostList.WrittenSummary().count));
    } else {
        write(lines);
    }
    NoteListLoaded(state, hosts);
    SetStatus(state, view, HostsStatus::Loaded);
}

void EmptySystemHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view) {
    KeepOriginalSystemHosts(hosts, files);
    if (BlockMode(state.settings)) {
        const TextContent defaultLine(state.settings.Defaut);
        hosts.Rewrite(HostsWrite::Unblock(defaultLine));
    } else {
        const std::string line = JoinLine(state.settings.Defaut);
        hosts.Rewrite(TextContent(line));
    }
    NoteHostsEmptied(state, hosts);
    SetStatus(state, view, HostsStatus::Empty);
}

void AddEntry(AppState& state, View& view) {
    if (state.taken && Trim(state.addressText).empty() && Trim(state.nameText).empty()) {
        // The fields emptied after a take: the entry taken is removed.
        state.taken.reset();
        ++state.listRevision;
        state.addressText.clear();
        state.nameText.clear();
        view.EditTextsChanged();
        UpdateStatus(state, view);
        return;
    }
    state.hostList.push_back(EntryFromFields(state));
    view.EntriesAppended(state.hostList.size() - 1, 1);
    ++state.listRevision;
    state.taken.reset();  // it is back in the list, at the end
    state.addressText.clear();
    state.nameText.clear();
    view.EditTextsChanged();
    UpdateStatus(state, view);
}

std::size_t PutBackTakenEntry(AppState& state, View& view, std::size_t row) {
    if (!state.taken) return row;
    TakenEntry taken = std::move(*state.taken);
    state.taken.reset();
    if (Trim(state.addressText).empty() && Trim(state.nameText).empty()) return row;
    const bool asTaken = state.addressText == taken.addressText && state.nameText == taken.nameText;
    const std::size_t at = std::min(taken.index, state.hostList.size());
    state.hostList.insert(at, asTaken ? std::string_view(taken.entry) : EntryFromFields(state));
    view.EntryInserted(at);
    ++state.listRevision;
    return row >= at ? row + 1 : row;
}

bool ReturnTakenEntry(AppState& state, View& view) {
    if (!state.taken) return false;
    PutBackTakenEntry(state, view, 0);
    state.addressText.clear();
    state.nameText.clear();
    view.EditTextsChanged();
    UpdateStatus(state, view);
    return true;
}

void LoadSystemHostsTelling(AppState& state, Platform& platform, View& view) {
    LoadSystemHosts(state, platform.systemHosts, platform.files, view);
    const std::string outcome = OutcomeText(OutcomeOf(state.hostList));
    if (!outcome.empty()) {
        platform.desktop.ShowInfoMessage("La liste a été écrite dans " + state.systemHostsPath +
                                         ".\n" + outcome);
    }
}

bool SwitchEntry(AppState& state, View& view, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
    const std::optional<std::string> switched = SwitchedLine(state.hostList[index]);
    if (!switched) return false;
    // Out and in at the same place, as a take and its put-back: the indexes
    // that follow the list reuse the entry's place.
    state.hostList.erase(index);
    view.EntryRemoved(index);
    state.hostList.insert(index, *switched);
    view.EntryInserted(index);
    ++state.listRevision;
    UpdateStatus(state, view);
    return true;
}

bool RemoveEntryAsking(AppState& state, Desktop& desktop, View& view, std::size_t index) {
    if (index >= state.hostList.size()) return false;
    if (desktop.Ask(kRemoveQuestion + std::string(state.hostList[index]),
                    {kRemoveAnswer, kCancelAnswer}, 1) != 0) {
        return false;
    }
    RemoveEntry(state, view, index);
    return true;
}

void RemoveEntry(AppState& state, View& view, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
    state.hostList.erase(index);
    view.EntryRemoved(index);
    // The taken entry's place counts the rows without it.
    if (state.taken && state.taken->index > index) --state.taken->index;
    ++state.listRevision;
    UpdateStatus(state, view);
}

namespace {

// Sets the two fields from the entry at `index`.
void SplitIntoFields(AppState& state, View& view, std::size_t index) {
    // A long entry is copied once, into the fields.
    EditFields fields = EditFieldsOf(state.hostList[index]);
    state.addressText = std::move(fields.address);
    state.nameText = fields.hasNames ? std::move(fields.names) : std::string(kUnknownName);
    view.EditTextsChanged();
}

}  // namespace

void TakeEntryForEdit(AppState& state, View& view, std::size_t index) {
    if (index >= state.hostList.size()) {
        throw MakeFailure(failure::kSubscriptOutOfRange, "Liste des serveurs");
    }
    index = PutBackTakenEntry(state, view, index);
    TakenEntry taken{index, std::string(state.hostList[index]), {}, {}};
    SplitIntoFields(state, view, index);
    taken.addressText = state.addressText;
    taken.nameText = state.nameText;
    state.taken = std::move(taken);
    state.hostList.erase(index);
    view.EntryRemoved(index);
    ++state.listRevision;
    UpdateStatus(state, view);
}

}  // namespace ormeau
