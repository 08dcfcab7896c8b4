// The system hosts file: written directly where this process may, and
// otherwise through the privileged helper, started by pkexec.
#pragma once

#include <functional>
#include <string>

#include "core/services/desktop.h"
#include "core/services/files.h"
#include "core/services/system_directory.h"
#include "core/services/system_hosts_file.h"
#include "core/services/web_site.h"
#include "platform/privileged_runner.h"
#include "privileged/hosts_writer.h"

namespace ormeau {

// Reads and writes the system hosts file with this process's own rights.
class DirectSystemHostsFile final : public SystemHostsFile {
public:
    DirectSystemHostsFile(FileService& files, SystemDirectory& directory)
        : files_(files), directory_(directory) {}

    std::string Path() override;
    std::optional<FileStamp> Stamp() override;
    // Watches the file from before its bytes are read (hostsfile::KnownBlock),
    // so that what BlockFound says of them holds while nothing changes it.
    std::string Read() override;
    void BlockFound(const hostsblock::Place& place) override;
    // A block write reads only the lines around the block where the file is
    // known and nothing changed it, and knows the file it wrote.
    void Rewrite(const HostsWrite& write) override;
    // What is known of the file now.
    const hostsfile::KnownBlock& known() const noexcept { return known_; }

private:
    FileService& files_;
    SystemDirectory& directory_;
    hostsfile::KnownBlock known_;
    std::optional<std::uint64_t> readSize_;  // of the last Read, until BlockFound
};

// How the helper is reached.
struct HelperRoute {
    std::string pkexec = "/usr/bin/pkexec";
    // The helper's installed path: pkexec matches the polkit action on this
    // exact path.
    std::string helper;
};

// Reads like the direct file. A rewrite tries the direct write first; when
// that is refused for want of permission, the write goes to the helper
// through the privileged runner (its mode, its length and its content on
// standard input, as helper_protocol.h says): the helper makes the new file
// from /etc/hosts as it stands under its own lock.
//
// Failures, each with the system hosts file as subject, are HelperFailure's:
// the user dismissed the dialog, polkit said no, no authentication agent, no
// system bus, the helper is missing, the helper could not write (a full
// disk, not a regular file, another errno that it names), found the block
// damaged, or failed otherwise.
class PrivilegedSystemHostsFile final : public SystemHostsFile {
public:
    PrivilegedSystemHostsFile(SystemHostsFile& direct, HelperRoute route, Desktop& desktop,
                              std::function<void()> whileWaiting)
        : direct_(direct),
          route_(std::move(route)),
          runner_(route_.pkexec, desktop, std::move(whileWaiting)) {}

    std::string Path() override { return direct_.Path(); }
    std::optional<FileStamp> Stamp() override { return direct_.Stamp(); }
    std::string Read() override { return direct_.Read(); }
    void BlockFound(const hostsblock::Place& place) override { direct_.BlockFound(place); }
    void Rewrite(const HostsWrite& write) override;

private:
    void RewriteThroughHelper(const HostsWrite& write);

    SystemHostsFile& direct_;
    HelperRoute route_;
    PrivilegedRunner runner_;
};

// The program's Apache site (apache_site.h), served by the helper's "site"
// job, after the hosts write when the job asks for one, in one run of the
// helper: one password. A process that runs as root does the same jobs
// itself. Failures are HelperFailure's, with the file or folder that failed
// as subject: Apache missing (1303), a file of Apache's missing (1304), the
// site file the administrator's (1305), the configuration refused with
// Apache's first error line (1302), the server not started (1306).
class PrivilegedSite final : public WebSite {
public:
    PrivilegedSite(SystemHostsFile& direct, HelperRoute route, Desktop& desktop,
                   std::function<void()> whileWaiting)
        : direct_(direct),
          route_(std::move(route)),
          runner_(route_.pkexec, desktop, std::move(whileWaiting)) {}

    void Serve(const SiteJob& job) override;

private:
    // The same jobs in this process, for root.
    void ServeHere(const SiteJob& job);

    SystemHostsFile& direct_;
    HelperRoute route_;
    PrivilegedRunner runner_;
};

}  // namespace ormeau
