// The list file (named by `Fichier`) with its "hosts.bak" backup: the list
// read from it, written to it, and its content as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/content.h"
#include "core/host_list.h"
#include "core/list_edits.h"
#include "core/services.h"
#include "core/view.h"

namespace ormeau {

inline constexpr const char* kBackupFile = "hosts.bak";

// The list as the bytes of its file (every entry followed by CR LF), handed
// out in pieces of a few hundred KiB built in one buffer.
// With `writtenOnly`, only the lines that go out into the system hosts file
// (LineGoesOut): the entries that cannot work and those switched off are
// left out.
class ListContent final : public Content {
public:
    explicit ListContent(const HostList& list, bool writtenOnly = false)
        : list_(list), writtenOnly_(writtenOnly) {}
    std::uint64_t Size() const override {
        return writtenOnly_ ? list_.WrittenSize() : list_.JoinedSize();
    }
    bool Emit(const Put& put) const override;

private:
    const HostList& list_;
    bool writtenOnly_;
};

// The list file as read ahead of the start-up (StartUpReadAhead): the list
// made of it and the digest of its bytes, with the file's stamp before the
// read.
struct ListReadAhead {
    std::string path;
    std::optional<FileStamp> before;
    HostList list;
    std::uint64_t digest = 0;  // the Digest of the file's bytes
};

// Reads the list file into the list (appending). Raises on failure; the
// entries are appended only when the whole file was read. The file's
// stamp and digest are kept, so that a save sees whether another program
// changed it meanwhile. With `ahead`, an empty list takes the list read
// ahead while the file's stamp is still the one it had before that read.
void LoadList(AppState& state, FileService& files, View& view, ListReadAhead* ahead = nullptr);
// Replaces the list with the list file's content as it is now (a missing file
// gives an empty list); the fields keep their texts. A failure leaves the
// list as it was.
void ReloadList(AppState& state, FileService& files, View& view);
// Whether the list file is no longer as this window last read or wrote it:
// its stamp (device, inode, size, times of change) differs, or, where that
// is the same, its digest.
bool ListFileChangedOnDisk(const AppState& state, FileService& files);
// When the list is empty and `Defaut` holds more than blanks, adds `Defaut`;
// in block mode nothing, since the file's own lines stay outside the block.
void AddDefaultToEmptyList(AppState& state, View& view);

// Writes the list to the list file, keeping the previous list as "hosts.bak"
// (FileService::ReplaceFile): at every moment a whole list stands under the
// list's name. A failure is raised; when the backup cannot be kept, the save
// is refused and neither file changes.
void SaveList(AppState& state, FileService& files);

inline constexpr const char* kListChangedQuestion =
    "Le fichier de la liste a été modifié par un autre programme depuis qu'il a été lu ou "
    "enregistré. Remplacer son contenu par la liste de la fenêtre, ou recharger la liste depuis "
    "le fichier ?";
inline constexpr const char* kReplaceAnswer = "Remplacer";
inline constexpr const char* kReloadAnswer = "Recharger";

enum class SaveOutcome { Saved, Reloaded, Cancelled };
// The "✓ Enregistrer" button: SaveList, but when another program changed the
// list file since it was read or saved, asks first whether to replace it,
// reload the list from it (nothing is written), or cancel.
SaveOutcome SaveListAsking(AppState& state, Platform& platform, View& view);

// The list file changed on disk (its watch, Platform::listWatch): a list
// with no unsaved edits and no entry taken into the fields is read again
// from it (ReloadList), so that what a command wrote shows at once; with
// edits nothing happens, and the next save asks.
void ListFileChangedOutside(AppState& state, Platform& platform, View& view);
// Lets the command line see whether the list differs from its file or an
// entry waits in the fields (ListLock::MarkUnsaved); called after each
// operation of the window.
void ShowUnsavedEdits(const AppState& state, Platform& platform);

}  // namespace ormeau
