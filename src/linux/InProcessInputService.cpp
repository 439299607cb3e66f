#include "InProcessInputService.h"

#include <sys/socket.h>
#include <unistd.h>

namespace rovelin {

InProcessInputService::InProcessInputService(LinuxInputOptions input, SessionGate& gate, InputClientOptions client,
                                             Serve serve)
    : service_(std::make_unique<InputService>(std::move(input), gate)) {
    client_ = connect(*service_, std::move(client));
    if (client_->fd() < 0) return;
    client_->setInProcess(true);
    // From here on the service is touched only by its thread (and stop()).
    // No wait for its welcome: the GUI thread never waits on a socket.
    thread_ = std::thread([service = service_.get(), serve = std::move(serve)] { serve(*service); });
}

std::unique_ptr<InputServiceClient> InProcessInputService::connect(InputService& service, InputClientOptions client) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0 || !service.adoptClient(ends[0], ::getuid())) {
        if (ends[0] >= 0) ::close(ends[0]);
        if (ends[1] >= 0) ::close(ends[1]);
        return InputServiceClient::adopt(-1, std::move(client));
    }
    // Its hello waits in the pair until the service reads.
    return InputServiceClient::adopt(ends[1], std::move(client));
}

InProcessInputService::~InProcessInputService() {
    client_.reset();
    if (thread_.joinable()) {
        service_->stop();
        thread_.join();
    }
}

} // namespace rovelin
