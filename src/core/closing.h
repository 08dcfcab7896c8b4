// The window's closing: the question about an unsaved list, and the
// "X Quitter" button.
#pragma once

#include <cstddef>
#include <string>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"

namespace ormeau {

inline constexpr const char* kUnsavedQuestion =
    "La liste a été modifiée. Enregistrer les modifications ?";
inline constexpr const char* kYesAnswer = "Oui";
inline constexpr const char* kNoAnswer = "Non";

// Whether the window may close, whatever closes it. When the list differs from
// what was last read or saved, asks "La liste a été modifiée. Enregistrer les
// modifications ?": "Oui" puts back an entry still held in the fields since a
// take and saves (SaveListAsking; the window stays when the save fails, is
// cancelled or reloads the list), "Non" closes, "Annuler" stays. Once it has
// said yes it says yes at once.
// When entries of the list are served but not saved, the question says how
// many on a line of its own (ServedButNotSavedText).
bool MayClose(AppState& state, Platform& platform, View& view);

// How many entries of the list that go out are served, in the system hosts
// file (which holds the list) or by the program's Apache site (which names
// their site), and are no line of the list file as saved.
std::size_t ServedButNotSaved(const AppState& state, Platform& platform);
std::string ServedButNotSavedText(std::size_t count, const std::string& systemHostsPath,
                                  const std::string& listFile);

// The "X Quitter" button: asks MayClose first, and does nothing more when
// the window is to stay; then empties the system hosts file when automatic
// loading is on (a failure is reported, and the window still unloads), then
// unloads the main window, which runs ShutDown.
void Quit(AppState& state, Platform& platform, View& view);

}  // namespace ormeau
