#include "core/closing.h"

#include "core/failure_reporting.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/system_hosts.h"
#include "core/text.h"

namespace ormeau {

namespace {

// The question of MayClose, and what its answer does; whether to close.
bool AskedToClose(AppState& state, Platform& platform, View& view) {
    switch (platform.desktop.Ask(kUnsavedQuestion, {kYesAnswer, kNoAnswer, kCancelAnswer}, 2)) {
        case 0:
            ReturnTakenEntry(state, view);
            if (SaveListAsking(state, platform, view) != SaveOutcome::Saved) return false;
            break;
        case 1:
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace

bool MayClose(AppState& state, Platform& platform, View& view) {
    if (!state.closing && ListModified(state) && !AskedToClose(state, platform, view)) {
        return false;
    }
    state.closing = true;
    return true;
}

void Quit(AppState& state, Platform& platform, View& view) {
    // Asked first: a window that stays open keeps the system file as it is.
    if (!MayClose(state, platform, view)) return;
    if (IsFlagSet(state.settings.Auto)) {
        RunReported(platform.desktop, [&] { EmptySystemHosts(state, platform, view); });
    }
    platform.desktop.UnloadMainWindow();
}

}  // namespace ormeau
