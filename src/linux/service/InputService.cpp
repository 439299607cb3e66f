/*
 * Runs the single-threaded epoll loop that accepts connections, holds them until they introduce
 * themselves, and turns the admitted ones into served seats. Each epoll key carries a route: a
 * nonzero tag leads to a served seat's devices, tag 0 to one of the kinds handled here. A new
 * socket goes from acceptClient() through readPending() and admitPending() to openServedSeat(),
 * and is watched under a new key once it is a client. A served seat that has closed stays in the
 * map until closeDropped() erases it, so the lookups pass over closed ones.
 */
#include "InputService.h"

#include "DeviceSeat.h"
#include "LoopKeys.h"
#include "MonotonicNanoseconds.h"
#include "ServiceSocket.h"
#include "WireSocket.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>

namespace rovelin {

namespace {

using loop::Kind;
using loop::keyOf;

// journald names the program on each line itself.
void writeLine(const std::string& line) {
    // A static, so the environment is looked up on the first line only. systemd sets the variable
    // when it connects a service's output to the journal.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    if (journal) std::fprintf(stderr, "%s\n", line.c_str());
    else std::fprintf(stderr, "rovelin-inputd: %s\n", line.c_str());
}

// An empty name would leave a hole in the log line; with it refuseBusy() writes "is served on this
// machine".
std::string seatName(const std::string& seat) { return seat.empty() ? std::string("this machine") : seat; }

} // namespace

// Members are built in the order the header declares them, not the order written here: survey_ and
// context_ come last because they use options_, clock_ and, through the log callback, limiter_ and
// log_. That callback captures this, so the service has to stay where it was built.
InputService::InputService(LinuxInputOptions input, SessionGate& gate)
    : options_(std::move(input)),
      gate_(gate),
      clock_([] { return monotonicNanoseconds(); }),
      log_(writeLine),
      survey_(options_),
      context_{survey_, clock_, [this](const std::string& topic, const std::string& line) { log(topic, line); }} {
    // options_ goes to every ServedSeat, so all of them share this one list. The pointer stays
    // valid for them because retiredClones_ is declared first and therefore destroyed last.
    options_.retiredClones = &retiredClones_;
    // One epoll for all: each served seat's backend watches its devices here under
    // the served seat's tag, so a ready device is read with no second epoll_wait.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Nonblocking, so that neither the write in stop(), perhaps inside a signal handler, nor the
    // read in runOnce() can stall.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A descriptor that could not be made stays negative and construction goes on; run() is what
    // reports it, by returning 1.
    if (wake_ >= 0) watch(wake_, keyOf(Kind::wake));
    if (gate_.fd() >= 0) watch(gate_.fd(), keyOf(Kind::gate));
    const DeviceAccessReport& setup = survey_.setup(std::string(), now());
    // Only logged: the service still starts, listens and answers status queries.
    if (!setup.uinputWritable) {
        log("uinput", setup.uinputPresent ? "cannot write to " + setup.uinputNode + ": no mouse can be taken over"
                                          : setup.uinputNode + " is missing (load the uinput module): no mouse can be taken over");
    }
}

// Served seats go before the retired clones, since releasing their mice may add to that list, and
// before epoll_, in which their devices are watched. The gate is only referred to and stays open.
InputService::~InputService() {
    for (const PendingConnection& pending : pending_.waiting()) ::close(pending.fd);
    for (auto& [id, served] : served_) served->drop("service ends");
    served_.clear();
    retiredClones_.removeAll();
    if (listen_ >= 0) ::close(listen_);
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

// The limiter may hold a line back instead of returning it. runOnce() writes it later through
// limiter_.due(), and run() writes what is left at the end.
void InputService::log(const std::string& topic, const std::string& line) {
    if (!log_) return;
    if (const std::optional<std::string> admitted = limiter_.admit(topic, line, now())) log_(*admitted);
}

// The key comes back with each event and is all runOnce() has to find the handler. Only EPOLLIN is
// asked for, but epoll reports hang-ups and errors regardless, so a peer that leaves also wakes
// its handler. False for a negative descriptor and for one that is watched already.
bool InputService::watch(int fd, std::uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return fd >= 0 && epoll_ >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void InputService::unwatch(int fd) {
    if (fd >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

bool InputService::listenOn(int fd) {
    // One listening socket per service: a second one is turned down here and stays the caller's.
    if (listen_ >= 0 || fd < 0) return false;
    // Stored before it is watched, so the destructor closes it even when watch() fails and the
    // result is false.
    listen_ = fd;
    return watch(fd, keyOf(Kind::listen));
}

bool InputService::adoptClient(int fd, uid_t owner) {
    if (fd < 0) return false;
    const std::optional<std::string> active = gate_.activeSeat(owner);
    const std::string seat = active.value_or(defaultSeat);
    const std::string who = "uid " + std::to_string(owner);
    AdmissionFacts facts;
    // The seat is always set and no status is asked for, so only busy, takeOver or welcome can
    // come back; the other two cases are there to complete the switch.
    facts.peerSeat = seat;
    switch (admitTo(facts)) {
    case Admission::busy:
        refuseBusy(fd, who, seat);
        return false;
    case Admission::takeOver:
        giveWay(seat, who);
        break;
    case Admission::welcome:
    case Admission::statusOnly:
    case Admission::notActive:
        break;
    }
    // Without an active session the client is opened inactive on the default seat, until
    // sessionsChanged() finds its session active.
    return openServedSeat(fd, owner, seat, active.has_value()) != nullptr;
}

// write() may be called from a signal handler. The eventfd adds its writes up, so several stops
// before a turn make one wake-up, and the result does not matter: a full counter means a wake-up
// is pending anyway.
void InputService::stop() noexcept {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

// stopping_ is never reset, so a second call serves no further turn. After the last turn the
// retired clones are removed without waiting for their time, because no later turn would do it.
int InputService::run() {
    if (epoll_ < 0 || wake_ < 0) return 1;
    while (!stopping_) runOnce(-1);
    for (auto& [id, served] : served_) served->drop("service stopping");
    closeDropped();
    retiredClones_.removeAll();
    if (log_) {
        if (const std::optional<std::string> line = limiter_.last(now())) log_(*line);
    }
    return 0;
}

// The start time is read from the clock at once, so a virtual clock has to be set before this
// call.
void InputService::setWatchdog(std::uint64_t timeoutNanoseconds, std::function<void(const std::string&)> notify) {
    watchdog_ = Watchdog(timeoutNanoseconds, now());
    notify_ = std::move(notify);
}

// Both notices go out as one text, one per line: a timeout of 2000000 microseconds with a ping
// gives "WATCHDOG_USEC=2000000", a newline and "WATCHDOG=1".
void InputService::tellWatchdog(const WatchdogNotice& notice) {
    if (notice.empty() || !notify_) return;
    std::string text;
    if (notice.timeoutMicroseconds) text = "WATCHDOG_USEC=" + std::to_string(*notice.timeoutMicroseconds);
    if (notice.ping) text += text.empty() ? "WATCHDOG=1" : "\nWATCHDOG=1";
    notify_(text);
}

bool InputService::holding() const {
    return std::any_of(served_.begin(), served_.end(), [](const auto& entry) { return entry.second->holding(); });
}

void InputService::runOnce(int milliseconds) {
    // A negative value means no limit on either side, and the shorter limit wins: -1 here with 50
    // asked gives 50, 20 with 50 gives 20, and 20 with -1 stays 20.
    int timeout = nextTimeoutMilliseconds();
    if (milliseconds >= 0 && (timeout < 0 || milliseconds < timeout)) timeout = milliseconds;
    // A failed wait, such as one a signal interrupts, counts as no events, and the turn goes on to
    // its timers.
    std::array<epoll_event, 16> ready{};
    // Level-triggered: whatever is left over shows up on the next turn.
    const int count = std::max(0, ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), timeout));
    const std::span<const epoll_event> events(ready.data(), static_cast<std::size_t>(count));
    if (watchdog_.active()) {
        // A client's message or a change of the seats may take devices over:
        // the watchdog is armed before either is handled.
        const bool mayHold = std::any_of(events.begin(), events.end(), [](const epoll_event& event) {
            const loop::Route route = loop::routeOf(event.data.u64);
            return route.tag == 0 && route.kind && (*route.kind == Kind::client || *route.kind == Kind::gate);
        });
        if (mayHold) tellWatchdog(watchdog_.mayHold(now()));
    }

    // Devices first: no motion waits behind a client's messages.
    for (const epoll_event& event : events) {
        const loop::Route route = loop::routeOf(event.data.u64);
        if (route.tag == 0) continue;
        // Looked up afresh for each event: a seat closed by an earlier event of the same batch
        // gives null, and its remaining events are passed over.
        if (ServedSeat* served = servedTagged(route.tag)) served->readDevices(event.data.u64);
    }
    for (const epoll_event& event : events) {
        const loop::Route route = loop::routeOf(event.data.u64);
        if (route.tag != 0 || !route.kind) continue;
        switch (*route.kind) {
        case Kind::wake: {
            // The read sets the counter back to zero. The rest of this turn still runs; run() ends
            // after it.
            std::uint64_t stops = 0;
            (void)!::read(wake_, &stops, sizeof stops);
            stopping_ = true;
            break;
        }
        case Kind::listen: acceptClients(); break;
        case Kind::gate: sessionsChanged(); break;
        case Kind::pending: readPending(static_cast<int>(route.value)); break;
        case Kind::client:
            if (ServedSeat* served = servedNumbered(route.value)) served->readClient();
            break;
        }
    }
    // Seats that closed while events were handled leave the map here, before the loops below ask
    // them for deadlines and tick them.
    closeDropped();
    retiredClones_.removeDue();
    // Only from here, as the loop turns: a loop that is stuck says nothing.
    if (watchdog_.active()) tellWatchdog(watchdog_.turned(now(), holding()));

    bool clock = !pending_.waiting().empty() || limiter_.nextDue().has_value();
    for (auto& [id, served] : served_) clock = served->needsClock() || clock;
    // After input with nothing timed, the clock read below is saved. A turn without events always
    // goes on, since a deadline may be what ended the wait.
    if (!clock && count > 0) return;
    const std::uint64_t now = this->now();
    expirePending(now);
    for (auto& [id, served] : served_) served->tick(now);
    if (log_) {
        if (const std::optional<std::string> line = limiter_.due(now)) log_(*line);
    }
}

// Takes the earliest of the hello deadlines, the watchdog's ping, a held-back log line and each
// seat's own deadline. Whatever runOnce() does on time needs its deadline in here, or it waits
// until something else wakes the loop.
int InputService::nextTimeoutMilliseconds() const {
    std::optional<std::uint64_t> next = pending_.nextDeadline();
    if (const std::optional<std::uint64_t> ping = watchdog_.nextWake(); ping && (!next || *ping < *next)) next = ping;
    // A line held back by the log's rate, said when its second is over.
    if (const std::optional<std::uint64_t> due = limiter_.nextDue(); due && (!next || *due < *next)) next = due;
    for (const auto& [id, served] : served_) {
        const std::optional<std::uint64_t> at = served->nextDeadline();
        if (at && (!next || *at < *next)) next = at;
    }
    // A retired clone keeps its own time.
    const std::optional<int> retired = retiredClones_.millisecondsUntilDue();
    // Nothing due: no clock read, input alone wakes the loop.
    if (!next) return retired.value_or(-1);
    // With 1,200,000 ns left the sum is 2,199,999, which divides to 2 ms; a deadline already
    // reached gives 0, so the wait returns at once.
    const std::uint64_t now = this->now();
    // Rounded up: waking early would only wait again.
    const int timeout = *next <= now ? 0 : static_cast<int>((*next - now + 999'999) / 1'000'000);
    return retired ? std::min(timeout, *retired) : timeout;
}

void InputService::sessionsChanged() {
    gate_.flush();
    // Who may be refused or served has changed: each may be said again.
    limiter_.forget();
    survey_.invalidate();
    for (auto& [id, served] : served_) {
        const std::optional<std::string> seat = gate_.activeSeat(served->uid());
        // A client follows its user to another seat only when no one is served there. Otherwise it
        // keeps its old seat and the next line makes it inactive, so a newcomer on that seat can
        // take over. The comparison comes after the move, so a client that moved counts as active.
        if (seat && *seat != served->seat() && !servedOn(*seat)) served->moveTo(*seat);
        served->setActive(seat && *seat == served->seat());
    }
}

// --- Served seats -------------------------------------------------------------------------

ServedSeat* InputService::servedNumbered(std::uint64_t id) {
    const auto it = served_.find(id);
    return it == served_.end() || it->second->closed() ? nullptr : it->second.get();
}

// Tags are unique among the seats in the map, closed ones included, so the first match settles it.
ServedSeat* InputService::servedTagged(std::uint8_t tag) {
    for (auto& [id, served] : served_) {
        if (served->tag() == tag) return served->closed() ? nullptr : served.get();
    }
    return nullptr;
}

// An active client is preferred to an inactive one, so that admitTo() answers busy rather than
// takeOver whenever an active one exists. Null when the seat has no open client.
const ServedSeat* InputService::servedOn(const std::string& seat) const {
    const ServedSeat* found = nullptr;
    for (const auto& [id, served] : served_) {
        if (served->closed() || served->seat() != seat) continue;
        if (served->active()) return served.get();
        found = served.get();
    }
    return found;
}

// Works on a copy, so the caller's facts keep only what it put in. Without a seat the presence
// flags stay false, and admit() answers before reading them.
Admission InputService::admitTo(AdmissionFacts facts) const {
    if (facts.peerSeat) {
        const ServedSeat* present = servedOn(*facts.peerSeat);
        facts.clientPresent = present != nullptr;
        facts.clientActive = present && present->active();
    }
    return admit(facts);
}

// Erases the dropped clients at once instead of at the end of the turn, so their tags are free for
// the newcomer that both callers open next.
void InputService::giveWay(const std::string& seat, const std::string& who) {
    for (auto& [id, served] : served_) {
        if (served->seat() == seat) served->drop("its session is no longer the active one; " + who + " takes over");
    }
    closeDropped();
}

// Leaves the descriptor open: adoptClient() returns it to its caller, while admitPending() closes
// it. The uid being served goes to the log only, not to the refused peer.
void InputService::refuseBusy(int fd, const std::string& who, const std::string& seat) {
    const ServedSeat* present = servedOn(seat);
    const std::string served = present ? "uid " + std::to_string(present->uid()) + " is served on " + seatName(seat) : "";
    log("refused " + who, "refused " + who + ": " + served);
    sendRefusal(fd, wire::RefusalReason::busy, "another Rovelin is using the service");
}

// Null when no tag is free or the socket cannot be watched. The descriptor is then still open and
// the caller's to deal with.
ServedSeat* InputService::openServedSeat(int fd, uid_t uid, const std::string& seat, bool active) {
    // A tag no served seat in the list holds: a closed one's keys never reach the new one.
    std::vector<std::uint8_t> used;
    for (const auto& [present, served] : served_) used.push_back(served->tag());
    const std::optional<std::uint8_t> tag = loop::lowestFreeTag(used);
    if (!tag) {
        log("served seats", "turned a client away: " + std::to_string(used.size()) + " are served already");
        return nullptr;
    }
    // Numbers are not reused, so a client event left over from a closed seat cannot reach a newer
    // one. They also keep the map in order of arrival.
    const std::uint64_t id = nextServed_++;
    if (!watch(fd, keyOf(Kind::client, id))) return nullptr;
    auto served = std::make_unique<ServedSeat>(options_, SharedEpoll{epoll_, *tag}, fd, uid, seat, active, context_);
    // A new client: everything may be said again.
    limiter_.forget();
    ServedSeat* opened = served.get();
    served_.emplace(id, std::move(served));
    return opened;
}

void InputService::closeDropped() {
    for (auto it = served_.begin(); it != served_.end();) {
        if (!it->second->closed()) {
            ++it;
            continue;
        }
        // Unwatched before it is closed: a copy of the socket in another
        // process would keep it in the epoll, ready for ever. Its devices
        // were unwatched as they were released.
        unwatch(it->second->clientFd());
        it = served_.erase(it);
        // The refusals a departed client caused may no longer hold, so the same lines may be said
        // again.
        limiter_.forget();
    }
}

// Only an open, active client of the seat gives its live status; for an inactive one, or none, the
// answer comes from the survey of the devices.
wire::Status InputService::statusOf(const std::string& seat) {
    ServedSeat* served = nullptr;
    for (auto& [id, present] : served_) {
        if (!present->closed() && present->active() && present->seat() == seat) served = present.get();
    }
    return served ? served->status() : surveyedStatus(survey_.setup(seat, now()));
}

std::vector<std::string> InputService::servedSeats() const {
    std::vector<std::string> seats;
    for (const auto& [id, served] : served_) seats.push_back(served->seat());
    return seats;
}

bool InputService::engaged(const std::string& seat) const {
    return std::any_of(served_.begin(), served_.end(),
                       [&](const auto& entry) { return entry.second->seat() == seat && entry.second->engaged(); });
}

bool InputService::engaged() const {
    return std::any_of(served_.begin(), served_.end(), [](const auto& entry) { return entry.second->engaged(); });
}

std::vector<TakenDevice> InputService::takenDevices() const {
    std::vector<TakenDevice> devices;
    for (const auto& [id, served] : served_) {
        const std::vector<TakenDevice> taken = served->takenDevices();
        devices.insert(devices.end(), taken.begin(), taken.end());
    }
    return devices;
}

// --- Connections yet to say hello ------------------------------------------------------

void InputService::acceptClients() {
    // Everything queued, each decided by its own uid: a user opening and
    // closing connections as fast as it can never stands in front of the
    // seat's owner. Bounded, so devices are read between batches.
    for (int i = 0; i < acceptsPerTurn; ++i) {
        // The flags apply to the new socket alone. The listening socket has to be nonblocking by
        // itself, or the call after the last queued connection would hold up the whole loop.
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These two concern a single attempt and use up one of the batch's tries. Anything
            // else ends the batch, including the EAGAIN of an empty queue.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        acceptClient(fd);
    }
}

void InputService::acceptClient(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel recorded these credentials when the peer connected, so the uid does not rest on
    // anything the peer says.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        ::close(fd);
        return;
    }
    const std::string who = "uid " + std::to_string(peer.uid);
    // Past its own bound it is turned away before sd-login is asked anything.
    const bool owner = !pending_.uidFull(peer.uid) && gate_.activeOwner(peer.uid);
    // Nothing else is decided before it says who it is; it has a second to.
    switch (pending_.add(fd, peer.uid, peer.pid, owner, now())) {
    case WaitVerdict::wait: break;
    // The owner flag is false here without the gate having been asked; add() checks the uid's own
    // bound before it looks at the flag.
    case WaitVerdict::tooManyOfUid:
        log("waiting " + who, "turned connections of " + who + " away: " + std::to_string(PendingConnections::maxPerUid) +
                                  " of its own have not said hello yet");
        // Closed at once, without a word: a user that opens and closes
        // connections flat out must cost less here than it costs itself, so
        // that the queue it fills empties faster than it can refill it.
        ::close(fd);
        return;
    case WaitVerdict::tooManyOthers:
        log("waiting others", "turned connections of users without an active seat session away: " +
                                  std::to_string(PendingConnections::maxOthers) + " have not said hello yet");
        // What its hello would have been told.
        sendRefusal(fd, wire::RefusalReason::notActiveSession, "your session is not the active one of a seat");
        // Not watched yet, so unlike in closePending() there is nothing to take out of the epoll.
        closeRefused(fd);
        return;
    }
    if (!watch(fd, keyOf(Kind::pending, static_cast<std::uint64_t>(fd)))) {
        // Off the list before it is closed: the kernel may give the same number to the next
        // connection, and a stale entry would then match it.
        pending_.take(fd);
        ::close(fd);
    }
}

// The entry must have left pending_ already; this only deals with the descriptor.
void InputService::closePending(const PendingConnection& pending) {
    unwatch(pending.fd);
    closeRefused(pending.fd);
}

// Runs after the turn's events, so a hello that arrived in this turn is read before its connection
// could expire.
void InputService::expirePending(std::uint64_t now) {
    for (const PendingConnection& pending : pending_.expire(now)) {
        // The 1 s in the text is helloDeadlineNanoseconds written out; the two have to be changed
        // together.
        log("silent " + std::to_string(pending.uid),
            "dropped a connection of uid " + std::to_string(pending.uid) + " that said nothing within 1 s");
        unwatch(pending.fd);
        ::close(pending.fd);
    }
}

void InputService::readPending(int fd) {
    const wire::Received<wire::ClientMessage> received = wire::receiveClientMessage(fd);
    // The entry stays listed with its first deadline, so a wake-up without a message buys no extra
    // time.
    if (received.outcome == wire::ReadOutcome::nothing) return;
    // From here the list no longer answers for the descriptor: each path below has to close it or
    // pass it on.
    const std::optional<PendingConnection> pending = pending_.take(fd);
    if (!pending) return;
    if (received.outcome == wire::ReadOutcome::faulty) {
        sendRefusal(fd, wire::RefusalReason::malformed, std::string("malformed message: ") + wire::faultName(received.fault));
        closePending(*pending);
        return;
    }
    if (received.outcome != wire::ReadOutcome::message) {
        // Gone before it said anything.
        unwatch(fd);
        ::close(fd);
        return;
    }
    admitPending(*pending, *received.message);
}

void InputService::admitPending(const PendingConnection& pending, const wire::ClientMessage& message) {
    const std::string who = "uid " + std::to_string(pending.uid);
    const auto* hello = std::get_if<wire::Hello>(&message);
    AdmissionFacts facts;
    facts.statusQuery = std::holds_alternative<wire::StatusQuery>(message);
    if (!hello && !facts.statusQuery) {
        sendRefusal(pending.fd, wire::RefusalReason::malformed, "a message before hello");
        closePending(pending);
        return;
    }
    // Checked before the seat, so a client of another version is told so whatever session it owns.
    // A status query is not held to this.
    if (hello && hello->version != wire::protocolVersion) {
        sendRefusal(pending.fd, wire::RefusalReason::otherVersion, otherVersionText(hello->version));
        log("version " + who, "refused " + who + ": it speaks protocol version " + std::to_string(hello->version));
        closePending(pending);
        return;
    }
    // Asked anew instead of relying on seatOwner, as the session may have changed since the
    // connection was accepted. Every answer except notActive means a seat was found, which the
    // cases below count on when they dereference it.
    facts.peerSeat = gate_.activeSeat(pending.uid);
    switch (admitTo(facts)) {
    case Admission::notActive:
        log("refused " + who, "refused " + who + ": owns no active session of a seat");
        sendRefusal(pending.fd, wire::RefusalReason::notActiveSession, "your session is not the active one of a seat");
        closePending(pending);
        return;
    case Admission::busy:
        refuseBusy(pending.fd, who, *facts.peerSeat);
        closePending(pending);
        return;
    case Admission::statusOnly: {
        wire::Status status = statusOf(*facts.peerSeat);
        // The status may come from the survey, which was not told who asks; admit() has already
        // established that the asker's session is active.
        status.sessionActive = true; // the asker's own
        (void)sendMessage(pending.fd, status);
        closePending(pending);
        return;
    }
    case Admission::takeOver:
        giveWay(*facts.peerSeat, who);
        break;
    case Admission::welcome:
        break;
    }
    // The socket is still in the epoll under its pending key, and adding it a second time would
    // fail, so openServedSeat() could not watch it as a client.
    unwatch(pending.fd);
    log("client " + who + " pid " + std::to_string(pending.pid) + " connected" +
        (facts.peerSeat->empty() ? std::string() : " on " + *facts.peerSeat));
    ServedSeat* served = openServedSeat(pending.fd, pending.uid, *facts.peerSeat, true);
    if (!served) {
        // A refusal the app can show and retry on, never a silent close.
        sendRefusal(pending.fd, wire::RefusalReason::busy, "the input service serves as many seats as it can");
        closeRefused(pending.fd);
        return;
    }
    // The hello has already been read off the socket and epoll will not report it again, so it is
    // handed on here. A status query has returned above, so the message can only be a hello.
    served->handle(message);
}

} // namespace rovelin
