// Start-up, quit and shut-down, and the two flag updates.
#pragma once

#include "core/app_state.h"
#include "core/services.h"

namespace ormeau {

// Runs when the window loads. Raises only when the working directory is held
// by another window (ClaimWorkingDirectory) or "hosts.ini" cannot be read, in
// which case the program cannot start. A failure of the automatic loading is
// reported once and the start-up carries on.
void StartUp(AppState& state, Platform& platform, View& view);

inline constexpr const char* kUnsavedQuestion =
    "La liste a été modifiée. Enregistrer les modifications ?";
inline constexpr const char* kYesAnswer = "Oui";
inline constexpr const char* kNoAnswer = "Non";

// Whether the window may close, whatever closes it. When the list differs from
// what was last read or saved, asks "La liste a été modifiée. Enregistrer les
// modifications ?": "Oui" puts back an entry still held in the fields since a
// take and saves (SaveListAsking; the window stays when the save fails, is
// cancelled or reloads the list), "Non" closes, "Annuler" stays. Once it has
// said yes it says yes at once.
bool MayClose(AppState& state, Platform& platform, View& view);

// The "X Quitter" button: asks MayClose first, and does nothing more when
// the window is to stay; then empties the system hosts file when automatic
// loading is on (a failure is reported, and the window still unloads), then
// unloads the main window, which runs ShutDown.
void Quit(AppState& state, Platform& platform, View& view);

// Runs when the window unloads, whatever unloads it: writes into the settings
// file as it stands the keys the window changed (WriteChangedSettings).
void ShutDown(AppState& state, Platform& platform);

// The user ticked or cleared "Chargement automatique" / "Lancer Proxy".
void UpdateAuto(AppState& state, bool set);
void UpdateProxyAuto(AppState& state, bool set);

}  // namespace ormeau
