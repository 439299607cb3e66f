#include "X11TrayWatcher.h"

#include "X11Connection.h"

#include <cstdlib>

namespace rovelin {

struct X11TrayWatcher::State {
    std::unique_ptr<X11Connection> connection;
    xcb_atom_t selection = XCB_ATOM_NONE; // _NET_SYSTEM_TRAY_S<screen>
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_window_t tray = XCB_WINDOW_NONE;
    std::function<void(bool)> changed;

    // One round trip: at the start and when the tray window went away.
    void findTray() {
        xcb_connection_t* c = connection->raw();
        const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c, selection);
        const XcbPointer<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(c, cookie, nullptr));
        watchTray(reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE});
    }

    void watchTray(xcb_window_t window) {
        tray = window;
        if (tray == XCB_WINDOW_NONE) return;
        // Its DestroyNotify says when it ends.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection->raw(), tray, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection->raw());
    }

    void handle(const xcb_generic_event_t& event) {
        const bool before = tray != XCB_WINDOW_NONE;
        switch (event.response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            if (message.type != manager || message.format != 32 || message.data.data32[1] != selection) return;
            watchTray(message.data.data32[2]);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (destroyed.window != tray || tray == XCB_WINDOW_NONE) return;
            // A successor may have taken the selection already.
            findTray();
            break;
        }
        default:
            return;
        }
        const bool now = tray != XCB_WINDOW_NONE;
        if (now != before && changed) changed(now);
    }
};

std::unique_ptr<X11TrayWatcher> X11TrayWatcher::open(const std::string& displayName) {
    // The screen of ":0.1" is 1; the tray selection is per screen.
    const char* fromEnvironment = std::getenv("DISPLAY");
    const std::string name = displayName.empty() && fromEnvironment ? std::string(fromEnvironment) : displayName;
    const std::size_t colon = name.rfind(':');
    const std::size_t dot = name.rfind('.');
    const int screen = colon != std::string::npos && dot != std::string::npos && dot > colon ? std::atoi(name.c_str() + dot + 1) : 0;
    auto state = std::make_unique<State>();
    state->connection = X11Connection::open(displayName);
    if (!state->connection) return nullptr;
    state->selection = state->connection->atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    state->manager = state->connection->atom("MANAGER");
    if (state->selection == XCB_ATOM_NONE || state->manager == XCB_ATOM_NONE) return nullptr;
    // A new tray sends MANAGER to the root window for StructureNotify.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(state->connection->raw(), state->connection->root(), XCB_CW_EVENT_MASK, &mask);
    state->findTray();
    State* raw = state.get();
    state->connection->listen([raw](const xcb_generic_event_t& event) { raw->handle(event); });
    return std::unique_ptr<X11TrayWatcher>(new X11TrayWatcher(std::move(state)));
}

X11TrayWatcher::X11TrayWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11TrayWatcher::~X11TrayWatcher() = default;

bool X11TrayWatcher::available() const { return state_->tray != XCB_WINDOW_NONE; }

void X11TrayWatcher::setChangeHandler(std::function<void(bool)> handler) { state_->changed = std::move(handler); }

} // namespace rovelin
