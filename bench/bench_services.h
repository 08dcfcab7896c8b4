// Services the benchmarks put in the platform where the real ones would only
// add noise: a launcher that starts nothing, and a fixed system directory.
#pragma once

#include <string>
#include <utility>

#include "core/services.h"

namespace ormeau::bench {

class NullLauncher final : public Launcher {
public:
    void RunCommand(const Command&, WindowStyle) override {}
};

// The directory that holds the stand-in system hosts file.
class GivenSystemDirectory final : public SystemDirectory {
public:
    explicit GivenSystemDirectory(std::string dir) : dir_(std::move(dir)) {}
    std::string Get() override { return dir_; }

private:
    std::string dir_;
};

}  // namespace ormeau::bench
