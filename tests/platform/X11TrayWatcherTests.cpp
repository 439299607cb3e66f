/*
 * Checks on an Xvfb that a tray's start and end are noticed. FakeTray plays the tray on its own
 * connection: start() takes the selection and then announces it, and end() destroys the window
 * that owns it. The test turns the Qt event loop through spinUntil until the watcher's answer
 * changes, then compares the reported changes.
 */
#include "TestSupport.h"

#include <X11TrayWatcher.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace rovelin {
namespace {

// A system tray as trays start and end: owns _NET_SYSTEM_TRAY_S0 and says
// so to every client with a MANAGER message on the root window.
class FakeTray {
public:
    explicit FakeTray(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~FakeTray() { xcb_disconnect(c_); }

    void start() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // The window is never mapped; it exists to own the selection, and its end is what signals
        // the tray's end.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        // Ownership comes before the announcement, so a client that reacts to the message finds an
        // owner.
        xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = screen->root;
        // Waiting for this atom's reply also means the server has handled the ownership request
        // sent before it. The last part of the test needs that, since it opens a watcher right
        // after start().
        message.type = atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = window_;
        // Reaches the clients that selected structure events on the root window.
        xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }
    // Destroying the owner window leaves the selection without an owner; nothing is announced.
    void end() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

// Runs the loop until `done` or 2 s passed.
template <class Done> bool spinUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met during the last turn of the loop still counts.
    return done();
}

TEST(X11TrayWatcherOnXvfb, FollowsATrayThatComesAndGoesWithoutAsking) {
    if (!test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const auto xvfb = test::XvfbServer::start();
    ASSERT_TRUE(xvfb) << "Xvfb did not start";
    const auto watcher = X11TrayWatcher::open(xvfb->display());
    ASSERT_TRUE(watcher);
    EXPECT_FALSE(watcher->available()) << "no tray yet";
    std::vector<bool> changes;
    watcher->setChangeHandler([&changes](bool available) { changes.push_back(available); });

    FakeTray tray(xvfb->display());
    tray.start();
    EXPECT_TRUE(spinUntil([&] { return watcher->available(); })) << "a tray that starts announces itself";
    tray.end();
    EXPECT_TRUE(spinUntil([&] { return !watcher->available(); })) << "its window's end is seen";
    // One report for each change, with no repeats.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // One that runs before we look is found at the start.
    FakeTray early(xvfb->display());
    early.start();
    EXPECT_TRUE(X11TrayWatcher::open(xvfb->display())->available());
}

} // namespace
} // namespace rovelin
