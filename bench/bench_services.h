// Services the benchmarks put in the platform where the real ones would only
// add noise: a launcher that starts nothing, and a fixed system directory;
// and the platform of a benchmark's window, made of them and the real files.
#pragma once

#include <string>
#include <utility>

#include "core/services.h"
#include "platform/os_files.h"
#include "platform/system_hosts_file.h"

namespace ormeau::bench {

class NullLauncher final : public Launcher {
public:
    void RunCommand(const Command&, WindowStyle, FailedEndHandler) override {}
};

// The directory that holds the stand-in system hosts file.
class GivenSystemDirectory final : public SystemDirectory {
public:
    explicit GivenSystemDirectory(std::string dir) : dir_(std::move(dir)) {}
    std::string Get() override { return dir_; }

private:
    std::string dir_;
};

// The platform of a window under benchmark: the real files of `dir`, the
// stand-in system hosts file in that same directory, the desktop given (made
// before this and kept after it), and a launcher that starts nothing.
struct WindowPlatform {
    WindowPlatform(const std::string& dir, Desktop& desktop)
        : files(dir),
          systemDirectory(dir),
          systemHosts(files, systemDirectory),
          platform{files, desktop, launcher, systemHosts} {}
    WindowPlatform(const WindowPlatform&) = delete;
    WindowPlatform& operator=(const WindowPlatform&) = delete;

    OsFileService files;
    NullLauncher launcher;
    GivenSystemDirectory systemDirectory;
    DirectSystemHostsFile systemHosts;
    Platform platform;
};

}  // namespace ormeau::bench
