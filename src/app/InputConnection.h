#pragma once

// How the app reaches the input devices: through the input service when it
// answers; where it is installed but does not, says so (and keeps trying);
// where none is installed (a checkout), runs the same service on a thread of
// its own. Either way the GUI thread only speaks the protocol: it never
// relays input.

#include <InProcessInputService.h>
#include <InputMode.h>
#include <InputServiceClient.h>
#include <SessionGate.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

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

    InputServiceClient& events() { return inProcess_ ? inProcess_->client() : *client_; }
    InputMode mode() const;
    InputModeFacts facts();

private:
    void watch();
    void dispatch();
    void tryReconnect();

    Options options_;
    std::unique_ptr<SessionGate> gate_;
    std::unique_ptr<InProcessInputService> inProcess_;
    std::unique_ptr<InputServiceClient> client_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer reconnect_;
};

} // namespace rovelin
