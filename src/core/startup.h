// Start-up, quit and shut-down, the two flag updates and the busy cursor.
#pragma once

#include "core/app_state.h"
#include "platform/services.h"

namespace ormeau {

// Runs when the window loads. Raises only when "hosts.ini" cannot be read, in
// which case the program cannot start. A failure of the automatic loading is
// reported once and the start-up carries on.
void StartUp(AppState& state, Platform& platform, View& view);

// The "X Quitter" button: empties the system hosts file when automatic
// loading is on (a failure is reported, and the window still unloads), then
// unloads the main window, which runs ShutDown.
void Quit(AppState& state, Platform& platform, View& view);

// Runs when the window unloads, whatever unloads it: writes the settings.
void ShutDown(AppState& state, Platform& platform);

// The user ticked or cleared "Chargement automatique" / "Lancer Proxy".
void UpdateAuto(AppState& state, bool set);
void UpdateProxyAuto(AppState& state, bool set);

void BeginBusy(Desktop& desktop);
void EndBusy(Desktop& desktop);

// Runs a step whose failure is skipped: the next step runs, nothing is said.
template <typename F>
void SkipOnFailure(F&& step) {
    try {
        step();
    } catch (const Failure&) {
    }
}

// Runs one control event's operation; a failure it raises is shown in the
// failure box and the program goes on with the state the operation left.
template <typename F>
void RunReported(Desktop& desktop, F&& operation) {
    try {
        operation();
    } catch (const Failure& f) {
        desktop.ShowFailure(f);
    }
}

}  // namespace ormeau
