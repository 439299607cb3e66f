/*
 * Gives the monotonic nanosecond count of PreciseTimer as seconds.
 */
#include "MonotonicClock.h"

#include "PreciseTimer.h"

namespace rovelin {

double MonotonicClock::uptimeSeconds() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

} // namespace rovelin
