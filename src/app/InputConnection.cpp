/*
 * Settles once, in the constructor, whether to talk to an installed service through connector_ or
 * to run one in process through inProcess_; after that exactly one of the two is set, and the
 * methods branch on which. Socket readiness, the timer and seat notices each hand their event to
 * that side and then go through settled(). That re-arms the notifier and the timer through
 * watch(), and calls the changed handler if mode() now differs from lastMode_.
 */
#include "InputConnection.h"

#include <MonotonicNanoseconds.h>
#include <SdLoginGate.h>

#include <unistd.h>

namespace rovelin {

std::string InputConnection::socketPathFromEnvironment() {
    const QByteArray path = qgetenv("ROVELIN_INPUTD_SOCKET");
    return path.isEmpty() ? std::string(inputServiceSocket) : path.toStdString();
}

// Each directory keeps its trailing slash, because the unit name is appended directly.
std::vector<std::string> InputConnection::defaultUnitPaths() {
    std::vector<std::string> paths;
    for (const char* directory : {"/etc/systemd/system/", "/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/",
                                  "/lib/systemd/system/"}) {
        paths.push_back(std::string(directory) + inputServiceUnit);
    }
    return paths;
}

// access() follows links, so a dangling link counts as absent, as does a path this user cannot
// reach. An empty list gives false.
bool InputConnection::anyExists(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) == 0) return true;
    }
    return false;
}

InputConnection::InputConnection(Options options) : options_(std::move(options)) {
    // A lambda, not the function itself: UBSan's function check takes the
    // inline clock, reached through a pointer, for another type.
    connector_ = std::make_unique<ServiceConnector>(options_.socketPath, options_.client,
                                                    [] { return monotonicNanoseconds(); });
    // Only an unreachable socket with no unit file leads in process. A refusal keeps the
    // connector, and so does an unreachable socket whose unit file exists, which mode() then
    // reports as serviceNotRunning.
    const InputServiceClient::State state = connector_->client().state();
    if (state == InputServiceClient::State::unreachable && !anyExists(options_.unitPaths)) {
        // No service here: the same one, on a thread of ours. The seat's
        // active session still decides, where this user has a seat at all.
        std::unique_ptr<SdLoginGate> seats = SdLoginGate::open();
        if (seats && SdLoginGate::hasSeatSession(::getuid())) gate_ = std::move(seats);
        else gate_ = std::make_unique<OpenSessionGate>();
        // From here a null connector_ marks the in-process route. The service is given *gate_, so
        // gate_ is declared before inProcess_ and destroyed after it.
        connector_.reset();
        inProcess_ = std::make_unique<InProcessInputService>(options_.input, *gate_, options_.client,
                                                             options_.serveInProcess);
    }
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { onTimer(); });
    if (connector_) {
        seats_ = SdLoginGate::open();
        if (seats_ && seats_->fd() >= 0) {
            seatNotifier_ = std::make_unique<QSocketNotifier>(seats_->fd(), QSocketNotifier::Read);
            QObject::connect(seatNotifier_.get(), &QSocketNotifier::activated, [this] { onSeatsChanged(); });
        }
    }
    // Taken before any event is handled, so the route found at construction is not reported as a
    // change; a caller reads it from mode().
    lastMode_ = mode();
    watch();
}

InputConnection::~InputConnection() {
    // The notifiers go before the objects whose descriptors they watch, so neither is left on a
    // closed descriptor.
    seatNotifier_.reset();
    notifier_.reset();
    inProcess_.reset();
    connector_.reset();
}

void InputConnection::watch() {
    const int fd = events().fd();
    if (!notifier_ || notifier_->socket() != fd) {
        // Maybe called from its own signal: deleted once that returns.
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_.release()->deleteLater();
        }
        // A negative descriptor means there is no socket to watch; the timer alone then brings the
        // next step.
        if (fd >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { dispatch(); });
        }
    }
    timer_.stop();
    // The in-process client's handshake has the same deadline as the installed service's.
    const std::optional<std::uint64_t> wake = connector_ ? connector_->nextWake() : events().handshakeDeadline();
    if (!wake) return;
    const std::uint64_t now = monotonicNanoseconds();
    // A deadline already past gives 0 instead of wrapping round, and the timer fires on the next
    // turn of the loop. With 1,500,000 ns left, the sum below gives 2 ms.
    const std::uint64_t wait = *wake > now ? *wake - now : 0;
    // Rounded up: waking early would only wait again.
    timer_.start(static_cast<int>((wait + 999'999) / 1'000'000));
}

void InputConnection::dispatch() {
    if (connector_) connector_->readable();
    else events().dispatch();
    settled();
}

void InputConnection::onTimer() {
    if (connector_) connector_->wake();
    else events().checkHandshake(monotonicNanoseconds());
    settled();
}

void InputConnection::onSeatsChanged() {
    // The notifier fires for as long as its descriptor is readable, so the notice is taken off
    // before anything else.
    seats_->flush();
    if (connector_) connector_->seatsChanged();
    settled();
}

void InputConnection::settled() {
    watch();
    const InputRoute now = mode();
    const bool changed = now != lastMode_;
    // Stored before the handler runs, so a nested call from it compares with the new route and
    // does not report the same change twice.
    lastMode_ = now;
    // Last: the handler may start smoothing, which speaks to the client.
    if (changed && changed_) changed_();
}

bool InputConnection::answerPending() const {
    const InputRoute now = mode();
    return now == InputRoute::serviceConnecting || now == InputRoute::inProcessConnecting;
}

InputRoute InputConnection::mode() const {
    if (inProcess_) {
        // In process, trust rests on the status that follows the welcome.
        const InputServiceClient& client = inProcess_->client();
        const InputServiceClient::State state = client.state();
        if (state == InputServiceClient::State::refused || state == InputServiceClient::State::lost) {
            return InputRoute::inProcessFailed;
        }
        // A connected client still counts as connecting until its first status is heard, so
        // answerPending() stays true through that gap.
        const bool waiting = state == InputServiceClient::State::connecting ||
                             (state == InputServiceClient::State::connected && !client.statusHeard());
        return waiting ? InputRoute::inProcessConnecting : InputRoute::inProcess;
    }
    switch (connector_->client().state()) {
    case InputServiceClient::State::connected: return InputRoute::service;
    case InputServiceClient::State::refused: return InputRoute::serviceRefused;
    case InputServiceClient::State::unreachable: return InputRoute::serviceNotRunning;
    case InputServiceClient::State::connecting: return InputRoute::serviceConnecting;
    case InputServiceClient::State::lost: break;
    }
    return InputRoute::serviceLost;
}

InputRouteFacts InputConnection::facts() {
    InputRouteFacts facts;
    facts.mode = mode();
    facts.socketPath = options_.socketPath;
    facts.refusal = events().refusal();
    facts.problem = events().problem();
    facts.status = events().status();
    return facts;
}

} // namespace rovelin
