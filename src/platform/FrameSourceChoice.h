#pragma once

// Which source times a screen's frames, and the words that say why: the
// screen's own vblank on its card, X11 Present on Xorg, or a timer (on the
// vblank grid when a vblank time of the screen is known).

#include <cstdint>
#include <optional>
#include <string>

namespace rovelin {

enum class DisplayServerKind { x11, wayland, other };

struct FrameSourceFacts {
    DisplayServerKind server = DisplayServerKind::other;
    // On X11: the server is Xwayland (where Present busy-loops on a hidden window).
    bool xwayland = false;
    // logind's word; nothing when there is no logind to ask.
    std::optional<bool> sessionActive;
    int cardsFound = 0;
    int cardsReadable = 0;
    // Why the first unreadable card cannot be read ("permission denied").
    std::string cardProblem;
    // The screen's card and connector, when a readable card shows it.
    struct Match {
        std::string card;
        std::string connector;
        std::uint32_t crtcId = 0;
        double refreshHz = 0;
    };
    std::optional<Match> match;
    // The X server has the Present extension.
    bool presentAvailable = false;
    // A recent vblank time of this screen and its period are known.
    bool vblankTimeKnown = false;
    // This glide's vblank source failed ("no vblank within three refreshes").
    std::string failure;
};

struct FrameSourceChoice {
    enum class Kind { drmVblank, x11Present, timerOnGrid, timer };
    Kind kind = Kind::timer;
    std::string card;
    std::uint32_t crtcId = 0;
    // "frame clock: vblank of card0 DP-1 at 59.95 Hz", "timer: the card cannot be read".
    std::string reason;
    friend bool operator==(const FrameSourceChoice&, const FrameSourceChoice&) = default;
};

FrameSourceChoice chooseFrameSource(const FrameSourceFacts& facts);

// "59.95 Hz": two decimals, trailing zeros kept off ("60 Hz", "143.86 Hz").
std::string hertzText(double hz);

} // namespace rovelin
