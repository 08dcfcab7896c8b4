// Start-up and shut-down, and the two flag updates.
#pragma once

#include <optional>
#include <thread>

#include "core/app_state.h"
#include "core/hosts_status.h"
#include "core/list_file.h"
#include "core/services.h"

namespace ormeau {

// What the start-up reads, read ahead on a thread of its own from the start of
// the program while the window system and the window are set up: the system
// hosts file summed up, then the list file made into the list. One after the
// other, so that the system file's bytes are gone before the list's come.
// The start-up takes each only while its file's stamp is still the one it
// had before it was read; otherwise, and after any failure, it reads the
// file as always.
class StartUpReadAhead {
public:
    // Begins reading. Only the threads of this read use `files` and
    // `systemHosts` from then on, until it ends (services of their own):
    // `files`' ReadAll and DigestOf run at once. Without `systemHosts`, only
    // the list is read.
    StartUpReadAhead(FileService& files, SystemHostsFile* systemHosts, const Settings& settings);
    ~StartUpReadAhead();  // waits for the thread
    StartUpReadAhead(const StartUpReadAhead&) = delete;
    StartUpReadAhead& operator=(const StartUpReadAhead&) = delete;

    // Wait for the thread; what it read whole, else nothing. The start-up
    // takes the list out of List().
    HeldReadAhead* Held();
    ListReadAhead* List();

private:
    void Wait();

    std::thread thread_;
    // Set by the thread.
    std::optional<HeldReadAhead> held_;
    std::optional<ListReadAhead> list_;
};

// Runs when the window loads. Raises only when the working directory is held
// by another window (ClaimWorkingDirectory) or "hosts.ini" cannot be read, in
// which case the program cannot start. A failure of the automatic loading is
// reported once and the start-up carries on. From then on every change of the
// system hosts file on disk runs SystemHostsChanged. With `ahead`, what it
// read is taken where the files are still as it read them.
void StartUp(AppState& state, Platform& platform, View& view, StartUpReadAhead* ahead = nullptr);

// The start of a command of the command line, the window's start-up without
// the window: the settings, the system hosts file's status, the list as the
// window starts with it (a missing list file is an empty list; the default
// line in whole-file mode). The working directory is not claimed (a window
// may be open there), no leftover is removed, nothing is loaded and nothing
// watched. Raises what it cannot read. The caller holds the list's lock
// when it is to write the list.
void StartUpWithoutWindow(AppState& state, Platform& platform, View& view);

// Runs when the window unloads, whatever unloads it: writes into the settings
// file as it stands the keys the window changed (WriteChangedSettings).
void ShutDown(AppState& state, Platform& platform);

// The user ticked or cleared "Chargement automatique" / "Lancer Proxy".
void UpdateAuto(AppState& state, bool set);
void UpdateProxyAuto(AppState& state, bool set);

}  // namespace ormeau
