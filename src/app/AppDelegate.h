#pragma once

// The application delegate: owns the engine, loads and saves the settings,
// builds the tray icon and its menu, turns smoothing on and off with the
// permission flow, runs the 2-second health check and coordinates the
// settings window. Main thread only.

#include "SettingsCoordinator.h"
#include "SettingsStore.h"

#include <rovelin/Platform.h>
#include <rovelin/ScrollEngine.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace rovelin {

class AppDelegate final : public QObject, public SettingsCoordinator {
public:
    using WindowFactory = std::function<std::unique_ptr<SettingsWindow>(SettingsCoordinator&)>;

    struct Options {
        // The settings file; empty for the one under the XDG config dir.
        QString settingsPath;
        // Makes the settings window; empty for the placeholder window.
        WindowFactory makeWindow;
        // Opens a URL on the desktop; empty for QDesktopServices.
        std::function<void(const QUrl&)> openUrl;
        // The permissions help page; an invalid URL opens nothing.
        QUrl permissionsPage;
        // Our own desktop-entry id: the exclude item is disabled over ourselves.
        QString ownIdentifier;
        // Ends the event loop; empty for QCoreApplication::quit.
        std::function<void()> terminate;
        // How input is reached and what keeps it from being taken over, with
        // the one command that fixes it; empty when nothing does. Unset: the
        // stock permission text alone.
        std::function<QString()> inputAccess;
    };

    // The platform objects outlive the delegate.
    AppDelegate(EnginePlatform platform, Options options);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Lifecycle, in the order the application calls them.
    void applicationDidFinishLaunching();
    // Another launch while we run: shows the window.
    void applicationShouldHandleReopen();
    void applicationWillTerminate();

    // SettingsCoordinator
    ScrollEngine& engine() override { return engine_; }
    void saveSettings() override;
    void toggle() override;
    void openPermissions() override;
    bool isTrusted() override;
    QString inputAccess() override;

    // Menu and window actions.
    void showSettings();
    void refresh();
    void excludeCurrent();
    void resetScrolling();
    void showAbout();
    void quitApp();
    // Runs before the menu shows.
    void menuWillOpen();

    // What the tests and the entry point look at.
    QSystemTrayIcon* item() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QAction* toggleItem() const { return toggleItem_; }
    QAction* excludeItem() const { return excludeItem_; }
    SettingsWindow* settings() const { return settings_.get(); }
    SettingsStore& defaults() { return defaults_; }
    const std::optional<RunningApplication>& excludedApp() const { return excludedApp_; }
    bool hasHealthTimer() const { return healthTimer_ != nullptr; }
    // The alert sheet shown last, while it is open.
    QMessageBox* currentAlert() const;

    static const QString permissionMessage;
    static const QString permissionInformative;
    static const QString aboutTitle;
    static const QString aboutInformative;

private:
    // Stops smoothing: the glide ends and the tap is removed.
    void pause();
    // Shows a window-modal alert on the settings window; `completion` gets the
    // index of the chosen button. Nothing without a settings window.
    void beginSheet(const QString& message, const QString& informative, const QStringList& buttons,
                    std::function<void(int)> completion);

    EnginePlatform platform_;
    Options options_;
    // Declared first so that it is destroyed last: the window refers to it.
    ScrollEngine engine_;
    SettingsStore defaults_;
    // The menu outlives the tray icon that shows it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> item_;
    std::unique_ptr<SettingsWindow> settings_;
    QAction* toggleItem_ = nullptr;
    QAction* excludeItem_ = nullptr;
    std::optional<RunningApplication> excludedApp_;
    std::unique_ptr<ScheduledCallback> healthTimer_;
    QPointer<QMessageBox> currentAlert_;
};

} // namespace rovelin
