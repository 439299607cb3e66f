#include "X11Activation.h"

#include "X11Connection.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace rovelin {

namespace {

// _NET_ACTIVE_WINDOW's source indication: a request from an application.
constexpr std::uint32_t sourceApplication = 1;
// A startup-notification message travels in client messages of 20 bytes.
constexpr std::size_t chunkBytes = 20;

void sendToRoot(X11Connection& x, xcb_window_t window, xcb_atom_t type, const std::uint8_t (&data)[chunkBytes]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data8, data, chunkBytes);
    xcb_send_event(x.raw(), 0, x.root(), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
}

// "remove: ID=<id>" with the id's backslashes, quotes and spaces escaped.
std::string removeMessage(std::string_view startupId) {
    std::string message = "remove: ID=";
    for (const char c : startupId) {
        if (c == ' ' || c == '"' || c == '\\') message += '\\';
        message += c;
    }
    return message;
}

} // namespace

std::optional<std::uint32_t> startupIdTime(std::string_view startupId) {
    const std::size_t at = startupId.rfind("_TIME");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = startupId.substr(at + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return time;
}

bool activateWithStartupId(const std::string& display, std::uint32_t window, const std::string& startupId) {
    const std::unique_ptr<X11Connection> x = X11Connection::open(display);
    if (!x) return false;
    const std::optional<std::uint32_t> time = startupIdTime(startupId);
    if (time) {
        // The window's user time is the launch's: what the window manager compares.
        const xcb_atom_t userTime = x->atom("_NET_WM_USER_TIME");
        xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, window, userTime, XCB_ATOM_CARDINAL, 32, 1, &*time);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = x->atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = sourceApplication;
        event.data.data32[1] = *time;
        xcb_send_event(x->raw(), 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    if (!startupId.empty()) {
        // The message and its NUL, in chunks: the first typed _BEGIN, the rest plain.
        std::string message = removeMessage(startupId);
        message.push_back('\0');
        const xcb_atom_t begin = x->atom("_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = x->atom("_NET_STARTUP_INFO");
        // Any window of ours will do as the sender; the root is what listeners watch.
        for (std::size_t offset = 0; offset < message.size(); offset += chunkBytes) {
            std::uint8_t chunk[chunkBytes] = {};
            const std::size_t n = std::min(chunkBytes, message.size() - offset);
            std::memcpy(chunk, message.data() + offset, n);
            sendToRoot(*x, window, offset == 0 ? begin : more, chunk);
        }
    }
    std::free(xcb_get_input_focus_reply(x->raw(), xcb_get_input_focus(x->raw()), nullptr));
    return true;
}

} // namespace rovelin
