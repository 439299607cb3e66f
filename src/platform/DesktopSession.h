#pragma once

// What kind of graphical session the program runs in, which decides where the
// active window, the modifier keys and the pointer can be read from.

#include <string>
#include <string_view>

namespace rovelin {

enum class SessionKind {
    // An X server that knows the whole session: its active window, its
    // keyboard state and its pointer.
    x11,
    // A Wayland compositor: an X display there (Xwayland) sees only its own
    // clients, so nothing of it speaks for the session.
    wayland,
    // No graphical session that can be asked.
    none,
};

// Decides from XDG_SESSION_TYPE, WAYLAND_DISPLAY and DISPLAY.
SessionKind sessionKind(std::string_view xdgSessionType, std::string_view waylandDisplay, std::string_view display);

// The same from this process's environment.
SessionKind sessionKindFromEnvironment();

// $DISPLAY, or empty.
std::string x11DisplayFromEnvironment();

} // namespace rovelin
