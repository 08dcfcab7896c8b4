// The system hosts file: the service `Platform::systemHosts`.
#pragma once

#include <optional>
#include <string>

#include "core/failure.h"
#include "core/hosts_block.h"
#include "core/services/file_stamp.h"
#include "core/services/hosts_write.h"

namespace ormeau {

// The system hosts file that the list is loaded into. Reading it needs no
// privilege; rewriting it may (only root may write /etc/hosts).
class SystemHostsFile {
public:
    virtual ~SystemHostsFile() = default;
    // Its full path, as the window shows it.
    virtual std::string Path() = 0;
    // Its stamp now; none when it is missing or the stamp cannot be had.
    virtual std::optional<FileStamp> Stamp() { return std::nullopt; }
    // Its whole content; fails when it is missing or cannot be read.
    virtual std::string Read() = 0;
    // Where the program's block stands in the content the last Read gave
    // (block mode): a block write while the file stays as it was then may
    // read only the lines around the block. By default nothing is kept.
    virtual void BlockFound(const hostsblock::Place& /*place*/) {}
    // Writes it as `write` says (the whole file, or the program's block);
    // fails with the file left as it was.
    virtual void Rewrite(const HostsWrite& write) = 0;
};

}  // namespace ormeau
