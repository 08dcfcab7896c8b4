// The window's event loop as the launcher's ReadWaiter: a socket notifier per
// descriptor, so the watch of a started program never blocks the window.
#pragma once

#include <QObject>

#include "platform/read_waiter.h"

namespace ormeau {

class QtReadWaiter final : public ReadWaiter {
public:
    void WhenReadable(int fd, std::function<void()> ready) override;

private:
    // Owns the notifiers still waiting, so none outlives the waiter.
    QObject owner_;
};

}  // namespace ormeau
