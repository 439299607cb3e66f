#pragma once

// Who gets in. A connection is accepted into a short waiting list and must
// introduce itself (hello, or a status query) within helloDeadlineNanoseconds,
// else it is dropped: a silent connection never holds the service's one
// client place. Then admit() decides from plain facts about the seats. Pure.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovelin {

struct PendingConnection {
    int fd = -1;
    uid_t uid = 0;
    pid_t pid = 0;
    std::uint64_t deadline = 0; // monotonic nanoseconds
};

class PendingConnections {
public:
    static constexpr std::uint64_t helloDeadlineNanoseconds = 1'000'000'000;
    // More waiting than this are turned away at once.
    static constexpr std::size_t maxWaiting = 8;

    // False when the list is full.
    bool add(int fd, uid_t uid, pid_t pid, std::uint64_t now);
    std::optional<PendingConnection> take(int fd);
    // Removes and returns those past their deadline.
    std::vector<PendingConnection> expire(std::uint64_t now);
    std::optional<std::uint64_t> nextDeadline() const;
    const std::vector<PendingConnection>& waiting() const { return waiting_; }

private:
    std::vector<PendingConnection> waiting_;
};

enum class Admission {
    welcome,    // becomes the client
    takeOver,   // becomes the client; the present one's session is no longer active
    statusOnly, // is told the status, then closed
    busy,       // the client place is taken by an active session
    notActive,  // owns no active session of a seat
};

struct AdmissionFacts {
    std::optional<std::string> peerSeat; // the seat whose active session the peer owns
    bool statusQuery = false;
    bool clientPresent = false;
    bool clientActive = false; // the present client's session is still its seat's active one
};

Admission admit(const AdmissionFacts& facts);

} // namespace rovelin
