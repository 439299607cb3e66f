/*
 * Checks how DesktopWorkspace reports the frontmost application and interruptions of the session,
 * and how LogindWatcher turns logind's signals into notices. Some tests raise Qt's screen signals
 * by hand or vary the environment; others play the far side themselves, as a window manager on a
 * private Xvfb or as logind on a private bus. A RecordingObserver counts what the workspace
 * announces. Notices from X and D-Bus come in through the event loop, so those tests run it until
 * a count is reached and then compare. The Xvfb and bus tests are skipped where the program they
 * need is not installed.
 */
#include "DesktopWorkspace.h"
#include "LogindWatcher.h"

#include "FakeLogind.h"
#include "TestSupport.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace rovelin {
namespace {

using test::fixturePath;
using test::runLoopUntil;

// Counts the two kinds of notice apart, so a test can tell one notice from two and also check that
// the other kind stayed silent.
struct RecordingObserver final : WorkspaceObserver {
    int activations = 0;
    int interruptions = 0;
    void applicationActivated() override { ++activations; }
    void sessionInterrupted() override { ++interruptions; }
};

// Without a display the workspace has no X server to ask. The fixture directories and the C locale
// pin down the ids and names that come out, such as "NEdit Text Editor". The logind bus keeps its
// default here; the sleep test sets it itself.
DesktopWorkspace::Options optionsFor(std::optional<std::string> display) {
    DesktopWorkspace::Options options;
    options.x11Display = std::move(display);
    options.dataDirs = {fixturePath("data-home"), fixturePath("data-system")};
    options.locale = "C";
    return options;
}

// Having no display and having one that cannot be reached end in the same state: nothing is
// watched and the answer is nullopt. Construction must succeed in both cases.
TEST(DesktopWorkspace, WithoutAnXDisplayThereIsNoFrontmostApplication) {
    DesktopWorkspace wayland(optionsFor(std::nullopt));
    EXPECT_FALSE(wayland.watchesActiveWindow());
    EXPECT_EQ(wayland.frontmostApplication(), std::nullopt);

    // A display number so high that no server is expected behind it.
    DesktopWorkspace unreachable(optionsFor(":4093"));
    EXPECT_FALSE(unreachable.watchesActiveWindow());
    EXPECT_EQ(unreachable.frontmostApplication(), std::nullopt);
}

// The environment belongs to the whole process, so the three variables are saved first and put
// back at the end for the tests that follow.
TEST(DesktopWorkspace, FromEnvironmentAsksXOnlyInAnX11Session) {
    const char* names[] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // Copied into a string, because a later setenv may invalidate the pointer from getenv.
        // nullopt keeps an unset variable apart from an empty one.
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Sets all three variables on every call, so no case inherits a value from the one before.
    const auto withEnvironment = [&names](const char* type, const char* wayland, const char* display) {
        const char* values[] = {type, wayland, display};
        for (int i = 0; i < 3; ++i)
            ::setenv(names[i], values[i], 1);
        return DesktopWorkspace::Options::fromEnvironment();
    };
    EXPECT_EQ(withEnvironment("x11", "", ":5").x11Display, ":5");
    // Here DISPLAY would belong to Xwayland, which knows X clients alone. An active window read
    // from it would miss native Wayland applications, so the display must not be taken over.
    EXPECT_EQ(withEnvironment("wayland", "wayland-0", ":5").x11Display, std::nullopt);
    EXPECT_EQ(withEnvironment("", "", "").x11Display, std::nullopt);
    // The checks above are EXPECTs, which carry on after a failure, so the restoring is reached in
    // that case too.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

// The signals are emitted by hand on Qt's own objects; the real screen does not change. The test
// shows that the workspace listens to each of them and passes one interruption on per signal.
TEST(DesktopWorkspace, ScreenChangesInterruptTheSession) {
    DesktopWorkspace workspace(optionsFor(std::nullopt));
    RecordingObserver observer;
    workspace.addObserver(&observer);
    // Screens coming and going are announced by the application object, so the tests have to run
    // under a QGuiApplication.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* screen = QGuiApplication::screens().front();

    emit screen->geometryChanged(QRect(0, 0, 1280, 720));
    EXPECT_EQ(observer.interruptions, 1) << "geometry change";
    emit screen->refreshRateChanged(144.0);
    EXPECT_EQ(observer.interruptions, 2) << "a mode switch changing the rate alone";
    // Sets the count back from 2 to 1, so the removal below brings it to 2 and the addition to 3.
    observer.interruptions = 1;
    emit app->screenRemoved(screen);
    EXPECT_EQ(observer.interruptions, 2) << "screen removed";
    emit app->screenAdded(screen);
    EXPECT_EQ(observer.interruptions, 3) << "screen added";

    // The same signal as before, now without a listener: the count has to stay at 3.
    workspace.removeObserver(&observer);
    emit app->screenRemoved(screen);
    EXPECT_EQ(observer.interruptions, 3) << "removed observers hear nothing";
    EXPECT_EQ(observer.activations, 0);
}

// The first observer removes itself and the next one from within its own call. The workspace must
// cope with its list changing while it goes through it, and must not call an observer that has
// just left.
TEST(DesktopWorkspace, ObserversMayLeaveDuringANotice) {
    DesktopWorkspace workspace(optionsFor(std::nullopt));
    struct Leaving final : WorkspaceObserver {
        DesktopWorkspace* workspace = nullptr;
        WorkspaceObserver* other = nullptr;
        int interruptions = 0;
        void applicationActivated() override {}
        void sessionInterrupted() override {
            ++interruptions;
            workspace->removeObserver(this);
            workspace->removeObserver(other);
        }
    } leaving;
    RecordingObserver second;
    leaving.workspace = &workspace;
    leaving.other = &second;
    // Added ahead of the second observer, so it is told first and can remove that one before its
    // turn.
    workspace.addObserver(&leaving);
    workspace.addObserver(&leaving); // once only
    workspace.addObserver(&second);

    emit QGuiApplication::screens().front()->geometryChanged(QRect(0, 0, 1920, 1080));
    // One call, although the observer was added twice.
    EXPECT_EQ(leaving.interruptions, 1);
    EXPECT_EQ(second.interruptions, 0) << "removed before its turn";
}

// Plays the window manager on an Xvfb: makes windows and sets _NET_ACTIVE_WINDOW.
class FakeWindowManager {
public:
    explicit FakeWindowManager(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        // xcb_connect returns an object even when it fails, so the error is looked at before the
        // setup data is read. The fixture then learns of it through ok().
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Looked up once, since each costs a round trip and an atom keeps its value as long as the
        // server runs.
        activeWindow_ = atom("_NET_ACTIVE_WINDOW");
        gtkApplicationId_ = atom("_GTK_APPLICATION_ID");
        utf8_ = atom("UTF8_STRING");
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    // The window is created but not mapped, as the workspace goes by properties and not by what is
    // visible. Empty arguments leave a property off altogether, which gives a window without
    // WM_CLASS.
    xcb_window_t window(const std::string& instance, const std::string& windowClass,
                        const std::string& gtkApplicationId = {}) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!instance.empty() || !windowClass.empty()) {
            // WM_CLASS is one property holding two strings, each with its terminator: "nedit" and
            // "NEdit" make 12 bytes. The size comes from the std::string, as strlen would stop at
            // the first terminator.
            const std::string wmClass = instance + '\0' + windowClass + '\0';
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
        }
        if (!gtkApplicationId.empty()) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, gtkApplicationId_, utf8_, 8,
                                static_cast<std::uint32_t>(gtkApplicationId.size()), gtkApplicationId.data());
        }
        sync();
        return w;
    }

    // Writes the id as it is, without looking whether such a window exists. Tests rely on that to
    // announce XCB_WINDOW_NONE and a window already destroyed.
    void setActive(xcb_window_t window) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, activeWindow_, XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }
    // Removing the property is a different event from writing XCB_WINDOW_NONE into it, though both
    // mean that nothing is active. The workspace has to understand either.
    void clearActive() {
        xcb_delete_property(c_, root_, activeWindow_);
        sync();
    }
    void destroy(xcb_window_t window) {
        xcb_destroy_window(c_, window);
        sync();
    }

private:
    // Creates names the server does not know yet: on a fresh Xvfb no one else may have used
    // _GTK_APPLICATION_ID.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    // Waits until the server has carried out what was sent before. The workspace reads over
    // another connection, and X promises no order between two connections without such a wait.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE, gtkApplicationId_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE;
};

// Each test has a server of its own, so no active window is left over from another. The connection
// is declared after the server and is therefore closed before it stops.
class DesktopWorkspaceOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = test::XvfbServer::start();
        ASSERT_TRUE(xvfb_) << "Xvfb did not start";
        wm_ = std::make_unique<FakeWindowManager>(xvfb_->display());
        ASSERT_TRUE(wm_->ok());
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<FakeWindowManager> wm_;
};

// Walks through the ways a window leads to an application: the WM_CLASS, the GTK id, no entry at
// all, and no window. Neighbouring rows name different applications, so each step must bring
// exactly one notice.
TEST_F(DesktopWorkspaceOnXvfb, FrontmostApplicationFollowsTheActiveWindow) {
    DesktopWorkspace workspace(optionsFor(xvfb_->display()));
    ASSERT_TRUE(workspace.watchesActiveWindow());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "no window manager has set an active window yet";
    RecordingObserver observer;
    workspace.addObserver(&observer);

    struct Step {
        const char* name;
        xcb_window_t window;
        std::optional<RunningApplication> expected;
    };
    // The windows are created while the table is being filled, before any of them is made active.
    // Without a matching entry the identifier stays empty and the class serves as the name, as
    // with "Frob".
    const Step steps[] = {
        {"WM_CLASS matched to an entry", wm_->window("nedit", "NEdit"),
         RunningApplication{"nedit", "NEdit Text Editor"}},
        {"GTK application id", wm_->window("notes", "Notes", "org.example.Notes"),
         RunningApplication{"org.example.Notes", "Notes"}},
        {"no entry: no identifier", wm_->window("frob", "Frob"), RunningApplication{std::nullopt, "Frob"}},
        {"a window without WM_CLASS", wm_->window("", ""), RunningApplication{std::nullopt, ""}},
        {"matched by the id ignoring case", wm_->window("Navigator", "Firefox-esr"),
         RunningApplication{"firefox-esr", "Firefox ESR"}},
        {"no active window", XCB_WINDOW_NONE, std::nullopt},
    };
    int expectedActivations = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        wm_->setActive(step.window);
        ++expectedActivations;
        // The frontmost application is compared after the notice, since before it the workspace
        // may still hold the previous window.
        ASSERT_TRUE(runLoopUntil([&] { return observer.activations == expectedActivations; }));
        EXPECT_EQ(workspace.frontmostApplication(), step.expected);
    }
    EXPECT_EQ(observer.interruptions, 0);
}

TEST_F(DesktopWorkspaceOnXvfb, OnlyAChangeOfWindowIsANotice) {
    const xcb_window_t editor = wm_->window("nedit", "NEdit");
    const xcb_window_t notes = wm_->window("notes", "Notes", "org.example.Notes");
    wm_->setActive(editor);
    // Made after the first active window: that one is not a change.
    DesktopWorkspace workspace(optionsFor(xvfb_->display()));
    RecordingObserver observer;
    workspace.addObserver(&observer);
    // The window that was active at construction is known at once, without a notice. Had it been
    // counted, the total below would be 2.
    EXPECT_EQ(workspace.frontmostApplication()->desktopEntryId, "nedit");

    wm_->setActive(editor); // rewritten, unchanged
    wm_->setActive(notes);
    // Waits for at least one notice and then runs the loop a little longer, so a surplus one from
    // the rewrite would arrive before the exact comparison.
    ASSERT_TRUE(runLoopUntil([&] { return observer.activations >= 1; }));
    test::runLoopFor(20);
    EXPECT_EQ(observer.activations, 1) << "the rewrite of the same window is no notice";

    wm_->clearActive();
    ASSERT_TRUE(runLoopUntil([&] { return observer.activations == 2; }));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

// Windows of one application share a desktop entry id, so going from one to the other is no
// switch. Without an entry the name decides: both "Frob" windows count as one application. The
// totals are therefore 1, 1, 2, 3, 4, 4.
TEST_F(DesktopWorkspaceOnXvfb, SwitchesCountPerApplicationNotPerWindow) {
    const xcb_window_t editor = wm_->window("nedit", "NEdit");
    const xcb_window_t editorAgain = wm_->window("nedit", "NEdit");
    const xcb_window_t notes = wm_->window("notes", "Notes", "org.example.Notes");
    const xcb_window_t unknown = wm_->window("frob", "Frob");
    const xcb_window_t unknownAgain = wm_->window("frob", "Frob");
    DesktopWorkspace workspace(optionsFor(xvfb_->display()));
    RecordingObserver observer;
    workspace.addObserver(&observer);
    struct Step {
        const char* name;
        xcb_window_t window;
        int activationsAfter;
    };
    const Step steps[] = {
        {"first editor window", editor, 1},
        {"second window of the editor", editorAgain, 1},
        {"another app", notes, 2},
        {"back to the editor", editor, 3},
        {"an app without an entry", unknown, 4},
        {"its second window: the same name", unknownAgain, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        wm_->setActive(step.window);
        // A step that is no switch shows nothing: give it 300 ms to show.
        runLoopUntil([&] { return observer.activations == step.activationsAfter; }, 300);
        // The wait above ends as soon as the count fits; this extra time lets a surplus notice
        // come in before the comparison.
        test::runLoopFor(20);
        EXPECT_EQ(observer.activations, step.activationsAfter);
    }
}

// The notice comes although the answer is nullopt both before and after: a window became active,
// but nothing can be learned from it.
TEST_F(DesktopWorkspaceOnXvfb, AnActiveWindowThatIsGoneIsNoApplication) {
    DesktopWorkspace workspace(optionsFor(xvfb_->display()));
    RecordingObserver observer;
    workspace.addObserver(&observer);
    const xcb_window_t gone = wm_->window("nedit", "NEdit");
    // Destroyed before it is announced, so the id is already invalid when the workspace hears of
    // it and asks for its properties.
    wm_->destroy(gone);
    wm_->setActive(gone);
    ASSERT_TRUE(runLoopUntil([&] { return observer.activations == 1; }));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

TEST_F(DesktopWorkspaceOnXvfb, ServerGoingAwayLeavesNoFrontmostApplication) {
    wm_->setActive(wm_->window("nedit", "NEdit"));
    DesktopWorkspace workspace(optionsFor(xvfb_->display()));
    // Shows that there was an application to lose; otherwise the nullopt at the end would say
    // nothing.
    EXPECT_TRUE(workspace.frontmostApplication());
    // The fake window manager disconnects first, while its server still runs.
    wm_.reset();
    xvfb_.reset();
    // The loss of the connection shows up through the event loop. After it the last known
    // application must not be reported any longer, and the watch counts as ended.
    test::runLoopFor(50);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_FALSE(workspace.watchesActiveWindow());
}

// logind on a private bus.
class LogindOnPrivateBus : public ::testing::Test {
protected:
    // The fake service and the code under test get separate connections to one daemon, so calls
    // and signals really travel over the bus. The service is registered before a watcher exists,
    // so the watcher's first question finds someone to answer it.
    void SetUp() override {
        if (!test::onPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        daemon_ = test::DBusDaemon::start();
        ASSERT_TRUE(daemon_) << "dbus-daemon did not start";
        const QString address = QString::fromStdString(daemon_->address());
        service_ = std::make_unique<test::FakeLogindManager>(QDBusConnection::connectToBus(address, "fake-logind"));
        ASSERT_TRUE(service_->registerOn());
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "client"));
        ASSERT_TRUE(client_->isConnected());
    }
    // Qt keeps connections by name for the whole process. Without the disconnects, the next test
    // would ask for "client" and get the old connection, whose daemon is gone. The objects using
    // the connections are dropped first.
    void TearDown() override {
        service_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus("fake-logind");
        QDBusConnection::disconnectFromBus("client");
    }

    // A round trip through the daemon on the client's connection: everything
    // the client sent before (its signal subscriptions) is in force after it.
    void settle() {
        // GetId is answered by the daemon itself, so this works whether or not the fake service
        // responds. The blocking call is what counts; its result is not used.
        client_->call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetId"));
    }

    std::unique_ptr<test::DBusDaemon> daemon_;
    std::unique_ptr<test::FakeLogindManager> service_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(LogindOnPrivateBus, SleepAndSessionSwitchesAreAnnounced) {
    LogindWatcher watcher(*client_);
    int sleeps = 0;
    int deactivations = 0;
    QObject::connect(&watcher, &LogindWatcher::sleepStarting, [&] { ++sleeps; });
    QObject::connect(&watcher, &LogindWatcher::sessionDeactivated, [&] { ++deactivations; });
    // The session path arrives with an asynchronous reply, so a path that is no longer empty shows
    // that the lookup is over.
    ASSERT_TRUE(runLoopUntil([&] { return !watcher.sessionPath().isEmpty(); }));
    EXPECT_EQ(watcher.sessionPath(), test::FakeLogindManager::sessionPath);
    EXPECT_EQ(service_->calls, QStringList{"GetSession auto"});
    // A signal sent before the subscriptions are in force would be lost, and the waits below would
    // time out.
    settle();

    service_->emitPrepareForSleep(false); // waking: nothing
    service_->emitPrepareForSleep(true);
    ASSERT_TRUE(runLoopUntil([&] { return sleeps == 1; }));

    const QString session = "org.freedesktop.login1.Session";
    // activeOnRead is what the fake session answers if its Active property is read;
    // deactivationsAfter is the running total, not the change made by the step.
    struct Step {
        const char* name;
        QString interface;
        QVariantMap changed;
        QStringList invalidated;
        bool activeOnRead;
        int deactivationsAfter;
    };
    // Only the change from active to inactive counts, so the totals run 0, 0, 0, 1, 1, 1, 2, 2, 2,
    // 3. In the last two rows the signal says that Active has changed but not to what, so the
    // watcher has to read the value and judge by that.
    const Step steps[] = {
        {"other interface", "org.freedesktop.login1.User", {{"Active", false}}, {}, true, 0},
        {"other property", session, {{"IdleHint", true}}, {}, true, 0},
        {"still active", session, {{"Active", true}}, {}, true, 0},
        {"switched away", session, {{"Active", false}}, {}, true, 1},
        {"inactive again is the same switch", session, {{"Active", false}}, {}, true, 1},
        {"back", session, {{"Active", true}}, {}, true, 1},
        {"switched away again", session, {{"Active", false}}, {}, true, 2},
        {"back again", session, {{"Active", true}}, {}, true, 2},
        {"invalidated, read as active", session, {}, {"Active"}, true, 2},
        {"invalidated, read as inactive", session, {}, {"Active"}, false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Set before the signal goes out, because the signal may lead to a read of this value.
        service_->session.activeValue = step.activeOnRead;
        service_->emitPropertiesChanged(step.interface, step.changed, step.invalidated);
        // A sleep notice behind it: once it is in, the step has been handled
        // (an invalidation needs one more round trip for its read).
        service_->emitPrepareForSleep(true);
        // Fixed before the loop runs: sleeps itself changes while waiting, so the target cannot be
        // worked out inside the condition.
        const int sleepsAfter = sleeps + 1;
        ASSERT_TRUE(runLoopUntil([&] { return sleeps == sleepsAfter; }));
        if (!step.invalidated.isEmpty()) runLoopUntil([&] { return deactivations == step.deactivationsAfter; }, 2000);
        EXPECT_EQ(deactivations, step.deactivationsAfter);
    }
}

// When "auto" finds no session, the watcher asks by process id, here that of the test. The list of
// calls checks the order as well as that neither question is repeated.
TEST_F(LogindOnPrivateBus, OutsideASessionTheSessionOfTheProcessIsAsked) {
    service_->failGetSession = true;
    LogindWatcher watcher(*client_);
    ASSERT_TRUE(runLoopUntil([&] { return !watcher.sessionPath().isEmpty(); }));
    EXPECT_EQ(service_->calls, (QStringList{"GetSession auto", "GetSessionByPID " + QString::number(::getpid())}));
}

TEST_F(LogindOnPrivateBus, WorkspaceInterruptsOnSleep) {
    DesktopWorkspace::Options options = optionsFor(std::nullopt);
    // The bus has to be in the options before construction, because they are then moved into the
    // workspace.
    options.logindBus = *client_;
    DesktopWorkspace workspace(std::move(options));
    RecordingObserver observer;
    workspace.addObserver(&observer);
    // One sleep signal is sent and not repeated, so the workspace's subscription has to be in
    // force first.
    settle();
    service_->emitPrepareForSleep(true);
    ASSERT_TRUE(runLoopUntil([&] { return observer.interruptions == 1; }));
    EXPECT_EQ(observer.activations, 0);
}

// A connection name that was never opened gives a connection that is not connected. The watcher
// must still be constructed, and its session path stays empty.
TEST(LogindWatcher, WithoutABusThereAreNoNotices) {
    LogindWatcher watcher(QDBusConnection("not-connected"));
    // Gives an answer that should not come a moment to arrive.
    test::runLoopFor(10);
    EXPECT_TRUE(watcher.sessionPath().isEmpty());
}

} // namespace
} // namespace rovelin
