// The host list, its list file with the "hosts.bak" backup, and the system
// hosts file that the list is loaded into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app_state.h"
#include "core/hosts_status.h"
#include "core/services.h"

namespace ormeau {

inline constexpr const char* kBackupFile = "hosts.bak";
inline constexpr const char* kUnknownName = "<Inconnu>";
// The system hosts file's content as it was before the program first
// overwrote it from this working directory.
inline constexpr const char* kOriginalHostsCopy = "hosts-origine";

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

// The directory that holds the system hosts file, always ending in "/".
std::string SystemHostsDirectory(SystemDirectory& systemDirectory);
// That directory followed by "hosts", with its case kept: the file system
// tells the cases apart.
std::string SystemHostsPathOf(SystemDirectory& systemDirectory);

// Reads the list file into the list (appending). Raises on failure; the
// entries are appended only when the whole file was read. The file's
// stamp and digest are kept, so that a save sees whether another program
// changed it meanwhile.
void LoadList(AppState& state, FileService& files, View& view);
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
inline constexpr const char* kCancelAnswer = "Annuler";

enum class SaveOutcome { Saved, Reloaded, Cancelled };
// The "✓ Enregistrer" button: SaveList, but when another program changed the
// list file since it was read or saved, asks first whether to replace it,
// reload the list from it (nothing is written), or cancel.
SaveOutcome SaveListAsking(AppState& state, Platform& platform, View& view);

// Before the system hosts file is first overwritten from this working
// directory, keeps its content as "hosts-origine" there; an existing
// "hosts-origine" is never overwritten. A missing system hosts file gives an
// empty copy; any other failure to read it is raised. A copy that cannot be
// made, or a name taken by anything but a regular file (a directory, a FIFO,
// a symlink leading nowhere), is raised, so that the file is not
// overwritten.
void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files);

// Whether the settings choose block mode (`Bloc=Oui`): the program then
// writes only its own block of the system hosts file, between two marks.
bool BlockMode(const Settings& settings);

// Overwrites the system hosts file with every entry, or in block mode writes
// them into the program's block (appended at the end the first time), every
// other line left as it is; then `Loaded`. The machine's own lines are kept
// first (KeepOriginalSystemHosts). A damaged block is refused.
void LoadSystemHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view);
// The same load, its write handed to `write` instead of `hosts.Rewrite`
// (another job that writes the file on the way, such as the Apache site's).
void LoadSystemHostsThrough(AppState& state, SystemHostsFile& hosts, FileService& files, View& view,
                            const std::function<void(const HostsWrite&)>& write);
// Overwrites the system hosts file with the `Defaut` line, or in block mode
// removes the block (the `Defaut` line where no entry is left); then
// `Empty`. The machine's own lines are kept first, as above.
void EmptySystemHosts(AppState& state, SystemHostsFile& hosts, FileService& files, View& view);

// Appends the trimmed address, one blank and the trimmed name; empties both.
// Like every change of the list, it updates the status (UpdateStatus). With
// an entry taken into the fields and both fields emptied, it removes that
// entry: nothing is appended.
void AddEntry(AppState& state, View& view);
// Takes the entry at `index` out of the list into the two edit fields. An
// entry taken earlier and still in the fields goes back first
// (PutBackTakenEntry); `index` counts the rows as they were clicked.
void TakeEntryForEdit(AppState& state, View& view, std::size_t index);
// Puts the entry that the fields hold since a take back where it was taken
// from: its own bytes when the fields hold what the take put there, else
// what they hold now, joined as "+ Ajouter" joins it. Nothing goes back when
// both fields hold only blanks (emptying them removes the entry), or when no
// taken entry is held. Returns where the row `row` of the list stands
// afterwards.
std::size_t PutBackTakenEntry(AppState& state, View& view, std::size_t row);
// What every operation on the whole list calls first ("✓ Enregistrer",
// "Charger Hosts Windows", the directives, the automatic load, the question at
// close, the site file): an entry taken into the fields goes back where it was
// (PutBackTakenEntry), the fields are emptied and the status follows. Nothing
// when no entry is taken; whether one went back.
bool ReturnTakenEntry(AppState& state, View& view);

// "Charger Hosts Windows": LoadSystemHosts, then, when entries were left out
// or are doubtful, a box that says how many and which first (OutcomeText).
void LoadSystemHostsTelling(AppState& state, Platform& platform, View& view);

// Switches the entry of `index` off (the same line behind "# ") or on
// (SwitchedLine), at its place; a line that cannot be switched stays.
// Whether it changed.
bool SwitchEntry(AppState& state, View& view, std::size_t index);

// The Delete key on a row: asks whether to remove the entry, then removes it
// (RemoveEntry) when the user agrees; whether it did.
bool RemoveEntryAsking(AppState& state, Desktop& desktop, View& view, std::size_t index);
inline constexpr const char* kRemoveQuestion = "Supprimer cette entrée de la liste ?\n";
inline constexpr const char* kRemoveAnswer = "Supprimer";

// The entry of `index` leaves the list for good (the Delete key, once the user
// agreed). An entry waiting in the fields keeps its place.
void RemoveEntry(AppState& state, View& view, std::size_t index);

}  // namespace ormeau
