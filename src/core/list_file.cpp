#include "core/list_file.h"

#include <new>
#include <utility>

#include "core/digest.h"
#include "core/failure.h"
#include "core/list_changed.h"
#include "core/system_hosts.h"
#include "core/text.h"

namespace ormeau {

namespace {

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
        state.listFile = {true, files.Stamp(state.settings.listFile), digest};
    } catch (const Failure&) {
        state.listFile = {};
    }
}

enum class MissingFile { Raised, Empty };

// Appends the list file's lines to `list` once it is read whole, and keeps what the
// file is now. A missing file is known too (a file made meanwhile is then a
// change); it is raised, or read as an empty one.
std::size_t ReadListFile(AppState& state, FileService& files, HostList& list, MissingFile missing,
                         ListReadAhead* ahead = nullptr) {
    if (ahead != nullptr && ahead->before && ahead->path == state.settings.listFile &&
        list.empty()) {
        std::optional<FileStamp> now;
        try {
            now = files.Stamp(state.settings.listFile);
        } catch (const Failure&) {
        }
        if (now == ahead->before) {
            list = std::move(ahead->list);
            KeepListFileState(state, files, ahead->digest);
            return list.size();
        }
    }
    if (ahead != nullptr) ahead->list.clear();  // not the file as it is: read again
    std::string content;
    try {
        content = files.ReadAll(state.settings.listFile);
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
        throw MakeFailure(failure::kOutOfMemory, state.settings.listFile);
    }
    KeepListFileState(state, files, digest);
    return added;
}

}  // namespace

bool ListContent::Emit(const Put& put) const {
    bool whole = true;
    list_.EmitJoined(
        kPiece, [&](std::string_view piece) { return whole = put(piece); }, writtenOnly_);
    return whole;
}

void LoadList(AppState& state, FileService& files, View& view, ListReadAhead* ahead) {
    const std::size_t first = state.hostList.size();
    const std::size_t added =
        ReadListFile(state, files, state.hostList, MissingFile::Raised, ahead);
    if (added != 0) view.EntriesAppended(first, added);
}

void ReloadList(AppState& state, FileService& files, View& view) {
    HostList fresh;
    ReadListFile(state, files, fresh, MissingFile::Empty);
    state.hostList = std::move(fresh);
    ListChanged(state, view, {RowsChanged::Kind::Replaced});
    // What was just read is the unchanged list.
    state.savedRevision = state.listRevision;
}

bool ListFileChangedOnDisk(const AppState& state, FileService& files) {
    if (!state.listFile.known) return false;
    const std::optional<FileStamp> now = files.Stamp(state.settings.listFile);
    if (now != state.listFile.stamp) return true;
    return now && files.DigestOf(state.settings.listFile) != state.listFile.digest;
}

void AddDefaultToEmptyList(AppState& state, View& view) {
    // In block mode the machine's own lines stay outside the block: the
    // default line would stand there twice.
    if (BlockMode(state.settings)) return;
    if (state.hostList.empty() && !Trim(state.settings.defaultLine).empty()) {
        state.hostList.push_back(state.settings.defaultLine);
        view.EntriesAppended(0, 1);
    }
}

void SaveList(AppState& state, FileService& files) {
    const ListContent list(state.hostList);
    const DigestedContent content(list);
    const std::uint64_t revision = state.listRevision;
    files.ReplaceFile(state.settings.listFile, content, kBackupFile);
    KeepListFileState(state, files, content.Value());
    state.savedRevision = revision;
}

SaveOutcome SaveListAsking(AppState& state, Platform& platform, View& view) {
    ReturnTakenEntry(state, view);
    bool changed = false;
    {
        // The check and the save under the lock the command line takes too,
        // so that nothing it writes meanwhile is written over unasked; the
        // question is asked with the lock let go.
        const ListLockHeld lock(platform.listLock, state.settings.listFile);
        changed = ListFileChangedOnDisk(state, platform.files);
        if (!changed) {
            SaveList(state, platform.files);
            return SaveOutcome::Saved;
        }
    }
    switch (platform.desktop.Ask(kListChangedQuestion,
                                 {kReplaceAnswer, kReloadAnswer, kCancelAnswer}, 2)) {
        case 0:
            break;
        case 1: {
            const ListLockHeld lock(platform.listLock, state.settings.listFile);
            ReloadList(state, platform.files, view);
            return SaveOutcome::Reloaded;
        }
        default:
            return SaveOutcome::Cancelled;
    }
    const ListLockHeld lock(platform.listLock, state.settings.listFile);
    SaveList(state, platform.files);
    return SaveOutcome::Saved;
}

void ListFileChangedOutside(AppState& state, Platform& platform, View& view) {
    // Unsaved edits, or an entry waiting in the fields, are never dropped:
    // the next save asks (SaveListAsking).
    if (ListModified(state) || state.taken) return;
    const ListLockHeld lock(platform.listLock, state.settings.listFile);
    if (!ListFileChangedOnDisk(state, platform.files)) return;
    ReloadList(state, platform.files, view);
}

void ShowUnsavedEdits(const AppState& state, Platform& platform) {
    if (platform.listLock == nullptr) return;
    platform.listLock->MarkUnsaved(state.settings.listFile, ListModified(state) || state.taken);
}

}  // namespace ormeau
