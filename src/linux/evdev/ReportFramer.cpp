/*
 * Collects events until SYN_REPORT closes them, or discards them after a loss, with two flags
 * carrying the state between calls.
 */
#include "ReportFramer.h"

namespace rovelin {

ReportFramer::Frame ReportFramer::feed(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    // Cleared only now, not when framed, so that the caller can read report() in between.
    if (complete_) {
        pending_.clear();
        complete_ = false;
    }
    if (type == EV_SYN && code == SYN_DROPPED) {
        pending_.clear();
        dropping_ = true;
        return Frame::none;
    }
    if (type != EV_SYN || code != SYN_REPORT) {
        if (!dropping_) pending_.push_back({type, code, value});
        return Frame::none;
    }
    complete_ = true;
    if (dropping_) {
        dropping_ = false;
        pending_.clear();
        return Frame::resync;
    }
    return Frame::report;
}

void ReportFramer::clear() {
    pending_.clear();
    complete_ = false;
    dropping_ = false;
}

} // namespace rovelin
