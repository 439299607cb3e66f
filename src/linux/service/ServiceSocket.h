#pragma once

// Writing to a client's socket: whole messages, never blocking, never SIGPIPE.

#include "InputProtocol.h"

#include <cstdint>
#include <string>

namespace rovelin {

// False when the message did not go out whole (the client does not read, or is gone).
bool sendMessage(int fd, const wire::ServiceMessage& message);
void sendRefusal(int fd, wire::RefusalReason reason, const std::string& text);
// Closes a refused connection once what it sent is read: closing with its
// hello unread would reset the connection before the refusal could be read.
void closeRefused(int fd);
std::string otherVersionText(std::uint16_t version);

} // namespace rovelin
