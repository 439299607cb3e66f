// Frame pacing of the real frame timer: runs PreciseRepeatingTimer on a Qt
// event loop, as the application does, and reports how far each interval
// between ticks strays from the period.
//
//   rovelin-timer-pacing [SECONDS [HERTZ]]     (default 10 s at 60 Hz)
//
// Prints one line: ticks, mean rate, and p50 / p95 / max of
// |interval - period| in microseconds. A measurement, not a test.

#include <PreciseTimer.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::lround(p / 100 * static_cast<double>(sorted.size() - 1)));
    return sorted[std::min(rank, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const double hertz = argc > 2 ? std::atof(argv[2]) : 60;
    if (!(seconds > 0) || !(hertz > 0)) {
        std::fprintf(stderr, "usage: rovelin-timer-pacing [SECONDS [HERTZ]]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const double periodNanoseconds = 1e9 / hertz;

    std::vector<std::int64_t> ticks;
    ticks.reserve(static_cast<std::size_t>(seconds * hertz) + 16);
    rovelin::PreciseRepeatingTimer timer(1 / hertz, [&] { ticks.push_back(rovelin::monotonicNanoseconds()); });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();

    if (ticks.size() < 2) {
        std::printf("PACING no ticks\n");
        return 1;
    }
    std::vector<double> deviations;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        deviations.push_back(std::abs(static_cast<double>(ticks[i] - ticks[i - 1]) - periodNanoseconds) / 1000);
    }
    std::sort(deviations.begin(), deviations.end());
    const double rate = static_cast<double>(ticks.size() - 1) * 1e9 / static_cast<double>(ticks.back() - ticks.front());
    std::printf("PACING backend=%s ticks=%zu rate_hz=%.3f period_us=%.1f p50_us=%.1f p95_us=%.1f max_us=%.1f\n",
                timer.usesTimerFd() ? "timerfd" : "qt", ticks.size(), rate, periodNanoseconds / 1000,
                percentile(deviations, 50), percentile(deviations, 95), deviations.back());
    return 0;
}
