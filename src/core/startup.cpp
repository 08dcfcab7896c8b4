#include "core/startup.h"

#include "core/failure_policy.h"
#include "core/hosts_files.h"
#include "core/text.h"

namespace ormeau {

void StartUp(AppState& state, Platform& platform, View& view) {
    ReadSettings(state.settings, platform.files);

    // Each of these steps is skipped when it fails.
    SkipOnFailure([&] { view.ShowProxyIcon(state.settings.IconeProxy); });
    state.proxyFlag = IsFlagSet(state.settings.ProxyAuto);
    view.ShowProxyAutoFlag(state.proxyFlag);
    SkipOnFailure([&] { state.systemHostsPath = platform.systemHosts.Path(); });
    view.ShowSystemHostsPath(state.systemHostsPath);
    RefreshStatus(state, platform.systemHosts, view);

    // A list file that cannot be read leaves the list empty.
    SkipOnFailure([&] { LoadList(state, platform.files, view); });
    AddDefaultToEmptyList(state, view);
    view.SetListHeight();

    state.autoFlag = IsFlagSet(state.settings.Auto);
    if (state.autoFlag) {
        RunReported(platform.desktop, [&] { ActivateHosts(state, platform.systemHosts, platform.files, view); });
    }
    view.ShowAutoFlag(state.autoFlag);
}

void Quit(AppState& state, Platform& platform, View& view) {
    if (IsFlagSet(state.settings.Auto)) {
        RunReported(platform.desktop, [&] { DeactivateHosts(state, platform.systemHosts, platform.files, view); });
    }
    platform.desktop.UnloadMainWindow();
}

void ShutDown(AppState& state, Platform& platform) {
    WriteSettings(state.settings, platform.files);
}

void UpdateAuto(AppState& state, bool set) {
    state.autoFlag = set;
    state.settings.Auto = FlagText(set);
}

void UpdateProxyAuto(AppState& state, bool set) {
    state.proxyFlag = set;
    state.settings.ProxyAuto = FlagText(set);
}

}  // namespace ormeau
