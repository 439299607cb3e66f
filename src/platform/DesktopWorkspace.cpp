/*
 * Tells which application is in front and passes interruptions on to registered observers. Two
 * routes feed it: a FrontmostSource that reports app ids, or the X root window's
 * _NET_ACTIVE_WINDOW, whose window is read for its identity. Both end in the catalog lookup and in
 * frontChanged, which compares the result with the last one and notifies only on a difference.
 * Screen and logind signals skip that comparison and go straight to notifyAll. The callbacks hold
 * a reference to Impl, so the destructor cuts them off before Impl goes.
 */
#include "DesktopWorkspace.h"

#include "DesktopEntries.h"
#include "DesktopEntryCatalog.h"
#include "DesktopSession.h"
#include "FrontmostSources.h"
#include "LogindWatcher.h"
#include "X11Connection.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rovelin {
namespace {

// The property type of _GTK_APPLICATION_ID is UTF8_STRING; any type is read.
constexpr std::uint32_t longestPropertyBytes = 4096;

} // namespace

DesktopWorkspace::Options DesktopWorkspace::Options::fromEnvironment() {
    Options options;
    // sessionKind answers x11 only when DISPLAY is not empty, so the name taken here is never
    // empty. On Wayland the option stays unset even if Xwayland has set DISPLAY.
    if (sessionKindFromEnvironment() == SessionKind::x11) options.x11Display = x11DisplayFromEnvironment();
    options.dataDirs = xdgDataDirsFromEnvironment();
    options.locale = messagesLocaleFromEnvironment();
    options.logindBus = QDBusConnection::systemBus();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    FrontmostChoice choice =
        openFrontmostSource(sessionKindFromEnvironment(), waylandDesktopFrom(desktop ? desktop : ""),
                            QDBusConnection::sessionBus(), {}, kwinScriptPath());
    options.frontSource = std::move(choice.source);
    options.frontSourceProblem = std::move(choice.problem);
    return options;
}

struct DesktopWorkspace::Impl {
    // Takes the options by reference and moves out only the data dirs and the locale; the
    // DesktopWorkspace constructor still reads the other fields of the same object afterwards.
    explicit Impl(Options& options)
        : catalog(std::move(options.dataDirs), std::move(options.locale)), context(std::make_unique<QObject>()) {}

    // Declared before the X connection and so destroyed after it: the connection's listener looks
    // applications up here.
    DesktopEntryCatalog catalog;
    std::shared_ptr<FrontmostSource> front;
    QString frontProblem;
    // The application in front as last told to the observers; `unknown` when
    // its window could not be read, which any next window changes.
    std::optional<RunningApplication> lastFront;
    bool lastFrontUnknown = false;
    std::unique_ptr<X11Connection> x11;
    xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationIdAtom = XCB_ATOM_NONE;
    // The active window as last seen; 0 for none.
    xcb_window_t activeWindow = XCB_WINDOW_NONE;
    // Not owned, without duplicates, in order of registration. An observer must be removed before
    // it is destroyed.
    std::vector<WorkspaceObserver*> observers;
    // Owns the Qt connections and the logind watcher; goes first on destruction.
    std::unique_ptr<QObject> context;

    void openX11(const std::string& display) {
        x11 = X11Connection::open(display);
        if (!x11) return;
        activeWindowAtom = x11->atom("_NET_ACTIVE_WINDOW");
        gtkApplicationIdAtom = x11->atom("_GTK_APPLICATION_ID");
        // PropertyNotify on the root: the window manager rewrites _NET_ACTIVE_WINDOW there.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selected before the first read, so a change of window in between still arrives as an
        // event. If that read already saw the new window, onX11Event finds it equal to
        // activeWindow and drops the event.
        xcb_change_window_attributes(x11->raw(), x11->root(), XCB_CW_EVENT_MASK, &mask);
        activeWindow = readActiveWindow();
        x11->listen([this](const xcb_generic_event_t& event) { onX11Event(event); });
    }

    xcb_window_t readActiveWindow() {
        const std::optional<std::string> value =
            x11->property(x11->root(), activeWindowAtom, XCB_ATOM_WINDOW, sizeof(xcb_window_t));
        if (!value || value->size() < sizeof(xcb_window_t)) return XCB_WINDOW_NONE;
        xcb_window_t window = XCB_WINDOW_NONE;
        // Copied bytewise because the string's buffer promises no alignment for a window id; the
        // size check above keeps the copy within it.
        std::memcpy(&window, value->data(), sizeof window);
        return window;
    }

    // Nothing when the window is gone.
    std::optional<WindowIdentity> readIdentity(xcb_window_t window) {
        // Asked together: one round trip for both.
        xcb_connection_t* c = x11->raw();
        // The length is counted in 32-bit units: 4096 / 4 asks for 1024 units, and a longer value
        // is cut at 4096 bytes.
        const auto gtkCookie =
            xcb_get_property(c, 0, window, gtkApplicationIdAtom, XCB_ATOM_ANY, 0, longestPropertyBytes / 4);
        const auto classCookie =
            xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_ANY, 0, longestPropertyBytes / 4);
        // Waits for one reply. An error, as for a destroyed window, sets `gone`; a property that
        // is merely not set has type None and gives an empty string without touching it. `gone` is
        // never reset, so a failure of either request counts.
        const auto text = [c](xcb_get_property_cookie_t cookie, bool& gone) -> std::string {
            xcb_generic_error_t* error = nullptr;
            XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
            if (error) gone = true;
            std::free(error);
            if (!reply || reply->type == XCB_ATOM_NONE) return {};
            const int length = xcb_get_property_value_length(reply.get());
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(std::max(length, 0)));
        };
        bool gone = false;
        WindowIdentity identity;
        identity.gtkApplicationId = text(gtkCookie, gone);
        parseWmClass(text(classCookie, gone), identity);
        if (gone) return std::nullopt;
        return identity;
    }

    void onX11Event(const xcb_generic_event_t& event) {
        // The top bit marks events sent by another client with SendEvent; masking it off lets
        // those through as well. The cast below is valid only after this check.
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window != x11->root() || notify.atom != activeWindowAtom) return;
        // Rewriting the same window is no change.
        const xcb_window_t window = readActiveWindow();
        if (window == activeWindow) return;
        // Stored before the identity is read, so a window that cannot be read is not tried again
        // when the property is rewritten with the same id.
        activeWindow = window;
        std::optional<WindowIdentity> identity;
        if (window != XCB_WINDOW_NONE) identity = readIdentity(window);
        // Waiting for the replies above may have moved further events from the socket into xcb's
        // own queue, where the socket no longer signals them.
        x11->deliverQueuedEventsSoon();
        if (window != XCB_WINDOW_NONE && !identity) {
            frontChanged(std::nullopt, true);
        } else {
            frontChanged(identity ? std::optional(applicationForWindow(*identity, catalog.current())) : std::nullopt,
                         false);
        }
    }

    // A Wayland app_id (or a desktop-entry id) matched to an entry as a
    // window class is: by id, StartupWMClass, or the last part of a
    // reverse-DNS id.
    std::optional<RunningApplication> applicationOfAppId(const std::optional<std::string>& appId) {
        // There is no GTK id to give, so the app id stands in for both remaining fields of the
        // identity.
        if (!appId) return std::nullopt;
        return applicationForWindow(WindowIdentity{{}, *appId, *appId}, catalog.current());
    }

    // Two windows of one application in a row give no notice. An unknown front always gives one,
    // and so does whatever follows it: A, unknown, A notifies twice. The new state is stored
    // before the observers run, so a nested call compares against it.
    void frontChanged(std::optional<RunningApplication> application, bool unknown) {
        const bool same = !unknown && !lastFrontUnknown && application == lastFront;
        lastFront = std::move(application);
        lastFrontUnknown = unknown;
        if (!same) notifyAll(&WorkspaceObserver::applicationActivated);
    }

    void watchScreen(QScreen* screen) {
        const auto interrupted = [this] { notifyAll(&WorkspaceObserver::sessionInterrupted); };
        QObject::connect(screen, &QScreen::geometryChanged, context.get(), interrupted);
        // A mode switch may change the rate alone; the glide's clock runs at it.
        QObject::connect(screen, &QScreen::refreshRateChanged, context.get(), interrupted);
    }

    void notifyAll(void (WorkspaceObserver::*notice)()) {
        // Observers may come and go during the notices: call each one still registered.
        const std::vector<WorkspaceObserver*> now = observers;
        // Walks a copy but checks the live list: if the first observer removes the second, the
        // second is not called, and one added meanwhile waits for the next notice.
        for (WorkspaceObserver* observer : now) {
            if (std::find(observers.begin(), observers.end(), observer) != observers.end()) (observer->*notice)();
        }
    }
};

DesktopWorkspace::DesktopWorkspace(Options options) : impl_(std::make_unique<Impl>(options)) {
    Impl& impl = *impl_;
    if (options.x11Display) impl.openX11(*options.x11Display);
    impl.front = std::move(options.frontSource);
    impl.frontProblem = std::move(options.frontSourceProblem);
    if (impl.front) {
        // Seeded before the handler is set, so the application already in front at start-up is not
        // announced as a change.
        impl.lastFront = impl.applicationOfAppId(impl.front->frontAppId());
        impl.front->setChangeHandler([&impl] { impl.frontChanged(impl.applicationOfAppId(impl.front->frontAppId()), false); });
    } else if (impl.x11) {
        impl.lastFront = frontmostApplication();
    }

    QObject* context = impl.context.get();
    const auto interrupted = [&impl] { impl.notifyAll(&WorkspaceObserver::sessionInterrupted); };
    // Without a QGuiApplication the cast gives null and no screen is watched; the logind notices
    // below do not depend on it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* screen : QGuiApplication::screens())
            impl.watchScreen(screen);
        QObject::connect(app, &QGuiApplication::screenAdded, context, [&impl](QScreen* screen) {
            impl.watchScreen(screen);
            impl.notifyAll(&WorkspaceObserver::sessionInterrupted);
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, context, interrupted);
    }

    if (options.logindBus) {
        // Owned by the context object, and deleted with it in the destructor.
        auto* logind = new LogindWatcher(*options.logindBus, context);
        QObject::connect(logind, &LogindWatcher::sleepStarting, context, interrupted);
        QObject::connect(logind, &LogindWatcher::sessionDeactivated, context, interrupted);
    }
}

DesktopWorkspace::~DesktopWorkspace() {
    // No Qt notice may arrive while the rest is taken down.
    impl_->context.reset();
    // The source is shared and may outlive this object, while its handler refers to Impl.
    if (impl_->front) impl_->front->setChangeHandler({});
}

// Asks afresh instead of returning lastFront, and leaves lastFront and activeWindow alone, so a
// query cannot swallow the notice for a change whose event is still to come.
std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() {
    Impl& impl = *impl_;
    if (impl.front) return impl.applicationOfAppId(impl.front->frontAppId());
    if (!impl.x11 || impl.x11->isBroken()) return std::nullopt;
    const xcb_window_t window = impl.readActiveWindow();
    std::optional<WindowIdentity> identity;
    if (window != XCB_WINDOW_NONE) identity = impl.readIdentity(window);
    impl.x11->deliverQueuedEventsSoon();
    if (!identity) return std::nullopt;
    return applicationForWindow(*identity, impl.catalog.current());
}

void DesktopWorkspace::addObserver(WorkspaceObserver* observer) {
    // A second registration is ignored, so an observer gets each notice once and a single removal
    // is enough.
    if (std::find(impl_->observers.begin(), impl_->observers.end(), observer) == impl_->observers.end()) {
        impl_->observers.push_back(observer);
    }
}

void DesktopWorkspace::removeObserver(WorkspaceObserver* observer) { std::erase(impl_->observers, observer); }

bool DesktopWorkspace::watchesActiveWindow() const {
    if (impl_->front) return impl_->front->isWatching();
    return impl_->x11 && !impl_->x11->isBroken();
}

QString DesktopWorkspace::frontmostSourceName() const {
    if (impl_->front) return impl_->front->kind();
    return impl_->x11 ? QStringLiteral("X11 active window") : QString();
}

// With a source in place its own hint counts; the stored problem is used only when there is none.
QString DesktopWorkspace::frontmostProblem() const {
    if (impl_->front) return impl_->front->setupHint();
    return impl_->frontProblem;
}

std::optional<ScreenHint> DesktopWorkspace::pointerScreen() const {
    return impl_->front ? impl_->front->pointerScreen() : std::nullopt;
}

} // namespace rovelin
