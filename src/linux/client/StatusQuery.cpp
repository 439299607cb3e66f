/*
 * Asks the service one question over a short-lived Unix socket and turns whatever happens into a
 * kind and a sentence for the user. Connecting fails at once or succeeds at once; after that the
 * query is sent and a loop waits for the first message, until the deadline. The ways out after the
 * socket is made close it.
 */
#include "StatusQuery.h"

#include "WireSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace rovelin {

ServiceAnswer queryServiceStatus(const std::string& path, int milliseconds) {
    ServiceAnswer answer;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The path must leave room for its terminating zero: with Linux's 108-byte sun_path, 107
    // characters fit and 108 do not.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0) ::close(fd);
        answer.kind = ServiceAnswer::Kind::unreachable;
        answer.problem = "cannot make a socket for " + path;
        return answer;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because building the strings and close() may overwrite errno.
        const int error = errno;
        answer.kind = ServiceAnswer::Kind::unreachable;
        // A missing socket file and one without a listener mean the same to the user. On a
        // non-blocking Unix socket EAGAIN means the listener's backlog is full.
        answer.problem = error == ENOENT || error == ECONNREFUSED
                             ? "the input service is not running (nothing listens at " + path + ")"
                         : error == EAGAIN ? "the input service takes no connection now (its queue at " + path + " is full)"
                                           : "cannot reach the input service at " + path + ": " + std::strerror(error);
        ::close(fd);
        return answer;
    }
    // The send's result is ignored: if the query did not get out and nothing arrives, the loop
    // still ends at the deadline.
    const wire::Bytes query = wire::encode(wire::ClientMessage{wire::StatusQuery{}});
    (void)!::send(fd, query.data(), query.size(), MSG_DONTWAIT | MSG_NOSIGNAL);

    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(milliseconds);
    // The answer if time runs out; the exits below overwrite what they know better.
    answer.kind = ServiceAnswer::Kind::lost;
    answer.problem = "the input service does not answer";
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        // Also keeps a negative timeout from poll(), which would wait forever. Less than a whole
        // millisecond left rounds down to 0 and ends the wait.
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupting signal both go back to recompute the time left, so signals
        // cannot stretch the total wait.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const wire::Received<wire::ServiceMessage> received = wire::receiveServiceMessage(fd);
        if (received.outcome == wire::ReadOutcome::nothing) continue;
        if (received.outcome == wire::ReadOutcome::closed || received.outcome == wire::ReadOutcome::failed) {
            answer.problem = "the input service closed the connection";
            break;
        }
        if (received.outcome == wire::ReadOutcome::faulty) {
            answer.problem = std::string("the input service answered in a way this Rovelin does not understand (") +
                             wire::faultName(received.fault) + ")";
            break;
        }
        // The message may be dereferenced here because the outcomes without one were handled
        // above.
        if (const auto* status = std::get_if<wire::Status>(&*received.message)) {
            answer.kind = ServiceAnswer::Kind::answered;
            answer.problem.clear();
            answer.status = *status;
            break;
        }
        if (const auto* refusal = std::get_if<wire::Refusal>(&*received.message)) {
            answer.kind = ServiceAnswer::Kind::refused;
            answer.refusal = refusal->reason;
            answer.problem = "the input service refused this user: " + wire::refusalText(*refusal);
            break;
        }
        // Any other message leaves the kind at lost.
        answer.problem = "the input service spoke out of turn";
        break;
    }
    ::close(fd);
    return answer;
}

} // namespace rovelin
