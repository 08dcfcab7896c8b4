// The core's tests on real files: a working directory of their own, the fake
// platform over it, a view that records what it is shown and the state.
// Unloading the window runs the shut-down, as the window's unloading does.
#pragma once

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/startup.h"
#include "support/fakes.h"

namespace ormeau::testing {

class CoreFixture : public ::testing::Test {
protected:
    CoreFixture() {
        desktop.onUnload = [this] { ShutDown(state, platform); };
    }

    TempDir dir;
    FakePlatform<FaultyFileService> services{dir.path().string()};
    FaultyFileService& files = services.files;
    FakeDesktop& desktop = services.desktop;
    FakeLauncher& launcher = services.launcher;
    Platform& platform = services.platform;
    RecordingView view;
    AppState state;
};

}  // namespace ormeau::testing
