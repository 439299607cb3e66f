/*
 * Gets vblank times by asking the Present extension to notify a window that is never shown. open()
 * turns down servers that cannot serve this and gives the reason; each source then creates its
 * window on the shared connection and selects completion events for it. queue() requests one
 * notification, its event arrives on the socket that fd() returns, and read() collects it. read()
 * also stores the vblank count, from which the next queue() works out its target.
 */
#include "X11PresentSource.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rovelin {

std::shared_ptr<X11PresentConnection> X11PresentConnection::open(const std::string& display, std::string& problem) {
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        problem = "the X server cannot be reached";
        return nullptr;
    }
    // Until the shared_ptr is made below nothing owns the connection, so each refusal from here on
    // has to close it.
    const auto fail = [&](const char* why) -> std::shared_ptr<X11PresentConnection> {
        xcb_disconnect(c);
        problem = why;
        return nullptr;
    };
    static constexpr char xwayland[] = "XWAYLAND";
    // sizeof counts the closing NUL, which the protocol's name must not have: 9 - 1 = 8
    // characters. This request and the next are both sent before the first reply is awaited.
    const xcb_query_extension_cookie_t xwaylandCookie = xcb_query_extension(c, sizeof xwayland - 1, xwayland);
    const xcb_present_query_version_cookie_t versionCookie = xcb_present_query_version(c, 1, 0);
    xcb_query_extension_reply_t* isXwayland = xcb_query_extension_reply(c, xwaylandCookie, nullptr);
    const bool onXwayland = isXwayland && isXwayland->present;
    std::free(isXwayland);
    xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(c, versionCookie, nullptr);
    const bool hasPresent = version != nullptr;
    std::free(version);
    if (onXwayland) return fail("Xwayland gives a hidden window no vblank");
    // This reply belongs to xcb's own cache and must not be freed, unlike the two above.
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
    if (!hasPresent || !present || !present->present) return fail("the X server has no Present");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return fail("the X server has no screen");
    problem.clear();
    return std::shared_ptr<X11PresentConnection>(new X11PresentConnection(c, present->major_opcode, screen->root));
}

X11PresentConnection::~X11PresentConnection() { xcb_disconnect(connection_); }

X11PresentSource::X11PresentSource(std::shared_ptr<X11PresentConnection> connection, Rect screenPixels)
    : connection_(std::move(connection)) {
    xcb_connection_t* c = connection_->connection();
    // The client picks the id itself, so the requests that follow can name the window without
    // waiting for the server.
    window_ = xcb_generate_id(c);
    // For a screen at x 1920 that is 2560 wide this gives 3200. X window positions are signed
    // 16-bit values, hence the cast.
    const auto x = static_cast<std::int16_t>(screenPixels.x + screenPixels.width / 2);
    const auto y = static_cast<std::int16_t>(screenPixels.y + screenPixels.height / 2);
    // Never mapped: nothing shows, nothing is composited.
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_->root(), x, y, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    eventId_ = xcb_generate_id(c);
    xcb_present_select_input(c, eventId_, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // xcb only buffers requests; without a flush the window and the event selection might not
    // reach the server yet.
    xcb_flush(c);
}

X11PresentSource::~X11PresentSource() {
    xcb_connection_t* c = connection_->connection();
    // Other holders may keep the shared connection open, so the window is destroyed explicitly
    // instead of being left to the disconnect.
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

int X11PresentSource::fd() const { return xcb_get_file_descriptor(connection_->connection()); }

int X11PresentSource::queue(std::uint64_t vblanksAhead, std::uint64_t userData) {
    xcb_connection_t* c = connection_->connection();
    // The vblank `vblanksAhead` after the last one told; with divisor 1, one
    // already past gives the next (the first request: the next vblank).
    const std::uint64_t target = lastMsc_ == 0 ? 0 : lastMsc_ + vblanksAhead;
    // With 1000 as the last count and 2 vblanks ahead the target is 1002. The serial has 32 bits,
    // so only the low half of userData travels, and it comes back as the event's serial.
    xcb_present_notify_msc(c, window_, static_cast<std::uint32_t>(userData), target, 1, 0);
    // Catches a lost connection only. A request that the server refuses shows up later, as an
    // error event in read().
    if (xcb_flush(c) <= 0 || xcb_connection_has_error(c)) return EPIPE;
    return 0;
}

// Appends what has arrived and never waits. A lost connection gives EPIPE even if events were
// added; a refused request gives EINVAL only while `events` is empty.
int X11PresentSource::read(std::vector<Event>& events) {
    xcb_connection_t* c = connection_->connection();
    int error = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == 0) {
            // The server refused a request of ours (the window, the event mask).
            error = EINVAL;
        } else if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            // Extensions share the generic event code, so the opcode and the event type must both
            // match before the bytes are read as a Present event.
            if (generic->extension == connection_->presentOpcode() && generic->event_type == XCB_PRESENT_COMPLETE_NOTIFY) {
                xcb_present_complete_notify_event_t notify;
                std::memcpy(&notify, event, sizeof notify);
                if (notify.kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && notify.window == window_) {
                    // When one call reads several completions, the last one handled sets the base
                    // for the next queue().
                    lastMsc_ = notify.msc;
                    // The server's time is CLOCK_MONOTONIC in microseconds.
                    events.push_back({notify.serial, static_cast<std::int64_t>(notify.ust) * 1000, notify.msc});
                }
            }
        }
        std::free(event);
    }
    if (xcb_connection_has_error(c)) return EPIPE;
    return events.empty() ? error : 0;
}

} // namespace rovelin
