// The system hosts file: written directly where this process may, and
// otherwise through the privileged helper, started by pkexec.
#pragma once

#include <functional>
#include <string>

#include "core/services.h"

namespace ormeau {

// Reads and writes the system hosts file with this process's own rights.
class DirectSystemHostsFile final : public SystemHostsFile {
public:
    DirectSystemHostsFile(FileService& files, SystemDirectory& directory)
        : files_(files), directory_(directory) {}

    std::string Path() override;
    bool Holds(const std::string& listFile) override;
    std::string Read() override;
    void Rewrite(const Content& content) override;

private:
    FileService& files_;
    SystemDirectory& directory_;
};

// How the helper is reached.
struct HelperRoute {
    std::string pkexec = "/usr/bin/pkexec";
    // The helper's installed path: pkexec matches the polkit action on this
    // exact path.
    std::string helper;
};

// Reads like the direct file. A rewrite tries the direct write first; when
// that is refused for want of permission, the content goes on standard input
// to `pkexec --disable-internal-agent HELPER`, a child that is waited for
// (pkexec refuses a caller whose parent has gone). While it and the polkit
// dialog run, the busy cursor shows and `whileWaiting` runs every few
// milliseconds, so that the window keeps painting.
//
// Failures, each with the system hosts file as subject: the user dismissed
// the dialog, polkit said no, no authentication agent, no system bus, the
// helper is missing, the helper could not write (a full disk, not a regular
// file, another errno that it names), or failed otherwise.
class PrivilegedSystemHostsFile final : public SystemHostsFile {
public:
    PrivilegedSystemHostsFile(SystemHostsFile& direct, HelperRoute route, Desktop& desktop,
                              std::function<void()> whileWaiting)
        : direct_(direct),
          route_(std::move(route)),
          desktop_(desktop),
          whileWaiting_(std::move(whileWaiting)) {}

    std::string Path() override { return direct_.Path(); }
    bool Holds(const std::string& listFile) override { return direct_.Holds(listFile); }
    std::string Read() override { return direct_.Read(); }
    void Rewrite(const Content& content) override;

private:
    void RewriteThroughHelper(const Content& content);

    SystemHostsFile& direct_;
    HelperRoute route_;
    Desktop& desktop_;
    std::function<void()> whileWaiting_;
};

// The failure for the end of a helper run: `status` as waitpid gives it,
// `errors` what pkexec and the helper wrote on standard error. No failure
// (number 0) for a helper that wrote the file.
Failure HelperFailure(int status, const std::string& errors, const std::string& subject);

}  // namespace ormeau
