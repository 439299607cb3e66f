#pragma once

// How much of a client the service reads: a few messages a turn, so that the
// devices always come first, and a bounded number a second. A client still
// sending once a second's budget is spent floods: it is dropped. Pure: the
// caller passes the monotonic time.

#include <cstdint>

namespace rovelin {

class ReadBudget {
public:
    static constexpr int messagesPerTurn = 64;
    // A busy client sends a verdict per wheel report and a frame per refresh:
    // well under a thousand a second. Floods run to tens of thousands.
    static constexpr std::uint32_t messagesPerSecond = 4000;
    static constexpr std::uint64_t windowNanoseconds = 1'000'000'000;

    // How many messages may be read now; 0 with messages waiting: it floods.
    int allowance(std::uint64_t now);
    void spend(int messages) { spent_ += static_cast<std::uint32_t>(messages); }

private:
    std::uint64_t windowStart_ = 0;
    bool started_ = false;
    std::uint32_t spent_ = 0;
};

} // namespace rovelin
