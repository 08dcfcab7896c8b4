/*
 * Talks to the session bus in two roles: it sends desktop notifications, and it lets a second
 * start in a directory bring back the window already open there. The first start calls Offer,
 * which registers a WindowObject and then a bus name built by NameFor from the directory. The
 * second start calls AskToComeBack, which builds the same name and waits for the reply.
 * WindowObject replies at once and queues the callback for the main event loop. The path,
 * interface and method names below are shared by both sides and must stay the same on each.
 */
#include "platform/session_bus.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QVariantMap>
#include <cstdio>

#include "platform/qt_text.h"

namespace ormeau {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kWindowInterface = QStringLiteral("org.example.ormeau.Fenetre");
const QString kWindowPath = QStringLiteral("/org/example/ormeau/Fenetre");
const QString kComeBack = QStringLiteral("Afficher");

// Answers the second start's call; the window itself is brought back from
// the event loop of the program's own thread.
class WindowObject final : public QDBusVirtualObject {
public:
    explicit WindowObject(std::function<void()> bringBack) : bringBack_(std::move(bringBack)) {}

    // Describes the one method to bus browsing tools; it has to follow handleMessage when that
    // changes.
    QString introspect(const QString& /*path*/) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/></interface>")
            .arg(kWindowInterface, kComeBack);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message unhandled, and Qt then answers the caller with an error.
        if (message.interface() != kWindowInterface || message.member() != kComeBack) {
            return false;
        }
        // Queued, so the reply below does not wait for the window to be raised. The lambda holds
        // its own copy of the callback, which stays valid if this object is destroyed before the
        // event runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [bringBack = bringBack_] {
                if (bringBack) bringBack();
            },
            Qt::QueuedConnection);
        connection.send(message.createReply());
        return true;
    }

private:
    std::function<void()> bringBack_;
};

}  // namespace

void SessionBusNotifications::Notify(const std::string& summary, const std::string& body,
                                     Urgency urgency) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    QVariantMap hints;
    // The service expects a byte here; a plain int would travel as another D-Bus type.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(urgency == Urgency::Critical ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromStdString(desktopEntry_));
    // The C++ types make the call's signature, so 0U must stay unsigned and -1 signed. 0 replaces
    // no earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("ORMEAU") << 0U << QStringLiteral("ormeau") << ToDisplay(summary)
         << ToDisplay(body) << QStringList() << hints << -1;
    // Sent without waiting for the answer: a missing service costs nothing.
    bus.send(call);
}

bool SessionBusNotifications::Available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    // Asks the bus twice at most: is the service running, else could the bus start it. A failed
    // query counts as no.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kNotifications);
    if (registered.isValid() && registered.value()) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kNotifications);
}

// Exists only while both the object and the name are registered, so a null `offered_` means
// nothing is offered.
struct WindowOnSessionBus::Offered {
    QString name;
    std::unique_ptr<WindowObject> object;
};

WindowOnSessionBus::WindowOnSessionBus() = default;

WindowOnSessionBus::~WindowOnSessionBus() {
    if (!offered_) return;
    // Runs before the members are destroyed, so the bus lets go of the object before it is freed.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kWindowPath);
    bus.unregisterService(offered_->name);
}

std::string WindowOnSessionBus::NameFor(const std::string& directory) {
    struct stat st {};
    // stat follows links, so a link to the directory gives the same name as the directory; an
    // empty path means the current one.
    if (::stat(directory.empty() ? "." : directory.c_str(), &st) != 0) return {};
    char name[96];
    // Device 0x801 and inode 0x1a2b give "org.example.ormeau.Dossier.d801_i1a2b". The "d" keeps
    // the last element from starting with a digit, which D-Bus refuses. With 16 hex digits for
    // each number it takes 63 bytes with the final zero, so 96 suffice.
    std::snprintf(name, sizeof name, "org.example.ormeau.Dossier.d%llx_i%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

bool WindowOnSessionBus::Offer(const std::string& directory, std::function<void()> bringBack) {
    // A second call changes nothing: the first directory and callback stay, and the new callback
    // is dropped.
    if (offered_) return true;
    const std::string name = NameFor(directory);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (name.empty() || !bus.isConnected()) return false;
    auto offered = std::make_unique<Offered>();
    offered->name = QString::fromLatin1(name.c_str());
    offered->object = std::make_unique<WindowObject>(std::move(bringBack));
    // The object comes before the name, so that a caller who finds the name also finds something
    // to answer it.
    if (!bus.registerVirtualObject(kWindowPath, offered->object.get())) return false;
    // The directory is this process's (the working directory's claim), so
    // the name is not taken from another window: a name left by a program
    // that ended is gone with its connection.
    if (!bus.registerService(offered->name)) {
        bus.unregisterObject(kWindowPath);
        return false;
    }
    offered_ = std::move(offered);
    return true;
}

bool WindowOnSessionBus::AskToComeBack(const std::string& directory) {
    const std::string name = NameFor(directory);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (name.empty() || !bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(name.c_str()),
                                                       kWindowPath, kWindowInterface, kComeBack);
    // With no window running, the call fails instead of asking the bus to start a program of that
    // name.
    call.setAutoStartService(false);
    // Blocks the caller for 5 seconds at most; an error or a timeout comes back as another message
    // type, hence false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace ormeau
