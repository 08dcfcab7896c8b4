// Whether the system hosts file holds the list ("Fichier Host chargé") or not
// ("Fichier Host vide"), kept true after every change of the list and of the
// file.
//
// The file is summed up once each time it is read or written (its count of
// entries, their bytes and their digest, EntrySummary), the list all the time
// (HostList::Summary), so that the status after an edit compares two
// summaries and never reads or joins the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/services.h"
#include "core/view.h"

namespace ormeau {

// What of a system hosts file's content must equal the list for the file to
// hold it: every line of the file, or in block mode the lines between the
// block's marks. None in block mode when the file has no block or a damaged
// one. Lines are compared without their line ends, so a file written with CR
// LF and one a tool rewrote with LF hold the same list.
std::optional<EntrySummary> HeldEntries(std::string_view content, bool blockMode);
// The same of the content just read through `hosts`, the place of the block
// found told to it in block mode (BlockFound): its next block write then
// knows where the block stands.
std::optional<EntrySummary> HeldEntries(SystemHostsFile& hosts, std::string_view content,
                                        bool blockMode);

// `Loaded` when the system hosts file, as last read or written, holds the list
// in memory, else `Empty`; shown only when it changes. Nothing before the file
// was first read.
void UpdateStatus(AppState& state, View& view);

// The system hosts file as summed up ahead of the start-up
// (StartUpReadAhead): what of it must equal the list (HeldEntries), read
// from `path` in block mode or not, with the file's stamp before the read.
struct HeldReadAhead {
    std::string path;
    bool blockMode = false;
    std::optional<FileStamp> before;
    std::optional<EntrySummary> entries;
};

// At start-up: reads the system hosts file and sets the status from it (and
// shows it). When the file cannot be read the status stays as it was. With
// `ahead`, its summary stands for the file while the file's stamp is still
// the one it had before that read.
void RefreshStatus(AppState& state, Platform& platform, View& view,
                   const HeldReadAhead* ahead = nullptr);

// The system hosts file changed on disk: reads it again, then UpdateStatus. A
// file whose stamp is the one last read or written is not read again; a
// missing file holds no list; one that cannot be read changes nothing.
void SystemHostsChanged(AppState& state, Platform& platform, View& view);

// The program itself wrote the list into the system hosts file (whole, or as
// its block); or emptied it (the `Defaut` line, or the block removed). The
// file's stamp is kept, so that the change seen on disk is not read back.
void NoteListLoaded(AppState& state, SystemHostsFile& hosts);
void NoteHostsEmptied(AppState& state, SystemHostsFile& hosts);

}  // namespace ormeau
