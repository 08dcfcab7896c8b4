// The one application state, from the loading of the window to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/host_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/view.h"

namespace ormeau {

// An entry taken out of the list into the two fields and not added back.
struct TakenEntry {
    std::size_t index = 0;  // where it stood, in the list without it
    std::string entry;      // its bytes as they were in the list
    // The fields' texts as the take set them.
    std::string addressText;
    std::string nameText;
};

// The list file as it was last read or written by this window.
struct ListFileState {
    bool known = false;              // false: never read or written, or unreadable
    std::optional<FileStamp> stamp;  // none: the file was missing
    std::uint64_t digest = 0;
};

// What the system hosts file held when the program last read or wrote it:
// the summary of its entries that count against the list (hosts_status.h).
struct SystemHostsHeld {
    bool known = false;  // read or written at least once
    // None where no list can be held: no block, a damaged one, no file.
    std::optional<EntrySummary> entries;
    // The file's stamp when it was so: a change seen on disk that leaves it
    // as it is (the program's own write) is not read again.
    std::optional<FileStamp> stamp;
};

struct AppState {
    Settings settings;
    // The values read from "hosts.ini" at start-up: the shut-down writes back
    // only the keys whose values differ from these.
    Settings settingsAsRead;
    HostList hostList;
    std::string addressText;
    std::string nameText;
    std::string systemHostsPath;
    HostsStatus hostsStatus = HostsStatus::Empty;
    SystemHostsHeld systemHostsHeld;
    // "Chargement automatique" is what settings.autoLoad says; "Lancer Proxy" is
    // read from settings.proxyWithServer at start-up, then follows its switch.
    bool proxyFlag = false;

    // Every change of the list counts one; the list differs from what was
    // last read or saved while the two differ.
    std::uint64_t listRevision = 0;
    std::uint64_t savedRevision = 0;
    ListFileState listFile;
    std::optional<TakenEntry> taken;
    // The user agreed to close the window: it closes without asking again.
    bool closing = false;
};

inline bool ListModified(const AppState& state) {
    return state.listRevision != state.savedRevision;
}

}  // namespace ormeau
