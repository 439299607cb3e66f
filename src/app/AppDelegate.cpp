#include "AppDelegate.h"

#include "CommandLine.h"
#include "PlaceholderSettingsWindow.h"
#include "RovelinIcon.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

namespace rovelin {

const QString AppDelegate::permissionMessage = QStringLiteral("One permission. Smoother scrolling.");
const QString AppDelegate::permissionInformative = QStringLiteral(
    "Allow Rovelin to read your mice and to create its virtual mouse: load the uinput module and "
    "install Rovelin's udev rule, or add yourself to the input group. Open Settings shows the steps. "
    "Then quit and reopen Rovelin and enable smoothing here.");
const QString AppDelegate::aboutTitle = QStringLiteral("Rovelin %1").arg(QLatin1String(versionString));
const QString AppDelegate::aboutInformative = QStringLiteral(
    "A familiar mouse. A smoother Mac.\n"
    "\n"
    "Rovelin is a native desktop program with no accounts and no analytics. It is built from source "
    "on your own machine, not signed or reviewed by a distribution, and compatibility testing with "
    "physical hardware and applications is ongoing.");

AppDelegate::AppDelegate(EnginePlatform platform, Options options)
    : platform_(platform),
      options_(std::move(options)),
      engine_(platform),
      defaults_(options_.settingsPath.isEmpty() ? SettingsStore::defaultPath() : options_.settingsPath) {}

AppDelegate::~AppDelegate() = default;

QMessageBox* AppDelegate::currentAlert() const { return currentAlert_.data(); }

void AppDelegate::applicationDidFinishLaunching() {
    // 1. The program's icon, shown by its window and alerts.
    QApplication::setWindowIcon(applicationIcon());

    // 2. Settings into the engine.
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
    menu_->addSeparator();
    QAction* quitItem = menu_->addAction(QStringLiteral("Quit Rovelin"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, &AppDelegate::quitApp);
    connect(menu_.get(), &QMenu::aboutToShow, this, &AppDelegate::menuWillOpen);

    item_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    item_->setContextMenu(menu_.get());
    // A left click opens the same menu; the context menu already opens on a right click.
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
    item_->show();

    // 5. The settings window, kept for the life of the process.
    settings_ = options_.makeWindow ? options_.makeWindow(*this) : std::make_unique<PlaceholderSettingsWindow>(*this);

    // 6. The health check, every 2 s give or take 0.4 s.
    healthTimer_ = platform_.displays.makeRepeatingTimer(2.0, 0.4, [this] { refresh(); });

    // 7. and 8.
    refresh();
    showSettings();
}

void AppDelegate::applicationShouldHandleReopen() { showSettings(); }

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
    if (engine_.enabled && (!isTrusted() || !engine_.tap() || !engine_.tap()->isEnabled())) pause();
    const bool active = engine_.enabled;
    if (toggleItem_) toggleItem_->setText(active ? QStringLiteral("Pause Smoothing") : QStringLiteral("Enable Smoothing"));
    if (item_) item_->setToolTip(active ? QStringLiteral("Rovelin — Active") : QStringLiteral("Rovelin — Paused"));
    if (settings_ && settings_->window() && settings_->window()->isVisible()) settings_->refresh();
}

void AppDelegate::toggle() {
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
    excludeItem_->setEnabled(!id.isEmpty() && id != options_.ownIdentifier);
    const QString name = excludedApp_ && !excludedApp_->localizedName.empty()
                             ? QString::fromStdString(excludedApp_->localizedName)
                             : QStringLiteral("Current App");
    excludeItem_->setText(QStringLiteral("Exclude ") + name);
    // Checkable only while on, so that styles draw a check mark then and no
    // empty box otherwise.
    const bool excluded = !id.isEmpty() && engine_.excluded.contains(id.toStdString());
    excludeItem_->setCheckable(excluded);
    excludeItem_->setChecked(excluded);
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
    engine_.stop();
    if (options_.terminate) options_.terminate();
    else QCoreApplication::quit();
}

void AppDelegate::beginSheet(const QString& message, const QString& informative, const QStringList& buttons,
                             std::function<void(int)> completion) {
    QWidget* window = settings_ ? settings_->window() : nullptr;
    if (!window) return;
    auto* box = new QMessageBox(window);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setText(message);
    box->setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        added.append(box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (!added.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(added.first()));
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
