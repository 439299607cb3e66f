#include "AppDelegate.h"

#include "CommandLine.h"
#include "PlaceholderSettingsWindow.h"
#include "RovelinIcon.h"

#include <DesignAlert.h>
#include <DesignButton.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QKeyEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

namespace rovelin {

namespace {

// A tray menu's shortcuts do nothing by themselves: Qt matches an action's
// shortcut only in the window of a widget it belongs to, and a popup menu is
// none. While the menu is open, its items' shortcuts are taken here.
class MenuShortcuts final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr) return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                menu->close();
                action->trigger();
                return true;
            }
        }
        return false;
    }
};

} // namespace

const QString AppDelegate::permissionMessage = QStringLiteral("One permission. Smoother scrolling.");
const QString AppDelegate::permissionInformative = QStringLiteral(
    "Allow Rovelin to read your mice and to create its virtual mouse: load the uinput module and "
    "install Rovelin's udev rule, or add yourself to the input group. Open Settings shows the steps. "
    "Then quit and reopen Rovelin and enable smoothing here.");
const QString AppDelegate::aboutTitle = QStringLiteral("Rovelin %1").arg(QLatin1String(versionString));
const QString AppDelegate::aboutInformative = QStringLiteral(
    "A familiar mouse. A smoother desktop.\n"
    "\n"
    "Rovelin is a native desktop program with no accounts and no analytics. It is built from source "
    "on your own machine, not signed or reviewed by a distribution, and compatibility testing with "
    "physical hardware and applications is ongoing.");

const QString AppDelegate::saveFailedMessage = QStringLiteral("Rovelin can't save your settings.");

QString AppDelegate::saveFailedInformative(const SaveFailure& failure) {
    const QString path = failure.path;
    const QString because = failure.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure.detail);
    const QString until = QStringLiteral(" Your changes apply until Rovelin quits.");
    switch (failure.problem) {
    case SaveProblem::notARegularFile:
        return QStringLiteral("%1 is not a regular file, so Rovelin leaves it alone. Remove or rename it to save "
                              "settings again.").arg(path) + until;
    case SaveProblem::notReadable:
        return QStringLiteral("%1 can't be read%2, so Rovelin will not replace it.").arg(path, because) + until;
    case SaveProblem::notKeptAside:
        return QStringLiteral("Your settings file can't be read, and a copy of it can't be kept at %1%2, so Rovelin "
                              "will not replace it.").arg(path, because) + until;
    case SaveProblem::notWritable:
        return QStringLiteral("%1 can't be written%2. Check that you own the file and its folder.").arg(path, because) +
               until;
    case SaveProblem::noSpace:
        return QStringLiteral("The disk that holds %1 is full%2.").arg(path, because) + until;
    case SaveProblem::writeFailed:
        return QStringLiteral("Writing %1 failed%2.").arg(path, because) + until;
    }
    return {};
}

const QString AppDelegate::keepRunningMessage = QStringLiteral("Keep smoothing in the background?");
const QString AppDelegate::keepRunningInformative = QStringLiteral(
    "This desktop shows no tray icon, so this window is Rovelin. Keep Running hides it and smoothing goes on; "
    "launch Rovelin again to bring it back. Quit Rovelin stops smoothing and releases the mouse.");

AppDelegate::AppDelegate(EnginePlatform platform, Options options)
    : platform_(platform),
      options_(std::move(options)),
      engine_(platform),
      defaults_(options_.settingsPath.isEmpty() ? SettingsStore::defaultPath() : options_.settingsPath),
      autostart_(std::make_unique<Autostart>(
          options_.autostartPath.isEmpty() ? Autostart::defaultPath() : options_.autostartPath,
          QCoreApplication::applicationFilePath())) {}

AppDelegate::~AppDelegate() = default;

DesignAlert* AppDelegate::currentAlert() const { return currentAlert_.data(); }

QToolButton* AppDelegate::windowMenuButton() const { return windowMenuButton_.data(); }

void AppDelegate::applicationDidFinishLaunching() {
    // 1. The program's icon, shown by its window and alerts.
    QApplication::setWindowIcon(applicationIcon());

    // 2. Settings into the engine.
    defaults_.setWriteObserver([this](const std::optional<SaveFailure>& failure) { noteSaveOutcome(failure); });
    defaults_.registerDefaults(SettingsStore::scrollDefaults());
    const ScrollSettings loaded = defaults_.load();
    engine_.stream().speed = loaded.speed;
    engine_.stream().smoothing = loaded.smoothing;
    engine_.stream().reversed = loaded.reversed;
    engine_.excluded = loaded.excluded;

    // 3. and 4. The tray icon and its menu. Without a tray host the icon is
    // simply not shown; a relaunch brings the window back.
    menu_ = std::make_unique<QMenu>();
    QAction* settingsItem = menu_->addAction(QStringLiteral("Rovelin Settings…"));
    settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsItem, &QAction::triggered, this, &AppDelegate::showSettings);
    toggleItem_ = menu_->addAction(QStringLiteral("Enable Smoothing"));
    connect(toggleItem_, &QAction::triggered, this, &AppDelegate::toggle);
    excludeItem_ = menu_->addAction(QStringLiteral("Exclude Current App"));
    connect(excludeItem_, &QAction::triggered, this, &AppDelegate::excludeCurrent);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Reset Scrolling Settings")), &QAction::triggered, this,
            &AppDelegate::resetScrolling);
    connect(menu_->addAction(QStringLiteral("About Rovelin")), &QAction::triggered, this, &AppDelegate::showAbout);
    startAtLoginItem_ = menu_->addAction(QStringLiteral("Start at Login"));
    startAtLoginItem_->setCheckable(true);
    connect(startAtLoginItem_, &QAction::triggered, this, &AppDelegate::setStartAtLogin);
    menu_->addSeparator();
    QAction* quitItem = menu_->addAction(QStringLiteral("Quit Rovelin"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, &AppDelegate::quitApp);
    connect(menu_.get(), &QMenu::aboutToShow, this, &AppDelegate::menuWillOpen);
    menu_->installEventFilter(new MenuShortcuts(menu_.get()));

    item_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    item_->setContextMenu(menu_.get());
    // A left click opens the same menu; the context menu already opens on a right click.
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });

    // 5. The settings window, kept for the life of the process.
    settings_ = options_.makeWindow ? options_.makeWindow(*this) : std::make_unique<PlaceholderSettingsWindow>(*this);
    // The menu's shortcuts work in the window too.
    if (QWidget* window = settings_->window()) window->addActions({settingsItem, quitItem});

    // Without a tray the window carries the menu's actions, behind a button
    // in its top right corner.
    windowMenu_ = std::make_unique<QMenu>();
    connect(windowMenu_->addAction(QStringLiteral("Reset Scrolling Settings")), &QAction::triggered, this,
            &AppDelegate::resetScrolling);
    windowStartAtLoginItem_ = windowMenu_->addAction(QStringLiteral("Start at Login"));
    windowStartAtLoginItem_->setCheckable(true);
    connect(windowStartAtLoginItem_, &QAction::triggered, this, &AppDelegate::setStartAtLogin);
    connect(windowMenu_->addAction(QStringLiteral("About Rovelin")), &QAction::triggered, this,
            &AppDelegate::showAbout);
    windowMenu_->addSeparator();
    connect(windowMenu_->addAction(QStringLiteral("Quit Rovelin")), &QAction::triggered, this, &AppDelegate::quitApp);
    connect(windowMenu_.get(), &QMenu::aboutToShow, this,
            [this] { windowStartAtLoginItem_->setChecked(autostart_->isEnabled()); });
    if (QWidget* window = settings_->window()) {
        windowMenuButton_ = new QToolButton(window);
        windowMenuButton_->setText(QStringLiteral("⋯"));
        windowMenuButton_->setToolTip(QStringLiteral("Rovelin menu"));
        windowMenuButton_->setAccessibleName(QStringLiteral("Rovelin menu"));
        windowMenuButton_->setAutoRaise(true);
        windowMenuButton_->setPopupMode(QToolButton::InstantPopup);
        windowMenuButton_->setMenu(windowMenu_.get());
        windowMenuButton_->hide();
        window->installEventFilter(this);
    }
    followTray();

    // 6. The health check, every 2 s give or take 0.4 s.
    healthTimer_ = platform_.displays.makeRepeatingTimer(2.0, 0.4, [this] { refresh(); });

    // 7. and 8.
    refresh();
    showSettings();
}

void AppDelegate::applicationShouldHandleReopen(const QString& activationToken) {
    if (activationToken.isEmpty() || !options_.activateWindow) {
        showSettings();
        return;
    }
    settings_->refresh();
    settings_->showWindow();
    QWidget* window = settings_->window();
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // The token is the desktop's leave to take the focus: spent on this request.
    options_.activateWindow(*window, activationToken);
}

void AppDelegate::followTray() {
    const bool available =
        options_.trayAvailable ? options_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (trayDecided_ && available == trayShown_) return;
    trayDecided_ = true;
    trayShown_ = available;
    if (available) {
        // Shown again, so that a tray that came later embeds the icon.
        item_->hide();
        item_->show();
    } else {
        item_->hide();
    }
    if (windowMenuButton_) {
        windowMenuButton_->setVisible(!available);
        placeWindowMenuButton();
    }
}

void AppDelegate::placeWindowMenuButton() {
    if (!windowMenuButton_ || !settings_ || !settings_->window()) return;
    // 12 px from the top and right edges: clear of the sidebar and the page heading.
    constexpr int margin = 12;
    const QSize size = windowMenuButton_->sizeHint();
    windowMenuButton_->setGeometry(settings_->window()->width() - size.width() - margin, margin, size.width(),
                                   size.height());
    windowMenuButton_->raise();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (settings_ && watched == settings_->window()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            placeWindowMenuButton();
        } else if (event->type() == QEvent::Close && !trayShown_ && !quitting_) {
            // Hiding the only way back to Quit would leave the mouse held: ask.
            event->ignore();
            askKeepRunning();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::askKeepRunning() {
    if (askingKeepRunning_) return;
    askingKeepRunning_ = true;
    beginSheet(keepRunningMessage, keepRunningInformative,
               {QStringLiteral("Keep Running"), QStringLiteral("Quit Rovelin"), QStringLiteral("Cancel")},
               [this](int chosen) {
                   askingKeepRunning_ = false;
                   if (chosen == 0) settings_->window()->hide();
                   else if (chosen == 1) quitApp();
               });
}

void AppDelegate::setStartAtLogin(bool enabled) {
    const QString problem = autostart_->setEnabled(enabled);
    const bool now = autostart_->isEnabled();
    startAtLoginItem_->setChecked(now);
    if (windowStartAtLoginItem_) windowStartAtLoginItem_->setChecked(now);
    if (!problem.isEmpty()) {
        beginSheet(QStringLiteral("Start at Login could not be changed."), problem, {QStringLiteral("Done")}, {});
    }
}

void AppDelegate::applicationWillTerminate() {
    if (healthTimer_) healthTimer_->invalidate();
    healthTimer_.reset();
    engine_.stop();
}

void AppDelegate::saveSettings() {
    // No frame of an earlier movement is posted after a save.
    engine_.cancelGlide();
    defaults_.setDouble(keys::speed, engine_.stream().speed);
    defaults_.setDouble(keys::smoothing, engine_.stream().smoothing);
    defaults_.setBool(keys::reversed, engine_.stream().reversed);
    defaults_.setStringArray(keys::excluded, sortedExclusions(engine_.excluded));
    refresh();
}

void AppDelegate::resetScrolling() {
    engine_.stream().speed = 1.0;
    engine_.stream().smoothing = 0.45;
    engine_.stream().reversed = false;
    saveSettings();
    if (settings_) settings_->synchronizeControls();
}

bool AppDelegate::isTrusted() { return platform_.events.isTrusted(); }

QString AppDelegate::inputAccess() { return options_.inputAccess ? options_.inputAccess() : QString(); }

void AppDelegate::pause() {
    engine_.enabled = false;
    engine_.cancelGlide();
    engine_.stop();
}

void AppDelegate::refresh() {
    if (engine_.enabled && (!isTrusted() || !engine_.tap() || !engine_.tap()->isEnabled())) {
        pause();
        // Lost, not turned off: back on once input can be taken again.
        resumeWhenTrusted_ = true;
    } else if (!engine_.enabled && resumeWhenTrusted_ && isTrusted() && engine_.start()) {
        engine_.enabled = true;
        resumeWhenTrusted_ = false;
    }
    const bool active = engine_.enabled;
    if (toggleItem_) toggleItem_->setText(active ? QStringLiteral("Pause Smoothing") : QStringLiteral("Enable Smoothing"));
    if (item_) item_->setToolTip(active ? QStringLiteral("Rovelin — Active") : QStringLiteral("Rovelin — Paused"));
    if (settings_ && settings_->window() && settings_->window()->isVisible()) settings_->refresh();
    if (item_) followTray();
}

void AppDelegate::toggle() {
    resumeWhenTrusted_ = false;
    if (engine_.enabled) {
        pause();
    } else if (isTrusted() && engine_.start()) {
        engine_.enabled = true;
    } else {
        const QString missing = inputAccess();
        beginSheet(permissionMessage, missing.isEmpty() ? permissionInformative : missing,
                   {QStringLiteral("Open Settings"), QStringLiteral("Not Now")}, [this](int chosen) {
                       if (chosen == 0) openPermissions();
                   });
    }
    refresh();
}

void AppDelegate::openPermissions() {
    const QUrl& page = options_.permissionsPage;
    if (!page.isValid() || page.isEmpty()) return;
    if (options_.openUrl) options_.openUrl(page);
    else QDesktopServices::openUrl(page);
}

void AppDelegate::showSettings() {
    settings_->refresh();
    settings_->showWindow();
    QWidget* window = settings_->window();
    // show() leaves a minimized window minimized; bring it back to the front.
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->raise();
    window->activateWindow();
}

void AppDelegate::menuWillOpen() {
    excludedApp_ = platform_.workspace.frontmostApplication();
    const QString id = excludedApp_ && excludedApp_->bundleIdentifier
                           ? QString::fromStdString(*excludedApp_->bundleIdentifier)
                           : QString();
    const bool own = excludedApp_ && isOwnApplication(*excludedApp_);
    excludeItem_->setEnabled(!id.isEmpty() && !own);
    const QString name = own ? QStringLiteral("Rovelin")
                       : excludedApp_ && !excludedApp_->localizedName.empty()
                           ? QString::fromStdString(excludedApp_->localizedName)
                           : QStringLiteral("Current App");
    excludeItem_->setText(QStringLiteral("Exclude ") + name);
    // Checkable only while on, so that styles draw a check mark then and no
    // empty box otherwise.
    const bool excluded = !id.isEmpty() && engine_.excluded.contains(id.toStdString());
    excludeItem_->setCheckable(excluded);
    excludeItem_->setChecked(excluded);
    startAtLoginItem_->setChecked(autostart_->isEnabled());
}

bool AppDelegate::isOwnApplication(const RunningApplication& application) const {
    if (application.bundleIdentifier) {
        return !application.bundleIdentifier->empty() &&
               QString::fromStdString(*application.bundleIdentifier) == options_.ownIdentifier;
    }
    // Without an entry the workspace names a window by its WM_CLASS class,
    // which Qt sets to the application name.
    const QString windowClass = QCoreApplication::applicationName();
    return !windowClass.isEmpty() && QString::fromStdString(application.localizedName) == windowClass;
}

void AppDelegate::excludeCurrent() {
    if (!excludedApp_ || !excludedApp_->bundleIdentifier) return;
    const std::string& id = *excludedApp_->bundleIdentifier;
    if (const auto found = engine_.excluded.find(id); found != engine_.excluded.end()) engine_.excluded.erase(found);
    else engine_.excluded.insert(id);
    saveSettings();
    settings_->reloadExclusions();
}

void AppDelegate::showAbout() { beginSheet(aboutTitle, aboutInformative, {QStringLiteral("Done")}, {}); }

void AppDelegate::quitApp() {
    // Qt closes every window on the way out; none may ask any more.
    quitting_ = true;
    engine_.stop();
    if (options_.terminate) options_.terminate();
    else QCoreApplication::quit();
}

void AppDelegate::noteSaveOutcome(const std::optional<SaveFailure>& failure) {
    if (!failure) {
        reportedSaveProblems_.clear();
        return;
    }
    if (!reportedSaveProblems_.insert(failure->problem).second) return;
    beginSheet(saveFailedMessage, saveFailedInformative(*failure), {QStringLiteral("OK")}, {});
}

void AppDelegate::beginSheet(const QString& message, const QString& informative, const QStringList& buttons,
                             std::function<void(int)> completion) {
    QWidget* window = settings_ ? settings_->window() : nullptr;
    if (!window) return;
    auto* box = new DesignAlert(window);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIconPixmap(QApplication::windowIcon().pixmap(112, 112));
    box->setText(message);
    box->setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        added.append(box->addButton(buttons[i], i == 0 ? DesignAlert::AcceptRole : DesignAlert::RejectRole));
    }
    if (!added.isEmpty()) {
        box->setDefaultButton(added.first());
        box->setEscapeButton(added.last());
    }
    // Bound to the delegate, so a choice made after it is gone does nothing.
    connect(box, &QDialog::finished, this, [box, added, completion = std::move(completion)] {
        const auto chosen = added.indexOf(box->clickedButton());
        if (completion) completion(static_cast<int>(chosen));
    });
    currentAlert_ = box;
    // Non-blocking: the sheet is modal to its window only.
    box->open();
}

} // namespace rovelin
