#pragma once

// The input service and its client on the checking thread, over a
// socketpair: the checks pump both in turn, so that what the service holds
// (its devices) can be read between turns without a lock, and the client's
// tap sees the ScrollEvents an engine would.

#include "InputService.h"
#include "InputServiceClient.h"
#include "SessionGate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovelin::vm {

class ServiceSession {
public:
    // Hot-plug watched with inotify: the VM has no udevd.
    static LinuxInputOptions defaultOptions();
    // Connects the client and enables a tap for `engine` (when given) on it.
    explicit ServiceSession(TapClient* engine, LinuxInputOptions input = defaultOptions(),
                            InputClientOptions client = {});
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    InputServiceClient& client() { return *client_; }
    // The client's tap; nullptr when it could not be made.
    EventTap* tap() { return tap_.get(); }
    bool connected() const;

    // One turn each for the service and the client, for `milliseconds` in all.
    void pump(int milliseconds);
    bool pumpUntil(const std::function<bool()>& done, int milliseconds);

    // The service's devices, read between turns.
    std::optional<TakenDevice> taken(const std::string& node) const;
    std::vector<TakenDevice> takenDevices() const { return service_->takenDevices(); }
    bool grabbed(const std::string& node) const;
    std::string cloneOf(const std::string& node) const;
    // What the service logged, oldest first.
    const std::vector<std::string>& log() const { return log_; }

private:
    void turn(int milliseconds);

    OpenSessionGate gate_;
    std::vector<std::string> log_;
    std::unique_ptr<InputService> service_;
    std::unique_ptr<InputServiceClient> client_;
    std::unique_ptr<EventTap> tap_;
};

} // namespace rovelin::vm
