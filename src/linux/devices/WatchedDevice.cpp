/*
 * Passes each report gathered by the framer to the watched-pointer reader and hands the resulting
 * notices to the caller.
 */
#include "WatchedDevice.h"

namespace rovelin {

ReadEnd WatchedDevice::read(const std::function<bool(const WatchedNotice&, std::uint64_t)>& notice) {
    return readFrames(fd(), framer_, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            // Fingers and clicks lost in the overflow: start afresh.
            reader_.reset();
            return true;
        }
        for (const WatchedNotice& said : reader_.apply(framer_.report())) {
            // A refusal drops the remaining notices of this report as well.
            if (!notice(said, nanoseconds)) return false;
        }
        return true;
    });
}

} // namespace rovelin
