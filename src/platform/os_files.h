// Text files on the operating system's file system.
#pragma once

#include <string>

#include "core/services/files.h"
#include "core/services/system_directory.h"

namespace ormeau {

namespace jobs {
struct JobEnd;
}

// How a process writes a system file (at `target`, an absolute path) with
// its own rights.
using SystemFileWrite = jobs::JobEnd (*)(const std::string& target, const HostsWrite& write);
// The privileged jobs' writes, run in this process (a process running as
// root needs no helper): system_file_here.cpp, in ormeau_platform_os. A
// program that never writes a system file gives OsFileService a write of its
// own, and links neither the jobs nor what they use.
jobs::JobEnd WriteSystemFileHere(const std::string& target, const HostsWrite& write);

class OsFileService final : public FileService {
public:
    // Relative paths are resolved against `workingDirectory` (empty: the
    // process's current directory); system files are written by
    // `writeSystemFile`.
    explicit OsFileService(std::string workingDirectory = {},
                           SystemFileWrite writeSystemFile = &WriteSystemFileHere);
    ~OsFileService() override;
    OsFileService(const OsFileService&) = delete;
    OsFileService& operator=(const OsFileService&) = delete;

    std::string ReadAll(const std::string& path, std::size_t limit = kNoLimit) override;
    bool SameContent(const std::string& a, const std::string& b) override;
    void ReplaceFile(const std::string& path, const Content& content,
                     const std::string& backup = {}) override;
    void ReplaceSystemFile(const std::string& path, const HostsWrite& write) override;
    void CreateNew(const std::string& path, const Content& content) override;
    void RemoveLeftovers(const std::string& path) override;
    std::optional<FileStamp> Stamp(const std::string& path) override;
    std::uint64_t DigestOf(const std::string& path) override;
    // A lock on the working directory, held until this service is destroyed
    // or the process ends.
    void ClaimWorkingDirectory() override;

    std::string Resolve(const std::string& path) const;

private:
    std::string workingDirectory_;
    SystemFileWrite writeSystemFile_;
    int claim_ = -1;
};

// "/etc/": the directory of the system hosts file.
class OsSystemDirectory final : public SystemDirectory {
public:
    std::string Get() override;
};

}  // namespace ormeau
