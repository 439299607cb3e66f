#pragma once

// A connection to an X server whose events are read on the Qt main loop.
// Internal to this library: the public classes keep xcb out of their headers.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QObject;
class QSocketNotifier;

namespace rovelin {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// A reply, event or error as xcb hands it out: malloc'd, freed by us.
template <class T> using XcbPointer = std::unique_ptr<T, FreeDeleter>;

class X11Connection {
public:
    // Nothing when the display cannot be opened. An empty name means $DISPLAY.
    static std::unique_ptr<X11Connection> open(const std::string& displayName);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* raw() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // The atom of a name; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(std::string_view name);

    // Reads a property of at most `maxBytes`; nothing when the window is gone
    // or the property is not set. `type` XCB_ATOM_ANY takes any type.
    std::optional<std::string> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                        std::uint32_t maxBytes = 4096);

    // From now on calls `handler` with every event, on the thread that made
    // the connection. The handler must not destroy the connection.
    void listen(std::function<void(const xcb_generic_event_t&)> handler);

    // A reply read events off the socket into xcb's queue, where the socket
    // notifier cannot see them: hand them out on the next pass of the loop.
    void deliverQueuedEventsSoon();

    // The server went away or the connection failed: no events or replies come any more.
    bool isBroken() const;

private:
    X11Connection(xcb_connection_t* connection, xcb_window_t root);
    void dispatch();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::unique_ptr<QObject> context_;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(const xcb_generic_event_t&)> handler_;
};

} // namespace rovelin
