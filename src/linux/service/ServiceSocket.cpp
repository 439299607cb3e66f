/*
 * Encodes service messages and writes them to a client's socket without waiting, with a
 * best-effort way to turn a client away.
 */
#include "ServiceSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace rovelin {

bool sendMessage(int fd, const wire::ServiceMessage& message) {
    const wire::Bytes bytes = wire::encode(message);
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A signal that cut in before anything was sent repeats the attempt; a full socket buffer
        // (EAGAIN) comes back as false.
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(bytes.size());
    }
}

void sendRefusal(int fd, wire::RefusalReason reason, const std::string& text) {
    wire::Refusal refusal;
    refusal.reason = reason;
    refusal.text = text.substr(0, wire::refusalTextBytes);
    (void)sendMessage(fd, refusal);
}

void closeRefused(int fd) {
    std::array<std::uint8_t, wire::messageBytes> buffer{};
    // Stops after 16 reads, so a peer that keeps sending cannot hold the caller here.
    for (int i = 0; i < 16 && ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

std::string otherVersionText(std::uint16_t version) {
    return "the input service speaks version " + std::to_string(wire::protocolVersion) + ", not " +
           std::to_string(version);
}

} // namespace rovelin
