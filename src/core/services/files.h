// Files, read and written as bytes: the service `Platform::files`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/content.h"
#include "core/failure.h"
#include "core/services/file_stamp.h"
#include "core/services/hosts_write.h"

namespace ormeau {

// Files, read and written as bytes. Relative paths are resolved against the
// working directory the implementation was given. Every operation opens,
// works and closes before it returns; none leaves a file open. Only regular
// files are read or written: a directory, a FIFO or a device fails at once.
class FileService {
public:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    virtual ~FileService() = default;

    // The whole content. Fails when the file is missing or is no regular
    // file, cannot be read, is larger than `limit` or than memory can hold
    // ("Mémoire insuffisante").
    virtual std::string ReadAll(const std::string& path, std::size_t limit = kNoLimit) = 0;

    // Whether the two files hold the same bytes, read piece by piece; fails
    // when either cannot be read.
    virtual bool SameContent(const std::string& a, const std::string& b) = 0;

    // Replaces the file at `path` (through a symbolic link: the file it names,
    // in that file's directory) with `content`, keeping its owner, group and
    // mode. When `backup` is not empty, the old content is kept there first,
    // replacing what the backup held. The new content is written and flushed
    // beside the file, then takes its name in one step: a failure or a crash
    // at any moment leaves a whole old or new file under the name, and the
    // backup whole. Where no new file can take the name (a directory that may
    // not be written, a bind-mounted file) the file is rewritten in place,
    // space claimed first, after the backup is flushed. Until the new content
    // has the file's name, the backup's previous content is kept aside, and
    // put back when that last step fails. Fails, changing nothing, when the
    // backup cannot be kept at all, is no regular file, or is (or leads to)
    // the file itself.
    virtual void ReplaceFile(const std::string& path, const Content& content,
                             const std::string& backup = {}) = 0;

    // Replaces the system hosts file: by a new file with the same owner, mode
    // and extended attributes, renamed over it, wherever it can be; in place
    // where renaming cannot work (a bind mount). A block write on a file
    // whose block is damaged fails with "bloc endommagé" (1201), naming the
    // file and the line, and changes nothing.
    virtual void ReplaceSystemFile(const std::string& path, const HostsWrite& write) = 0;

    // Writes a new file `path` whole (beside it first, flushed, then linked
    // under its name); fails with "Le fichier existe déjà" (58), changing
    // nothing, when a file of that name is there. Run as root, the new file
    // is given the owner of its directory.
    virtual void CreateNew(const std::string& path, const Content& content) = 0;

    // Removes the temporary files that a write of `path` left behind when
    // its process was killed. Nothing is reported.
    virtual void RemoveLeftovers(const std::string& path) = 0;

    // The stamp of the file at `path` (through a symbolic link: of the file
    // it names); none for a missing file, which is not a failure.
    virtual std::optional<FileStamp> Stamp(const std::string& path) = 0;
    // The Digest of the file's whole content, read piece by piece.
    virtual std::uint64_t DigestOf(const std::string& path) = 0;

    // Claims the working directory for this process, for as long as it runs:
    // a second process that claims it fails with "ORMEAU est déjà ouvert dans
    // ce dossier de travail" (1401). The claim ends with the process, however
    // it ends.
    virtual void ClaimWorkingDirectory() = 0;
};

}  // namespace ormeau
