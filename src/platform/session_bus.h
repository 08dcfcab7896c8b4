// What the program asks of the desktop session's bus (D-Bus): the desktop's
// notifications, and the one window of a working directory brought to the
// front by a second start there. Without a session bus each does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/services/notifications.h"

namespace ormeau {

// The freedesktop notification service (org.freedesktop.Notifications).
// A notification is sent without waiting for any answer: where no service
// answers, nothing shows and the window goes on at once.
class SessionBusNotifications final : public Notifications {
public:
    // `desktopEntry`: the name of the program's desktop entry, without
    // ".desktop", by which the desktop shows whose notification it is.
    explicit SessionBusNotifications(std::string desktopEntry)
        : desktopEntry_(std::move(desktopEntry)) {}
    void Notify(const std::string& summary, const std::string& body, Urgency urgency) override;
    // Whether the service runs on the session bus, or the bus can start it.
    bool Available() override;

private:
    std::string desktopEntry_;
};

// The window of a working directory on the session bus: the program that
// holds the directory offers it under a name made from the directory's
// device and inode, so that any spelling of the path finds the same window;
// a second start there asks it to come to the front.
class WindowOnSessionBus {
public:
    WindowOnSessionBus();
    ~WindowOnSessionBus();
    WindowOnSessionBus(const WindowOnSessionBus&) = delete;
    WindowOnSessionBus& operator=(const WindowOnSessionBus&) = delete;

    // The bus name for the working directory; empty when it cannot be told.
    static std::string NameFor(const std::string& directory);

    // Offers the window of `directory` under its name: `bringBack` then runs
    // on this thread, from the event loop, when a second start asks. False
    // when there is no session bus or the name is taken.
    bool Offer(const std::string& directory, std::function<void()> bringBack);

    // Asks the window of `directory` to come to the front; true when a
    // running window answered (within a few seconds).
    static bool AskToComeBack(const std::string& directory);

private:
    struct Offered;
    std::unique_ptr<Offered> offered_;
};

}  // namespace ormeau
