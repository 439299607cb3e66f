#include "DesktopSession.h"

#include <cstdlib>

namespace rovelin {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

} // namespace

SessionKind sessionKind(std::string_view xdgSessionType, std::string_view waylandDisplay, std::string_view display) {
    // The session type is the login manager's word; WAYLAND_DISPLAY is set for
    // every client of a compositor even when the type is missing.
    if (xdgSessionType == "wayland") return SessionKind::wayland;
    if (xdgSessionType == "x11") return display.empty() ? SessionKind::none : SessionKind::x11;
    if (!waylandDisplay.empty()) return SessionKind::wayland;
    return display.empty() ? SessionKind::none : SessionKind::x11;
}

SessionKind sessionKindFromEnvironment() {
    return sessionKind(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"), environment("DISPLAY"));
}

std::string x11DisplayFromEnvironment() { return std::string(environment("DISPLAY")); }

} // namespace rovelin
