#pragma once

// What reaches the journal from the service: a line on a topic is said once
// until its text changes or forget() (something changed), and no more than
// one line a second of any kind; what was held back by that is counted and
// told with the next line, and may still be said later. The last line held
// back tells the newest state (a connect's "took over 2 mice"): where no other
// line comes within the second, due() says it then. Pure: the caller passes
// the monotonic time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace rovelin {

class LogLimiter {
public:
    static constexpr std::uint64_t intervalNanoseconds = 1'000'000'000;

    // The line to write now, or nothing. An empty topic never repeats-checks.
    std::optional<std::string> admit(const std::string& topic, const std::string& line, std::uint64_t now);
    // Every topic may be said again (a seat changed hands, a client came or went).
    void forget() { said_.clear(); }
    // The last line held back, once the second is over; nothing before, or
    // when a later line was said (it counted this one).
    std::optional<std::string> due(std::uint64_t now);
    // When due() has a line to say; nothing when none is held back.
    std::optional<std::uint64_t> nextDue() const;
    // The last line held back, at once: the service is ending and would lose it.
    std::optional<std::string> last(std::uint64_t now);

private:
    std::map<std::string, std::string> said_; // topic → its last line
    std::optional<std::uint64_t> lastAt_;
    unsigned heldBack_ = 0;
    struct Held {
        std::string topic;
        std::string line;
    };
    std::optional<Held> last_;
};

} // namespace rovelin
