// The services the core asks of its run time and of the operating system:
// small interfaces with no Qt in them, one header each in core/services/,
// implemented in src/platform; and `Platform`, which holds them all.
#pragma once

#include "core/services/desktop.h"
#include "core/services/file_stamp.h"
#include "core/services/file_watch.h"
#include "core/services/files.h"
#include "core/services/hosts_write.h"
#include "core/services/https_trust.h"
#include "core/services/launcher.h"
#include "core/services/list_lock.h"
#include "core/services/notifications.h"
#include "core/services/site_pages.h"
#include "core/services/system_directory.h"
#include "core/services/system_hosts_file.h"
#include "core/services/web_site.h"

namespace ormeau {

// Every service the core asks for; an operation takes the whole platform
// and reaches the services it needs there. Each composition root (the
// window's main, the command line's, the tests' PlatformOf) builds it with
// designated initializers naming every member: a member added here and left
// out there does not build (a reference is required by the language; a
// pointer has no default, so that GCC's missing-initializer warning, an
// error here, names it).
struct Platform {
    FileService& files;
    Desktop& desktop;
    Launcher& launcher;
    SystemHostsFile& systemHosts;
    WebSite& webSite;
    Notifications& notifications;
    SystemDirectory& systemDirectory;
    FileWatch& fileWatch;
    // Local HTTPS, where the program has it (else nullptr).
    HttpsTrust* https;
    // The list file's watch (a window that reloads the list when a command
    // changed it) and the lock shared with the command line, where the
    // program has them (else nullptr).
    FileWatch* listWatch;
    ListLock* listLock;
    // The sites' pages asked for after they are served, where the program
    // has them (else nullptr).
    SitePages* pages;
};

}  // namespace ormeau
