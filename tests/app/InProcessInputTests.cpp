// The input service on a thread of the app, where none is installed: its
// handshake is finished by the Qt loop, never waited for on the GUI thread,
// and a launch at login smooths once it answers.

#include "AppDelegate.h"
#include "InputConnection.h"
#include "SetupAdvice.h"

#include "QtTestApplication.h"

#include <rovelin/sim/SimulatedPlatform.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace rovelin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The handshake's deadline, InputClientOptions' default.
constexpr auto handshakeDeadline = std::chrono::milliseconds(1000);

class InProcessInput : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        // An empty machine whose uinput can be written: nothing is missing.
        const fs::path root = dir.path().toStdString();
        fs::create_directories(root / "dev/input");
        fs::create_directories(root / "sys/class/input");
        std::ofstream(root / "dev/uinput").put('\n');
        options.socketPath = (root / "no-service.sock").string();
        options.unitPaths = {};
        options.input.inputDirectory = (root / "dev/input").string();
        options.input.sysClassInput = (root / "sys/class/input").string();
        options.input.uinputNode = (root / "dev/uinput").string();
        options.input.udevDataDirectory = (root / "udev").string();
        options.input.hotplug = LinuxInputOptions::Hotplug::off;
    }
    void TearDown() override {
        delegate.reset();
        connection.reset();
    }

    // As the app starts at login: the connection, then the delegate on its client.
    void start() {
        const Clock::time_point before = Clock::now();
        connection = std::make_unique<InputConnection>(options);
        constructed = Clock::now() - before;
        started = before;
        connection->setChangedHandler([this] {
            ++answers;
            if (delegate) delegate->inputChanged();
        });
        AppDelegate::Options appOptions;
        appOptions.settingsPath = dir.filePath(QStringLiteral("settings.json"));
        appOptions.autostartPath = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
        appOptions.trayAvailable = [] { return true; };
        appOptions.terminate = [] {};
        appOptions.atLogin = true;
        appOptions.inputPending = [this] { return connection->answerPending(); };
        appOptions.setupAdvice = [this] { return setupAdvice(connection->facts()); };
        delegate = std::make_unique<AppDelegate>(
            EnginePlatform{connection->events(), sim.workspace, sim.loop, sim.displays, sim.loop}, std::move(appOptions));
        delegate->launch();
    }
    bool windowShown() const { return delegate->settings()->window()->isVisible(); }

    QTemporaryDir dir;
    InputConnection::Options options;
    sim::SimulatedPlatform sim;
    std::unique_ptr<InputConnection> connection;
    std::unique_ptr<AppDelegate> delegate;
    Clock::duration constructed{};
    Clock::time_point started;
    int answers = 0;
};

TEST_F(InProcessInput, TheLoopFinishesTheHandshakeAndTheLoginLaunchSmooths) {
    start();
    // Nothing dispatched the welcome yet: the constructor did not wait for it.
    EXPECT_EQ(connection->events().state(), InputServiceClient::State::connecting);
    EXPECT_EQ(connection->mode(), InputRoute::inProcessConnecting);
    EXPECT_FALSE(windowShown()) << "no setup card before the answer";
    EXPECT_FALSE(delegate->engine().enabled);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->answerPending(); }, 3000));
    EXPECT_EQ(connection->events().state(), InputServiceClient::State::connected) << connection->events().problem();
    EXPECT_EQ(connection->mode(), InputRoute::inProcess);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(delegate->engine().enabled) << "at login, smoothing starts once welcomed";
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(delegate->currentAlert(), nullptr);
}

TEST_F(InProcessInput, AServiceThatNeverAnswersIsGivenUpOnTheLoopAtItsDeadline) {
    options.serveInProcess = [](InputService&) {};
    start();
    EXPECT_LT(constructed, handshakeDeadline / 4) << "the GUI thread waits for no answer";
    EXPECT_EQ(connection->mode(), InputRoute::inProcessConnecting);
    // The window may show meanwhile: it says the service has not answered, not what is missing.
    EXPECT_EQ(setupAdvice(connection->facts()).summary,
              QStringLiteral("Rovelin's input service has not answered yet: smoothing can start once it does."));
    EXPECT_FALSE(windowShown());

    // The loop goes on turning while the handshake waits.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->answerPending(); }, 3000));
    const Clock::duration waited = Clock::now() - started;
    EXPECT_EQ(connection->events().state(), InputServiceClient::State::lost);
    EXPECT_EQ(connection->events().problem(), "the input service does not answer");
    EXPECT_GE(waited, handshakeDeadline) << "given up at the deadline, not before";
    EXPECT_GE(turns, 10);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_TRUE(windowShown()) << "the launch shows the window once the answer is no";
    EXPECT_EQ(connection->mode(), InputRoute::inProcessFailed);
    EXPECT_EQ(setupAdvice(connection->facts()).summary,
              QStringLiteral("Rovelin: the input service does not answer. To fix it: quit Rovelin and "
                             "start it again."))
        << "no install advice from a status never heard";
}

} // namespace
} // namespace rovelin
