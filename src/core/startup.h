// Start-up, quit and shut-down, the two flag updates and the busy cursor.
#pragma once

#include <exception>
#include <new>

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

// Shows a failure box; never raises, whatever the box does.
void ReportFailure(Desktop& desktop, const Failure& failure) noexcept;
// Shows "Mémoire insuffisante" (7); any other exception is "Erreur interne"
// (51) with its text as the subject. Never raise.
void ReportOutOfMemory(Desktop& desktop) noexcept;
void ReportException(Desktop& desktop, const std::exception& exception) noexcept;
void ReportUnknown(Desktop& desktop) noexcept;

// Runs a step whose failure is skipped: the next step runs, nothing is said.
// Memory running out in the step skips it too.
template <typename F>
void SkipOnFailure(F&& step) {
    try {
        step();
    } catch (const Failure&) {
    } catch (const std::bad_alloc&) {
    }
}

// Runs one control event's operation; a failure it raises is shown in the
// failure box and the program goes on with the state the operation left. No
// exception of any kind leaves it, so none reaches the window's event loop.
template <typename F>
void RunReported(Desktop& desktop, F&& operation) noexcept {
    try {
        operation();
    } catch (const Failure& f) {
        ReportFailure(desktop, f);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(desktop);
    } catch (const std::exception& e) {
        ReportException(desktop, e);
    } catch (...) {
        ReportUnknown(desktop);
    }
}

}  // namespace ormeau
