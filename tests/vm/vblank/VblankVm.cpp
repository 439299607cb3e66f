// In the VM: the display link on a real kernel's vblank (bochs-drm, whose
// vblank comes from a kernel timer at the mode's rate), run as an ordinary
// user beside a DRM master holder of ours.
//
//   rovelin-vm-vblank run [SECONDS]   as init's child: the whole check
//   rovelin-vm-vblank holder          the master holder (a modeset, then waits)
//
// Lines starting "ROVELIN-VM-FIGURE" are the figures; the last line says
// PASS or FAIL.

#include "DisplayLinks.h"
#include "DrmCards.h"
#include "DrmVblankSource.h"
#include "VblankLink.h"
#include "PreciseTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xf86drm.h>
#include <xf86drmMode.h>

using namespace rovelin;

namespace {

constexpr const char* card = "/dev/dri/card0";
// nobody: what logind's uaccess gives a desktop user, the card's mode gives here.
constexpr uid_t ordinaryUser = 65534;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ---- The master holder: what a compositor does first.

int holder() {
    const int fd = ::open(card, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        say("HOLDER cannot open the card: " + std::string(std::strerror(errno)));
        return 1;
    }
    const bool masterOnOpen = drmIsMaster(fd);
    const bool master = masterOnOpen || drmSetMaster(fd) == 0;
    say(std::string("HOLDER master ") + (master ? "yes" : "no") + (masterOnOpen ? " (on open)" : ""));
    drmModeResPtr res = drmModeGetResources(fd);
    drmModeConnectorPtr connector = nullptr;
    for (int i = 0; res && i < res->count_connectors && !connector; ++i) {
        drmModeConnectorPtr c = drmModeGetConnector(fd, res->connectors[i]);
        if (c && c->connection == DRM_MODE_CONNECTED && c->count_modes > 0) connector = c;
        else if (c) drmModeFreeConnector(c);
    }
    if (!res || !connector || res->count_crtcs == 0) {
        say("HOLDER no connector to light");
        return 1;
    }
    // The rate most desktops run at: the mode nearest 60 Hz (qemu's first
    // one is 75 Hz).
    const auto hz = [](const drmModeModeInfo& m) { return m.clock * 1000.0 / (m.htotal * m.vtotal); };
    drmModeModeInfo mode = connector->modes[0];
    for (int i = 1; i < connector->count_modes; ++i) {
        if (std::abs(hz(connector->modes[i]) - 60) < std::abs(hz(mode) - 60)) mode = connector->modes[i];
    }
    drm_mode_create_dumb dumb{};
    dumb.width = mode.hdisplay;
    dumb.height = mode.vdisplay;
    dumb.bpp = 32;
    std::uint32_t fb = 0;
    if (drmIoctl(fd, DRM_IOCTL_MODE_CREATE_DUMB, &dumb) != 0 ||
        drmModeAddFB(fd, dumb.width, dumb.height, 24, 32, dumb.pitch, dumb.handle, &fb) != 0) {
        say("HOLDER no framebuffer: " + std::string(std::strerror(errno)));
        return 1;
    }
    std::uint32_t connectorId = connector->connector_id;
    if (drmModeSetCrtc(fd, res->crtcs[0], fb, 0, 0, &connectorId, 1, const_cast<drmModeModeInfo*>(&mode)) != 0) {
        say("HOLDER modeset failed: " + std::string(std::strerror(errno)));
        return 1;
    }
    char text[96];
    std::snprintf(text, sizeof text, "HOLDER modeset %dx%d at %.3f Hz", mode.hdisplay, mode.vdisplay, hz(mode));
    say(text);
    for (;;) ::pause();
}

// ---- The display link as an ordinary user.

struct Counts {
    std::int64_t frames = 0;
    std::int64_t judder = 0;
};

// The steps that fall into each display frame [v_k, v_k+1); the first and
// last frames of the run are left out (the run starts and ends in them).
Counts perFrame(const std::vector<std::int64_t>& vblanks, const std::vector<std::int64_t>& steps) {
    Counts c;
    std::size_t s = 0;
    for (std::size_t k = 1; k + 2 < vblanks.size(); ++k) {
        while (s < steps.size() && steps[s] < vblanks[k]) ++s;
        std::size_t n = 0;
        while (s + n < steps.size() && steps[s + n] < vblanks[k + 1]) ++n;
        ++c.frames;
        if (n != 1) ++c.judder;
    }
    return c;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void loopFor(double seconds) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

int ordinary(int goFd, double seconds) {
    int argc = 1;
    char name[] = "rovelin-vm-vblank";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bool ok = true;

    DisplayLinks::Options options;
    options.server = DisplayServerKind::wayland;
    DisplayLinks links(options);
    links.setSessionActive(true);
    ScreenIdentity screen;
    screen.name = "Virtual-1";
    // The first look opens the card: master, if nobody holds it, dropped at once.
    links.choose(1, screen);
    std::string problem;
    const std::shared_ptr<DrmCard> probe = DrmCard::open(card, problem);
    say(std::string("LINK card opened as an ordinary user: ") + (probe ? "yes" : "no (" + problem + ")"));
    say("READY");
    char go = 0;
    if (::read(goFd, &go, 1) != 1 || go != 'g') return 1;

    links.screensChanged();
    const FrameSourceChoice choice = links.choose(1, screen);
    say("LINK source: " + choice.reason);
    if (choice.kind != FrameSourceChoice::Kind::drmVblank) return 1;
    // Read-only is enough for vblank requests (the open falls back to it).
    {
        const int readOnly = ::open(card, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int queued = readOnly < 0 ? errno : DrmVblankSource::queueOnCard(readOnly, {choice.crtcId, 1, 77});
        pollfd wait{readOnly, POLLIN, 0};
        const bool came = queued == 0 && ::poll(&wait, 1, 500) == 1;
        const std::string why = came ? "yes" : "no (" + std::string(std::strerror(queued)) + ")";
        say("LINK a read-only descriptor queues vblank: " + why);
        if (readOnly >= 0) ::close(readOnly);
        if (!came) ok = false;
    }
    // The observer: the display frames, from a descriptor of its own.
    std::vector<std::int64_t> vblanks;
    const std::shared_ptr<DrmCard> observerCard = DrmCard::open(card, problem);
    VblankLink::Options observe;
    observe.source = std::make_unique<DrmVblankSource>(observerCard, choice.crtcId);
    double refreshHz = 60;
    for (const ConnectorFacts& c : observerCard->connectors()) {
        if (c.crtcId == choice.crtcId && c.mode) refreshHz = modeRefreshHz(*c.mode);
    }
    observe.refreshHz = refreshHz;
    observe.frame = [] {};
    observe.sawVblank = [&vblanks](const VblankGrid& g) { vblanks.push_back(g.lastVblankNanoseconds); };
    observe.failed = [&ok](const std::string& why) {
        say("LINK observer failed: " + why);
        ok = false;
    };
    VblankLink observer(std::move(observe));
    const FrameRateRange range{std::min(std::max(refreshHz, 30.0), 60.0), std::max(refreshHz, 30.0),
                               std::max(refreshHz, 30.0)};

    // A continuous glide on the display link.
    std::vector<std::int64_t> linkSteps;
    std::string linkFailure;
    {
        auto link = links.makeLink(1, range, [&linkSteps] { linkSteps.push_back(monotonicNanoseconds()); });
        loopFor(seconds);
        linkFailure = links.reason(1);
    }
    const std::vector<std::int64_t> linkVblanks = vblanks;
    vblanks.clear();
    // The same on the timer, as the frame clock ran it before: the screen's
    // rate, a whole interval from the notch.
    std::vector<std::int64_t> timerSteps;
    {
        PreciseRepeatingTimer timer(1 / refreshHz, [&timerSteps] { timerSteps.push_back(monotonicNanoseconds()); });
        loopFor(seconds);
    }
    const std::vector<std::int64_t> timerVblanks = vblanks;

    const Counts onLink = perFrame(linkVblanks, linkSteps);
    const Counts onTimer = perFrame(timerVblanks, timerSteps);
    const double perMinute = 60.0 / seconds;
    char text[200];
    std::snprintf(text, sizeof text, "LINK %lld frames, %zu steps, %zu vblanks: %lld judder frames",
                  static_cast<long long>(onLink.frames), linkSteps.size(), linkVblanks.size(),
                  static_cast<long long>(onLink.judder));
    say(text);
    std::snprintf(text, sizeof text, "TIMER %lld frames, %zu steps, %zu vblanks: %lld judder frames",
                  static_cast<long long>(onTimer.frames), timerSteps.size(), timerVblanks.size(),
                  static_cast<long long>(onTimer.judder));
    say(text);
    std::snprintf(text, sizeof text, "ROVELIN-VM-FIGURE judder-per-minute link %.1f timer %.1f",
                  static_cast<double>(onLink.judder) * perMinute, static_cast<double>(onTimer.judder) * perMinute);
    say(text);
    // One callback per vblank: as many steps as display frames, give or take the ends.
    if (std::llabs(static_cast<long long>(linkSteps.size()) - static_cast<long long>(linkVblanks.size())) > 2) {
        say("LINK steps and vblanks differ");
        ok = false;
    }
    // A late wake under emulation can cost a frame; a beat would cost dozens.
    if (static_cast<double>(onLink.judder) * perMinute > 3) ok = false;
    if (linkFailure.rfind("frame clock:", 0) != 0) {
        say("LINK fell back: " + linkFailure);
        ok = false;
    }

    // Notch to first step: glides started at random moments.
    std::mt19937 random(27);
    std::vector<double> linkFirst, timerFirst;
    for (int glide = 0; glide < 200; ++glide) {
        const bool onVblank = glide % 2 == 0;
        std::int64_t notch = 0;
        std::unique_ptr<ScheduledCallback> clock;
        QTimer::singleShot(static_cast<int>(random() % 23), qApp, [&] {
            notch = monotonicNanoseconds();
            const auto first = [&] {
                (onVblank ? linkFirst : timerFirst).push_back(static_cast<double>(monotonicNanoseconds() - notch) / 1e6);
                QCoreApplication::exit(0);
            };
            if (onVblank) clock = links.makeLink(1, range, first);
            else clock = std::make_unique<PreciseRepeatingTimer>(1 / refreshHz, first);
        });
        QCoreApplication::exec();
        clock.reset();
    }
    std::snprintf(text, sizeof text,
                  "ROVELIN-VM-FIGURE first-step-ms link median %.1f p95 %.1f timer median %.1f p95 %.1f",
                  percentile(linkFirst, 0.5), percentile(linkFirst, 0.95), percentile(timerFirst, 0.5),
                  percentile(timerFirst, 0.95));
    say(text);
    if (percentile(linkFirst, 0.5) >= percentile(timerFirst, 0.5)) ok = false;
    return ok ? 0 : 1;
}

// The same user with no access to the card: the timer, and why.
int unreadable() {
    int argc = 1;
    char name[] = "rovelin-vm-vblank";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    DisplayLinks links(DisplayLinks::Options{});
    links.setSessionActive(true);
    ScreenIdentity screen;
    screen.name = "Virtual-1";
    const FrameSourceChoice choice = links.choose(1, screen);
    say("UNREADABLE source: " + choice.reason);
    return choice.kind == FrameSourceChoice::Kind::timer &&
                   choice.reason == "timer: the card cannot be read (permission denied)"
               ? 0
               : 1;
}

pid_t asOrdinaryUser(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(ordinaryUser) != 0 || ::setuid(ordinaryUser) != 0) ::_exit(3);
        ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);
        ::_exit(body());
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int run(const char* self, double seconds) {
    bool ok = true;
    // Only root may open the card.
    ::chmod(card, 0600);
    if (exitStatus(asOrdinaryUser(unreadable)) != 0) {
        say("FAIL an unreadable card did not give the timer");
        ok = false;
    }
    // What logind's uaccess gives the active session's user.
    ::chmod(card, 0666);
    int go[2];
    int ready[2];
    if (::pipe(go) != 0 || ::pipe(ready) != 0) return 1;
    const pid_t link = asOrdinaryUser([&] {
        ::close(go[1]);
        ::dup2(ready[1], STDOUT_FILENO);
        return ordinary(go[0], seconds);
    });
    ::close(go[0]);
    ::close(ready[1]);
    // Copy the link's lines; start the holder once it has opened the card.
    FILE* lines = ::fdopen(ready[0], "r");
    char line[512];
    pid_t holderPid = -1;
    int holderOut[2];
    if (::pipe(holderOut) != 0) return 1;
    while (std::fgets(line, sizeof line, lines)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        if (std::strncmp(line, "READY", 5) != 0) continue;
        holderPid = ::fork();
        if (holderPid == 0) {
            ::dup2(holderOut[1], STDOUT_FILENO);
            ::execl(self, self, "holder", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(holderOut[1]);
        FILE* held = ::fdopen(holderOut[0], "r");
        bool master = false, lit = false;
        while (!(master && lit) && std::fgets(line, sizeof line, held)) {
            std::fputs(line, stdout);
            if (std::strncmp(line, "HOLDER master yes", 17) == 0) master = true;
            if (std::strncmp(line, "HOLDER modeset ", 15) == 0) lit = true;
            if (std::strstr(line, "failed") || std::strstr(line, "cannot") || std::strstr(line, "HOLDER no")) break;
        }
        if (!(master && lit)) {
            say("FAIL the holder started after the link did not get master and light the screen");
            ok = false;
        }
        if (::write(go[1], "g", 1) != 1) ok = false;
    }
    if (exitStatus(link) != 0) {
        say("FAIL the display link check");
        ok = false;
    }
    if (holderPid > 0) {
        ::kill(holderPid, SIGTERM);
        exitStatus(holderPid);
    }
    say(ok ? "ROVELIN-VM-RESULT: PASS" : "ROVELIN-VM-RESULT: FAIL");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (mode == "holder") return holder();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    return run(argv[0], seconds > 0 ? seconds : 60);
}
