// Starts programs without a shell and never waits for them.
#pragma once

#include "platform/services.h"

namespace ormeau {

class ProcessLauncher final : public Launcher {
public:
    void RunCommand(const Command& command, WindowStyle style) override;
};

}  // namespace ormeau
