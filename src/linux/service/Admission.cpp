#include "Admission.h"

#include <algorithm>

namespace rovelin {

bool PendingConnections::add(int fd, uid_t uid, pid_t pid, std::uint64_t now) {
    if (waiting_.size() >= maxWaiting) return false;
    waiting_.push_back({fd, uid, pid, now + helloDeadlineNanoseconds});
    return true;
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
