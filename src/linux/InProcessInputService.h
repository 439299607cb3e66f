#pragma once

// The input service inside the app, where none is installed (a checkout):
// the same InputService on a thread of its own, spoken to over a socketpair
// through the same client, so that no input waits for the GUI thread here
// either.

#include "InputService.h"
#include "InputServiceClient.h"
#include "SessionGate.h"

#include <functional>
#include <memory>
#include <thread>

namespace rovelin {

class InProcessInputService {
public:
    // What the service's thread does: run() until stopped; a test may pass
    // one that returns at once, a service that never answers.
    using Serve = std::function<void(InputService&)>;
    static void runUntilStopped(InputService& service) { service.run(); }

    // `gate` outlives this object; the service serves this process's user.
    // Returns at once, connecting: the caller's loop finishes the handshake
    // (client().fd() readable: dispatch(); at handshakeDeadline(): checkHandshake()).
    InProcessInputService(LinuxInputOptions input, SessionGate& gate, InputClientOptions client,
                          Serve serve = runUntilStopped);
    // Stops the service's thread, which releases every device.
    ~InProcessInputService();
    InProcessInputService(const InProcessInputService&) = delete;
    InProcessInputService& operator=(const InProcessInputService&) = delete;

    InputServiceClient& client() { return *client_; }

    // A client of `service` over a socketpair, served as this process's user;
    // one with no connection (fd() -1) when the pair cannot be made.
    static std::unique_ptr<InputServiceClient> connect(InputService& service, InputClientOptions client);

private:
    std::unique_ptr<InputService> service_;
    std::thread thread_;
    std::unique_ptr<InputServiceClient> client_;
};

} // namespace rovelin
