/*
 * Reads at most one message per call and sorts the result into a ReadOutcome, with the parser
 * handed in deciding what counts as a message. Both directions share the template `receive`, which
 * keeps no state, so a caller can repeat the call until nothing is waiting.
 */
#include "WireSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace rovelin::wire {

namespace {

template <typename Message, typename Parse>
Received<Message> receive(int fd, Parse parse) {
    Received<Message> received;
    // One byte more than a message, and MSG_TRUNC: a longer one shows its length.
    std::array<std::uint8_t, messageBytes + 1> buffer{};
    ssize_t n = 0;
    do {
        n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Nothing is waiting, which is the outcome `received` starts with.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return received;
        received.outcome = ReadOutcome::failed;
        received.error = errno;
        return received;
    }
    if (n == 0) {
        received.outcome = ReadOutcome::closed;
        return received;
    }
    const auto size = static_cast<std::size_t>(n);
    // The length returned can exceed the buffer: a message of 200 bytes gives size 200 with 65
    // stored, so the span is cut to what is there.
    Parsed<Message> parsed = parse(std::span<const std::uint8_t>(buffer.data(), std::min(size, buffer.size())));
    if (size > messageBytes || !parsed.message) {
        received.outcome = ReadOutcome::faulty;
        received.fault = size > messageBytes ? Fault::size : parsed.fault;
        return received;
    }
    received.outcome = ReadOutcome::message;
    received.message = std::move(parsed.message);
    return received;
}

} // namespace

Received<ClientMessage> receiveClientMessage(int fd) { return receive<ClientMessage>(fd, parseClientMessage); }

Received<ServiceMessage> receiveServiceMessage(int fd) { return receive<ServiceMessage>(fd, parseServiceMessage); }

} // namespace rovelin::wire
