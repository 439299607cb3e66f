#pragma once

// Who gets in. A connection is accepted into a short waiting list and must
// introduce itself (hello, or a status query) within helloDeadlineNanoseconds,
// else it is dropped: a silent connection never holds the service's one
// client place. Then admit() decides from plain facts about the seats. Pure.
//
// The socket is open to every user, so the waiting list is shared out when a
// connection is accepted, by its peer's uid: each uid may have a few waiting,
// and the uids that own no active session of a seat share a bounded pool.
// A uid that owns one never waits for that pool: however many connections
// other users open, hold silent or open and close again, the seat's owner
// always has room to say hello.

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
    bool seatOwner = false;     // owned an active session of a seat when accepted
};

// Whether a connection just accepted may wait for its hello.
enum class WaitVerdict {
    wait,
    tooManyOfUid,    // its uid has maxPerUid waiting already
    tooManyOthers,   // it owns no active seat session and the others' pool is full
};

class PendingConnections {
public:
    static constexpr std::uint64_t helloDeadlineNanoseconds = 1'000'000'000;
    // Waiting at once from any one uid, seat owner or not: one user's swarm
    // fills only its own places. The app and its `--check` need two.
    static constexpr std::size_t maxPerUid = 4;
    // Waiting at once from every uid that owns no active session of a seat,
    // together: what they can cost the service is bounded whatever their number.
    static constexpr std::size_t maxOthers = 32;

    // Whether a connection of `uid` may wait now (nothing changes).
    // `seatOwner` matters only once the uid is within its own bound.
    WaitVerdict verdictFor(uid_t uid, bool seatOwner) const;
    // Whether one more of `uid` would pass its own bound: asked first, so a
    // swarm past it is turned away before anyone asks who owns a seat.
    bool uidFull(uid_t uid) const { return waitingOf(uid) >= maxPerUid; }
    // Adds it when verdictFor() says it may wait; says why not otherwise.
    WaitVerdict add(int fd, uid_t uid, pid_t pid, bool seatOwner, std::uint64_t now);
    std::optional<PendingConnection> take(int fd);
    // Removes and returns those past their deadline.
    std::vector<PendingConnection> expire(std::uint64_t now);
    std::optional<std::uint64_t> nextDeadline() const;
    const std::vector<PendingConnection>& waiting() const { return waiting_; }
    std::size_t waitingOf(uid_t uid) const;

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
