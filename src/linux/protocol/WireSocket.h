#pragma once

// One whole message off a SOCK_SEQPACKET socket of the wire, never blocking:
// how both sides read. A message longer than the wire's is seen whole
// (MSG_TRUNC) and is a fault of its own; EINTR is tried again here.

#include "InputProtocol.h"

#include <optional>

namespace rovelin::wire {

enum class ReadOutcome {
    message, // `message` holds it
    faulty,  // not a message of ours: `fault` says why
    nothing, // none waiting
    closed,  // the peer is gone
    failed,  // the read failed: `error`
};

template <typename Message>
struct Received {
    ReadOutcome outcome = ReadOutcome::nothing;
    std::optional<Message> message;
    Fault fault = Fault::none;
    int error = 0; // errno
};

Received<ClientMessage> receiveClientMessage(int fd);
Received<ServiceMessage> receiveServiceMessage(int fd);

} // namespace rovelin::wire
