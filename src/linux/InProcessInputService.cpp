#include "InProcessInputService.h"

#include <sys/socket.h>
#include <unistd.h>

namespace rovelin {

InProcessInputService::InProcessInputService(LinuxInputOptions input, SessionGate& gate, InputClientOptions client)
    : service_(std::make_unique<InputService>(std::move(input), gate)) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0 || !service_->adoptClient(ends[0], ::getuid())) {
        if (ends[0] >= 0) ::close(ends[0]);
        if (ends[1] >= 0) ::close(ends[1]);
        client_ = InputServiceClient::adopt(-1, std::move(client));
        return;
    }
    // From here on the service is touched only by its thread (and stop()).
    thread_ = std::thread([service = service_.get()] { service->run(); });
    client_ = InputServiceClient::adopt(ends[1], std::move(client));
    client_->setInProcess(true);
    // Our own thread answers within milliseconds; what it says decides
    // whether smoothing can start at launch.
    client_->waitForHandshake(1000);
}

InProcessInputService::~InProcessInputService() {
    client_.reset();
    if (thread_.joinable()) {
        service_->stop();
        thread_.join();
    }
}

} // namespace rovelin
