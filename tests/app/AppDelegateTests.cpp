/*
 * Checks an AppDelegate as its user would meet it, through the menu, tooltip, alerts, settings
 * window and settings file, on a simulated platform. The fixture owns the platform, a temporary
 * folder and the delegate; its launch() builds a delegate whose callbacks write back into the
 * fixture's fields, and a test sets those fields and the platform's switches first. Simulated time
 * moves only when a test runs platform->loop, while Qt's own deferred work needs processEvents.
 * Table tests call freshPlatform() for each row, which renews the machine but not the flags or the
 * settings file. The tests of the help text and the setup advice need no delegate.
 */
#include "AppDelegate.h"
#include "DelegateSettingsFile.h"
#include "HelpWindow.h"
#include "SetupAdvice.h"

#include <DesignButton.h>
#include <InputRoute.h>

#include <QClipboard>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextBrowser>
#include "PlaceholderSettingsWindow.h"

#include <DesignAlert.h>
#include <DesignAppearance.h>
#include <DesignTokens.h>

#include "QtTestApplication.h"

#include <rovelin/sim/SimulatedPlatform.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>
#include <QImage>
#include <QTest>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace rovelin {
namespace {

// A settings window that counts what the delegate asks of it.
class RecordingWindow final : public SettingsWindow {
public:
    void refresh() override { ++refreshes; }
    void synchronizeControls() override { ++synchronizations; }
    void reloadExclusions() override { ++reloads; }
    // Not counted: the tests read visibility from the widget itself.
    // FirstLaunchShowsTheWindowPaused therefore needs the delegate to call refresh() on its own,
    // as showing the window does not do it here.
    void showWindow() override { widget.show(); }
    QWidget* window() override { return &widget; }

    // A real widget and not a stub, so visibility, activation, shortcuts and the parent of an
    // alert are Qt's own. It is held by value and dies with this object, so a pointer from
    // window() is good only as long as the delegate keeps the window.
    QWidget widget;
    int refreshes = 0;
    int synchronizations = 0;
    int reloads = 0;
};

// Always fills the identifier, even with an empty string: app("", "Odd") has an identifier that is
// present but empty. An application with no identifier at all has to be built by hand with
// std::nullopt.
RunningApplication app(const char* id, const char* name) { return RunningApplication{std::string(id), name}; }

// Googletest makes a new fixture for each test, so the fields start from their defaults there, but
// they carry over from row to row inside one test. Rows that depend on terminations or on a tray
// flag have to set it again themselves.
class Delegate : public ::testing::Test {
protected:
    // The application object comes first because Qt allows no widget without one. The path is only
    // set here, so a test that wants another settings file changes settingsPath in its body,
    // before launch().
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        settingsPath = dir.filePath(QStringLiteral("settings.json"));
    }
    // The callbacks given to the delegate write to fields declared after it, such as activations,
    // which C++ destroys before it. Ending the delegate here, while the whole fixture is alive,
    // keeps a late callback from reaching a dead field.
    void TearDown() override { delegate.reset(); }

    // A new machine for the next row of a table.
    void freshPlatform() {
        // The delegate was built on the old platform, so it has to go before that platform is
        // replaced. The settings file and the flags stay as they are, which means that a row can
        // still see what an earlier row saved.
        delegate.reset();
        platform = std::make_unique<sim::SimulatedPlatform>();
    }

    // A fresh process: a new delegate on the same settings file.
    AppDelegate& launch() {
        // Without this the assignment below would build the new delegate while the old one still
        // lived, and both would hold the same platform and settings file. Resetting first also
        // gives the old one its end before the new one reads the file.
        delegate.reset();
        AppDelegate::Options options;
        options.settingsPath = settingsPath;
        // The delegate owns the window it gets; the fixture keeps a plain pointer to look at it.
        // That pointer is good until the next reset of the delegate, and launch() renews it only
        // because this callback runs again.
        options.makeWindow = [this](SettingsCoordinator&) {
            auto made = std::make_unique<RecordingWindow>();
            window = made.get();
            return made;
        };
        options.permissionsPage = helpPage;
        options.ownIdentifier = QStringLiteral("rovelin");
        // Stands in for the end of the process: it only counts and returns, so the delegate and
        // its window live on and can be examined. The tap is looked at in this very moment,
        // because a later check could not tell whether it was removed before or after the call.
        options.terminate = [this] {
            ++terminations;
            tapAtTermination = platform->events.liveTap() != nullptr;
        };
        // Reads the field at each call, so a test can take the tray away or bring it back after
        // the launch. The same holds for trayShowsMenus and inputPending.
        options.trayAvailable = [this] { return trayAvailable; };
        options.trayShowsMenus = [this] { return trayShowsMenus; };
        options.activateWindow = [this](QWidget& w, const QString& token) {
            activations.push_back({&w, token});
        };
        options.autostartPath = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
        // Copied here, unlike the callbacks around it: a change to atLogin after launch() has no
        // effect on the running delegate.
        options.atLogin = atLogin;
        options.inputPending = [this] { return inputPending; };
        delegate = std::make_unique<AppDelegate>(platform->platform(), std::move(options));
        // Building the delegate and launching it are two steps.
        // WithoutTheGuideTheHelpWindowStillShowsTheAdviceAndItsCommands uses a delegate that was
        // built but not launched.
        delegate->launch();
        return *delegate;
    }

    void writeSettings(const QByteArray& text) { test::writeSettingsFile(settingsPath, text); }
    QJsonObject storedSettings() { return test::storedSettingsOf(*delegate, settingsPath); }

    QString tooltip() const { return delegate->item()->toolTip(); }
    QString toggleTitle() const { return delegate->toggleItem()->text(); }

    // Searches the alert that is open now for an exact label. The result is null both when no
    // alert is open and when no button has that text, so a caller that clicks it at once relies on
    // an earlier check of the alert.
    QAbstractButton* alertButton(const QString& title) {
        DesignAlert* box = delegate->currentAlert();
        if (!box) return nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == title) return button;
        }
        return nullptr;
    }

    std::unique_ptr<sim::SimulatedPlatform> platform = std::make_unique<sim::SimulatedPlatform>();
    // Removed with its contents when the fixture goes, so no settings or autostart entry passes
    // from one test to the next.
    QTemporaryDir dir;
    QString settingsPath;
    const QUrl helpPage = QUrl::fromLocalFile(QStringLiteral("/usr/share/rovelin/permissions.html"));
    std::unique_ptr<AppDelegate> delegate;
    // Null until launch() has run. A test that builds its own AppDelegate leaves it null and has
    // to ask that delegate for its window.
    RecordingWindow* window = nullptr;
    // The help window may not exist yet, so a null pointer counts as not shown. A window that was
    // closed but still exists counts as not shown too.
    bool helpShown() const { return delegate->helpWindow() != nullptr && delegate->helpWindow()->isVisible(); }
    int terminations = 0;
    // Starts as true so that a test expecting false passes only if terminate really ran and found
    // no live tap.
    bool tapAtTermination = true;
    bool trayAvailable = true;
    bool trayShowsMenus = true;
    bool atLogin = false;
    bool inputPending = false; // the input service has not answered yet
    std::vector<std::pair<QWidget*, QString>> activations;
};

// Counts the taps ever created instead of asking for a live one, so a tap that was made and
// removed again during the launch would fail the test as well.
TEST_F(Delegate, FirstLaunchShowsTheWindowPaused) {
    launch();
    EXPECT_TRUE(window->widget.isVisible());
    EXPECT_GE(window->refreshes, 1) << "refreshed before it is shown";
    EXPECT_EQ(toggleTitle(), "Enable Smoothing");
    EXPECT_EQ(tooltip(), "Rovelin — Paused");
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_EQ(platform->events.tapsCreated, 0) << "smoothing never starts by itself";
    EXPECT_TRUE(delegate->hasHealthTimer());
    EXPECT_FALSE(delegate->item()->icon().isNull());
}

// Builds its own delegate because launch() sets no setupAdvice. The advice title ends with a full
// stop, which the tooltip drops: "Rovelin's input service is not running." becomes "Cannot start:
// Rovelin's input service is not running". The alert shows the title whole.
TEST_F(Delegate, TheTooltipSaysWhySmoothingCannotStart) {
    platform->events.trusted = false;
    AppDelegate::Options options;
    options.settingsPath = settingsPath;
    options.trayAvailable = [] { return true; };
    options.setupAdvice = [] {
        SetupAdvice advice;
        advice.title = QStringLiteral("Rovelin's input service is not running.");
        advice.summary = QStringLiteral("Rovelin's input service is installed but not running. Start it.");
        return advice;
    };
    AppDelegate other(platform->platform(), std::move(options));
    other.launch();
    EXPECT_EQ(other.item()->toolTip(), "Rovelin — Cannot start: Rovelin's input service is not running");
    // The alert's title names the blocker: this is no permission.
    other.toggle();
    ASSERT_NE(other.currentAlert(), nullptr);
    EXPECT_EQ(other.currentAlert()->text(), "Rovelin's input service is not running.");
}

TEST_F(Delegate, AtLoginSmoothingStartsWithTheWindowClosed) {
    struct Row {
        const char* name;
        bool tray;
        bool trusted;
        bool windowShown;
        bool enabled;
    };
    // Smoothing starts by itself only when the tray and the access are both there. Each of the
    // other two rows takes one of them away, and then the window is shown and smoothing stays off.
    const Row rows[] = {
        {"tray and access", true, true, false, true},
        // Without a tray a closed window would leave no trace of the program.
        {"no tray", false, true, true, false},
        // The setup card says what is missing.
        {"no access", true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        platform->events.trusted = row.trusted;
        trayAvailable = row.tray;
        // Has to be set before launch(), which copies the value into the options.
        atLogin = true;
        launch();
        EXPECT_EQ(window->widget.isVisible(), row.windowShown);
        EXPECT_EQ(delegate->engine().enabled, row.enabled);
        EXPECT_EQ(delegate->currentAlert(), nullptr) << "no alert at login";
    }
}

// At login a pending input service holds the decision back: neither the window nor smoothing may
// appear yet. Once the answer is in, refresh() makes the same choice as a login launch that knew
// the access from the start.
TEST_F(Delegate, AtLoginTheServicesAnswerDecides) {
    struct Row {
        const char* name;
        bool trusted; // once answered
        bool windowShown;
        bool enabled;
    };
    const Row rows[] = {
        {"welcomed with access", true, false, true},
        // Refused, given up on, or no access: the setup card, as at any launch without it.
        {"no access", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        // Off even for the row that ends with access, because access is known only with the
        // answer. Only the pending flag keeps the launch from treating this as missing permission
        // and showing the window.
        platform->events.trusted = false;
        inputPending = true;
        atLogin = true;
        launch();
        EXPECT_FALSE(window->widget.isVisible()) << "nothing to say yet";
        EXPECT_FALSE(delegate->engine().enabled);

        // The access and the end of waiting are both set before refresh(), so the delegate sees
        // them together. In the other order, with a refresh between, the answer would look like a
        // refusal for a moment.
        platform->events.trusted = row.trusted;
        inputPending = false;
        delegate->refresh();
        EXPECT_EQ(window->widget.isVisible(), row.windowShown);
        EXPECT_EQ(delegate->engine().enabled, row.enabled);
        EXPECT_EQ(delegate->currentAlert(), nullptr) << "no alert at login";
    }
}

TEST_F(Delegate, MenuHasTheItemsInOrder) {
    launch();
    struct Item {
        const char* title; // nullptr: a separator
        QKeySequence shortcut;
    };
    const Item expected[] = {
        {"Rovelin Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"Enable Smoothing", {}},
        {"Exclude Current App", {}},
        {nullptr, {}},
        {"Reset Scrolling Settings", {}},
        {"Start at Login", {}},
        {nullptr, {}},
        {"Rovelin Help", QKeySequence(Qt::Key_F1)},
        {"About Rovelin", {}},
        {nullptr, {}},
        {"Quit Rovelin", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    const QList<QAction*> actions = delegate->menu()->actions();
    // An assertion and not an expectation: the loop below indexes the menu by the table's length
    // and would read past its end if the menu were shorter.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const QAction* action = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(action->isSeparator(), expected[i].title == nullptr);
        // A separator has no title or shortcut to compare, and a null title must not reach
        // fromUtf8 as an expected text.
        if (!expected[i].title) continue;
        EXPECT_EQ(action->text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(action->shortcut(), expected[i].shortcut);
    }
    EXPECT_EQ(delegate->item()->contextMenu(), delegate->menu());
    // Compares the objects and not the labels, so tests that trigger toggleItem() or excludeItem()
    // are known to run the entry the user sees in the menu.
    EXPECT_EQ(actions[1], delegate->toggleItem());
    EXPECT_EQ(actions[2], delegate->excludeItem());
}

TEST_F(Delegate, TheShortcutsWorkInTheOpenMenuAndInTheWindow) {
    launch();
    // In the open menu: the key press reaches the menu, which runs the item.
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    // Sent straight to the menu, which is not on the screen here. This tests the menu's own key
    // handling, apart from the window's shortcuts tested next.
    QApplication::sendEvent(delegate->menu(), &quit);
    EXPECT_EQ(terminations, 1);

    // In the settings window, while it is the active window.
    window->widget.hide();
    QWidget& shown = window->widget;
    shown.show();
    shown.activateWindow();
    // Qt runs a window's shortcut only while that window is active, and activation comes later
    // through the window system. Without the wait the key press could arrive too early and do
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    // Read after the window is up, so a refresh caused by showing it does not count as the work of
    // Ctrl+comma.
    const int refreshes = window->refreshes;
    QTest::keyClick(&shown, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_GT(window->refreshes, refreshes) << "Ctrl+, shows the settings";
    QTest::keyClick(&shown, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminations, 2);
}

TEST_F(Delegate, AlertsAreKeyboardOperableAndFollowTheWindowsLook) {
    platform->events.trusted = false;
    launch();
    // The look is forced on the window before the alert exists, so a dark alert shows that the
    // delegate took the look from the window and not from the desktop.
    setForcedAppearance(window->window(), DesignAppearance::dark);
    delegate->toggle();
    DesignAlert* box = delegate->currentAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(effectiveAppearance(box), DesignAppearance::dark);
    EXPECT_EQ(box->titleLabel()->palette().color(QPalette::WindowText), DesignTokens::text().resolve(DesignAppearance::dark));
    EXPECT_EQ(box->bodyLabel()->palette().color(QPalette::WindowText),
              DesignTokens::textMuted().resolve(DesignAppearance::dark));
    // The title stands above the body: larger and heavier.
    EXPECT_GT(box->titleLabel()->font().pointSizeF(), box->bodyLabel()->font().pointSizeF());
    EXPECT_GT(box->titleLabel()->font().weight(), box->bodyLabel()->font().weight());
    EXPECT_EQ(box->accessibleName(), "One permission. Smoother scrolling.");
    EXPECT_EQ(box->accessibleDescription(), AppDelegate::permissionInformative);
    // The body wraps to a few lines, not nine.
    QApplication::processEvents();
    // The limit is given in lines because the font differs between machines. With a line spacing
    // of 16 pixels the body must be lower than 112, which leaves room for six lines and not for
    // seven.
    const int lineHeight = box->bodyLabel()->fontMetrics().lineSpacing();
    EXPECT_LT(box->bodyLabel()->heightForWidth(box->bodyLabel()->width()), 7 * lineHeight);

    // Escape is "Not Now".
    QTest::keyClick(box, Qt::Key_Escape);
    // The closed alert goes away on a later pass of the event loop, so currentAlert() is asked
    // only after that pass.
    QApplication::processEvents();
    EXPECT_EQ(delegate->currentAlert(), nullptr);
    EXPECT_FALSE(helpShown());

    // Return is the default, "Setup Help".
    delegate->toggle();
    // Fetched again, since the first alert is gone after Escape and the old pointer must not be
    // used any more.
    box = delegate->currentAlert();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(helpShown());
}

TEST_F(Delegate, EnablingWithPermissionTurnsSmoothingOn) {
    launch();
    delegate->toggleItem()->trigger();
    EXPECT_TRUE(delegate->engine().enabled);
    ASSERT_NE(platform->events.liveTap(), nullptr);
    EXPECT_TRUE(platform->events.liveTap()->isEnabled());
    EXPECT_EQ(toggleTitle(), "Pause Smoothing");
    EXPECT_EQ(tooltip(), "Rovelin — Active");
    EXPECT_EQ(delegate->currentAlert(), nullptr);

    // The same menu entry turns smoothing off again. Pausing has to remove the tap altogether and
    // not just disable it, which is why liveTap() is expected to be null.
    delegate->toggleItem()->trigger();
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_EQ(platform->events.liveTap(), nullptr) << "pausing removes the tap";
    EXPECT_EQ(toggleTitle(), "Enable Smoothing");
    EXPECT_EQ(tooltip(), "Rovelin — Paused");
}

// One way in which smoothing can fail to start. The function takes the events object as an
// argument because the platform is replaced for each row; a pointer kept in the table would refer
// to an old one.
struct CannotStart {
    const char* name;
    void (*breakPlatform)(sim::ScriptedEvents&);
};

// The failures lie at different stages: no trust, no right to post, no tap, and a tap that does
// not attach. The user is meant to see the same alert for all of them, and after the last one no
// live tap may be left behind.
const CannotStart cannotStart[] = {
    {"NotTrusted", [](sim::ScriptedEvents& events) { events.trusted = false; }},
    {"CannotPost", [](sim::ScriptedEvents& events) { events.postAccess = false; }},
    {"TapNotCreated", [](sim::ScriptedEvents& events) { events.tapCreationFails = true; }},
    {"TapNotAttached", [](sim::ScriptedEvents& events) { events.attachFails = true; }},
};

TEST_F(Delegate, EnablingWithoutPermissionShowsTheSheet) {
    for (const CannotStart& row : cannotStart) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        // Applied to the new platform and before the launch, so the delegate starts on a machine
        // that already lacks the access.
        row.breakPlatform(platform->events);
        launch();

        delegate->toggle();
        DesignAlert* box = delegate->currentAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "One permission. Smoother scrolling.");
        // Plain words, no commands: those are the help window's.
        EXPECT_EQ(box->informativeText(), AppDelegate::permissionInformative);
        EXPECT_FALSE(box->informativeText().contains("sudo"));
        EXPECT_EQ(box->parentWidget(), window->window()) << "an alert on the settings window";
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(box->isVisible());
        // Asserted before the roles are checked, and together with them it pins the whole set of
        // answers: one that accepts, one that rejects, and no third button.
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->buttonRole(alertButton("Setup Help")), DesignAlert::AcceptRole);
        EXPECT_EQ(box->buttonRole(alertButton("Not Now")), DesignAlert::RejectRole);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), alertButton("Setup Help"));
        EXPECT_EQ(toggleTitle(), "Enable Smoothing");
        EXPECT_FALSE(delegate->engine().enabled);
        EXPECT_EQ(platform->events.liveTap(), nullptr);

        alertButton("Setup Help")->click();
        QApplication::processEvents(); // opened once the alert is gone
        EXPECT_TRUE(helpShown()) << "Rovelin's own help window, no browser";
        EXPECT_FALSE(delegate->engine().enabled) << "opening the help does not start anything";
        // The exact words are left open because the tooltip also names the reason. Only the one
        // text that would mislead the user here is ruled out.
        EXPECT_NE(tooltip(), "Rovelin — Paused") << "not paused: it cannot start";
    }
}

// Declining has to leave no trace: no help window, no open alert and no smoothing. The
// counterpart, where the accepting button opens the help, is in
// EnablingWithoutPermissionShowsTheSheet.
TEST_F(Delegate, NotNowClosesTheSheetAndDoesNothingElse) {
    platform->events.trusted = false;
    launch();
    delegate->toggle();
    ASSERT_NE(alertButton("Not Now"), nullptr);
    alertButton("Not Now")->click();
    QApplication::processEvents();
    EXPECT_FALSE(helpShown());
    EXPECT_EQ(delegate->currentAlert(), nullptr) << "the alert is gone";
    EXPECT_FALSE(delegate->engine().enabled);
}

// No permissionsPage is given, so there is no guide to load and its view is hidden; the summary
// and the commands have to stand alone. The delegate is not launched either, which shows that the
// help does not depend on the settings window.
TEST_F(Delegate, WithoutTheGuideTheHelpWindowStillShowsTheAdviceAndItsCommands) {
    AppDelegate::Options options;
    options.settingsPath = settingsPath;
    options.setupAdvice = [] {
        SetupAdvice advice;
        advice.summary = QStringLiteral("Rovelin's input service is installed but not running. Start it.");
        advice.commands = {QStringLiteral("sudo systemctl enable --now rovelin-inputd")};
        return advice;
    };
    AppDelegate other(platform->platform(), std::move(options));
    other.openPermissions();
    HelpWindow* help = other.helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), HelpWindow::title);
    EXPECT_TRUE(help->windowTitle().endsWith(QStringLiteral("Rovelin"))) << "Qt adds no second name";
    EXPECT_TRUE(help->guide()->isHidden());
    EXPECT_EQ(help->summary()->text(), "Rovelin's input service is installed but not running. Start it.");
    EXPECT_EQ(help->copyButton()->text(), HelpWindow::copyText);
    help->copyButton()->click();
    // The copied text ends each command with a line break, so one command gives one line with a
    // break after it. Pasted into a terminal, such a line runs at once.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo systemctl enable --now rovelin-inputd\n");
    EXPECT_EQ(help->copyButton()->text(), HelpWindow::copiedText) << "the button says it was copied";
}

// The guide: commands and paths whole, and for an installed Rovelin only
// what applies to one.
TEST(HelpGuide, CommandsAndPathsAreNeverBrokenAndInstalledUsersSeeWhatApplies) {
    test::application();
    QFile file(QStringLiteral(ROVELIN_HELP_PAGE_SOURCE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    // The same page gives two texts: false selects the one for a clone of the repository, true the
    // one for an installed Rovelin. The three names below must be in the first and not in the
    // second.
    const QString repository = HelpWindow::guideFor(page, false);
    const QString installed = HelpWindow::guideFor(page, true);
    for (const char* fromTheRepository : {"cpack", "70-rovelin.rules", "install-deps.sh"}) {
        EXPECT_TRUE(repository.contains(QLatin1String(fromTheRepository))) << fromTheRepository;
        EXPECT_FALSE(installed.contains(QLatin1String(fromTheRepository))) << fromTheRepository;
    }
    EXPECT_TRUE(installed.contains(QLatin1String("systemctl enable --now rovelin-inputd")));
    EXPECT_TRUE(installed.contains(QLatin1String("apt-get remove rovelin")));
    EXPECT_FALSE(repository.contains(QLatin1String("./rovelin_"))) << "the package is where it is built";

    // Shown narrow: the udev rule stays one line, and a path is not broken at a slash.
    HelpWindow help(QUrl::fromLocalFile(QStringLiteral(ROVELIN_HELP_PAGE_SOURCE)));
    help.resize(420, 600);
    help.show();
    QApplication::processEvents();
    QTextDocument* document = help.guide()->document();
    // Lays the text out at the width of the narrow view, so that the line counts read below are
    // those of the shown page and not those of an unlimited width.
    document->setTextWidth(help.guide()->viewport()->width());
    bool sawRule = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Only a block that holds the rule is held to one line. The flag is checked after the
        // loop, as otherwise a page without the rule would pass without testing anything.
        if (text.contains(QLatin1String("OPTIONS+="))) {
            sawRule = true;
            EXPECT_EQ(block.layout()->lineCount(), 1) << "the rule is one line";
        }
        // Leaves out the last line of each block, because a break comes only after the lines
        // before it: with three lines it looks at 0 and 1. A path may end in a slash at the end of
        // its block, and a block of one line has nothing to check.
        for (int i = 0; i + 1 < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            QString shown = text.mid(line.textStart(), line.textLength());
            // U+2060 is the invisible word joiner. If one stood after a slash at the end of a
            // line, the text would end with the joiner and the check for the slash would miss the
            // break.
            shown.remove(QChar(0x2060));
            EXPECT_FALSE(shown.endsWith(QLatin1Char('/'))) << "a path broken at its slash: " << shown.toStdString();
        }
    }
    EXPECT_TRUE(sawRule);
    // A copy from the guide has no hidden joiners.
    help.guide()->selectAll();
    // Copies through the guide's own copy(), since the joiners that hold the paths together on the
    // screen would make a pasted path or command fail. The check for /dev/input/event* makes sure
    // that something was copied at all.
    help.guide()->copy();
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(QChar(0x2060)));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QLatin1String("/dev/input/event*")));
}

// The card's and the alert's words are plain; the commands go to the help window.
TEST(SetupAdviceTest, CommandsLeaveTheSentenceForTheHelpWindow) {
    struct Row {
        const char* name;
        const char* sentence;
        const char* summary;
        QStringList commands;
    };
    // Each sentence is split into words for the user and commands for the help window. "Start it:
    // sudo systemctl …" becomes "Start it." and one command; a bracket with two commands parted by
    // a semicolon gives two, and the closing hint then says "commands". A sentence without a
    // command stays as it is and gets no hint.
    const Row rows[] = {
        {"parenthesis", "Rovelin's input service cannot create its virtual mouse: load the uinput module (sudo modprobe uinput).",
         "Rovelin's input service cannot create its virtual mouse: load the uinput module. Setup Help has the command.",
         {"sudo modprobe uinput"}},
        {"trailing", "Rovelin's input service is installed but not running. Start it: sudo systemctl enable --now rovelin-inputd",
         "Rovelin's input service is installed but not running. Start it. Setup Help has the command.",
         {"sudo systemctl enable --now rovelin-inputd"}},
        {"two", "Install it (sudo cmake --install build; sudo systemctl enable --now rovelin-inputd), then retry.",
         "Install it, then retry. Setup Help has the commands.",
         {"sudo cmake --install build", "sudo systemctl enable --now rovelin-inputd"}},
        {"none", "Quit the other Rovelin that uses the input service.", "Quit the other Rovelin that uses the input service.", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SetupAdvice advice = separateCommands(QString::fromUtf8(row.sentence));
        EXPECT_EQ(advice.summary, QString::fromUtf8(row.summary));
        EXPECT_EQ(advice.commands, row.commands);
        // The help window holds the commands: it points below, not at itself.
        EXPECT_FALSE(advice.helpText.contains("Setup Help")) << advice.helpText.toStdString();
        // Checked as an equality in both directions: the help text points below exactly when there
        // are commands to point at, so the row with none must not mention them.
        EXPECT_EQ(advice.helpText.contains("below"), !row.commands.isEmpty());
    }
    // A new user's machine: no service, no access.
    const SetupAdvice first = setupAdvice(InputRouteFacts{});
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(first.summary.contains("sudo"));
    EXPECT_FALSE(first.summary.contains("cmake"));
    EXPECT_FALSE(first.helpText.contains("Setup Help"));
}

// Each blocker names itself, with a title that fits, and commands that work
// where this Rovelin runs from.
TEST(SetupAdviceTest, EachBlockerHasItsTitleWordsAndCommands) {
    // Made without a source folder, to match the places in the table, whose second field is empty
    // as well. Both rows that build from the repository expect exactly this list.
    const QStringList recipe = packageRecipe({});
    // A status in which nothing stands in the way; the last lines of the test confirm that it
    // yields empty advice. Each variant below changes one field of it, so the blocker that a row
    // reports can come only from that field.
    wire::Status fine;
    fine.wheelMice = 1;
    fine.takenMice = 1;
    fine.uinputWritable = true;
    fine.sessionActive = true;
    wire::Status noUinput = fine;
    noUinput.uinputWritable = false;
    wire::Status noMouse = fine;
    noMouse.wheelMice = 0;
    wire::Status away = fine;
    away.sessionActive = false;
    const SetupPlace repository{false, {}, true};
    const SetupPlace installed{true, {}, true};
    const SetupPlace noModule{true, {}, false};
    struct Row {
        const char* name;
        InputRouteFacts facts;
        SetupPlace place;
        SetupBlocker blocker;
        const char* title;
        // Only a part of the summary, so the rest of the wording can change without touching this
        // table. The title and the commands are compared whole.
        const char* words; // in the summary
        QStringList commands;
    };
    // The route is weighed before the status: with the in-process route and an unwritable uinput
    // the blocker is still notInstalled. Once the service is the route, that same status gives
    // uinputMissing or uinputNotWritable, depending on the third field of the place. A refusal for
    // an inactive session gives the same blocker and title as a service that reports the session
    // inactive.
    const Row rows[] = {
        {"not installed, from the repository", {InputRoute::inProcess, "", {}, "", noUinput}, repository,
         SetupBlocker::notInstalled, "One permission. Smoother scrolling.", "input service is not installed", recipe},
        {"not installed, no /dev/uinput", {InputRoute::inProcess, "", {}, "", noUinput}, SetupPlace{false, {}, false},
         SetupBlocker::notInstalled, "One permission. Smoother scrolling.", "(and /dev/uinput is missing)", recipe},
        {"not installed, installed app", {InputRoute::inProcess, "", {}, "", noUinput}, installed,
         SetupBlocker::notInstalled, "One permission. Smoother scrolling.", "Install Rovelin's package again",
         {"sudo apt-get install --reinstall rovelin"}},
        {"not running", {InputRoute::serviceNotRunning, "", {}, "", {}}, installed, SetupBlocker::notRunning,
         "Rovelin's input service is not running.", "installed but not running",
         {"sudo systemctl enable --now rovelin-inputd"}},
        {"/dev/uinput missing", {InputRoute::service, "", {}, "", noUinput}, noModule, SetupBlocker::uinputMissing,
         "The uinput module is not loaded.", "/dev/uinput is missing", {"sudo modprobe uinput"}},
        {"uinput not writable, installed", {InputRoute::service, "", {}, "", noUinput}, installed,
         SetupBlocker::uinputNotWritable, "Rovelin's input service cannot create its virtual mouse.",
         "may not write to /dev/uinput", {"sudo apt-get install --reinstall rovelin"}},
        {"no wheel mouse", {InputRoute::service, "", {}, "", noMouse}, installed, SetupBlocker::noWheelMouse,
         "No mouse with a wheel is connected.", "nothing is smoothed until one is", {}},
        {"another session active", {InputRoute::service, "", {}, "", away}, installed, SetupBlocker::otherSession,
         "Another session is active.", "Switch back to this session", {}},
        {"refused: another session",
         {InputRoute::serviceRefused, "", wire::RefusalReason::notActiveSession,
          "the input service refused this user: your session is not the active one of a seat", {}},
         installed, SetupBlocker::otherSession, "Another session is active.", "Switch back to this session", {}},
        {"refused: busy",
         {InputRoute::serviceRefused, "", wire::RefusalReason::busy,
          "the input service refused this user: another Rovelin is using the service", {}},
         installed, SetupBlocker::refused, "Rovelin's input service turned Rovelin away.",
         "quit the other Rovelin", {}},
        {"lost", {InputRoute::serviceLost, "", {}, "the input service went away", {}}, installed, SetupBlocker::lost,
         "Rovelin's input service is not working.", "the input service went away",
         {"sudo systemctl restart rovelin-inputd"}},
        {"waiting", {InputRoute::serviceConnecting, "", {}, "", {}}, installed, SetupBlocker::waiting,
         "Waiting for Rovelin's input service.", "has not answered yet", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SetupAdvice advice = setupAdvice(row.facts, row.place);
        EXPECT_EQ(advice.blocker, row.blocker);
        EXPECT_EQ(advice.title, QString::fromUtf8(row.title));
        EXPECT_TRUE(advice.summary.contains(QString::fromUtf8(row.words))) << advice.summary.toStdString();
        EXPECT_EQ(advice.commands, row.commands);
        EXPECT_EQ(advice.installed, row.place.installed);
        // The permission's title is for the permission alone.
        EXPECT_EQ(advice.title == permissionTitle(), row.blocker == SetupBlocker::notInstalled);
        // Nothing says itself twice.
        QStringList sentences = advice.summary.split(QRegularExpression(QStringLiteral("[.:] ")));
        // The pieces are counted before and after equal ones are removed. "A: B. A. C." splits
        // into four pieces, of which three are left, and the row fails.
        const qsizetype said = sentences.size();
        sentences.removeDuplicates();
        EXPECT_EQ(sentences.size(), said) << advice.summary.toStdString();
        for (const QString& command : advice.commands) {
            // The package recipe names its file by a path under build/package. A bare ./rovelin_
            // would work only if the user happened to stand in the folder that holds the package.
            EXPECT_FALSE(command.contains(QLatin1String("./rovelin_"))) << "no package beside nowhere";
            if (row.place.installed) {
                EXPECT_FALSE(command.contains(QLatin1String("cmake"))) << "no build for an installed Rovelin";
                EXPECT_FALSE(command.contains(QLatin1String("udev"))) << "no udev rule for an installed Rovelin";
            }
        }
    }
    // The same facts as the service rows but with nothing wrong, which is the case where no setup
    // card is due.
    EXPECT_TRUE(setupAdvice({InputRoute::service, "", {}, "", fine}, installed).empty());
    EXPECT_EQ(permissionTitle(), AppDelegate::permissionMessage);
}

// From a fresh clone: the package is built, then installed from where it was built.
TEST(SetupAdviceTest, TheRecipeBuildsThePackageBeforeInstallingIt) {
    // The order is the point: go to the source, get the dependencies, configure, build, pack,
    // install. Each later step uses what an earlier one made, and the last takes the package from
    // the build/package folder that cpack was told to write to.
    const QStringList recipe = packageRecipe(QStringLiteral("/home/u/src/rovelin"));
    ASSERT_EQ(recipe.size(), 6);
    EXPECT_EQ(recipe[0], "cd /home/u/src/rovelin");
    EXPECT_EQ(recipe[1], "./scripts/install-deps.sh --run");
    EXPECT_TRUE(recipe[2].startsWith("cmake -S . -B build "));
    EXPECT_EQ(recipe[3], "cmake --build build");
    EXPECT_EQ(recipe[4], "cpack -G DEB --config build/CPackConfig.cmake -B build/package");
    EXPECT_EQ(recipe.constLast(), "sudo apt-get install ./build/package/rovelin_*.deb");
    // A path with a space or a quote must survive the shell. It is put in single quotes, and the
    // quote within it becomes '\'' which closes the quoting, adds an escaped quote and opens it
    // again, so it's reads 'it'\''s'. The plain path above stays without quotes.
    EXPECT_EQ(packageRecipe(QStringLiteral("/home/u/my src/it's")).constFirst(), "cd '/home/u/my src/it'\\''s'");
}

// Return on a focused button presses that button, in every dialog.
TEST_F(Delegate, ReturnPressesTheFocusedButtonOfEachDialog) {
    // Opens one dialog, gives one of its buttons the focus and presses Return. The "Not Now" row
    // shows that the focus decides, since the default button of that alert is "Setup Help". Both
    // "keep running" rows turn smoothing on first, because closing a paused window without a tray
    // quits without a question.
    struct Row {
        const char* name;
        bool tray;
        bool trusted;
        void (*open)(AppDelegate&);
        const char* button;
        bool helpAfter; // the help window shows after
        int terminationsAfter;
    };
    const Row rows[] = {
        {"permission: Setup Help", true, false, [](AppDelegate& d) { d.toggle(); }, "Setup Help", true, 0},
        {"permission: Not Now", true, false, [](AppDelegate& d) { d.toggle(); }, "Not Now", false, 0},
        {"about: Done", true, true, [](AppDelegate& d) { d.showAbout(); }, "Done", false, 0},
        {"keep running: Quit", false, true, [](AppDelegate& d) { d.toggle(); d.settings()->window()->close(); },
         "Quit Rovelin", false, 1},
        {"keep running: Cancel", false, true, [](AppDelegate& d) { d.toggle(); d.settings()->window()->close(); },
         "Cancel", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        platform->events.trusted = row.trusted;
        trayAvailable = row.tray;
        // The count belongs to the fixture, not to the platform, so the "Quit" row would otherwise
        // be carried into the rows after it.
        terminations = 0;
        launch();
        row.open(*delegate);
        DesignAlert* box = delegate->currentAlert();
        ASSERT_NE(box, nullptr);
        test::showActiveWindow(*box);
        QAbstractButton* button = alertButton(QString::fromUtf8(row.button));
        ASSERT_NE(button, nullptr);
        // A focus reason of Tab makes this the same case as a user who moved there with the
        // keyboard.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(delegate->currentAlert(), nullptr) << "the alert is answered";
        EXPECT_EQ(helpShown(), row.helpAfter);
        EXPECT_EQ(terminations, row.terminationsAfter);
    }

    // The help window: Return on Copy copies, on Done closes.
    freshPlatform();
    launch();
    SetupAdvice advice;
    advice.summary = QStringLiteral("Rovelin's input service is installed but not running. Start it.");
    advice.commands = {QStringLiteral("sudo systemctl enable --now rovelin-inputd")};
    delegate->openPermissions();
    HelpWindow* help = delegate->helpWindow();
    ASSERT_NE(help, nullptr);
    // The fixture gives no setupAdvice, so the advice is put into the open window by hand; it
    // provides the command that the copy button is to copy.
    help->setAdvice(advice);
    test::showActiveWindow(*help);
    // Another test copies the very same command, so an old clipboard could make the next check
    // pass without any copy being made.
    QGuiApplication::clipboard()->clear();
    help->copyButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(help->copyButton(), Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo systemctl enable --now rovelin-inputd\n");
    EXPECT_TRUE(help->isVisible());
    DesignButton* done = nullptr;
    // The help window offers no accessor for this button, so it is found by its label among the
    // children, and the assertion below catches a change of that label.
    for (DesignButton* b : help->findChildren<DesignButton*>()) {
        if (b->text() == QLatin1String("Done")) done = b;
    }
    ASSERT_NE(done, nullptr);
    done->setFocus(Qt::TabFocusReason);
    QTest::keyClick(done, Qt::Key_Return);
    EXPECT_FALSE(help->isVisible());
}

// One way in which running smoothing can be lost. It may be applied only after smoothing is on:
// the second entry below calls liveTap() and uses the result without a check.
struct Loss {
    const char* name;
    void (*lose)(sim::ScriptedEvents&);
};

const Loss losses[] = {
    {"PermissionRevoked", [](sim::ScriptedEvents& events) { events.trusted = false; }},
    {"TapDisabledBySystem", [](sim::ScriptedEvents& events) { events.liveTap()->disableBySystem(); }},
};

// The health check runs every two seconds from the launch, and each wait ends a little after one:
// 2.4 covers the check at 2, 4.8 the one at 4, 7.2 the one at 6 and 9.6 the one at 8. The first
// pair shows that smoothing returns with the input, the second that a pause by the user is not
// undone.
TEST_F(Delegate, SmoothingLostWithInputComesBackWithIt) {
    launch();
    // Taken before toggle() and used for all four waits, because the interval counts from the
    // launch and not from the moment smoothing was turned on.
    const double launched = platform->loop.now();
    delegate->toggle();
    ASSERT_TRUE(delegate->engine().enabled);
    // The input service restarts: input is lost, then back.
    platform->events.trusted = false;
    platform->loop.runThrough(launched + 2.4);
    ASSERT_FALSE(delegate->engine().enabled);
    platform->events.trusted = true;
    platform->loop.runThrough(launched + 4.8);
    EXPECT_TRUE(delegate->engine().enabled);
    EXPECT_EQ(toggleTitle(), "Pause Smoothing");

    // Paused by the user, it stays paused.
    delegate->toggle();
    platform->events.trusted = false;
    platform->loop.runThrough(launched + 7.2);
    platform->events.trusted = true;
    platform->loop.runThrough(launched + 9.6);
    EXPECT_FALSE(delegate->engine().enabled);
}

TEST_F(Delegate, ALostConnectionPausesAndItsReturnResumesAtOnce) {
    launch();
    delegate->toggle();
    ASSERT_TRUE(delegate->engine().enabled);
    // Kept to show that simulated time stands still throughout. If the delegate waited for its
    // health check instead of acting inside inputChanged(), the engine would still be on at the
    // first check below.
    const double lost = platform->loop.now();
    platform->events.trusted = false;
    delegate->inputChanged();
    EXPECT_FALSE(delegate->engine().enabled) << "no wait for the health check";
    EXPECT_EQ(toggleTitle(), "Enable Smoothing");
    platform->events.trusted = true;
    delegate->inputChanged();
    EXPECT_TRUE(delegate->engine().enabled) << "back on as the service answers";
    EXPECT_EQ(platform->loop.now(), lost) << "all on the loop's one turn";

    // Lost and back before the app heard of it: its dead tap goes, a new one comes.
    platform->events.liveTap()->disableBySystem();
    // Access is there the whole time in this part and only the tap is dead, so looking at the
    // access alone would find nothing to do. The delegate has to notice the disabled tap and
    // replace it.
    delegate->inputChanged();
    EXPECT_TRUE(delegate->engine().enabled);
    ASSERT_NE(platform->events.liveTap(), nullptr);
    EXPECT_TRUE(platform->events.liveTap()->isEnabled());

    // Paused by the user: an answer turns nothing on.
    delegate->toggle();
    // Access is present and an answer arrives, the same call that resumed smoothing above. The
    // difference is who stopped it: only a loss of input is undone, not the user's own pause.
    delegate->inputChanged();
    EXPECT_FALSE(delegate->engine().enabled);
}

TEST_F(Delegate, HealthCheckPausesWithinOneInterval) {
    for (const Loss& row : losses) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        launch();
        const double launched = platform->loop.now();
        delegate->toggle();
        ASSERT_TRUE(delegate->engine().enabled);

        row.lose(platform->events);
        // runBefore stops short of the given time and runThrough includes it. The pair places the
        // check at exactly two seconds: still on just before, off once that instant has run.
        platform->loop.runBefore(launched + 2.0);
        EXPECT_TRUE(delegate->engine().enabled) << "nothing checks before the interval";
        platform->loop.runThrough(launched + 2.0);
        EXPECT_FALSE(delegate->engine().enabled);
        EXPECT_EQ(platform->events.liveTap(), nullptr);
        EXPECT_EQ(toggleTitle(), "Enable Smoothing");
        // The tooltip depends on the kind of loss. With the access revoked smoothing cannot start
        // again and the text says so; with only the tap disabled the access is still there and the
        // text is the plain "Paused".
        EXPECT_EQ(tooltip(), platform->events.trusted ? "Rovelin — Paused" : "Rovelin — Cannot start: no input access");
        EXPECT_EQ(delegate->currentAlert(), nullptr) << "paused silently";
    }
}

TEST_F(Delegate, HealthCheckRefreshesTheWindowOnlyWhileVisible) {
    launch();
    // The refreshes from the launch are the baseline. One interval with the window open adds one;
    // the four seconds after closing hold two more checks and must add none.
    const int shown = window->refreshes;
    platform->loop.runThrough(platform->loop.now() + 2.0);
    EXPECT_EQ(window->refreshes, shown + 1);
    window->widget.close();
    platform->loop.runThrough(platform->loop.now() + 4.0);
    EXPECT_EQ(window->refreshes, shown + 1);
    EXPECT_EQ(terminations, 0) << "closing the window never quits";
    delegate->showForLaunch();
    EXPECT_TRUE(window->widget.isVisible());
}

// One launch serves all rows, since each row ends with the window shown normally, which is the
// state the next one starts from. The menu entry and a second start of the program, with or
// without a token, have to lead to the same result.
TEST_F(Delegate, ShowingTheSettingsBringsBackAHiddenOrMinimizedWindow) {
    const struct {
        const char* name;
        void (*put)(QWidget&);
        void (*show)(AppDelegate&);
    } rows[] = {
        {"ClosedThenMenuItem", [](QWidget& w) { w.close(); }, [](AppDelegate& d) { d.showSettings(); }},
        {"MinimizedThenMenuItem", [](QWidget& w) { w.showMinimized(); }, [](AppDelegate& d) { d.showSettings(); }},
        {"MinimizedThenRelaunch", [](QWidget& w) { w.showMinimized(); },
         [](AppDelegate& d) { d.showForLaunch(); }},
        {"MinimizedThenRelaunchWithToken", [](QWidget& w) { w.showMinimized(); },
         [](AppDelegate& d) { d.showForLaunch("launcher-token_TIME42"); }},
    };
    launch();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.put(window->widget);
        row.show(*delegate);
        EXPECT_TRUE(window->widget.isVisible());
        // Needed beside isVisible(), because Qt still reports a minimized window as visible.
        EXPECT_FALSE(window->widget.isMinimized()) << "a minimized window is not in front";
    }
}

struct ExcludeItemCase {
    const char* name;
    std::optional<RunningApplication> frontmost;
    const char* title;
    bool enabled;
};

TEST_F(Delegate, ExcludeItemFollowsTheFrontmostApplication) {
    // Title and enabled state follow different fields. A name without an identifier gives "Exclude
    // xterm" but disabled, as there is nothing to store; an identifier without a name gives the
    // general title but enabled. Rovelin itself is recognised by its identifier, or by its
    // application name when it has none, and stays disabled both times.
    const ExcludeItemCase rows[] = {
        {"Application", app("org.mozilla.firefox", "Firefox"), "Exclude Firefox", true},
        {"NoneInFront", std::nullopt, "Exclude Current App", false},
        {"NoIdentifier", RunningApplication{std::nullopt, "xterm"}, "Exclude xterm", false},
        {"EmptyIdentifier", app("", "Odd"), "Exclude Odd", false},
        {"NoName", app("org.example.Tool", ""), "Exclude Current App", true},
        {"Ourselves", app("rovelin", "Rovelin"), "Exclude Rovelin", false},
        // Run from a build tree there is no entry: the workspace reports our window class.
        {"OurselvesWithoutAnEntry", RunningApplication{std::nullopt, QCoreApplication::applicationName().toStdString()},
         "Exclude Rovelin", false},
    };
    launch();
    for (const ExcludeItemCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Set after the launch and followed by prepareMenu(), which reads the frontmost
        // application anew, so a single delegate can go through the whole table.
        platform->workspace.frontmost = row.frontmost;
        delegate->prepareMenu();
        EXPECT_EQ(delegate->excludeItem()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(delegate->excludeItem()->isEnabled(), row.enabled);
        EXPECT_FALSE(delegate->excludeItem()->isChecked());
    }
}

TEST_F(Delegate, ExcludeCurrentTogglesTheAppInFrontWhenTheMenuOpened) {
    launch();
    platform->workspace.frontmost = app("org.mozilla.firefox", "Firefox");
    // This signal is what Qt sends before it opens a menu. The delegate has to remember the
    // application in front at this moment, because the click comes later and the user means the
    // name that was shown.
    emit delegate->menu()->aboutToShow();
    // Another application comes to the front before the click.
    platform->workspace.frontmost = app("org.gnome.Terminal", "Terminal");
    delegate->excludeItem()->trigger();

    // Firefox and not Terminal: the click used the remembered application. The window is told to
    // reload its list once, and the stored list changes along with the live one.
    EXPECT_EQ(delegate->engine().excluded, ExclusionSet{"org.mozilla.firefox"});
    EXPECT_EQ(window->reloads, 1);
    EXPECT_EQ(storedSettings().value("excluded").toArray(), QJsonArray({"org.mozilla.firefox"}));

    // Firefox is brought to the front again and the menu opened anew, so that the second click
    // removes what the first one added. The empty array below shows that the key stays in the file
    // and is not dropped.
    platform->workspace.frontmost = app("org.mozilla.firefox", "Firefox");
    emit delegate->menu()->aboutToShow();
    EXPECT_TRUE(delegate->excludeItem()->isChecked());
    delegate->excludeItem()->trigger();
    EXPECT_TRUE(delegate->engine().excluded.empty());
    EXPECT_EQ(window->reloads, 2);
    EXPECT_EQ(storedSettings().value("excluded").toArray(), QJsonArray());
}

TEST_F(Delegate, ExcludeCurrentWithoutAnIdentifierDoesNothing) {
    launch();
    platform->workspace.frontmost = RunningApplication{std::nullopt, "xterm"};
    delegate->prepareMenu();
    // Called directly, since the menu entry is disabled in this case and would not pass a click
    // on. The method has to refuse by itself.
    delegate->excludeCurrent();
    EXPECT_TRUE(delegate->engine().excluded.empty());
    EXPECT_EQ(window->reloads, 0);
    // Passes either when there is no settings file or when there is one without this key, so it
    // does not demand that the file stay unwritten.
    EXPECT_FALSE(QFile::exists(settingsPath) && storedSettings().contains("excluded"));
}

TEST_F(Delegate, ResetKeepsExclusionsAndTheEnabledState) {
    // The three scrolling values differ from the defaults, so a reset that skipped one would show.
    // The exclusions are given out of order, and the stored list checked at the end is sorted.
    writeSettings(R"({"speed": 2.0, "smoothing": 0.9, "reversed": true, "excluded": ["b.app", "a.app"]})");
    launch();
    delegate->toggle();
    ASSERT_TRUE(delegate->engine().enabled);

    delegate->resetScrolling();
    EXPECT_EQ(delegate->engine().stream().speed, 1.0);
    EXPECT_EQ(delegate->engine().stream().smoothing, 0.45);
    EXPECT_FALSE(delegate->engine().stream().reversed);
    EXPECT_EQ(delegate->engine().excluded, (ExclusionSet{"a.app", "b.app"}));
    EXPECT_TRUE(delegate->engine().enabled);
    // The controls of the open window still show the old values after a reset, so the window has
    // to be told once to take over the new ones.
    EXPECT_EQ(window->synchronizations, 1);

    const QJsonObject stored = storedSettings();
    EXPECT_EQ(stored.value("speed"), QJsonValue(1.0));
    EXPECT_EQ(stored.value("smoothing"), QJsonValue(0.45));
    EXPECT_EQ(stored.value("reversed"), QJsonValue(false));
    EXPECT_EQ(stored.value("excluded").toArray(), QJsonArray({"a.app", "b.app"}));
}

TEST_F(Delegate, LoadClampsAndLeavesTheStoredValues) {
    // Two of the values lie outside their range: 5.0 is cut to 3.0 and -0.2 is raised to 0.0. The
    // boolean has no range and passes through.
    const QByteArray text = R"({"speed": 5.0, "smoothing": -0.2, "reversed": true})";
    writeSettings(text);
    launch();
    EXPECT_EQ(delegate->engine().stream().speed, 3.0);
    EXPECT_EQ(delegate->engine().stream().smoothing, 0.0);
    EXPECT_TRUE(delegate->engine().stream().reversed);
    // Forces out a write that may be waiting. Without it the file could look untouched just
    // because a save had not yet reached the disk.
    delegate->defaults().sync();
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the bytes and not the parsed values, so a rewrite with the same content but other
    // spacing would fail as well.
    EXPECT_EQ(file.readAll(), text);

    // The next save writes the live values, unclamped from then on.
    delegate->saveSettings();
    EXPECT_EQ(storedSettings().value("speed"), QJsonValue(3.0));
    EXPECT_EQ(storedSettings().value("smoothing"), QJsonValue(0.0));
}

TEST_F(Delegate, OneExclusionSurvivesARestart) {
    launch();
    delegate->engine().excluded.insert("org.gnome.Nautilus");
    delegate->saveSettings();
    // A second launch() ends the first delegate and builds a new one on the same file, so the
    // engine's set can come only from what was stored.
    launch();
    EXPECT_EQ(delegate->engine().excluded, ExclusionSet{"org.gnome.Nautilus"});
}

TEST_F(Delegate, CorruptSettingsFileStartsWithDefaults) {
    // The text breaks off before its closing brackets. Though the speed of 2.0 could still be
    // picked out of it, the file is refused as a whole and the speed starts at 1.0.
    writeSettings("{\"speed\": 2.0, \"excluded\": [\"a.app\"");
    launch();
    EXPECT_EQ(delegate->engine().stream().speed, 1.0);
    EXPECT_EQ(delegate->engine().stream().smoothing, 0.45);
    EXPECT_TRUE(delegate->engine().excluded.empty());
    EXPECT_TRUE(window->widget.isVisible());
    // A save replaces it with a readable file.
    delegate->saveSettings();
    EXPECT_EQ(storedSettings().value("speed"), QJsonValue(1.0));
}

TEST_F(Delegate, RelaunchStartsPaused) {
    launch();
    delegate->toggle();
    ASSERT_TRUE(delegate->engine().enabled);
    launch();
    EXPECT_FALSE(delegate->engine().enabled);
    EXPECT_EQ(platform->events.liveTap(), nullptr);
    EXPECT_EQ(toggleTitle(), "Enable Smoothing");
    // Confirms why a relaunch is paused: the state is not stored at all, so there is nothing that
    // a later start could restore.
    EXPECT_FALSE(storedSettings().contains("enabled"));
}

TEST_F(Delegate, SaveEndsTheGlide) {
    launch();
    delegate->toggle();
    // The verdict drop means that the original wheel event is swallowed and the engine posts its
    // own frames instead. Without it there would be no glide for the save to end.
    ASSERT_EQ(platform->events.deliver(EventType::scrollWheel, sim::wheelEvent(-3)), TapVerdict::drop);
    // Long enough for some frames and too short for all of them; the two assertions below check
    // both halves of that. If the glide were over already, the rest of the test would prove
    // nothing.
    platform->loop.runThrough(platform->loop.now() + 0.05);
    const std::size_t posted = platform->events.posted.size();
    ASSERT_GT(posted, 0u);
    ASSERT_TRUE(delegate->engine().stream().hasPendingFrames());

    delegate->engine().stream().speed = 2.0;
    delegate->saveSettings();
    EXPECT_FALSE(delegate->engine().frameClock().isRunning());
    EXPECT_FALSE(delegate->engine().stream().hasPendingFrames());
    // Runs a whole second past the save, in which a frame clock that was still alive would have
    // posted the rest of the movement. The count must be the one taken before the save.
    platform->loop.runThrough(platform->loop.now() + 1.0);
    EXPECT_EQ(platform->events.posted.size(), posted) << "no frame of the earlier movement after a save";
}

TEST_F(Delegate, AFailedSaveIsAnAlertOncePerKindOfProblem) {
    // The settings folder cannot be made: a file has its name.
    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("config"))).open(QIODevice::WriteOnly));
    // Set after SetUp() and before launch(), which copies it. The path runs through the file just
    // made, so its folder cannot be created.
    settingsPath = dir.filePath(QStringLiteral("config/rovelin/settings.json"));
    launch();
    ASSERT_EQ(delegate->currentAlert(), nullptr) << "nothing to say before a save";

    // A slider drag: many saves, written on the next pass of the loop.
    for (int step = 0; step < 5; ++step) {
        // Gives 1.0, 1.1, 1.2, 1.3 and 1.4 with a save after each. They must end in a single
        // alert, since the write is put off to the next pass of the loop and a known problem is
        // not reported again.
        delegate->engine().stream().speed = 1.0 + step / 10.0;
        delegate->saveSettings();
    }
    QCoreApplication::processEvents();
    DesignAlert* box = delegate->currentAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), AppDelegate::saveFailedMessage);
    EXPECT_TRUE(box->informativeText().contains(settingsPath)) << box->informativeText().toStdString();
    EXPECT_EQ(box->parentWidget(), window->window()) << "an alert on the settings window";
    alertButton("OK")->click();
    QCoreApplication::processEvents(); // the closed alert is deleted
    ASSERT_EQ(delegate->currentAlert(), nullptr);

    // The same problem again says nothing more.
    delegate->engine().stream().speed = 2.0;
    // A new value, so there is really something to write and the write fails again. The silence
    // that follows comes from the delegate remembering this kind of problem.
    delegate->saveSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->currentAlert(), nullptr);
    EXPECT_EQ(delegate->engine().stream().speed, 2.0) << "the live value stays";
}

TEST_F(Delegate, ASettingsFileThatIsNoFileIsLeftAloneAndSaid) {
    // Makes a folder at the very path of the settings file. The launch has to go on with the
    // defaults, and the later save must neither remove the folder nor write into it.
    QDir().mkpath(settingsPath);
    launch();
    EXPECT_EQ(delegate->engine().stream().speed, 1.0);
    delegate->resetScrolling();
    // Carries the waiting write out now, so that the failure has happened by the time the events
    // are processed and the alert is looked for.
    delegate->defaults().sync();
    QCoreApplication::processEvents();
    ASSERT_NE(delegate->currentAlert(), nullptr);
    EXPECT_TRUE(delegate->currentAlert()->informativeText().contains("not a regular file"));
    EXPECT_TRUE(QFileInfo(settingsPath).isDir());
}

TEST_F(Delegate, QuitRemovesTheTapBeforeTheLoopEnds) {
    launch();
    delegate->toggle();
    ASSERT_NE(platform->events.liveTap(), nullptr);
    // The last entry of the menu is "Quit Rovelin", as MenuHasTheItemsInOrder fixes, and it is
    // triggered through the menu like a click.
    delegate->menu()->actions().last()->trigger();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(tapAtTermination);

    // Called by hand because the terminate callback here only counts, and no event loop ends that
    // could lead to it. Afterwards neither the health timer nor the simulated loop may hold any
    // more work.
    delegate->shutDown();
    EXPECT_FALSE(delegate->hasHealthTimer());
    EXPECT_FALSE(platform->loop.hasScheduled()) << "nothing wakes the process any more";
}

TEST_F(Delegate, AboutIsASheetOnTheWindow) {
    launch();
    delegate->showAbout();
    DesignAlert* box = delegate->currentAlert();
    ASSERT_NE(box, nullptr);
    // The version is written out, so this line has to change along with the program's version.
    EXPECT_EQ(box->text(), "Rovelin 0.3.11");
    EXPECT_TRUE(box->informativeText().startsWith("A familiar mouse. A smoother desktop.\n\n"));
    EXPECT_TRUE(box->informativeText().contains("no accounts and no analytics"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), "Done");
    EXPECT_EQ(box->parentWidget(), window->window());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    alertButton("Done")->click();
    QApplication::processEvents();
    EXPECT_EQ(delegate->currentAlert(), nullptr);
}

// ---- Without a tray

TEST_F(Delegate, WithoutATrayTheWindowCarriesTheMenu) {
    trayAvailable = false;
    launch();
    EXPECT_TRUE(delegate->windowIsApplication());
    EXPECT_FALSE(delegate->item()->isVisible());
    ASSERT_NE(delegate->windowMenuButton(), nullptr);
    EXPECT_TRUE(delegate->windowMenuButton()->isVisible());
    EXPECT_EQ(delegate->windowMenuButton()->parentWidget(), window->window());
    QStringList titles;
    for (const QAction* action : delegate->windowMenu()->actions()) {
        // Leaves the separators out, as they have no title. The list has no entry for the
        // settings, the toggle or the exclusion: this menu sits in the settings window itself.
        if (!action->isSeparator()) titles << action->text();
    }
    EXPECT_EQ(titles,
              (QStringList{"Reset Scrolling Settings", "Start at Login", "Rovelin Help", "About Rovelin", "Quit Rovelin"}));
    // Both menus end with the same items in the same order, shortcuts shown.
    const QList<QAction*> tray = delegate->menu()->actions();
    const QList<QAction*> own = delegate->windowMenu()->actions();
    ASSERT_GE(tray.size(), own.size());
    for (qsizetype i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(i);
        // Lines the two menus up at their ends. The tray menu has 11 entries; with 7 in the
        // window's menu the offset is 4, so its first entry is compared with number 4 of the
        // tray's, "Reset Scrolling Settings". The size check above keeps the index from going
        // negative.
        const QAction* same = tray[tray.size() - own.size() + i];
        EXPECT_EQ(own[i]->text(), same->text());
        EXPECT_EQ(own[i]->shortcut(), same->shortcut());
        EXPECT_EQ(own[i]->isSeparator(), same->isSeparator());
    }
    EXPECT_EQ(own.constLast()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// Qt's warnings while a test runs, such as "Ambiguous shortcut overload".
class CapturedMessages {
public:
    // Qt has one message handler for the whole process. The earlier one is kept here and put back
    // by the destructor, so the capture lasts as long as this object, even when an assertion
    // leaves the test early.
    CapturedMessages() { previous_ = qInstallMessageHandler(&CapturedMessages::handle); }
    ~CapturedMessages() { qInstallMessageHandler(previous_); }
    // A copy would restore the earlier handler a second time, and possibly while the original was
    // still meant to capture.
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;
    // Static because Qt takes a plain function as its handler, which cannot carry an object with
    // it. The list therefore outlives each instance, and a user has to clear it before counting on
    // it.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    // Takes the message and does not pass it on to the earlier handler, so warnings are not
    // printed while a capture is active.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler previous_ = nullptr;
};

TEST_F(Delegate, EveryCommandIsReachableAndEachShortcutFiresOnce) {
    struct Row {
        const char* name;
        bool tray;
        bool trayMenus;
        bool menuButton; // the window's ⋯ menu is offered
    };
    const Row rows[] = {
        {"tray with menus", true, true, false},
        {"no tray", false, true, true},
        // swaybar 1.7: the icon shows, its menu never does.
        {"tray without menus", true, false, true},
    };
    const QStringList commands = {"Reset Scrolling Settings", "Start at Login", "Rovelin Help", "About Rovelin",
                                  "Quit Rovelin"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        trayAvailable = row.tray;
        trayShowsMenus = row.trayMenus;
        terminations = 0;
        // In place before the launch, so that a warning given while the menus and shortcuts are
        // set up is caught too. It is declared inside the loop and so is undone at the end of each
        // row.
        CapturedMessages messages;
        CapturedMessages::lines().clear();
        launch();
        ASSERT_NE(delegate->windowMenuButton(), nullptr);
        EXPECT_EQ(delegate->windowMenuButton()->isVisible(), row.menuButton);
        // The icon depends on the tray alone. In the last row it is shown although its menu cannot
        // be opened, and the window's menu button is there as well to make up for it.
        EXPECT_EQ(delegate->item()->isVisible(), row.tray);

        // Each command in a menu the user can open here.
        QList<QAction*> reachable;
        // Collects only what the user can open in this row, so a command that exists solely in a
        // tray menu that does not appear counts as missing.
        if (row.tray && row.trayMenus) reachable << delegate->menu()->actions();
        if (delegate->windowMenuButton()->isVisible()) reachable << delegate->windowMenu()->actions();
        for (const QString& command : commands) {
            SCOPED_TRACE(command.toStdString());
            const auto found = std::find_if(reachable.begin(), reachable.end(),
                                            [&](const QAction* a) { return a->text() == command; });
            ASSERT_NE(found, reachable.end());
            EXPECT_TRUE((*found)->isEnabled());
        }

        // Each shortcut fires its command once, in the window and in the open ⋯ menu.
        struct Key {
            QKeyCombination key;
            const char* command;
        };
        const Key keys[] = {{Qt::CTRL | Qt::Key_Comma, "Rovelin Settings…"},
                            {QKeyCombination(Qt::Key_F1), "Rovelin Help"},
                            {Qt::CTRL | Qt::Key_Q, "Quit Rovelin"}};
        for (QWidget* target : {static_cast<QWidget*>(&window->widget), static_cast<QWidget*>(delegate->windowMenu())}) {
            for (const Key& key : keys) {
                SCOPED_TRACE(key.command);
                QAction* action = nullptr;
                // The action is taken from the tray menu even when the key goes to the other one.
                // The count reaches one in both cases only if both menus and the window run the
                // same action object.
                for (QAction* a : delegate->menu()->actions()) {
                    if (a->text() == QString::fromUtf8(key.command)) action = a;
                }
                ASSERT_NE(action, nullptr);
                int fired = 0;
                const auto counted = QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
                if (target == &window->widget) {
                    window->widget.show();
                    window->widget.activateWindow();
                    // Waits once per key, because F1 opens the help window, which can take the
                    // activation away from this one.
                    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->widget));
                    QTest::keyClick(&window->widget, key.key.key(), key.key.keyboardModifiers());
                } else if (key.command != std::string("Rovelin Settings…")) {
                    QKeyEvent press(QEvent::KeyPress, key.key.key(), key.key.keyboardModifiers());
                    QApplication::sendEvent(target, &press);
                } else {
                    ++fired; // not in the ⋯ menu: the window has it
                }
                // The connected function refers to the local counter, which ends with this pass of
                // the loop. If it stayed connected, the next press of the same key would write to
                // a dead variable.
                QObject::disconnect(counted);
                EXPECT_EQ(fired, 1);
                if (delegate->helpWindow()) delegate->helpWindow()->hide();
            }
        }
        // Ctrl+Q is pressed twice in each row, once in the window and once in the menu. Two shows
        // that each press quit once; a key handled in two places would give more.
        EXPECT_EQ(terminations, 2);
        for (const QString& line : CapturedMessages::lines()) {
            EXPECT_FALSE(line.contains(QLatin1String("Ambiguous"))) << line.toStdString();
        }
    }
}

TEST_F(Delegate, ATrayWithoutMenusShowsTheWindowForItsMenu) {
    trayShowsMenus = false;
    launch();
    window->widget.hide();
    // Context is what Qt reports when the user asks for the icon's menu. As this tray does not
    // show one, the delegate brings up the window instead, whose own menu holds the commands.
    emit delegate->item()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(window->widget.isVisible()) << "the window's ⋯ menu has the commands";
    EXPECT_TRUE(delegate->windowMenuButton()->isVisible());
    EXPECT_FALSE(delegate->windowIsApplication()) << "the tray still brings it back";
}

TEST_F(Delegate, TheMenusAndTheMenuButtonFollowTheWindowsLook) {
    trayAvailable = false;
    launch();
    ASSERT_NE(delegate->windowMenuButton(), nullptr);
    for (const DesignAppearance appearance : {DesignAppearance::dark, DesignAppearance::light}) {
        SCOPED_TRACE(appearance == DesignAppearance::dark ? "dark" : "light");
        setForcedAppearance(window->window(), appearance);
        for (QMenu* menu : {delegate->menu(), delegate->windowMenu()}) {
            // Sent by hand, since nothing opens the menus here. It gives the delegate the same
            // moment as a real opening to colour them after the window, whose look has just
            // changed.
            emit menu->aboutToShow();
            EXPECT_EQ(menu->palette().color(QPalette::Window), DesignTokens::paper().resolve(appearance));
            EXPECT_EQ(menu->palette().color(QPalette::WindowText), DesignTokens::text().resolve(appearance));
        }
        const QPalette button = delegate->windowMenuButton()->palette();
        EXPECT_EQ(button.color(QPalette::Button), DesignTokens::surfaceRaised().resolve(appearance));
        EXPECT_EQ(button.color(QPalette::ButtonText), DesignTokens::text().resolve(appearance));
    }
}

TEST_F(Delegate, TheMenuButtonsFocusRingIsTheDesignRing) {
    trayAvailable = false;
    launch();
    QToolButton* button = delegate->windowMenuButton();
    ASSERT_NE(button, nullptr);
    QWidget* shown = window->window();
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    const QColor accent = DesignTokens::accent().resolve(effectiveAppearance(button));
    // Counts the pixels of the drawn button that are close to the accent colour. Each of the three
    // channels may be off by 8, so with an accent red of 100 a pixel counts from 92 to 108, if
    // green and blue fit as well.
    const auto accentPixels = [button, accent] {
        const QImage image = button->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - accent.red()) <= 8 && std::abs(c.green() - accent.green()) <= 8 &&
                    std::abs(c.blue() - accent.blue()) <= 8) {
                    ++count;
                }
            }
        }
        return count;
    };
    // The baseline matters: it shows that nothing else in the button has the accent colour, so
    // that whatever is counted below belongs to the ring.
    EXPECT_EQ(accentPixels(), 0) << "no ring without focus";
    button->setFocus(Qt::TabFocusReason);
    // Qt sets this on a window when the keyboard moves the focus, and styles draw the focus mark
    // by it. The focus is set by a call here and not by a key, so the attribute is set by hand.
    shown->setAttribute(Qt::WA_KeyboardFocusChange);
    ASSERT_TRUE(button->hasFocus());
    // Two sides one pixel wide give twice the height; a button 28 pixels high must therefore show
    // more than 56. Only a line that goes on along the top and bottom or is thicker than that gets
    // there.
    EXPECT_GT(accentPixels(), 2 * button->height()) << "the accent ring all round";
}

TEST_F(Delegate, WithoutATrayClosingAPausedWindowQuits) {
    trayAvailable = false;
    launch();
    // Being paused is what this case rests on. With smoothing on, the same close asks first, as
    // WithoutATrayClosingTheWindowAsks shows.
    ASSERT_FALSE(delegate->engine().enabled);
    window->widget.close();
    EXPECT_EQ(delegate->currentAlert(), nullptr) << "nothing to keep running: no question";
    EXPECT_EQ(terminations, 1);
}

TEST_F(Delegate, TheTrayIconsClickShowsOrClosesTheWindowAndKeysWork) {
    launch();
    ASSERT_TRUE(window->widget.isVisible());
    emit delegate->item()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->widget.isVisible()) << "a click on the icon closes the shown window";
    EXPECT_FALSE(delegate->menu()->isVisible()) << "the menu is the context menu only";
    emit delegate->item()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->widget.isVisible());

    window->widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->widget));
    QTest::keyClick(&window->widget, Qt::Key_F1);
    ASSERT_NE(delegate->helpWindow(), nullptr);
    EXPECT_TRUE(delegate->helpWindow()->isVisible()) << "F1 opens the help";
    // Put away before the window is activated again below, so the next keys go to the settings
    // window and not to the help.
    delegate->helpWindow()->hide();
    for (QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
        // Shown anew for each key, because the key before it has just closed the window.
        window->widget.show();
        window->widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window->widget));
        QTest::keyClick(&window->widget, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window->widget.isVisible()) << "Escape and Ctrl+W close the window";
    }
}

TEST_F(Delegate, WithoutATrayClosingTheWindowAsks) {
    struct Row {
        const char* name;
        const char* button;
        bool visibleAfter;
        int terminationsAfter;
    };
    // Only "Keep Running" hides the window. In the "Quit" row it is still visible afterwards
    // because the terminate callback merely counts and the process goes on.
    const Row rows[] = {
        {"KeepRunningHidesIt", "Keep Running", false, 0},
        {"CancelKeepsIt", "Cancel", true, 0},
        {"QuitEndsWithTheMouseReleased", "Quit Rovelin", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshPlatform();
        trayAvailable = false;
        terminations = 0;
        launch();
        // Turns smoothing on, without which the close would quit at once and there would be no
        // question to answer.
        delegate->toggle();
        ASSERT_NE(platform->events.liveTap(), nullptr);

        // close() returns false when the window refuses the close event. The window stays open
        // until a button of the alert settles what happens.
        EXPECT_FALSE(window->widget.close()) << "the close waits for the answer";
        EXPECT_TRUE(window->widget.isVisible());
        DesignAlert* box = delegate->currentAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), AppDelegate::keepRunningMessage);
        window->widget.close(); // a second close while asking asks once
        // The same object as before: a second close while the question is open neither stacks
        // another alert nor replaces the first.
        EXPECT_EQ(delegate->currentAlert(), box);

        alertButton(row.button)->click();
        QApplication::processEvents();
        EXPECT_EQ(window->widget.isVisible(), row.visibleAfter);
        EXPECT_EQ(terminations, row.terminationsAfter);
        if (row.terminationsAfter > 0) EXPECT_FALSE(tapAtTermination) << "every device released before the end";
        else EXPECT_NE(platform->events.liveTap(), nullptr) << "smoothing goes on";
    }
}

TEST_F(Delegate, ATrayThatComesLaterTakesTheIcon) {
    trayAvailable = false;
    launch();
    const double launched = platform->loop.now();
    ASSERT_TRUE(delegate->windowIsApplication());

    trayAvailable = true;
    // The health check also asks for the tray, so the change shows at the first check, two seconds
    // after the launch. The icon appears, the window's menu button goes, and closing the window no
    // longer asks. The step to 4.0 covers the next check, which goes back the other way.
    platform->loop.runThrough(launched + 2.0);
    EXPECT_FALSE(delegate->windowIsApplication()) << "noticed by the next health check";
    EXPECT_TRUE(delegate->item()->isVisible());
    EXPECT_FALSE(delegate->windowMenuButton()->isVisible());
    EXPECT_TRUE(window->widget.close()) << "with a tray, closing only hides the window";
    EXPECT_EQ(delegate->currentAlert(), nullptr);

    trayAvailable = false;
    platform->loop.runThrough(launched + 4.0);
    EXPECT_TRUE(delegate->windowIsApplication()) << "a tray that goes away gives the window the menu again";
}

TEST_F(Delegate, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    launch();
    const QString entry = dir.filePath("autostart/rovelin.desktop");
    QAction* item = delegate->startAtLoginItem();
    ASSERT_NE(item, nullptr);
    // Brings the check mark in line with the actual state before the menu is seen; there is no
    // entry yet, so it must be off.
    delegate->prepareMenu();
    EXPECT_FALSE(item->isChecked());

    item->trigger();
    ASSERT_TRUE(QFile::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The test reads the file itself, as the desktop would. The Exec line is compared with a line
    // break on both sides, so nothing may follow --at-login on it.
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    // Started at login: smoothing on, the window closed.
    EXPECT_TRUE(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + " --at-login\n"));
    EXPECT_TRUE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(delegate->currentAlert(), nullptr);
}

TEST_F(Delegate, StartAtLoginThatCannotBeWrittenSaysWhy) {
    // The autostart folder's place is taken by a file.
    QFile blocker(dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    launch();
    delegate->startAtLoginItem()->trigger();
    // Qt flips the check mark of a checkable action when it is triggered, before the delegate has
    // tried to write. After the failure the mark has to be taken back, or the menu would claim a
    // state that is not there.
    EXPECT_FALSE(delegate->startAtLoginItem()->isChecked());
    ASSERT_NE(delegate->currentAlert(), nullptr);
    EXPECT_EQ(delegate->currentAlert()->text(), "Start at Login could not be changed.");
    EXPECT_TRUE(delegate->currentAlert()->informativeText().contains("autostart"));
}

TEST_F(Delegate, ARelaunchHandsItsTokenToTheWindow) {
    launch();
    window->widget.hide();
    delegate->showForLaunch();
    EXPECT_TRUE(activations.empty()) << "no token, nothing to spend";
    // Hidden again, so that the second call has to show the window and the check below does not
    // pass on what the first call did.
    window->widget.hide();
    delegate->showForLaunch("launcher-1_TIME99");
    EXPECT_TRUE(window->widget.isVisible());
    // Two calls and one activation: the call without a token added none. The entry must hold the
    // settings window itself along with the token, unchanged.
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].first, window->window());
    EXPECT_EQ(activations[0].second, "launcher-1_TIME99");
}

TEST_F(Delegate, PlaceholderWindowDrivesTheDelegate) {
    AppDelegate::Options options;
    options.settingsPath = settingsPath;
    // No makeWindow is given, and the delegate then makes a PlaceholderSettingsWindow of its own.
    // The fixture's window pointer stays null in this test, so the window is reached through
    // settings().
    delegate = std::make_unique<AppDelegate>(platform->platform(), std::move(options));
    delegate->launch();
    auto* placeholder = dynamic_cast<PlaceholderSettingsWindow*>(delegate->settings());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->window()->isVisible());

    // Here the control in the window starts smoothing and not the menu: the click has to reach the
    // engine, and the switch has to show the result.
    placeholder->activeSwitch()->click();
    EXPECT_TRUE(delegate->engine().enabled);
    EXPECT_TRUE(placeholder->activeSwitch()->isChecked());

    platform->workspace.frontmost = app("org.mozilla.firefox", "Firefox");
    // excludeCurrent() works on the application that prepareMenu() remembered, so the order of
    // these two calls matters. The new entry must then turn up in the window's list.
    delegate->prepareMenu();
    delegate->excludeCurrent();
    ASSERT_EQ(placeholder->exclusionList()->count(), 1);
}

} // namespace
} // namespace rovelin
