#include "InputConnection.h"

#include <SdLoginGate.h>

#include <unistd.h>

namespace rovelin {

namespace {
// A service that went away (restarted, upgraded) is looked for this often, in milliseconds.
constexpr int reconnectMilliseconds = 2000;
} // namespace

std::string InputConnection::socketPathFromEnvironment() {
    const QByteArray path = qgetenv("ROVELIN_INPUTD_SOCKET");
    return path.isEmpty() ? std::string(inputServiceSocket) : path.toStdString();
}

std::vector<std::string> InputConnection::defaultUnitPaths() {
    std::vector<std::string> paths;
    for (const char* directory : {"/etc/systemd/system/", "/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/",
                                  "/lib/systemd/system/"}) {
        paths.push_back(std::string(directory) + inputServiceUnit);
    }
    return paths;
}

bool InputConnection::anyExists(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) == 0) return true;
    }
    return false;
}

InputConnection::InputConnection(Options options) : options_(std::move(options)) {
    client_ = InputServiceClient::connect(options_.socketPath, options_.client);
    const InputServiceClient::State state = client_->state();
    if (state == InputServiceClient::State::unreachable && !anyExists(options_.unitPaths)) {
        // No service here: the same one, on a thread of ours. The seat's
        // active session still decides, where this user has a seat at all.
        std::unique_ptr<SdLoginGate> seats = SdLoginGate::open();
        if (seats && SdLoginGate::hasSeatSession(::getuid())) gate_ = std::move(seats);
        else gate_ = std::make_unique<OpenSessionGate>();
        client_.reset();
        inProcess_ = std::make_unique<InProcessInputService>(options_.input, *gate_, options_.client);
    }
    reconnect_.setInterval(reconnectMilliseconds);
    QObject::connect(&reconnect_, &QTimer::timeout, [this] { tryReconnect(); });
    watch();
}

InputConnection::~InputConnection() {
    notifier_.reset();
    inProcess_.reset();
    client_.reset();
}

void InputConnection::watch() {
    notifier_.reset();
    const int fd = events().fd();
    if (fd >= 0) {
        reconnect_.stop();
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
    } else if (!inProcess_ && events().state() != InputServiceClient::State::refused) {
        // Not running, or gone: it may come (back) at any time.
        reconnect_.start();
    }
}

void InputConnection::dispatch() {
    events().dispatch();
    // A closed descriptor would wake the loop for ever.
    if (events().fd() < 0) watch();
}

void InputConnection::tryReconnect() {
    if (inProcess_ || !client_) return;
    if (client_->reconnect(options_.socketPath)) watch();
}

InputMode InputConnection::mode() const {
    if (inProcess_) return InputMode::inProcess;
    switch (client_->state()) {
    case InputServiceClient::State::connected: return InputMode::service;
    case InputServiceClient::State::refused: return InputMode::serviceRefused;
    case InputServiceClient::State::unreachable: return InputMode::serviceNotRunning;
    case InputServiceClient::State::lost: break;
    }
    return InputMode::serviceLost;
}

InputModeFacts InputConnection::facts() {
    InputModeFacts facts;
    facts.mode = mode();
    facts.socketPath = options_.socketPath;
    facts.refusal = events().refusal();
    facts.problem = events().problem();
    facts.status = events().status();
    return facts;
}

} // namespace rovelin
