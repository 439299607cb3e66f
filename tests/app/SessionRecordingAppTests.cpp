// The menu item "Record a Session…": asks for a file, records, reads "Stop
// Recording" while it runs, and stops there or at quit.

#include "AppDelegate.h"
#include "CommandLine.h"
#include "SessionRecording.h"

#include <DesignAlert.h>

#include "QtTestApplication.h"

#include <rovelin/sim/SimulatedPlatform.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace rovelin {
namespace {

// Wires one SessionRecording and one AppDelegate over a simulated platform. The delegate is built
// on the platform the recording hands out, not on the simulated one, so the recording stands
// between the app and its events. Tests set the answer first, trigger the menu item, then look at
// the counter, the told messages and the file.
class SessionRecordingApp : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        SessionRecording::Options recordingOptions;
        // Calls back at once with whatever the answer holds, so a trigger has run to its result
        // when it returns. An answer left unset is a null string and stands for a cancelled
        // dialog.
        recordingOptions.chooseFile = [this](QWidget*, std::function<void(const QString&)> chosen) {
            ++asked;
            chosen(answer);
        };
        // Title and text are joined as "title: text", which is the form the startsWith checks
        // below expect.
        recordingOptions.tell = [this](const QString& title, const QString& text) { told.push_back(title + ": " + text); };
        recording = std::make_unique<SessionRecording>(platform.platform(), std::move(recordingOptions));
        AppDelegate::Options options;
        options.settingsPath = dir.filePath(QStringLiteral("settings.json"));
        options.autostartPath = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
        options.trayAvailable = [] { return true; };
        options.terminate = [] {};
        // The recording has to exist by now, since the delegate takes its platform from it.
        // Attaching comes last, on a delegate that is already launched.
        delegate = std::make_unique<AppDelegate>(recording->platform(), std::move(options));
        delegate->launch();
        recording->attach(*delegate);
    }
    void TearDown() override {
        // The delegate goes first because it was built on the platform of the recording.
        delegate.reset();
        recording.reset();
    }

    // Separators become "-", so a test can compare the grouping of a menu along with its texts.
    QStringList menuTexts(QMenu* menu) const {
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Declared first and so destroyed last, after the recording that was built on it.
    sim::SimulatedPlatform platform;
    QTemporaryDir dir;
    std::unique_ptr<SessionRecording> recording;
    std::unique_ptr<AppDelegate> delegate;
    QString answer;
    int asked = 0;
    QStringList told;
};

TEST_F(SessionRecordingApp, TheItemSitsBeforeQuitInBothMenus) {
    for (QMenu* menu : {delegate->menu(), delegate->windowMenu()}) {
        const QStringList texts = menuTexts(menu);
        // A missing item gives -1, and mid(item + 1) would then return the whole menu. The
        // assertion stops the test before that.
        const qsizetype item = texts.indexOf(SessionRecording::recordText);
        ASSERT_GE(item, 0) << texts.join(QStringLiteral(", ")).toStdString();
        // Everything after the item is compared, so nothing may stand between it and the separator
        // or follow Quit.
        EXPECT_EQ(texts.mid(item + 1), (QStringList{QStringLiteral("-"), QStringLiteral("Quit Rovelin")}));
    }
}

TEST_F(SessionRecordingApp, RecordsUntilTheItemIsChosenAgain) {
    answer = dir.filePath(QStringLiteral("session.jsonl"));
    delegate->toggle();
    ASSERT_TRUE(delegate->engine().enabled);
    // The same action starts and stops. Here it asks for a file; the second trigger below finds a
    // recording under way and must not ask again.
    recording->menuItem()->trigger();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(recording->isRecording());
    EXPECT_EQ(recording->menuItem()->text(), SessionRecording::stopText);

    // One wheel event with loop time before and after it lets the engine post events of its own,
    // which the script has to hold.
    platform.loop.runThrough(1);
    platform.events.deliver(EventType::scrollWheel, sim::wheelEvent(-1));
    platform.loop.runThrough(2);
    EXPECT_FALSE(QFile::exists(answer)) << "not before it ends";
    recording->menuItem()->trigger();
    EXPECT_EQ(asked, 1) << "stopping asks nothing";
    EXPECT_FALSE(recording->isRecording());
    EXPECT_EQ(recording->menuItem()->text(), SessionRecording::recordText);

    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray script = file.readAll();
    EXPECT_TRUE(script.startsWith(R"({"setup":)"));
    // Without this the count below could pass as 0 == 0 and prove nothing.
    ASSERT_FALSE(platform.events.posted.empty());
    // Each posted event must appear in the script exactly once, so a lost or doubled line changes
    // the count.
    EXPECT_EQ(script.count(R"("post":)"), static_cast<qsizetype>(platform.events.posted.size()));
    EXPECT_TRUE(script.endsWith("\"do\":\"end\"}\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(answer).constData(), &info), 0);
    // The mask drops the file type bits. What is left must be 0600: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // One message for the whole run, so the start is silent and the end speaks once.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Recording ended: Saved to "))) << told[0].toStdString();
}

TEST_F(SessionRecordingApp, ACancelledDialogRecordsNothingAndAFolderThatIsNotThereIsSaid) {
    // The answer is still unset here, so the chooser hands over a null string; that ends quietly,
    // without a message.
    recording->menuItem()->trigger();
    EXPECT_FALSE(recording->isRecording());
    EXPECT_TRUE(told.isEmpty());

    // The folder "missing" was not made. The recording does not make it either but reports the
    // failure through tell.
    answer = dir.filePath(QStringLiteral("missing/session.jsonl"));
    recording->menuItem()->trigger();
    EXPECT_FALSE(recording->isRecording());
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The recording could not start: "))) << told[0].toStdString();
}

TEST_F(SessionRecordingApp, QuittingEndsTheRecording) {
    const QString path = dir.filePath(QStringLiteral("quit.jsonl"));
    // start() returns the problem as text, so an empty string means that it is running.
    ASSERT_EQ(recording->start(path), QString());
    // Invokes the signal by name and directly: its slots have run when the call returns, and the
    // test program itself goes on.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(recording->isRecording());
    EXPECT_TRUE(QFile::exists(path));
}

// Covers both spellings, the file as the next argument and after "=". A file left out in either
// spelling sets problem instead of leaving an empty path unnoticed.
TEST(SessionRecordingCommandLine, TakesAFileAndTheAppsOption) {
    const CommandLine both = parseCommandLine({"rovelin", "--record", "s.jsonl", "--record-apps"});
    EXPECT_EQ(both.recordPath, QStringLiteral("s.jsonl"));
    EXPECT_TRUE(both.recordApplications);
    EXPECT_TRUE(both.problem.isEmpty());
    EXPECT_EQ(parseCommandLine({"rovelin", "--record=b.jsonl"}).recordPath, QStringLiteral("b.jsonl"));
    EXPECT_FALSE(parseCommandLine({"rovelin", "--record"}).problem.isEmpty());
    EXPECT_FALSE(parseCommandLine({"rovelin", "--record="}).problem.isEmpty());
}

} // namespace
} // namespace rovelin

namespace rovelin {
namespace {

// Builds no recording or delegate, because its test needs options of its own and must withhold
// trust before the launch.
class SessionRecordingTold : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    sim::SimulatedPlatform platform;
    QTemporaryDir dir;
};

// Without a tell of its own the user is told in the window, not only on stderr;
// and Record is offered only where smoothing can start.
TEST_F(SessionRecordingTold, TheEndIsShownInTheWindowAndRecordWaitsForAccess) {
    SessionRecording::Options recordingOptions;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    recordingOptions.chooseFile = [path](QWidget*, std::function<void(const QString&)> chosen) { chosen(path); };
    SessionRecording recording(platform.platform(), std::move(recordingOptions));
    AppDelegate::Options options;
    options.settingsPath = dir.filePath(QStringLiteral("settings.json"));
    options.autostartPath = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
    options.trayAvailable = [] { return false; };
    options.terminate = [] {};
    platform.events.trusted = false;
    AppDelegate delegate(recording.platform(), std::move(options));
    delegate.launch();
    recording.attach(delegate);
    // Emitting aboutToShow by hand stands for opening the menu. It is repeated after trust is
    // given, so that the item can take up the new state.
    emit delegate.windowMenu()->aboutToShow();
    EXPECT_FALSE(recording.menuItem()->isEnabled()) << "nothing to record while smoothing cannot start";

    platform.events.trusted = true;
    emit delegate.windowMenu()->aboutToShow();
    EXPECT_TRUE(recording.menuItem()->isEnabled());
    delegate.toggle();
    recording.menuItem()->trigger();
    ASSERT_TRUE(recording.isRecording());
    recording.menuItem()->trigger();
    // Asserted, not just expected, because the next line reads through this pointer.
    ASSERT_NE(delegate.currentAlert(), nullptr) << "the window says where it went";
    EXPECT_TRUE(delegate.currentAlert()->informativeText().contains(QStringLiteral("Saved to ") + path))
        << delegate.currentAlert()->informativeText().toStdString();
}

} // namespace
} // namespace rovelin
