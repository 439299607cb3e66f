/*
 * Calls a frame handler once per vblank event and carries on with a repeating timer when the
 * events fail. The constructor sends the first request; its event wakes the notifier, and
 * onReadable reads it, sends the next request and then runs the handler. A single-shot watchdog
 * covers an event that does not come. All of this works on one State, which the Qt connections
 * reach through a weak pointer, so that a running callback can outlast the link.
 */
#include "VblankLink.h"

#include "PreciseTimer.h"
#include "VblankWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace rovelin {

struct VblankLink::State {
    Options options;
    VblankWatch watch;
    // Our requests' mark, so that an event a finished link left in the
    // source's queue is not taken for one of ours.
    std::uint64_t serial = 0;
    QSocketNotifier* notifier = nullptr;
    QTimer* watchdog = nullptr;
    std::unique_ptr<PreciseRepeatingTimer> timer;
    std::vector<VblankSource::Event> events;
    bool valid = true;

    // `options` must stay declared before `watch`: `o` is already moved from, so the watch takes
    // its count from the member.
    State(Options o, std::int64_t refreshPeriod)
        : options(std::move(o)), watch(refreshPeriod, options.vblanksPerFrame) {}
    // Stops the notifier while `options.source`, whose descriptor it watches, still exists; the
    // members go only after this body.
    ~State() { stop(); }

    void stopWatching() {
        if (notifier) {
            notifier->setEnabled(false);
            // deleteLater, not delete: this can run inside the notifier's own signal, or the
            // watchdog's.
            notifier->deleteLater();
            notifier = nullptr;
        }
        if (watchdog) {
            watchdog->stop();
            watchdog->deleteLater();
            watchdog = nullptr;
        }
    }

    void stop() {
        valid = false;
        stopWatching();
        if (timer) timer->invalidate();
    }

    // One request for the vblank `vblanksPerFrame` ahead; EINTR and EAGAIN
    // are tried again a few times only.
    bool queue() {
        // Retries follow at once, with no wait. The watch allows two refusals in a row and ends
        // the loop on the third.
        for (;;) {
            const int error = options.source->queue(options.vblanksPerFrame, serial);
            if (error == 0) {
                watch.queued(monotonicNanoseconds());
                armWatchdog();
                return true;
            }
            const VblankWatch::Outcome outcome = watch.queueFailed(error);
            if (outcome.action == VblankWatch::Action::retry) continue;
            fallBack(outcome.reason);
            return false;
        }
    }

    void armWatchdog() {
        const std::optional<std::int64_t> deadline = watch.deadline();
        if (!deadline || !watchdog) return;
        const std::int64_t wait = *deadline - monotonicNanoseconds();
        // Rounded up, so that the timer is not set short of the deadline: 16,000,001 ns waits 17
        // ms. A deadline already past waits 0.
        watchdog->start(static_cast<int>(std::max<std::int64_t>(0, (wait + 999'999) / 1'000'000)));
    }

    void onReadable() {
        if (!valid || !notifier) return;
        events.clear();
        const int error = options.source->read(events);
        bool delivered = false;
        for (const VblankSource::Event& event : events) {
            if (event.userData != serial) continue;
            delivered = true;
            watch.delivered(event.timeNanoseconds, event.sequence);
        }
        // Events of ours that were read before an error still count, and the error is then
        // ignored.
        if (error != 0 && !delivered) {
            const VblankWatch::Outcome outcome = watch.readFailed(error);
            if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
            return;
        }
        if (!delivered) {
            const VblankWatch::Outcome outcome = watch.emptyWake();
            if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
            return;
        }
        if (options.sawVblank) {
            if (const std::optional<VblankGrid> grid = watch.grid()) options.sawVblank(*grid);
        }
        // The next request first: the handler's time then costs no vblank.
        if (!queue()) return;
        options.frame();
    }

    void onWatchdog() {
        if (!valid) return;
        const VblankWatch::Outcome outcome = watch.check(monotonicNanoseconds());
        if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
        else armWatchdog();
    }

    // The rest of the glide on a timer: on the grid of the vblanks seen, else
    // a frame from now.
    void fallBack(const std::string& reason) {
        stopWatching();
        if (!valid) return;
        const double hz = options.refreshHz > 0 ? options.refreshHz : 60;
        // At 60 Hz, one vblank per frame gives 16,666,667 ns and two give 33,333,333.
        const auto interval = static_cast<std::int64_t>(std::llround(1e9 * options.vblanksPerFrame / hz));
        const std::int64_t now = monotonicNanoseconds();
        RepeatingTimerSchedule schedule{now + interval, interval};
        if (const std::optional<VblankGrid> grid = watch.grid()) {
            // The grid's period already covers `vblanksPerFrame`, so it replaces the interval as
            // it is.
            if (const auto first = firstGridTickNanoseconds(*grid, now)) schedule = {*first, grid->periodNanoseconds};
        }
        // A copy of the handler: it may end the link.
        timer = std::make_unique<PreciseRepeatingTimer>(schedule, [frame = options.frame] { frame(); });
        // Last, with the timer in place, so that a handler that stops the link also stops the
        // timer.
        if (options.failed) options.failed(reason);
    }
};

VblankLink::VblankLink(Options options) {
    static std::uint64_t nextSerial = 1;
    const double hz = options.refreshHz > 0 ? options.refreshHz : 60;
    state_ = std::make_shared<State>(std::move(options), static_cast<std::int64_t>(std::llround(1e9 / hz)));
    State& state = *state_;
    // Present carries 32 bits of it.
    state.serial = nextSerial++ & 0xffff'ffff;
    const std::weak_ptr<State> weak = state_;

    state.notifier = new QSocketNotifier(state.options.source->fd(), QSocketNotifier::Read);
    QObject::connect(state.notifier, &QSocketNotifier::activated, state.notifier, [weak] {
        // Held for the call: the frame handler may destroy the link.
        if (const std::shared_ptr<State> alive = weak.lock()) alive->onReadable();
    });
    state.watchdog = new QTimer;
    state.watchdog->setSingleShot(true);
    state.watchdog->setTimerType(Qt::PreciseTimer);
    QObject::connect(state.watchdog, &QTimer::timeout, state.watchdog, [weak] {
        if (const std::shared_ptr<State> alive = weak.lock()) alive->onWatchdog();
    });
    // Needs the notifier and watchdog in place. A request refused here can fall back at once, so
    // `failed` may run before the constructor returns.
    state.queue();
}

// Explicit, because a callback still running may hold the State beyond this point.
VblankLink::~VblankLink() { state_->stop(); }

void VblankLink::invalidate() { state_->stop(); }

bool VblankLink::onVblank() const { return state_->valid && state_->notifier != nullptr; }

} // namespace rovelin
