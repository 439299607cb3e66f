/*
 * Maps Qt's screens to display ids, bounds and refresh rates, and picks what drives the frames on
 * each. The constructor creates links_ only on X11 or Wayland platforms with display links
 * enabled; where it is null, the methods that make frame callbacks fall back to
 * PreciseRepeatingTimer. Once it exists, watchScreens passes screen changes and, if asked,
 * logind's session state on to it. Ids come from displayID, which stores them on the QScreen, and
 * lookups by id walk the current screen list, so no pointer to a removed screen is kept.
 */
#include "QtDisplays.h"

#include "DesktopSession.h"
#include "DisplayLinks.h"
#include "LogindWatcher.h"
#include "PreciseTimer.h"
#include "ScreenConnectorMatch.h"

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cmath>

namespace rovelin {
namespace {

constexpr const char* displayIDProperty = "rovelinDisplayID";

Rect toRect(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

// The screen in device pixels: the X server's root coordinates on X11.
Rect pixelsOf(QScreen* screen) {
    const QRect g = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    return {g.x() * ratio, g.y() * ratio, g.width() * ratio, g.height() * ratio};
}

ScreenInfo infoOf(QScreen* screen) { return {QtDisplays::displayID(screen), usableRefreshRate(screen->refreshRate())}; }

} // namespace

// Where screens overlap, as mirrored ones do, the first in list order wins.
std::optional<DisplayID> displayContainingPoint(std::span<const DisplayArea> displays, Point point) {
    for (const DisplayArea& display : displays) {
        if (display.bounds.contains(point)) return display.id;
    }
    return std::nullopt;
}

// A name that matches no display does not end the search; the bounds are tried next. Hinted bounds
// at (1920, 0), 1920 wide and 1080 high, have their centre at (2880, 540), which picks the
// right-hand one of two 1920x1080 screens side by side.
std::optional<DisplayID> displayForHint(std::span<const DisplayArea> displays, const ScreenHint& hint) {
    if (!hint.outputName.empty()) {
        for (const DisplayArea& display : displays) {
            if (display.name == hint.outputName) return display.id;
        }
    }
    if (!hint.bounds) return std::nullopt;
    const Rect& b = *hint.bounds;
    return displayContainingPoint(displays, Point{b.x + b.width / 2, b.y + b.height / 2});
}

double usableRefreshRate(double reported) { return std::isfinite(reported) && reported > 0 ? reported : 60.0; }

// Both tests count: a program on the xcb platform under XWayland has no "wayland" in its platform
// name, and only the session flag tells that its view of the pointer is limited.
bool sessionGivesPointer(std::string_view qtPlatformName, bool waylandSession) {
    return !waylandSession && !qtPlatformName.starts_with("wayland");
}

QtDisplays::QtDisplays(Options displayOptions)
    : waylandSession_(sessionKindFromEnvironment() == SessionKind::wayland) {
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb");
    // Returning here leaves links_ and watching_ null, which the other methods take as "no display
    // links".
    if (!displayOptions.displayLinks || !(x11 || platform.startsWith(QLatin1String("wayland")))) return;
    DisplayLinks::Options options;
    options.server = x11 ? DisplayServerKind::x11 : DisplayServerKind::wayland;
    // The xcb platform inside a Wayland session means that the X server is XWayland.
    options.xwayland = x11 && waylandSession_;
    if (x11) options.x11Display = x11DisplayFromEnvironment();
    links_ = std::make_unique<DisplayLinks>(options);
    watchScreens(displayOptions.followSession);
}

QtDisplays::~QtDisplays() {
    // The connections first: none may reach the links while they go.
    watching_.reset();
    links_.reset();
}

// Needs links_ to be set already, as its raw pointer goes into the lambdas. The connections use
// watching_ as their context object, so resetting that one object cuts them together, and the
// LogindWatcher goes with it as its child.
void QtDisplays::watchScreens(bool followSession) {
    watching_ = std::make_unique<QObject>();
    QObject* context = watching_.get();
    DisplayLinks* links = links_.get();
    const auto changed = [links] { links->screensChanged(); };
    const auto watch = [context, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, changed);
        QObject::connect(screen, &QScreen::refreshRateChanged, context, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    auto* app = qGuiApp;
    // A screen added later needs its own geometry and rate connections, or its changes would go
    // unnoticed.
    QObject::connect(app, &QGuiApplication::screenAdded, context, [watch, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context, changed);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, changed);
    if (!followSession) return;
    // Cards only while the session is the active one: logind's word.
    auto* logind = new LogindWatcher(QDBusConnection::systemBus(), context);
    // Property notices tell only of changes, so the present state is asked for as soon as the
    // session is known. The answer comes back through the activeChanged connection below.
    QObject::connect(logind, &LogindWatcher::sessionFound, context, [logind] { logind->askActive(); });
    QObject::connect(logind, &LogindWatcher::activeChanged, context,
                     [links](bool active) { links->setSessionActive(active); });
}

QScreen* QtDisplays::screenOf(DisplayID display) const {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (displayID(screen) == display) return screen;
    }
    return nullptr;
}

ScreenIdentity QtDisplays::identityOf(QScreen* screen) {
    ScreenIdentity id;
    id.name = screen->name().toStdString();
    id.manufacturer = screen->manufacturer().toStdString();
    id.model = screen->model().toStdString();
    id.serialNumber = screen->serialNumber().toStdString();
    const double ratio = screen->devicePixelRatio();
    // Rounded because a fractional ratio can leave the product just off a whole number: 1536 wide
    // at a ratio of 1.25 is 1920 pixels.
    id.widthPixels = static_cast<int>(std::lround(screen->geometry().width() * ratio));
    id.heightPixels = static_cast<int>(std::lround(screen->geometry().height() * ratio));
    // The rate as reported, without the 60 Hz stand-by value that infoOf applies.
    id.refreshHz = screen->refreshRate();
    return id;
}

bool QtDisplays::supportsDisplayLinks() { return links_ != nullptr; }

bool QtDisplays::supportsDisplayLink(const ScreenInfo& screen) {
    if (!links_) return false;
    QScreen* qscreen = screenOf(screen.displayID);
    if (!qscreen) return false;
    // Asked again on each call, so the answer follows the present state. Kinds other than the two
    // vblank-driven ones below count as no display link.
    const FrameSourceChoice::Kind kind = links_->choose(screen.displayID, identityOf(qscreen), pixelsOf(qscreen)).kind;
    return kind == FrameSourceChoice::Kind::drmVblank || kind == FrameSourceChoice::Kind::x11Present;
}

std::string QtDisplays::frameSource(DisplayID display) {
    if (!links_) return "timer: this desktop gives no vblank";
    // A reason the links already hold comes first; a choice is made only when there is none. For
    // an id without a screen the text stays empty.
    std::string said = links_->reason(display);
    if (said.empty()) {
        if (QScreen* screen = screenOf(display))
            said = links_->choose(display, identityOf(screen), pixelsOf(screen)).reason;
    }
    return said;
}

// The id is a dynamic property of the QScreen, so it lives as long as that object, and a screen
// that returns as a new QScreen gets a new number. Counting starts at 1, which leaves 0 free for
// mainDisplay to mean "no screen".
DisplayID QtDisplays::displayID(QScreen* screen) {
    static std::atomic<DisplayID> next{1};
    const QVariant stored = screen->property(displayIDProperty);
    if (stored.isValid()) return stored.value<DisplayID>();
    const DisplayID id = next++;
    screen->setProperty(displayIDProperty, QVariant::fromValue(id));
    return id;
}

std::vector<DisplayArea> QtDisplays::areas() const {
    std::vector<DisplayArea> areas;
    for (QScreen* screen : QGuiApplication::screens())
        areas.push_back({displayID(screen), toRect(screen->geometry()), screen->name().toStdString()});
    return areas;
}

std::optional<DisplayID> QtDisplays::displayContaining(Point point) {
    const std::vector<DisplayArea> all = areas();
    return displayContainingPoint(all, point);
}

DisplayID QtDisplays::mainDisplay() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? displayID(primary) : 0;
}

Rect QtDisplays::displayBounds(DisplayID display) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (displayID(screen) == display) return toRect(screen->geometry());
    }
    return {};
}

std::span<const ScreenInfo> QtDisplays::screens() {
    // The returned span points into this member, so refilling it ends the life of the span given
    // out before.
    screens_.clear();
    for (QScreen* screen : QGuiApplication::screens())
        screens_.push_back(infoOf(screen));
    return screens_;
}

std::optional<ScreenInfo> QtDisplays::mainScreen() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    return infoOf(primary);
}

std::vector<std::string> QtDisplays::frameSourceLines() {
    std::vector<std::string> lines;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all) {
        // Goes through frameSource, so a screen that nothing has served yet gets its choice made
        // here.
        std::string line = frameSource(displayID(screen));
        if (all.size() > 1) line += " (screen " + screen->name().toStdString() + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::unique_ptr<ScheduledCallback> QtDisplays::makeDisplayLink(const ScreenInfo& screen, FrameRateRange range,
                                                               std::function<void()> frame) {
    if (links_) return links_->makeLink(screen.displayID, range, std::move(frame));
    // Without a preferred rate the screen's maximum is used, and 60 if that is unusable too, so
    // the division below is never by zero. Preferred 0 with a maximum of 144 gives an interval of
    // about 6.94 ms.
    const double rate = usableRefreshRate(range.preferred > 0 ? range.preferred : screen.maximumFramesPerSecond);
    return std::make_unique<PreciseRepeatingTimer>(1 / rate, std::move(frame));
}

std::unique_ptr<ScheduledCallback> QtDisplays::makeFrameTimer(const std::optional<ScreenInfo>& screen,
                                                              double intervalSeconds, double,
                                                              std::function<void()> action) {
    if (!links_) return std::make_unique<PreciseRepeatingTimer>(intervalSeconds, std::move(action));
    // Only the id is passed on; without a screen the links get an empty optional and the same
    // interval.
    return links_->makeTimer(screen ? std::optional(screen->displayID) : std::nullopt, intervalSeconds,
                             std::move(action));
}

std::unique_ptr<ScheduledCallback> QtDisplays::makeRepeatingTimer(double intervalSeconds, double,
                                                                  std::function<void()> action) {
    return std::make_unique<PreciseRepeatingTimer>(intervalSeconds, std::move(action));
}

bool QtDisplays::isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Before the application object exists there is no main thread to compare with, and the answer
    // is false.
    return app && QThread::currentThread() == app->thread();
}

std::optional<Point> QtDisplays::pointerLocation() {
    if (sessionGivesPointer(QGuiApplication::platformName().toStdString(), waylandSession_)) {
        const QPoint pos = QCursor::pos();
        return Point{static_cast<double>(pos.x()), static_cast<double>(pos.y())};
    }
    // A source that is not set, gives no hint, or gives one that fits no display leads on to the
    // primary screen below.
    if (pointerScreen_) {
        if (const std::optional<ScreenHint> hint = pointerScreen_()) {
            const std::vector<DisplayArea> all = areas();
            if (const std::optional<DisplayID> display = displayForHint(all, *hint)) {
                const Rect bounds = displayBounds(*display);
                return Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
            }
        }
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    const Rect bounds = toRect(primary->geometry());
    return Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
}

} // namespace rovelin
