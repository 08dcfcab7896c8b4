// The system hosts file that the list is loaded into: where it stands, the
// copy of its content kept before the first write ("hosts-origine"), the
// list loaded into it and the file emptied.
#pragma once

#include <functional>
#include <string>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"

namespace ormeau {

// The system hosts file's content as it was before the program first
// overwrote it from this working directory.
inline constexpr const char* kOriginalHostsCopy = "hosts-origine";

// The directory that holds the system hosts file, always ending in "/".
std::string SystemHostsDirectory(SystemDirectory& systemDirectory);
// That directory followed by "hosts", with its case kept: the file system
// tells the cases apart.
std::string SystemHostsPathOf(SystemDirectory& systemDirectory);

// Before the system hosts file is first overwritten from this working
// directory, keeps its content as "hosts-origine" there; an existing
// "hosts-origine" is never overwritten. A missing system hosts file gives an
// empty copy; any other failure to read it is raised. A copy that cannot be
// made, or a name taken by anything but a regular file (a directory, a FIFO,
// a symlink leading nowhere), is raised, so that the file is not
// overwritten.
void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files);

// Whether the settings choose block mode (`Bloc=Oui`): the program then
// writes only its own block of the system hosts file, between two marks.
bool BlockMode(const Settings& settings);

// Overwrites the system hosts file with every entry, or in block mode writes
// them into the program's block (appended at the end the first time), every
// other line left as it is; then `Loaded`. The machine's own lines are kept
// first (KeepOriginalSystemHosts). A damaged block is refused.
void LoadSystemHosts(AppState& state, Platform& platform, View& view);
// The same load, its write handed to `write` instead of the system hosts file's Rewrite
// (another job that writes the file on the way, such as the Apache site's).
void LoadSystemHostsThrough(AppState& state, Platform& platform, View& view,
                            const std::function<void(const HostsWrite&)>& write);
// Overwrites the system hosts file with the `Defaut` line, or in block mode
// removes the block (the `Defaut` line where no entry is left); then
// `Empty`. The machine's own lines are kept first, as above.
void EmptySystemHosts(AppState& state, Platform& platform, View& view);

// "Charger Hosts Windows": LoadSystemHosts, then, when entries were left out
// or are doubtful, a box that says how many and which first (OutcomeText).
void LoadSystemHostsTelling(AppState& state, Platform& platform, View& view);

}  // namespace ormeau
