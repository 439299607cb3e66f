/*
 * Opens an xcb connection, makes blocking requests over it and passes its events to one handler
 * from the Qt event loop. Events reach the handler through dispatch(), which runs when the socket
 * turns readable or from a zero-delay timer. The timer covers events that xcb queued while a reply
 * was being awaited. Both callbacks are bound to context_, so destroying that object cancels them.
 */
#include "X11Connection.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace rovelin {

std::unique_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
    // the object still has to be disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number counts from 0: for ":0.1" it is 1, and one step reaches the second root.
    // If the server has fewer screens, rem falls to 0 and the open fails below.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screens.data->root));
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root), context_(std::make_unique<QObject>()) {}

X11Connection::~X11Connection() {
    if (notifier_) {
        notifier_->setEnabled(false);
        // May be inside the notifier's own signal.
        notifier_->deleteLater();
    }
    // Goes before the disconnect: a pending timer holds `this` and would otherwise run dispatch()
    // on a freed connection.
    context_.reset();
    xcb_disconnect(connection_);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::string> X11Connection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                   std::uint32_t maxBytes) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    // The length is counted in 4-byte units, rounded up: 4096 bytes ask for 1024 units, 10 bytes
    // for 3.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection_, 0, window, property, type, 0, (maxBytes + 3) / 4);
    xcb_generic_error_t* error = nullptr;
    XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);
    // A property of another type than the one asked for still passes here: the server names its
    // real type and sends no value, so the result is an empty string, not nothing.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0) return std::nullopt;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(value, static_cast<std::size_t>(length));
}

void X11Connection::listen(std::function<void(const xcb_generic_event_t&)> handler) {
    handler_ = std::move(handler);
    // A second call only swaps the handler; the notifier and its connection stay as they are.
    if (notifier_) return;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this] { dispatch(); });
    // Events may already wait in xcb's queue from the replies read so far.
    deliverQueuedEventsSoon();
}

void X11Connection::deliverQueuedEventsSoon() {
    if (!notifier_) return;
    QTimer::singleShot(0, context_.get(), [this] { dispatch(); });
}

bool X11Connection::isBroken() const { return xcb_connection_has_error(connection_) != 0; }

void X11Connection::dispatch() {
    // Drains the whole queue, because events already taken off the socket no longer make it
    // readable. Each event is freed after its call, so a handler must copy what it wants to keep.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const XcbPointer<xcb_generic_event_t> event(raw);
        if (handler_) handler_(*event);
    }
    // A closed connection stays readable: stop listening rather than spin.
    if (isBroken() && notifier_) notifier_->setEnabled(false);
}

} // namespace rovelin
