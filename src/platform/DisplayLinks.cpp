/*
 * Decides for each display whether frames come from a card's vblank, from X11 Present or from a
 * timer, then builds the callback that delivers them. choose must run before makeLink: it reads
 * the cards if needed, matches the screen to a connector and stores the result in chosen_, which
 * makeLink turns into a VblankLink. Running links report back through callbacks that fill grids_
 * and reasons_, and makeTimer uses those grids to tick in step with vblanks seen lately.
 * closeCards drops the cards and the choices, so both have to be made again afterwards.
 */
#include "DisplayLinks.h"

#include "DrmVblankSource.h"
#include "VblankLink.h"
#include "PreciseTimer.h"
#include "VblankWatch.h"

#include <cerrno>
#include <cmath>

namespace rovelin {
namespace {

// A grid older than this has drifted too far to aim at (the measured period
// is good to a few parts in a million: 0.2 ms a minute).
constexpr std::int64_t gridLifetimeNanoseconds = 60'000'000'000;

} // namespace

DisplayLinks::DisplayLinks(Options options) : options_(std::move(options)) {}

DisplayLinks::~DisplayLinks() {
    *alive_ = false;
    closeCards();
}

void DisplayLinks::setSessionActive(std::optional<bool> active) {
    sessionActive_ = active;
    // Only a definite false closes the cards; an unknown state (nullopt) leaves them open, and
    // choose treats it like an active session.
    if (active == false) closeCards();
}

void DisplayLinks::screensChanged() { closeCards(); }

// Clearing chosen_ means makeLink gives plain or grid timers until choose runs again. grids_ and
// reasons_ stay, so a timer can still follow a recent grid and reason() still has its last words.
void DisplayLinks::closeCards() {
    // A running link keeps its card until its glide ends.
    open_.clear();
    present_.reset();
    presentAsked_ = false;
    cards_.clear();
    chosen_.clear();
    cardsRead_ = false;
}

void DisplayLinks::readCards() {
    // Set before any card is tried, so a folder with no usable card is not scanned again at each
    // choose, only after closeCards.
    cardsRead_ = true;
    if (options_.cardFolder.empty()) return;
    for (const std::string& node : listCardNodes(options_.cardFolder)) {
        CardFacts facts;
        facts.node = node;
        // A card that fails to open is still added to cards_ with its problem, so that choose can
        // count it and give the cause.
        if (std::shared_ptr<DrmCard> card = DrmCard::open(options_.cardFolder + "/" + node, facts.problem)) {
            facts.readable = true;
            facts.connectors = card->connectors();
            open_[node] = std::move(card);
        }
        cards_.push_back(std::move(facts));
    }
}

// Asks once and remembers a failure as well as a success; closeCards resets presentAsked_, which
// allows another try.
bool DisplayLinks::presentServes() {
    if (!presentAsked_) {
        presentAsked_ = true;
        std::string problem;
        present_ = X11PresentConnection::open(options_.x11Display, problem);
    }
    return present_ != nullptr;
}

FrameSourceChoice DisplayLinks::choose(DisplayID display, const ScreenIdentity& screen, Rect pixels) {
    FrameSourceFacts facts;
    facts.server = options_.server;
    facts.xwayland = options_.xwayland;
    facts.sessionActive = sessionActive_;
    if (sessionActive_ != false && !cardsRead_) readCards();
    facts.cardsFound = static_cast<int>(cards_.size());
    for (const CardFacts& card : cards_) {
        // Counts the readable cards and keeps the first problem among the others, in node order.
        if (card.readable) ++facts.cardsReadable;
        else if (facts.cardProblem.empty()) facts.cardProblem = card.problem;
    }
    std::shared_ptr<DrmCard> card;
    double refreshHz = 0;
    if (sessionActive_ != false) {
        if (const std::optional<ScreenConnector> match = matchScreenConnector(screen, cards_)) {
            const std::string& node = cards_[match->card].node;
            facts.match = FrameSourceFacts::Match{node, match->connectorName, match->crtcId, match->refreshHz};
            card = open_[node];
            refreshHz = match->refreshHz;
        }
    }
    // Present only where no card serves: the card's own times are better.
    if (!facts.match && options_.server == DisplayServerKind::x11 && !options_.xwayland && sessionActive_ != false)
        facts.presentAvailable = presentServes();
    // A grid from an earlier link counts here, even when no card can be read now.
    facts.vblankTimeKnown = recentGrid(display).has_value();
    const FrameSourceChoice choice = chooseFrameSource(facts);
    // Present has no matched connector to take a rate from, so the screen's own rate is used.
    if (choice.kind == FrameSourceChoice::Kind::x11Present) refreshHz = screen.refreshHz;
    // The card is stored only for a drmVblank choice, so a card in Chosen is enough for makeLink
    // to know that it should use the kernel's vblank.
    chosen_[display] = Chosen{choice, choice.kind == FrameSourceChoice::Kind::drmVblank ? card : nullptr, refreshHz,
                              pixels};
    reasons_[display] = choice.reason;
    return choice;
}

std::unique_ptr<ScheduledCallback> DisplayLinks::makeLink(DisplayID display, FrameRateRange range,
                                                          std::function<void()> frame) {
    const auto found = chosen_.find(display);
    const bool onCard = found != chosen_.end() && found->second.card;
    // The choice alone is not enough: the Present connection must also still be open.
    const bool onPresent =
        found != chosen_.end() && found->second.choice.kind == FrameSourceChoice::Kind::x11Present && present_;
    if (!onCard && !onPresent) {
        // A range with no preferred rate gets 60 frames per second, an interval of 1/60 s.
        const double rate = range.preferred > 0 ? range.preferred : 60;
        return makeTimer(display, 1 / rate, std::move(frame));
    }
    const Chosen& chosen = found->second;
    VblankLink::Options link;
    if (onCard) link.source = std::make_unique<DrmVblankSource>(chosen.card, chosen.choice.crtcId);
    else link.source = std::make_unique<X11PresentSource>(present_, chosen.pixels);
    link.refreshHz = chosen.refreshHz;
    link.vblanksPerFrame = vblanksPerFrame(chosen.refreshHz, range);
    link.frame = std::move(frame);
    // The link may outlive this object, so it holds only a weak pointer, which expires with
    // alive_, and checks it before touching a member. The time stored beside the grid is what
    // recentGrid measures its age from.
    link.sawVblank = [this, alive = std::weak_ptr<bool>(alive_), display](const VblankGrid& grid) {
        if (alive.lock()) grids_[display] = SeenGrid{grid, monotonicNanoseconds()};
    };
    // Records why the link left the vblank and whether a recent grid was known at that moment. The
    // callback carries only words, so a vanished card is recognised by comparing them with the
    // text for ENODEV.
    link.failed = [this, alive = std::weak_ptr<bool>(alive_), display](const std::string& why) {
        if (!alive.lock()) return;
        const bool onGrid = recentGrid(display).has_value();
        reasons_[display] = (onGrid ? "timer on the vblank grid: " : "timer: ") + why;
        // A card that went away is read again before the next glide.
        if (why == vblankErrorText(ENODEV)) closeCards();
    };
    return std::make_unique<VblankLink>(std::move(link));
}

std::optional<VblankGrid> DisplayLinks::recentGrid(DisplayID display) const {
    const auto found = grids_.find(display);
    if (found == grids_.end()) return std::nullopt;
    // Both times come from monotonicNanoseconds, so a change of the wall clock does not age a
    // grid.
    if (monotonicNanoseconds() - found->second.seenAtNanoseconds > gridLifetimeNanoseconds) return std::nullopt;
    return found->second.grid;
}

std::unique_ptr<ScheduledCallback> DisplayLinks::makeTimer(std::optional<DisplayID> display, double intervalSeconds,
                                                           std::function<void()> action) {
    if (display) {
        if (const std::optional<VblankGrid> grid = recentGrid(*display)) {
            // The grid is used when the interval is within one percent of its period. With a
            // period of 16680567 ns (59.95 Hz), 60 frames per second asks for 16666667 ns: the
            // difference of 13900 times 100 is below the period, so the timer takes the grid's
            // period. At 30 frames per second the difference is about a whole period, and the
            // plain timer below serves.
            const std::int64_t interval = std::llround(intervalSeconds * 1e9);
            // On the grid when the timer keeps the screen's own rate.
            if (interval > 0 && std::llabs(interval - grid->periodNanoseconds) * 100 < grid->periodNanoseconds) {
                if (const auto first = firstGridTickNanoseconds(*grid, monotonicNanoseconds())) {
                    return std::make_unique<PreciseRepeatingTimer>(
                        RepeatingTimerSchedule{*first, grid->periodNanoseconds}, std::move(action));
                }
            }
        }
    }
    return std::make_unique<PreciseRepeatingTimer>(intervalSeconds, std::move(action));
}

std::string DisplayLinks::reason(DisplayID display) const {
    // Empty for a display that choose has not seen and no link has reported on.
    const auto found = reasons_.find(display);
    return found == reasons_.end() ? std::string() : found->second;
}

} // namespace rovelin
