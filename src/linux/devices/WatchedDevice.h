#pragma once

// A touchpad or wheelless pointer, read for its clicks and scrolls and never
// grabbed (WatchedPointerReader decides what it said).

#include "EvdevReader.h"
#include "ReadNode.h"
#include "WatchedPointer.h"

#include <functional>

namespace rovelin {

class WatchedDevice final : public ReadNode {
public:
    using ReadNode::ReadNode;

    // Reads what is queued, handing each notice and its report's time to
    // `notice` while it returns true.
    ReadEnd read(const std::function<bool(const WatchedNotice&, std::uint64_t)>& notice);

private:
    WatchedPointerReader reader_;
};

} // namespace rovelin
