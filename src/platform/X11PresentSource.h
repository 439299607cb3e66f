#pragma once

// Vblank events from the X server's Present extension (PresentNotifyMSC on a
// never-mapped 1×1 window over the screen): for Xorg when no card can be
// read. Not for Xwayland, which answers a hidden window with a busy loop of
// events whose time stands still.

#include "VblankSource.h"

#include <rovelin/Geometry.h>

#include <cstdint>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace rovelin {

// A connection of our own to the X server, kept while Present serves.
class X11PresentConnection {
public:
    // Nothing, with the reason in `problem`, when the server cannot be
    // reached, has no Present, or is Xwayland.
    static std::shared_ptr<X11PresentConnection> open(const std::string& display, std::string& problem);
    ~X11PresentConnection();
    X11PresentConnection(const X11PresentConnection&) = delete;
    X11PresentConnection& operator=(const X11PresentConnection&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    std::uint8_t presentOpcode() const { return opcode_; }
    std::uint32_t root() const { return root_; }

private:
    X11PresentConnection(xcb_connection_t* connection, std::uint8_t opcode, std::uint32_t root)
        : connection_(connection), opcode_(opcode), root_(root) {}
    xcb_connection_t* connection_;
    std::uint8_t opcode_;
    std::uint32_t root_;
};

class X11PresentSource final : public VblankSource {
public:
    // A window at the centre of `screenPixels` (root coordinates), so that
    // the server counts that screen's CRTC.
    X11PresentSource(std::shared_ptr<X11PresentConnection> connection, Rect screenPixels);
    ~X11PresentSource() override;
    X11PresentSource(const X11PresentSource&) = delete;
    X11PresentSource& operator=(const X11PresentSource&) = delete;

    int fd() const override;
    int queue(std::uint64_t vblanksAhead, std::uint64_t userData) override;
    int read(std::vector<Event>& events) override;

private:
    std::shared_ptr<X11PresentConnection> connection_;
    std::uint32_t window_ = 0;
    std::uint32_t eventId_ = 0;
    // The count of the last vblank told; 0 before the first.
    std::uint64_t lastMsc_ = 0;
};

} // namespace rovelin
