#include "platform/qt_read_waiter.h"

#include <QSocketNotifier>
#include <memory>
#include <utility>

namespace ormeau {

void QtReadWaiter::WhenReadable(int fd, std::function<void()> ready) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner_);
    auto callback = std::make_shared<std::function<void()>>(std::move(ready));
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, callback] {
        // Once only: the notifier stops before the callback closes the
        // descriptor or opens a box with a loop of its own.
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (!*callback) return;
        const auto run = std::exchange(*callback, {});
        try {
            run();
        } catch (...) {
            // The callback reports its own failures; nothing reaches the loop.
        }
    });
}

}  // namespace ormeau
