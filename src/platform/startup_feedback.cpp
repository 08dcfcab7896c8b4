#include "platform/startup_feedback.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef ORMEAU_HAVE_XCB
#include <xcb/xcb.h>

#include <memory>
#endif

namespace ormeau {

std::string StartupId() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    return id ? std::string(id) : std::string();
}

#ifdef ORMEAU_HAVE_XCB

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The startup notification's "remove" message for `id`: its value quoted as
// the protocol asks (a backslash before a blank, a quote or a backslash).
std::string RemoveMessage(const std::string& id) {
    std::string message = "remove: ID=";
    for (const char c : id) {
        if (c == ' ' || c == '"' || c == '\\') message += '\\';
        message += c;
    }
    message += '\0';
    return message;
}

}  // namespace

void EndStartupFeedback(const std::string& startupId) {
    if (startupId.empty()) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;

    // The message goes to the root window in pieces of 20 bytes, each one a
    // client message from a window of this program's own.
    const xcb_window_t from = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, from, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const std::string message = RemoveMessage(startupId);
    for (std::size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = from;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.data() + at,
                    std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(connection, from);
    // A round trip: the server has taken the messages before this process ends.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

#else

void EndStartupFeedback(const std::string& /*startupId*/) {}

#endif

}  // namespace ormeau
