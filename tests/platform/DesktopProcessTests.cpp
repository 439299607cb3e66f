// The `rovelin` executable on the desktops people run: a headless sway, and
// an X server with a window manager and without a tray.

#include "SwayServer.h"
#include "TestSupport.h"
#include "X11Activation.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace rovelin {
namespace {

using test::fixturePath;
using test::runLoopUntil;

// A private home for one rovelin: config, runtime dir (0700), data dirs with
// the fixtures' desktop entries.
class Home {
public:
    // dir_ deletes the whole tree with the object, so a Home has to outlive the processes started
    // with its environment().
    Home() {
        QDir(dir_.path()).mkpath("config");
        QDir(dir_.path()).mkpath("runtime");
        // mkpath leaves the mode to the umask, while the XDG base directory specification wants a
        // runtime directory that its owner alone can enter.
        QFile::setPermissions(dir_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Starts from the caller's environment, so PATH and the like survive, and drops what ties
        // a child to the desktop the tests run on. A test inserts its own values afterwards: the
        // sway test sets WAYLAND_DISPLAY, the X fixture DISPLAY.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                                 "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS", "ROVELIN_DIAGNOSTICS",
                                 "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            env.remove(name);
        }
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
        // Never the input service that may run on this machine: a socket no one serves.
        env.insert("ROVELIN_INPUTD_SOCKET", dir_.filePath("runtime/no-inputd.sock"));
        // Fixed fixture directories replace the machine's own, so the entry a window matches does
        // not depend on what is installed here.
        env.insert("XDG_DATA_HOME", QString::fromStdString(fixturePath("data-home")));
        env.insert("XDG_DATA_DIRS", QString::fromStdString(fixturePath("data-system")));
        return env;
    }
    // Lies in the XDG_RUNTIME_DIR that environment() hands out. The X fixture takes its appearance
    // as the sign that rovelin listens, and the quit tests expect it to be gone.
    QString socket() const { return dir_.filePath("runtime/rovelin.socket"); }

private:
    QTemporaryDir dir_;
};

// The time is the decimal number after the last _TIME: "a_TIME1_TIME42" gives 42, not 1. No
// digits, a letter behind the digits, or a number beyond 32 bits gives no time at all; 99999999999
// is more than 4294967295.
TEST(X11Activation, TheLaunchTimeComesFromTheStartupId) {
    struct Row {
        const char* id;
        std::optional<std::uint32_t> time;
    };
    const Row rows[] = {
        {"xdg-launch-12-host-0_TIME123456", 123456u},
        {"a_TIME1_TIME42", 42u},
        {"no-time", std::nullopt},
        {"trailing_TIME", std::nullopt},
        {"letters_TIME12a", std::nullopt},
        {"too big_TIME99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(startupIdTime(row.id), row.time);
    }
}

TEST(RovelinOnSway, CheckNamesTheFocusedClientsDesktopEntry) {
    // A missing sway skips the test, but one that is installed and does not start fails it.
    if (!test::onPath("sway")) GTEST_SKIP() << "sway is not installed";
    auto sway = test::SwayServer::start();
    ASSERT_TRUE(sway) << "sway did not start (as root it needs the user rovelin-test)";
    ASSERT_TRUE(sway->startClient("NEdit"));
    // The check reports the application in front at the moment it runs, so the client's window has
    // to exist before the process starts.
    ASSERT_TRUE(runLoopUntil([&] { return sway->windowCount("NEdit") == 1; }, 10000));

    Home home;
    QProcessEnvironment env = home.environment();
    // These go in after environment(), which has removed the same names.
    env.insert("WAYLAND_DISPLAY", sway->display());
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("XDG_CURRENT_DESKTOP", "sway");
    QProcess check;
    check.setProcessEnvironment(env);
    check.start(ROVELIN_EXECUTABLE, {"--check"});
    ASSERT_TRUE(check.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(check.readAllStandardOutput());
    EXPECT_TRUE(out.contains("displays: 1 screen on Wayland")) << out.toStdString() << check.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("HEADLESS-1  1280×720 at 0,0  60 Hz")) << out.toStdString();
    // The app_id "NEdit" is the entry nedit.desktop (StartupWMClass=NEdit).
    EXPECT_TRUE(out.contains("frontmost app: known (now nedit); app exclusions work")) << out.toStdString();
    EXPECT_TRUE(out.contains("source: wlroots foreign-toplevel")) << out.toStdString();
}

// An X connection of the test's own: reads the window manager's state.
class X {
public:
    explicit X(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~X() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_connection_t* raw() const { return c_; }
    xcb_window_t root() const { return root_; }

    // The 0 for only_if_exists creates the atom if the server does not know the name yet, so a
    // test can ask for a property before the window manager has ever used it. A failed request
    // gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    // Reads the first 32-bit item of a property. A missing property, one of another type and a
    // window that is gone all come back as 0, so callers can poll without treating errors apart
    // and read 0 as "not set".
    std::uint32_t cardinal(xcb_window_t window, const char* name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(name), type, 0, 1), nullptr);
        std::uint32_t value = 0;
        if (reply && xcb_get_property_value_length(reply) >= 4) std::memcpy(&value, xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }
    std::uint32_t activeWindow() { return cardinal(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW); }
    // Asked about window 0, as when nothing is active, the server answers with an error and the
    // result is 0, which matches no rovelin process.
    std::uint32_t pidOf(xcb_window_t window) { return cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL); }

    // A mapped top-level window that the window manager is asked to activate.
    xcb_window_t activeWindowOfOurOwn() {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c_, w);
        // The window manager keeps _NET_ACTIVE_WINDOW and decides on focus, so the test sends it a
        // request rather than writing the property itself.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // a pager: the user's own request
        // The event goes to the root with the substructure masks because that is where a window
        // manager listens; event.window says which window is meant.
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        sync();
        return w;
    }
    // Asks for something with a reply and throws the reply away. This flushes xcb's buffer, and as
    // the server handles one connection's requests in order, all earlier ones are done when the
    // answer comes. It does not mean that another client has reacted yet; tests poll for that.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // The window manager's top-level windows of one process.
    std::vector<xcb_window_t> clientsOf(std::uint32_t pid) {
        std::vector<xcb_window_t> found;
        // Popups that bypass the window manager are not in this list, so an open menu does not add
        // to the count. Without a window manager the property is missing and the result is empty.
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (!reply) return found;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes and a window id takes 4, so 12 bytes are three windows.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            if (pidOf(windows[i]) == pid) found.push_back(windows[i]);
        }
        std::free(reply);
        return found;
    }
    // What the close button of the window's frame sends.
    void askToClose(xcb_window_t window) {
        // This is a request: the client receives it and decides for itself how to close, whereas
        // destroying the window from here would bypass its quit logic.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        sync();
    }
    // A key as the user types it; keycodes of Xvfb's default (evdev) map.
    void typeKey(std::uint8_t keycode) {
        // XTEST input passes through the server like that of a real device, so it reaches
        // whichever window has the keyboard focus or a grab. The caller has to see to that first.
        xcb_test_fake_input(c_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // A left click at a point of a window.
    void click(xcb_window_t window, int x, int y) {
        // A window manager may put the window inside a frame, so its own geometry does not give
        // its place on the screen. The server translates the point to root coordinates, which the
        // fake motion needs.
        auto* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
            nullptr);
        if (!at) return;
        // The pointer moves first because a button event carries no position of its own: the press
        // lands wherever the pointer is. Detail 0 makes the motion absolute.
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(at);
        sync();
    }
    int widthOf(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        const int width = geometry ? geometry->width : 0;
        std::free(geometry);
        return width;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// Gives each test a fresh X server, home and observing connection. The window manager and rovelin
// are started by the test itself, since the tray test runs without a window manager.
class RovelinOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = test::XvfbServer::start();
        ASSERT_TRUE(xvfb_);
        x_ = std::make_unique<X>(xvfb_->display());
        ASSERT_TRUE(x_->ok());
    }
    void TearDown() override {
        // TearDown runs after a skipped or failed SetUp too, so both process pointers may be null.
        // rovelin is stopped first, while its window manager and X server are still there; in the
        // quit tests it has normally ended already.
        if (running_ && running_->state() != QProcess::NotRunning) {
            running_->terminate();
            running_->waitForFinished(10000);
        }
        if (wm_) {
            wm_->terminate();
            wm_->waitForFinished(5000);
        }
    }

    // Needs xvfb_ to be set. The platform is named outright so that Qt does not pick another
    // plugin.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = home_.environment();
        env.insert("DISPLAY", QString::fromStdString(xvfb_->display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }
    // The tray application, listening for later launches.
    void startRovelin() {
        running_ = std::make_unique<QProcess>();
        running_->setProcessEnvironment(environment());
        // Error output goes to the test's own, where it explains a failed start. Standard output
        // is dropped, so no one has to drain a pipe.
        running_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        running_->setStandardOutputFile(QProcess::nullDevice());
        running_->start(ROVELIN_EXECUTABLE, {});
        ASSERT_TRUE(running_->waitForStarted(10000));
        // waitForStarted says no more than that the executable runs. The socket file shows that it
        // has come far enough to take later launches.
        ASSERT_TRUE(runLoopUntil([&] { return QFile::exists(home_.socket()); }, 20000));
    }
    bool startWindowManager() {
        if (!test::onPath("openbox")) return false;
        wm_ = std::make_unique<QProcess>();
        // Its own data dirs: themes and its default configuration.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(xvfb_->display()));
        wm_->setProcessEnvironment(env);
        wm_->setStandardOutputFile(QProcess::nullDevice());
        wm_->setStandardErrorFile(QProcess::nullDevice());
        // Started without a session manager. It counts as ready when _NET_SUPPORTING_WM_CHECK on
        // the root names a window, which a window manager following EWMH sets; before that, an
        // activation request might find no one to act on it.
        wm_->start("openbox", {"--sm-disable"});
        // Up once it has said which window is active (none yet is a value too).
        return wm_->waitForStarted(5000) &&
               runLoopUntil([&] { return x_->cardinal(x_->root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) != 0; },
                            10000);
    }

    // Members go in reverse order, so the processes and the connection are gone before the server
    // stops, and the home directory is removed last.
    Home home_;
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<X> x_;
    std::unique_ptr<QProcess> wm_;
    std::unique_ptr<QProcess> running_;
};

// The second process finds the first one's socket, hands its launch over and exits with 0. The
// first then raises its window and ends the launch's startup notification.
TEST_F(RovelinOnX, ASecondLaunchBringsTheWindowToTheFront) {
    if (!startWindowManager()) GTEST_SKIP() << "openbox is not installed";
    startRovelin();
    // Compares with the first process's pid, so a window opened by the second launch would not
    // pass for the running one's.
    const auto rovelinActive = [&] {
        const std::uint32_t active = x_->activeWindow();
        return active != 0 && x_->pidOf(active) == static_cast<std::uint32_t>(running_->processId());
    };
    ASSERT_TRUE(runLoopUntil(rovelinActive, 10000))
        << "the window opens in front at launch: active " << x_->activeWindow() << " of pid "
        << x_->pidOf(x_->activeWindow()) << ", rovelin is " << running_->processId();

    // Another client's window takes the front first. Otherwise rovelin would still be active from
    // its own start and the check after the second launch would prove nothing.
    const xcb_window_t other = x_->activeWindowOfOurOwn();
    ASSERT_TRUE(runLoopUntil([&] { return x_->activeWindow() == other; }, 5000));

    // Listen for startup-notification messages, which go to the root.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Startup messages are sent to the root under the property-change mask, so that is the one to
    // select. It has to be in force before the second launch, or the message could pass unheard.
    xcb_change_window_attributes(x_->raw(), x_->root(), XCB_CW_EVENT_MASK, &mask);
    x_->sync();
    // A text longer than one event is split: the first piece has the BEGIN type, the following
    // ones the plain type.
    const xcb_atom_t begin = x_->atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = x_->atom("_NET_STARTUP_INFO");

    QProcess second;
    QProcessEnvironment env = environment();
    // environment() has removed an inherited id, so this is the one the second process sees. The
    // same text must come back in the remove message.
    env.insert("DESKTOP_STARTUP_ID", "rovelin-test-launch_TIME0");
    second.setProcessEnvironment(env);
    second.start(ROVELIN_EXECUTABLE, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << "handed over";
    EXPECT_TRUE(runLoopUntil(rovelinActive, 10000)) << "the running one's window is the active one again";

    // The launch's startup id reached the running one, which ended the launch's notification.
    std::string message;
    bool complete = false;
    runLoopUntil(
        [&] {
            // Empties the queue on each pass. Property changes on the root come in under the same
            // mask and are freed unread.
            while (xcb_generic_event_t* event = xcb_poll_for_event(x_->raw())) {
                // The top bit marks events made with SendEvent, as these are: 161 & 0x7f is 33,
                // XCB_CLIENT_MESSAGE.
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                    // A new beginning drops what was gathered before, so an earlier message does
                    // not end up in front of this one.
                    if (m->type == begin) message.clear();
                    if (m->type == begin || m->type == more) {
                        const char* bytes = reinterpret_cast<const char*>(m->data.data8);
                        // An event holds 20 bytes and a full one has no terminator, hence strnlen.
                        // The expected text has 36 characters: 20 in the first event, 16 in the
                        // second, and the short piece ends it. A text of exactly 40 would need a
                        // third event with n = 0.
                        const std::size_t n = strnlen(bytes, 20);
                        message.append(bytes, n);
                        if (n < 20) complete = true;
                    }
                }
                std::free(event);
            }
            return complete;
        },
        5000);
    // The wait's result is not checked: after a timeout this comparison shows how much of the
    // message came.
    EXPECT_EQ(message, "remove: ID=rovelin-test-launch_TIME0");
}

// Without a tray the window is the application. Paused (smoothing cannot
// start here, no uinput), closing it has nothing to keep running: it quits.
// The question while smoothing runs is the delegate's tests' affair.
TEST_F(RovelinOnX, WithoutATrayClosingAPausedWindowQuits) {
    if (!startWindowManager()) GTEST_SKIP() << "openbox is not installed";
    startRovelin();
    // Read while the process runs, because QProcess reports 0 once it has ended.
    const auto pid = static_cast<std::uint32_t>(running_->processId());
    ASSERT_TRUE(runLoopUntil([&] { return x_->clientsOf(pid).size() == 1 && x_->pidOf(x_->activeWindow()) == pid; },
                             10000));
    // The client list holds rovelin's own window, not the frame around it, and the close message
    // has to go to the former.
    x_->askToClose(x_->clientsOf(pid).front());
    ASSERT_TRUE(running_->waitForFinished(10000)) << "closing a paused window quits";
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(running_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running_->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home_.socket())) << "everything taken down on the way out";
}

TEST_F(RovelinOnX, WithoutATrayTheWindowMenusQuitEndsTheProcess) {
    if (!startWindowManager()) GTEST_SKIP() << "openbox is not installed";
    startRovelin();
    const auto pid = static_cast<std::uint32_t>(running_->processId());
    ASSERT_TRUE(runLoopUntil([&] { return x_->clientsOf(pid).size() == 1 && x_->pidOf(x_->activeWindow()) == pid; },
                             10000));
    const xcb_window_t window = x_->clientsOf(pid).front();

    // The ⋯ button in the top right corner opens the window's menu; Quit is its last item.
    constexpr std::uint8_t up = 111, enter = 36;
    // No property tells when the window has been laid out and takes clicks, so the test waits a
    // fixed time.
    test::runLoopFor(200);
    // The point lies 22 pixels in from the right and the top edge: in a window 400 wide, x = 378
    // and y = 22. The width is asked from the server, as the window manager may have changed it.
    x_->click(window, x_->widthOf(window) - 12 - 10, 12 + 10);
    // The menu is a popup, not a client of the window manager: give it 300 ms to open.
    test::runLoopFor(300);
    // The test counts on Up in a freshly opened menu landing on the last item, so entries added
    // above Quit do not disturb it.
    x_->typeKey(up);
    x_->typeKey(enter);
    ASSERT_TRUE(running_->waitForFinished(10000)) << "Quit ends the process";
    EXPECT_EQ(running_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running_->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home_.socket())) << "everything taken down on the way out";
}

// rovelin starts with neither a tray nor a window manager, so the tray really does come later.
TEST_F(RovelinOnX, ATrayThatComesLaterGetsTheIcon) {
    startRovelin();
    // Play the tray: own the selection, announce it, wait for the dock request.
    xcb_connection_t* c = x_->raw();
    // This window stays unmapped; it exists to own the selection and to receive the dock request.
    const xcb_window_t tray = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, x_->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = x_->atom("_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t opcode = x_->atom("_NET_SYSTEM_TRAY_OPCODE");
    // Owning the selection is what makes this window the tray. It comes before the announcement,
    // because a client that hears MANAGER may look up the owner at once.
    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = x_->root();
    manager.type = x_->atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = tray;
    // New owners of manager selections are announced on the root under the structure-notify mask,
    // where interested clients listen.
    xcb_send_event(c, 0, x_->root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    x_->sync();

    bool docked = false;
    // The 8 s allowed leave room for several of the 2 s checks named below.
    runLoopUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    // A dock request arrives at the tray's window with the opcode in data32[1];
                    // data32[0] holds a timestamp.
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    // SYSTEM_TRAY_REQUEST_DOCK is opcode 0.
                    if (message->window == tray && message->type == opcode && message->data.data32[1] == 0) docked = true;
                }
                std::free(event);
            }
            return docked;
        },
        8000);
    EXPECT_TRUE(docked) << "the icon asks the new tray to dock it within a health check (2 s)";
}

} // namespace
} // namespace rovelin
