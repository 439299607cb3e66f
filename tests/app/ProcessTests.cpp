// The `rovelin` executable as a user starts it: options, no display, a second
// launch, and the termination signals.

#include "QtTestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovelin {
namespace {

// Runs the built executable as a child process, with its settings and runtime folders inside a
// temporary home that lasts for one test.
class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("config");
        QDir(home.path()).mkpath("runtime");
        // mkpath leaves the mode to the umask. The runtime folder is set to 0700, as the XDG rules
        // ask of XDG_RUNTIME_DIR.
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A desktop-less environment of our own: offscreen Qt, private XDG dirs;
    // `staleX` names an X display that is not there.
    QProcessEnvironment environment(bool display = true, bool staleX = false) const {
        // Begins with the caller's environment and takes out what would lead the child to the real
        // desktop session. The settings below are added after the removal, or it would undo them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                                 "DBUS_SESSION_BUS_ADDRESS", "ROVELIN_DIAGNOSTICS"}) {
            env.remove(name);
        }
        // Qt's offscreen platform needs no display server. Without it, and with DISPLAY and
        // WAYLAND_DISPLAY removed, the child has no display at all.
        if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
        if (staleX) env.insert("DISPLAY", ":65001");
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        // Never the input service that may run on this machine: a socket no one serves.
        env.insert("ROVELIN_INPUTD_SOCKET", home.filePath("runtime/no-inputd.sock"));
        return env;
    }

    struct Result {
        // Stays -1 after a timeout or a crash. A process that exits by itself reports 0 to 255, so
        // the two cannot be confused.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result runToEnd(const QStringList& arguments, bool display = true, bool staleX = false) const {
        QProcess process;
        process.setProcessEnvironment(environment(display, staleX));
        process.start(ROVELIN_EXECUTABLE, arguments);
        Result result;
        if (!process.waitForFinished(20000)) {
            process.kill();
            // Waits for the killed child to end, so that the QProcess is not destroyed while it
            // still runs.
            process.waitForFinished();
            return result;
        }
        // exitCode() means nothing after a crash, so a death by signal is turned into -1 here.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // Starts the tray application and waits until it listens for later launches.
    std::unique_ptr<QProcess> startRunning() const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        // The child writes straight to the test's own output, so its messages show up in the log
        // and no pipe has to be drained while it runs.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(ROVELIN_EXECUTABLE, {});
        // The socket's appearance is the sign of readiness. A second launch or a signal sent
        // earlier could arrive before the application is able to handle it.
        const QString socket = home.filePath("runtime/rovelin.socket");
        const bool listening = process->waitForStarted(10000) &&
                               QTest::qWaitFor([&] { return QFileInfo(socket).exists(); }, 20000);
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The caller gets the process either way, and destroying the QProcess kills a child
        // that is still running.
        EXPECT_TRUE(listening);
        return process;
    }

    QTemporaryDir home;
};

TEST_F(Executable, PrintsItsVersionAndHelp) {
    // Run without a display, so the version and the help must be printed before one is needed.
    const Result version = runToEnd({"--version"}, false);
    EXPECT_EQ(version.exitCode, 0);
    // Compared in full, so this line has to change together with the version.
    EXPECT_EQ(version.out, "rovelin 0.3.11\n");
    const Result help = runToEnd({"--help"}, false);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--check", "--preview-light", "--preview-dark", "--version", "--help", "-h, --help"}) {
        EXPECT_TRUE(help.out.contains(option)) << option;
    }
    // The short form the help and the manual page name is the same help.
    const Result shortHelp = runToEnd({"-h"}, false);
    EXPECT_EQ(shortHelp.exitCode, 0);
    EXPECT_EQ(shortHelp.out, help.out);
}

TEST_F(Executable, AnUnknownOptionExitsTwoWithOneLine) {
    // With or without a display: nothing starts, nothing is raised.
    for (bool display : {false, true}) {
        SCOPED_TRACE(display);
        const Result result = runToEnd({"--chek"}, display);
        // Status 2 sets a wrong command line apart from the 1 that a missing display gives.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_EQ(result.err, "rovelin: unknown option --chek (see rovelin --help)\n");
    }
}

TEST_F(Executable, SaysSoInOneLineWithoutADisplay) {
    const Result result = runToEnd({}, false);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains("no display"));
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
}

TEST_F(Executable, ChecksWithoutADisplay) {
    const Result result = runToEnd({"--check"}, false);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("displays: none")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("uinput")) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains("Smoothing cannot start")) << result.out.toStdString();
    EXPECT_TRUE(result.out.endsWith('\n')) << "the last line ends";
    EXPECT_EQ(result.out.count("\n  input:"), 1) << result.out.toStdString();
}

TEST_F(Executable, AnXDisplayThatIsNotThereIsToldNotCrashedOn) {
    // With offscreen left out and DISPLAY naming a server that is not there, the child takes the
    // path of a real X session.
    const Result run = runToEnd({}, false, true);
    // An abort would show as -1, through runToEnd().
    EXPECT_EQ(run.exitCode, 1) << "no abort";
    EXPECT_EQ(run.err, "rovelin: no display (cannot connect to DISPLAY=:65001); start it from a desktop session\n");
    const Result check = runToEnd({"--check"}, false, true);
    EXPECT_EQ(check.exitCode, 1) << "no abort";
    EXPECT_TRUE(check.out.contains("displays: none (cannot connect to DISPLAY=:65001)")) << check.out.toStdString();
}

TEST_F(Executable, ADisplayNoQtPlatformCanOpenIsToldInOneLine) {
    // A Wayland session whose compositor is gone: Qt would abort.
    QProcessEnvironment env = environment(false);
    // An absolute WAYLAND_DISPLAY is taken as the socket's own path, and no such file exists in
    // the temporary home.
    env.insert("WAYLAND_DISPLAY", home.filePath("no-compositor"));
    env.insert("XDG_SESSION_TYPE", "wayland");
    for (const QStringList& arguments : {QStringList{}, QStringList{"--check"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(ROVELIN_EXECUTABLE, arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(process.exitCode(), 1);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // A plain start complains in one line on standard error, whereas --check puts the same
        // finding into its report on standard output.
        if (arguments.isEmpty()) {
            EXPECT_TRUE(err.startsWith("rovelin: no display could be opened on WAYLAND_DISPLAY=")) << err.toStdString();
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        } else {
            EXPECT_TRUE(out.contains("displays: none (no display could be opened")) << out.toStdString();
            EXPECT_TRUE(out.contains("Smoothing cannot start")) << out.toStdString();
        }
    }
}

TEST_F(Executable, ASecondLaunchHandsOverAndExits) {
    auto running = startRunning();
    // Both launches share XDG_RUNTIME_DIR, which is how the second finds the first one's socket.
    // If it did not hand over, it would keep running and give -1 at the timeout.
    const Result second = runToEnd({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(running->state(), QProcess::Running) << "the first one keeps running";
    running->terminate();
    EXPECT_TRUE(running->waitForFinished(10000));
}

TEST_F(Executable, AFifoForTheSettingsHoldsUpNeitherStartNorQuit) {
    // Once start-up blocked in open() on it for good, deaf to SIGTERM.
    QDir(home.path()).mkpath("config/rovelin");
    const QByteArray fifo = QFile::encodeName(home.filePath("config/rovelin/settings.json"));
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
    // startRunning() already covers the first half of the test: the socket must appear in spite of
    // it.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    auto running = startRunning();
    ASSERT_EQ(::kill(static_cast<pid_t>(running->processId()), SIGTERM), 0);
    // Kept in a variable rather than asserted at once, so that a child that hangs is released and
    // killed before the test fails.
    const bool quit = running->waitForFinished(10000);
    if (!quit) {
        // Let a reader stuck in open() go, so that the test ends.
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
        running->kill();
        running->waitForFinished();
    }
    ASSERT_TRUE(quit);
    EXPECT_EQ(running->exitCode(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST_F(Executable, TerminationSignalsQuitWithStatusZero) {
    // By default each of these signals would end the process at once. A normal exit with status 0
    // shows that they are caught and turned into an orderly quit.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto running = startRunning();
        ASSERT_EQ(::kill(static_cast<pid_t>(running->processId()), signal), 0);
        ASSERT_TRUE(running->waitForFinished(10000));
        EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running->exitCode(), 0);
        // This also matters to the next round: startRunning() takes the socket file for readiness,
        // and a leftover would let it return before the new process listens.
        EXPECT_FALSE(QFileInfo::exists(home.filePath("runtime/rovelin.socket"))) << "the socket is removed";
    }
}

} // namespace
} // namespace rovelin
