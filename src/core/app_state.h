// The one application state, from the loading of the window to the end.
#pragma once

#include <string>

#include "core/host_list.h"
#include "core/settings.h"
#include "core/view.h"

namespace ormeau {

struct AppState {
    Settings settings;
    HostList hostList;
    std::string addressText;
    std::string nameText;
    std::string systemHostsPath;
    HostsStatus hostsStatus = HostsStatus::Empty;
    // "Chargement automatique" is what settings.Auto says; "Lancer Proxy" is
    // read from settings.ProxyAuto at start-up, then follows its switch.
    bool proxyFlag = false;
};

}  // namespace ormeau
