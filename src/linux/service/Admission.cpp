/*
 * Keeps the list of accepted connections that have not introduced themselves yet, and decides from
 * plain facts what becomes of one that has. add() applies the bounds and stamps a deadline; an
 * entry leaves through take() or expire(), which hand it back because closing its descriptor is
 * the caller's work. admit() reads no list and changes no state.
 */
#include "Admission.h"

#include <algorithm>

namespace rovelin {

std::size_t PendingConnections::waitingOf(uid_t uid) const {
    return static_cast<std::size_t>(
        std::count_if(waiting_.begin(), waiting_.end(), [uid](const PendingConnection& p) { return p.uid == uid; }));
}

WaitVerdict PendingConnections::verdictFor(uid_t uid, bool seatOwner) const {
    if (uidFull(uid)) return WaitVerdict::tooManyOfUid;
    // A seat's owner is held to its own bound alone.
    if (seatOwner) return WaitVerdict::wait;
    // Owners' entries are left out of the count: with 32 others waiting a 33rd is refused, while
    // an owner still gets in.
    const auto others = std::count_if(waiting_.begin(), waiting_.end(), [](const PendingConnection& p) { return !p.seatOwner; });
    return static_cast<std::size_t>(others) >= maxOthers ? WaitVerdict::tooManyOthers : WaitVerdict::wait;
}

WaitVerdict PendingConnections::add(int fd, uid_t uid, pid_t pid, bool seatOwner, std::uint64_t now) {
    const WaitVerdict verdict = verdictFor(uid, seatOwner);
    if (verdict == WaitVerdict::wait) waiting_.push_back({fd, uid, pid, now + helloDeadlineNanoseconds, seatOwner});
    return verdict;
}

std::optional<PendingConnection> PendingConnections::take(int fd) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [fd](const PendingConnection& p) { return p.fd == fd; });
    if (it == waiting_.end()) return std::nullopt;
    const PendingConnection found = *it;
    waiting_.erase(it);
    return found;
}

std::vector<PendingConnection> PendingConnections::expire(std::uint64_t now) {
    std::vector<PendingConnection> expired;
    std::erase_if(waiting_, [&](const PendingConnection& p) {
        // A deadline equal to now counts as past, so a loop woken exactly at nextDeadline() finds
        // something to remove.
        if (p.deadline > now) return false;
        expired.push_back(p);
        return true;
    });
    return expired;
}

std::optional<std::uint64_t> PendingConnections::nextDeadline() const {
    std::optional<std::uint64_t> next;
    for (const PendingConnection& p : waiting_) {
        if (!next || p.deadline < *next) next = p.deadline;
    }
    return next;
}

Admission admit(const AdmissionFacts& facts) {
    // Asked before the status query, so even a query is answered only for a peer that owns an
    // active session.
    if (!facts.peerSeat) return Admission::notActive;
    // A query takes no one's place, so it never waits for one.
    if (facts.statusQuery) return Admission::statusOnly;
    if (!facts.clientPresent) return Admission::welcome;
    // Whoever holds the place from an inactive session must not keep the
    // seat's new active user out.
    if (!facts.clientActive) return Admission::takeOver;
    return Admission::busy;
}

} // namespace rovelin
