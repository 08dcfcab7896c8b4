// The desktop's notifications: the service `Platform::notifications`.
#pragma once

#include <string>

#include "core/failure.h"

namespace ormeau {

// The desktop's notifications: a short message shown apart from the window,
// also while it is minimised (the freedesktop notification service on
// Linux). Where the desktop has no such service nothing shows, nothing fails
// and nothing waits.
class Notifications {
public:
    enum class Urgency { Normal, Critical };
    virtual ~Notifications() = default;
    virtual void Notify(const std::string& summary, const std::string& body, Urgency urgency) = 0;
    // Whether a notification service is there to show them; where none is,
    // the window says in a box what a notification would have. By default
    // there is one.
    virtual bool Available() { return true; }
};

}  // namespace ormeau
