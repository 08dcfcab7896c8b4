// The one application state, from the loading of the window to the end.
#pragma once

#include <optional>
#include <string>

#include "core/host_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/view.h"

namespace ormeau {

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
    HostList hostList;
    std::string addressText;
    std::string nameText;
    std::string systemHostsPath;
    HostsStatus hostsStatus = HostsStatus::Empty;
    SystemHostsHeld systemHostsHeld;
    // "Chargement automatique" is what settings.Auto says; "Lancer Proxy" is
    // read from settings.ProxyAuto at start-up, then follows its switch.
    bool proxyFlag = false;
};

}  // namespace ormeau
