/*
 * Picks a screen's frame source from plain facts and words the reason for the log or the user. The
 * sources are tried from best to last resort, and the first whose conditions hold is returned. A
 * recorded failure rules out both vblank and Present, which leaves the two timers, and their
 * reason then carries that failure.
 */
#include "FrameSourceChoice.h"

#include <cmath>
#include <cstdio>

namespace rovelin {
namespace {

// Why the screen's own vblank cannot serve.
std::string whyNoVblank(const FrameSourceFacts& facts) {
    if (!facts.failure.empty()) return facts.failure;
    // An empty optional does not equal false, so a session of unknown state is not taken for an
    // inactive one.
    if (facts.sessionActive == false) return "the session is not active";
    if (facts.cardsFound == 0) return "no display card found";
    if (facts.cardsReadable == 0) {
        if (facts.cardProblem.empty()) return "the card cannot be read";
        return "the card cannot be read (" + facts.cardProblem + ")";
    }
    return "no card shows this screen";
}

} // namespace

std::string hertzText(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(hz * 100) / 100);
    // 60 prints as "60.00" and ends as "60"; 59.95 stays. The zero loop stops at the point, so 100
    // keeps its own zeros.
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out + " Hz";
}

FrameSourceChoice chooseFrameSource(const FrameSourceFacts& facts) {
    const bool mayOpen = facts.sessionActive != false;
    if (mayOpen && facts.match && facts.failure.empty()) {
        const auto& m = *facts.match;
        return {FrameSourceChoice::Kind::drmVblank, m.card, m.crtcId,
                "frame clock: vblank of " + m.card + " " + m.connector + " at " + hertzText(m.refreshHz)};
    }
    // Xwayland answers Present for a hidden window with a busy loop and a frozen time.
    if (facts.server == DisplayServerKind::x11 && !facts.xwayland && facts.presentAvailable && mayOpen &&
        facts.failure.empty()) {
        return {FrameSourceChoice::Kind::x11Present, {}, 0, "frame clock: X11 Present"};
    }
    if (facts.vblankTimeKnown) {
        return {FrameSourceChoice::Kind::timerOnGrid, {}, 0, "timer on the vblank grid: " + whyNoVblank(facts)};
    }
    return {FrameSourceChoice::Kind::timer, {}, 0, "timer: " + whyNoVblank(facts)};
}

} // namespace rovelin
