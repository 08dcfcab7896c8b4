// Start-up and shut-down, and the two flag updates.
#pragma once

#include "core/app_state.h"
#include "core/list_file.h"
#include "core/services.h"

namespace ormeau {

// Runs when the window loads. Raises only when the working directory is held
// by another window (ClaimWorkingDirectory) or "hosts.ini" cannot be read, in
// which case the program cannot start. A failure of the automatic loading is
// reported once and the start-up carries on. From then on every change of the
// system hosts file on disk runs SystemHostsChanged. With `listAhead`, the
// list it read ahead is taken when the file is still as it read it.
void StartUp(AppState& state, Platform& platform, View& view, ListReadAhead* listAhead = nullptr);

// Runs when the window unloads, whatever unloads it: writes into the settings
// file as it stands the keys the window changed (WriteChangedSettings).
void ShutDown(AppState& state, Platform& platform);

// The user ticked or cleared "Chargement automatique" / "Lancer Proxy".
void UpdateAuto(AppState& state, bool set);
void UpdateProxyAuto(AppState& state, bool set);

}  // namespace ormeau
