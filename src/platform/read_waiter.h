// The event loop's part in watching started programs: it calls back, on the
// loop's thread, once a descriptor can be read. No Qt here: the launcher
// (src/platform/process_launcher.h) asks for it, the window's run time
// (src/platform/qt_read_waiter.h) implements it.
#pragma once

#include <functional>

namespace ormeau {

class ReadWaiter {
public:
    virtual ~ReadWaiter() = default;
    // Calls `ready` once, from the event loop, when `fd` can be read or has
    // reached its end. `fd` stays open until `ready` has run (or the waiter
    // is destroyed first, which drops `ready` uncalled); `ready` must not
    // raise.
    virtual void WhenReadable(int fd, std::function<void()> ready) = 0;
};

}  // namespace ormeau
