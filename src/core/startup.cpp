#include "core/startup.h"

#include <system_error>
#include <utility>

#include "core/failure_reporting.h"
#include "core/hosts_status.h"
#include "core/list_file.h"
#include "core/parallel.h"
#include "core/system_hosts.h"
#include "core/text.h"

namespace ormeau {

StartUpReadAhead::StartUpReadAhead(FileService& files, SystemHostsFile* systemHosts,
                                   const Settings& settings) {
    try {
        thread_ = std::thread([this, &files, systemHosts, path = settings.listFile,
                               blockMode = BlockMode(settings)] {
            if (systemHosts != nullptr) {
                try {
                    HeldReadAhead held{systemHosts->Path(), blockMode, systemHosts->Stamp(), {}};
                    if (held.before) {
                        // The block's place told to the file read: the
                        // window writes through it.
                        held.entries = HeldEntries(*systemHosts, systemHosts->Read(), blockMode);
                        held_ = std::move(held);
                    }
                } catch (...) {
                    // Any failure is the start-up's to meet.
                }
            }
            try {
                ListReadAhead list{path, files.Stamp(path), {}, 0};
                if (!list.before) return;
                // The digest from a read of its own, beside the one the list
                // is made of: the file's stamp, unchanged when the list is
                // taken, tells that both read the same bytes.
                RunInParallel(2, [&](std::size_t k) {
                    if (k == 0) {
                        list.list.AppendLines(files.ReadAll(path));
                    } else {
                        list.digest = files.DigestOf(path);
                    }
                });
                list_ = std::move(list);
            } catch (...) {
                // Any failure is the start-up's to meet and report.
            }
        });
    } catch (const std::system_error&) {
        // No thread: the start-up reads as always.
    }
}

StartUpReadAhead::~StartUpReadAhead() {
    Wait();
}

void StartUpReadAhead::Wait() {
    if (thread_.joinable()) thread_.join();
}

HeldReadAhead* StartUpReadAhead::Held() {
    Wait();
    return held_ ? &*held_ : nullptr;
}

ListReadAhead* StartUpReadAhead::List() {
    Wait();
    return list_ ? &*list_ : nullptr;
}

void StartUp(AppState& state, Platform& platform, View& view, StartUpReadAhead* ahead) {
    // First of all: a second window must not touch the first one's files,
    // not even its leftovers.
    platform.files.ClaimWorkingDirectory();
    ReadSettings(state.settings, platform.files);
    state.settingsAsRead = state.settings;
    // What a write killed in an earlier run left behind.
    for (const std::string& path : {state.settings.listFile, std::string(kBackupFile),
                                    std::string(kSettingsFile), std::string(kOriginalHostsCopy)}) {
        SkipOnFailure([&] { platform.files.RemoveLeftovers(path); });
    }

    // Each of these steps is skipped when it fails.
    SkipOnFailure([&] { view.ShowProxyIcon(state.settings.proxyIcon); });
    state.proxyFlag = IsFlagSet(state.settings.proxyWithServer);
    view.ShowProxyAutoFlag(state.proxyFlag);
    SkipOnFailure([&] { state.systemHostsPath = platform.systemHosts.Path(); });
    view.ShowSystemHostsPath(state.systemHostsPath);
    if (!state.systemHostsPath.empty()) {
        SkipOnFailure([&] { platform.files.RemoveLeftovers(state.systemHostsPath); });
    }
    // Watched from before it is read, so that no change is missed; each
    // change is taken by the event loop, and a failure reported.
    if (!state.systemHostsPath.empty()) {
        platform.fileWatch.Watch(state.systemHostsPath, [&state, &platform, &view] {
            RunReported(platform.desktop, [&] { SystemHostsChanged(state, platform, view); });
        });
    }
    RefreshStatus(state, platform, view, ahead != nullptr ? ahead->Held() : nullptr);

    // A missing list file leaves the list empty. One that is no file (a
    // directory, a FIFO, a device) or does not fit in memory is said at once.
    try {
        const ListLockHeld lock(platform.listLock, state.settings.listFile);
        LoadList(state, platform.files, view, ahead != nullptr ? ahead->List() : nullptr);
    } catch (const Failure& f) {
        if (f.number() != failure::kFileNotFound && f.number() != failure::kPathNotFound) {
            ReportFailure(platform.desktop, f);
        }
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(platform.desktop);
    }
    AddDefaultToEmptyList(state, view);
    // The list as it starts, the default entry included, is the unchanged one.
    state.savedRevision = state.listRevision;
    // A change of the list file by another program (the command line) is
    // read again while the list has no unsaved edits.
    if (platform.listWatch != nullptr) {
        platform.listWatch->Watch(state.settings.listFile, [&state, &platform, &view] {
            RunReported(platform.desktop, [&] { ListFileChangedOutside(state, platform, view); });
        });
    }
    // The list now loaded against the system hosts file read above.
    UpdateStatus(state, view);
    view.SetListHeight();

    const bool autoLoad = IsFlagSet(state.settings.autoLoad);
    if (autoLoad) {
        RunReported(platform.desktop, [&] { LoadSystemHosts(state, platform, view); });
    }
    view.ShowAutoFlag(autoLoad);
}

void StartUpWithoutWindow(AppState& state, Platform& platform, View& view) {
    ReadSettings(state.settings, platform.files);
    state.settingsAsRead = state.settings;
    state.proxyFlag = IsFlagSet(state.settings.proxyWithServer);
    SkipOnFailure([&] { state.systemHostsPath = platform.systemHosts.Path(); });
    RefreshStatus(state, platform, view);
    try {
        LoadList(state, platform.files, view);
    } catch (const Failure& f) {
        if (f.number() != failure::kFileNotFound && f.number() != failure::kPathNotFound) throw;
    }
    AddDefaultToEmptyList(state, view);
    state.savedRevision = state.listRevision;
    UpdateStatus(state, view);
}

void ShutDown(AppState& state, Platform& platform) {
    WriteChangedSettings(state.settings, state.settingsAsRead, platform.files);
}

void UpdateAuto(AppState& state, bool set) {
    state.settings.autoLoad = FlagText(set);
}

void UpdateProxyAuto(AppState& state, bool set) {
    state.proxyFlag = set;
    state.settings.proxyWithServer = FlagText(set);
}

}  // namespace ormeau
