// The "Générer directives VirtualHost" button: the directives of the whole
// list (directives.h) made on threads while the window paints, straight into
// the clipboard's buffer, and the message box that says so.
#pragma once

#include <cstddef>
#include <string>

#include "core/app_state.h"
#include "core/host_list.h"
#include "core/services.h"

namespace ormeau {

// The "Générer directives VirtualHost" button: puts the directives of the
// whole list on the clipboard (the empty text for an empty list) and says so
// in a message box, with the busy cursor shown until the box is closed. A
// failure of the clipboard or of the box resets the cursor and is raised on.
// After it, the box says how many entries were left out, how many are
// doubtful and which came first of each (OutcomeText).
void GenerateVirtualHosts(AppState& state, Desktop& desktop);
// How the button makes its text: the blocks of rows cut into `threads` parts
// made at once, each on a thread of its own while the caller's thread keeps
// the window painted (with 0, all on the caller's thread, the window left
// alone), first their exact size, then their bytes straight into the
// clipboard's buffer of that size. The text is VirtualHostDirectives's.
// Returns how many lines gave no block.
std::size_t PutDirectivesOnClipboard(const HostList& hosts, const std::string& email,
                                     const std::string& root, Desktop& desktop,
                                     std::size_t threads);
// The button: an entry waiting in the fields goes back first (ReturnTakenEntry).
void GenerateVirtualHosts(AppState& state, Platform& platform, View& view);

// The text of the message box shown once the directives are on the clipboard.
inline constexpr const char* kVirtualHostsGeneratedMessage =
    "Les directives VirtualHost ont été\ngénérées dans le presse-papier !";
// That text, followed by how many lines gave no block when there are some.
std::string VirtualHostsGeneratedMessage(std::size_t ignored);

}  // namespace ormeau
