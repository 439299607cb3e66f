/*
 * Runs an action once on the main thread after a delay, whichever thread asks, with context_ as
 * the receiver of both the queued call and the timer, so destroying the loop drops actions still
 * waiting.
 */
#include "QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rovelin {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop() = default;

void QtRunLoop::callAfter(double seconds, std::function<void()> action) {
    constexpr double longestMilliseconds = std::numeric_limits<int>::max();
    // Rounded up so the action is not early: 0.0161 s gives 17 ms. Zero, negative and non-finite
    // delays give 0, which still goes through the event loop instead of calling at once.
    const double milliseconds = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * 1000) : 0;
    // Limited before the cast, since converting a double beyond the range of int is undefined.
    const int delay = static_cast<int>(std::min(milliseconds, longestMilliseconds));
    QObject* context = context_.get();
    const auto schedule = [context, delay, action = std::move(action)] {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, action);
    };
    if (isMainThread()) {
        schedule();
    } else {
        // Timers belong to the thread that runs them: hand the call to the main thread first.
        QMetaObject::invokeMethod(context, schedule, Qt::QueuedConnection);
    }
}

bool QtRunLoop::isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace rovelin
