/*
 * Drives a frame callback from single vblank requests, each asked for after the one before has
 * arrived. queue() sends a request and arms the watchdog; when the card's descriptor turns
 * readable, onReadable collects the event through onSequence, queues the next request and then
 * calls the frame handler. VblankWatch judges errors, empty wakes and late vblanks, and its
 * verdict leads to a retry, more waiting or fallBack, which hands the rest to a timer for good.
 * State is shared so that a handler may destroy the link in the middle of a call.
 */
#include "DrmVblankLink.h"

#include "PreciseTimer.h"
#include "VblankWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <sys/ioctl.h>
#include <xf86drm.h>

namespace rovelin {

struct DrmVblankLink::State {
    Options options;
    VblankWatch watch;
    // Our requests' mark, so that an event a finished link left in the
    // card's queue is not taken for one of ours.
    std::uint64_t serial = 0;
    QSocketNotifier* notifier = nullptr;
    QTimer* watchdog = nullptr;
    std::unique_ptr<PreciseRepeatingTimer> timer;
    bool valid = true;
    bool delivered = false;

    // The watch reads vblanksPerFrame from the member, not from the moved parameter, so options
    // must stay declared before watch.
    State(Options o, std::int64_t refreshPeriod)
        : options(std::move(o)), watch(refreshPeriod, options.vblanksPerFrame) {}
    ~State() { stop(); }

    // Can run inside a signal of the notifier or the watchdog, where deleting the sender would be
    // unsafe; each is silenced now and deleted later by the event loop. The null pointers make a
    // second call harmless and tell onVblank that the watching is over.
    void stopWatching() {
        if (notifier) {
            notifier->setEnabled(false);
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
        // The timer is stopped but not destroyed, as this may be running inside its callback.
        if (timer) timer->invalidate();
    }

    // One request for the vblank `vblanksPerFrame` ahead; EINTR and EAGAIN
    // are tried again a few times only.
    bool queue() {
        for (;;) {
            const int error = options.queue(options.card->fd(), Request{options.crtcId, options.vblanksPerFrame, serial});
            if (error == 0) {
                // The watch takes the time of the request first, because armWatchdog reads the
                // deadline from it.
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
        // Rounded up to whole milliseconds so that the check does not come before the deadline:
        // 1200000 ns waits 2 ms. A deadline already past gives 0 and fires on the next turn of the
        // loop.
        watchdog->start(static_cast<int>(std::max<std::int64_t>(0, (wait + 999'999) / 1'000'000)));
    }

    static void onSequence(int, std::uint64_t sequence, std::uint64_t ns, std::uint64_t userData);
    static State* dispatching;

    void onReadable() {
        // An activation may still arrive after the link was stopped or fell back.
        if (!valid || !notifier) return;
        drmEventContext context{};
        context.version = 4;
        context.sequence_handler = &State::onSequence;
        // Set by onSequence only for an event with this link's serial, so it tells a real vblank
        // from another link's leftover.
        delivered = false;
        dispatching = this;
        errno = 0;
        const int result = drmHandleEvent(options.card->fd(), &context);
        // A short read fails without an errno of its own.
        const int error = errno != 0 ? errno : EIO;
        dispatching = nullptr;
        // An error after one of our events was read does not count: the vblank is used, and a
        // lasting fault shows up at a later request or read.
        if (result != 0 && !delivered) {
            const VblankWatch::Outcome outcome = watch.readFailed(error);
            if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
            return;
        }
        if (!delivered) {
            // Readable, yet nothing of ours came. The request is still pending, so none is queued
            // here and the watchdog keeps running.
            const VblankWatch::Outcome outcome = watch.emptyWake();
            if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
            return;
        }
        if (options.sawVblank) {
            if (const std::optional<VblankGrid> grid = watch.grid()) options.sawVblank(*grid);
        }
        // The next request first: the handler's time then costs no vblank.
        if (!queue()) return;
        // Last on purpose: the handler may invalidate or destroy the link, and no member is
        // touched after it.
        options.frame();
    }

    void onWatchdog() {
        if (!valid) return;
        const VblankWatch::Outcome outcome = watch.check(monotonicNanoseconds());
        // A check that finds no failure waits again for the watch's current deadline.
        if (outcome.action == VblankWatch::Action::fallBack) fallBack(outcome.reason);
        else armWatchdog();
    }

    // The rest of the glide on a timer: on the grid of the vblanks seen, else
    // a frame from now.
    void fallBack(const std::string& reason) {
        stopWatching();
        if (!valid) return;
        const double hz = options.refreshHz > 0 ? options.refreshHz : 60;
        // One frame's length, not one refresh: 2 vblanks per frame at 60 Hz give 33333333 ns. It
        // serves only when the watch has no usable grid.
        const auto interval = static_cast<std::int64_t>(std::llround(1e9 * options.vblanksPerFrame / hz));
        const std::int64_t now = monotonicNanoseconds();
        RepeatingTimerSchedule schedule{now + interval, interval};
        if (const std::optional<VblankGrid> grid = watch.grid()) {
            if (const auto first = firstGridTickNanoseconds(*grid, now))
                schedule = {*first, grid->periodNanoseconds};
        }
        // The frame handler may end the link: a copy of it is called.
        timer = std::make_unique<PreciseRepeatingTimer>(schedule, [frame = options.frame] { frame(); });
        if (options.failed) options.failed(reason);
    }
};

DrmVblankLink::State* DrmVblankLink::State::dispatching = nullptr;

int DrmVblankLink::queueOnCard(int fd, const Request& request) {
    drm_crtc_queue_sequence sequence{};
    sequence.crtc_id = request.crtcId;
    // A vblank already missed gives the next one, not an error.
    sequence.flags = DRM_CRTC_SEQUENCE_RELATIVE | DRM_CRTC_SEQUENCE_NEXT_ON_MISS;
    sequence.sequence = request.vblanksAhead;
    sequence.user_data = request.userData;
    // The errno goes back untouched, so that the watch decides which errors are tried again.
    return ::ioctl(fd, DRM_IOCTL_CRTC_QUEUE_SEQUENCE, &sequence) == 0 ? 0 : errno;
}

void DrmVblankLink::State::onSequence(int, std::uint64_t sequence, std::uint64_t ns, std::uint64_t userData) {
    State* self = dispatching;
    // Events carry the serial of the link that asked; a mismatch is dropped without touching the
    // watch.
    if (!self || userData != self->serial) return;
    self->delivered = true;
    self->watch.delivered(static_cast<std::int64_t>(ns), sequence);
}

DrmVblankLink::DrmVblankLink(Options options) {
    static std::uint64_t nextSerial = 1;
    // Read before options is moved into the state on the next line. A rate of 0 or less counts as
    // 60 Hz, a period of 16666667 ns.
    const double hz = options.refreshHz > 0 ? options.refreshHz : 60;
    state_ = std::make_shared<State>(std::move(options), static_cast<std::int64_t>(std::llround(1e9 / hz)));
    State& state = *state_;
    state.serial = nextSerial++;
    // The state owns the notifier and the watchdog, so their handlers hold it weakly; a strong
    // pointer would keep it alive until something stopped it.
    const std::weak_ptr<State> weak = state_;

    state.notifier = new QSocketNotifier(state.options.card->fd(), QSocketNotifier::Read);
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
    // Comes last because it needs the watchdog in place. If this first request fails, the timer
    // starts and failed is called before the constructor returns.
    state.queue();
}

DrmVblankLink::~DrmVblankLink() { state_->stop(); }

void DrmVblankLink::invalidate() { state_->stop(); }

// fallBack leaves valid set but clears the notifier, so both are tested.
bool DrmVblankLink::onVblank() const { return state_->valid && state_->notifier != nullptr; }

} // namespace rovelin
