#include "core/system_hosts.h"

#include "core/failure.h"
#include "core/hosts_status.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/row_diagnosis.h"
#include "core/text.h"

namespace ormeau {

namespace {

constexpr char kSeparator = '/';

void SetStatus(AppState& state, View& view, HostsStatus status) {
    state.hostsStatus = status;
    view.ShowHostsStatus(status);
}

// Whether a copy stands under the copy's name: a regular file, empty or
// not. Missing: false. Anything else (a directory, a FIFO, a symlink that
// leads nowhere or round in a loop, a file that cannot be read) raises: no
// copy of the machine's lines is known to be kept.
bool OriginalCopyKept(FileService& files) {
    try {
        // A limit of no byte stops the read before it starts (and any
        // content is then "too large").
        files.ReadAll(kOriginalHostsCopy, 0);
        return true;
    } catch (const Failure& f) {
        if (f.number() == failure::kOutOfMemory) return true;
        // A file there that this user may not read is not ours to replace.
        if (f.number() == failure::kPermissionDenied) return true;
        if (f.number() == failure::kFileNotFound) return false;
    }
    throw MakeFailure(failure::kOriginalCopyNotRegular, kOriginalHostsCopy);
}

}  // namespace

std::string SystemHostsDirectory(SystemDirectory& systemDirectory) {
    std::string dir = systemDirectory.Get();
    if (dir.empty() || dir.back() != kSeparator) dir += kSeparator;
    return dir;
}

std::string SystemHostsPathOf(SystemDirectory& systemDirectory) {
    return SystemHostsDirectory(systemDirectory) + "hosts";
}

void KeepOriginalSystemHosts(SystemHostsFile& hosts, FileService& files) {
    if (OriginalCopyKept(files)) return;
    std::string original;
    try {
        original = hosts.Read();
    } catch (const Failure& f) {
        // A missing file had no lines: the copy is empty. Any other failure
        // to read it stops the write: an empty copy would stand for ever.
        if (f.number() != failure::kFileNotFound) throw;
    }
    try {
        // Never over a copy that appeared meanwhile.
        files.CreateNew(kOriginalHostsCopy, TextContent(original));
    } catch (const Failure& f) {
        if (f.number() != failure::kFileExists) throw;
        // Something stands under the name that could not be read as a file
        // (a symlink that leads nowhere), or a copy appeared meanwhile.
        if (!OriginalCopyKept(files)) {
            throw MakeFailure(failure::kOriginalCopyNotRegular, kOriginalHostsCopy);
        }
    }
}

bool BlockMode(const Settings& settings) {
    return IsFlagSet(settings.blockMode);
}

void LoadSystemHosts(AppState& state, Platform& platform, View& view) {
    LoadSystemHostsThrough(state, platform, view, [&platform](const HostsWrite& write) {
        platform.systemHosts.Rewrite(write);
    });
}

void LoadSystemHostsThrough(AppState& state, Platform& platform, View& view,
                            const std::function<void(const HostsWrite&)>& write) {
    SystemHostsFile& hosts = platform.systemHosts;
    ReturnTakenEntry(state, view);
    KeepOriginalSystemHosts(hosts, platform.files);
    const ListContent lines(state.hostList, /*writtenOnly=*/true);
    if (BlockMode(state.settings)) {
        write(HostsWrite::Block(lines, state.hostList.WrittenSummary().count));
    } else {
        write(lines);
    }
    NoteListLoaded(state, hosts);
    SetStatus(state, view, HostsStatus::Loaded);
}

void EmptySystemHosts(AppState& state, Platform& platform, View& view) {
    SystemHostsFile& hosts = platform.systemHosts;
    KeepOriginalSystemHosts(hosts, platform.files);
    if (BlockMode(state.settings)) {
        const TextContent defaultLine(state.settings.defaultLine);
        hosts.Rewrite(HostsWrite::Unblock(defaultLine));
    } else {
        const std::string line = JoinLine(state.settings.defaultLine);
        hosts.Rewrite(TextContent(line));
    }
    NoteHostsEmptied(state, hosts);
    SetStatus(state, view, HostsStatus::Empty);
}

void LoadSystemHostsTelling(AppState& state, Platform& platform, View& view) {
    LoadSystemHosts(state, platform, view);
    const std::string outcome = OutcomeText(OutcomeOf(state.hostList));
    if (!outcome.empty()) {
        platform.desktop.ShowInfoMessage("La liste a été écrite dans " + state.systemHostsPath +
                                         ".\n" + outcome);
    }
}

}  // namespace ormeau
