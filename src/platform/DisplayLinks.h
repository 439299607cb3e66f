#pragma once

// The display links of the Linux desktop: which screens' vblank can be read
// (their card, connector and CRTC), the links themselves, the grid of the
// vblanks last seen on each screen, and what serves each screen, in words.
// Cards are opened only while the session is active, and closed when it goes
// inactive, when the screens change and at the end.

#include "DrmCards.h"
#include "X11PresentSource.h"
#include "FrameSourceChoice.h"
#include "ScreenConnectorMatch.h"
#include "VblankSchedule.h"

#include <rovelin/FrameClockPlatform.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovelin {

class DisplayLinks {
public:
    struct Options {
        // Where the card nodes are; empty: no cards (links off).
        std::string cardFolder = "/dev/dri";
        DisplayServerKind server = DisplayServerKind::other;
        bool xwayland = false;
        // The X display for Present on Xorg ("" : DISPLAY).
        std::string x11Display;
    };

    explicit DisplayLinks(Options options);
    ~DisplayLinks();
    DisplayLinks(const DisplayLinks&) = delete;
    DisplayLinks& operator=(const DisplayLinks&) = delete;

    // logind's word; an inactive session closes the cards at once.
    void setSessionActive(std::optional<bool> active);
    // The screens changed: the cards are closed and read again when next needed.
    void screensChanged();

    // What serves this screen now; remembered for makeLink. `pixels`: the
    // screen in the X server's root coordinates, for Present.
    FrameSourceChoice choose(DisplayID display, const ScreenIdentity& screen, Rect pixels = {});

    // A link on the vblank chosen last for the display, calling `frame` at
    // the range's rate; a timer when there is none (the choice was a timer).
    std::unique_ptr<ScheduledCallback> makeLink(DisplayID display, FrameRateRange range, std::function<void()> frame);
    // The clock's timer for a display: on the grid of its vblanks when they
    // were seen lately, else a whole interval from now.
    std::unique_ptr<ScheduledCallback> makeTimer(std::optional<DisplayID> display, double intervalSeconds,
                                                 std::function<void()> action);

    // The last words on the display's source ("frame clock: vblank of card0
    // DP-1 at 59.95 Hz", "timer: no vblank within three refreshes").
    std::string reason(DisplayID display) const;

    // Cards open now (for tests and diagnostics).
    std::size_t openCards() const { return open_.size(); }

private:
    void readCards();
    void closeCards();
    std::optional<VblankGrid> recentGrid(DisplayID display) const;

    struct Chosen {
        FrameSourceChoice choice;
        std::shared_ptr<DrmCard> card;
        double refreshHz = 0;
        Rect pixels;
    };
    // Present on Xorg, opened when first wanted; its problem, once asked.
    bool presentServes();
    struct SeenGrid {
        VblankGrid grid;
        std::int64_t seenAtNanoseconds = 0;
    };

    Options options_;
    std::optional<bool> sessionActive_;
    bool cardsRead_ = false;
    std::vector<CardFacts> cards_;
    std::map<std::string, std::shared_ptr<DrmCard>> open_;
    std::map<DisplayID, Chosen> chosen_;
    std::map<DisplayID, SeenGrid> grids_;
    std::map<DisplayID, std::string> reasons_;
    std::shared_ptr<X11PresentConnection> present_;
    bool presentAsked_ = false;
    // Outlives links that report after this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rovelin
