// The system hosts file read and written with this process's own rights
// (DirectSystemHostsFile): apart from the helper's route, so that a program
// that never starts the helper links none of the jobs.
#include <string>

#include "core/system_hosts.h"
#include "platform/system_hosts_file.h"
#include "privileged/helper_protocol.h"
#include "privileged/name_cache.h"

namespace ormeau {

std::string DirectSystemHostsFile::Path() {
    return SystemHostsPathOf(directory_);
}

std::optional<FileStamp> DirectSystemHostsFile::Stamp() {
    try {
        return files_.Stamp(Path());
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::string DirectSystemHostsFile::Read() {
    readSize_.reset();
    const std::string path = Path();
    known_.Watch(path);
    std::string content = files_.ReadAll(path);
    readSize_ = content.size();
    return content;
}

void DirectSystemHostsFile::BlockFound(const hostsblock::Place& place) {
    if (readSize_) known_.Learn(place, *readSize_);
    readSize_.reset();
}

void DirectSystemHostsFile::Rewrite(const HostsWrite& write) {
    readSize_.reset();
    HostsWrite known = write;
    known.known = &known_;
    files_.ReplaceSystemFile(Path(), known);
    // A running nscd reads the system's file again.
    if (Path() == helper::kSystemHostsFile) hostsfile::TellNameCache();
}

}  // namespace ormeau
