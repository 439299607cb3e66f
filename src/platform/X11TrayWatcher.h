#pragma once

// Whether an X11 system tray runs, kept up to date from the X server's own
// notices rather than asked for: a tray that starts announces itself to every
// client (a MANAGER message on the root window), and one that ends destroys
// its window. Asking costs a round trip each time; this costs nothing while
// nothing changes.

#include <functional>
#include <memory>
#include <string>

namespace rovelin {

// Lives on the main thread of a QCoreApplication.
class X11TrayWatcher {
public:
    // Nothing when the display cannot be opened. An empty name means $DISPLAY.
    static std::unique_ptr<X11TrayWatcher> open(const std::string& displayName);
    ~X11TrayWatcher();
    X11TrayWatcher(const X11TrayWatcher&) = delete;
    X11TrayWatcher& operator=(const X11TrayWatcher&) = delete;

    // A tray owns the screen's tray selection now.
    bool available() const;
    // Called on the main thread when a tray comes or goes.
    void setChangeHandler(std::function<void(bool)> handler);

private:
    struct State;
    explicit X11TrayWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace rovelin
