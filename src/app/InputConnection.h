#pragma once

// How the app reaches the input devices: through the input service when it
// answers; where it is installed but does not, or refuses, says so and tries
// again with a growing wait (at once when a seat's active session changes),
// never waiting on the socket;
// where none is installed (a checkout), runs the same service on a thread of
// its own, whose handshake the loop finishes alike, with the same deadline.
// Either way the GUI thread only speaks the protocol: it never relays input
// and never waits for an answer.

#include <InProcessInputService.h>
#include <InputRoute.h>
#include <InputServiceClient.h>
#include <ServiceConnector.h>
#include <SessionGate.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rovelin {

class InputConnection {
public:
    struct Options {
        std::string socketPath = socketPathFromEnvironment();
        std::vector<std::string> unitPaths = defaultUnitPaths();
        LinuxInputOptions input;
        InputClientOptions client;
        // What the in-process service's thread does (tests: one that never answers).
        InProcessInputService::Serve serveInProcess = InProcessInputService::runUntilStopped;
    };
    // $ROVELIN_INPUTD_SOCKET, else the service's own path.
    static std::string socketPathFromEnvironment();
    static std::vector<std::string> defaultUnitPaths();
    static bool anyExists(const std::vector<std::string>& paths);

    // Needs a QCoreApplication.
    explicit InputConnection(Options options);
    ~InputConnection();
    InputConnection(const InputConnection&) = delete;
    InputConnection& operator=(const InputConnection&) = delete;

    InputServiceClient& events() { return inProcess_ ? inProcess_->client() : connector_->client(); }
    InputRoute mode() const;
    InputRouteFacts facts();
    // Asked and not answered yet: whether smoothing can start is not known.
    bool answerPending() const;
    // Called on the loop when mode() changes: an answer came or was given up
    // on, the connection was lost, the service came back. The app decides at
    // once, not at its next health check.
    void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    // After anything that may have changed the connection: the notifier on
    // its socket and the timer for what comes next.
    void watch();
    void dispatch();
    void onTimer();
    void onSeatsChanged();
    // After the loop's turn with the connection: watch() and the changed handler.
    void settled();

    Options options_;
    std::unique_ptr<SessionGate> gate_;
    std::unique_ptr<InProcessInputService> inProcess_;
    std::unique_ptr<ServiceConnector> connector_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_; // the handshake's deadline, or the next attempt
    // sd-login's notices, to try again at once when a seat changes hands.
    std::unique_ptr<SessionGate> seats_;
    std::unique_ptr<QSocketNotifier> seatNotifier_;
    std::function<void()> changed_;
    InputRoute lastMode_ = InputRoute::serviceConnecting;
};

} // namespace rovelin
