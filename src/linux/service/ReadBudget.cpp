/*
 * Counts a client's messages in windows that restart on demand.
 */
#include "ReadBudget.h"

#include <algorithm>

namespace rovelin {

int ReadBudget::allowance(std::uint64_t now) {
    if (!started_ || now - windowStart_ >= windowNanoseconds) {
        started_ = true;
        windowStart_ = now;
        spent_ = 0;
    }
    // The min keeps the unsigned difference from wrapping past the budget.
    const std::uint32_t left = messagesPerSecond - std::min(spent_, messagesPerSecond);
    return static_cast<int>(std::min<std::uint32_t>(left, messagesPerTurn));
}

} // namespace rovelin
