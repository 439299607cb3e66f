#pragma once

// The application delegate: owns the engine, loads and saves the settings,
// builds the tray icon and its menu, turns smoothing on and off with the
// permission flow, runs the 2-second health check and coordinates the
// settings window. Main thread only.

#include "Autostart.h"
#include "ExclusionChoices.h"
#include "SettingsCoordinator.h"
#include "SettingsStore.h"
#include "SetupAdvice.h"

#include <rovelin/Platform.h>
#include <rovelin/ScrollEngine.h>

#include <WheelPath.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QAction;
class QMenu;

class QSystemTrayIcon;
class QToolButton;

namespace rovelin {

class DesignAlert;
class HelpWindow;

class AppDelegate final : public QObject, public SettingsCoordinator {
public:
    using WindowFactory = std::function<std::unique_ptr<SettingsWindow>(SettingsCoordinator&)>;

    struct Options {
        // The settings file; empty for the one under the XDG config dir.
        QString settingsPath;
        // Makes the settings window; empty for the placeholder window.
        WindowFactory makeWindow;
        // The setup guide the help window shows under the advice; an invalid
        // URL shows the advice alone.
        QUrl permissionsPage;
        // Our own desktop-entry id: the exclude item is disabled over ourselves.
        QString ownIdentifier;
        // Ends the event loop; empty for QCoreApplication::quit.
        std::function<void()> terminate;
        // Whether a tray shows our icon now; empty for QSystemTrayIcon's answer.
        std::function<bool()> trayAvailable;
        // Whether that tray shows the icon's menu; asked when a tray comes.
        // Empty: it does. Where it does not, the window shows its ⋯ menu.
        std::function<bool()> trayShowsMenus;
        // Brings the window to the front with a later launch's activation
        // token (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID); empty for Qt's
        // raise and activate alone.
        std::function<void(QWidget& window, const QString& token)> activateWindow;
        // Launched by "Start at Login": turn smoothing on and leave the window
        // closed where a tray holds the icon (else, or when smoothing cannot
        // start, the window shows as on any launch). While the input service
        // has not answered, both wait for its answer.
        bool atLogin = false;
        // Whether the input service was asked and has not answered yet; unset: never.
        std::function<bool()> inputPending;
        // The XDG autostart entry of "Start at Login"; empty for the user's own.
        QString autostartPath;
        // What that entry starts (autostartProgramFor); empty for this executable's path.
        QString autostartProgram;
        // What the exclusions page says when the app in front cannot be known
        // on this desktop (and how to change that); empty when it can.
        QString exclusionsNotice;
        // What keeps smoothing from starting here and the commands that fix
        // it; empty when nothing does. Unset: the stock permission text alone.
        std::function<SetupAdvice()> setupAdvice;
        // Applications that smooth the wheel themselves, left alone unless the
        // user chooses to smooth them (the entry point passes
        // selfSmoothingApplications()); empty: none.
        ApplicationIds selfSmoothing;
        // What the desktop passes on of a hi-res wheel, read at launch and at
        // each request to start smoothing; unset: not known, smoothing as always.
        std::function<WheelPathVerdict()> wheelPath;
        // Whether Ctrl, Alt and Super reach the engine here; empty: they do.
        std::function<bool()> modifiersBypass;
        // Called after each health check (the entry point keeps what the
        // input connection could not send where --check finds it).
        std::function<void()> healthChecked;
    };

    // The platform objects outlive the delegate.
    AppDelegate(EnginePlatform platform, Options options);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Lifecycle, in the order the application calls them.
    // Loads the settings, builds the tray and the window, starts the health check.
    void launch();
    // Another launch while we run: shows the window, brought to the front
    // with that launch's activation token when it had one.
    void showForLaunch(const QString& activationToken = {});
    // The event loop is ending: stop the timer and release input.
    void shutDown();

    // SettingsCoordinator
    ScrollEngine& engine() override { return engine_; }
    void saveSettings() override;
    void toggle() override;
    void openPermissions() override;
    bool isTrusted() override;
    SetupAdvice setupAdvice() override;
    bool smoothsItself(std::string_view id) const override;
    WheelPathNotice wheelPathNotice() override;
    void setSmoothWholeNotches(bool smooth) override;
    bool modifiersBypass() override { return !options_.modifiersBypass || options_.modifiersBypass(); }
    // Tells the user something in an alert on the window.
    void tell(const QString& title, const QString& text);

    // Menu and window actions.
    void showSettings();
    void refresh();
    // How input is reached changed (an answer, a lost connection, a service
    // back): pauses or resumes at once rather than at the next health check.
    void inputChanged();
    void excludeCurrent();
    void resetScrolling();
    void showAbout();
    void quitApp();
    // The tray icon's left click: shows the window, or closes it when shown.
    void toggleWindow();
    // The tray icon's tooltip: active, paused, or why smoothing cannot start.
    QString toolTip();
    // Names the application in front and checks the items, before the menu shows.
    void prepareMenu();
    // Writes or removes the autostart entry.
    void setStartAtLogin(bool enabled);
    // Whether the application in front is this program: its desktop-entry id,
    // or, run from a build tree without an entry, its window class.
    bool isOwnApplication(const RunningApplication& application) const;

    // Without a tray the window is the application: its close asks whether
    // to keep running, and it carries the menu's actions.
    bool windowIsApplication() const { return !trayShown_; }
    // Whether the window shows its ⋯ menu: no tray, or one that shows no menu.
    bool windowCarriesMenu() const { return !trayMenusShown_; }
    // The window's own menu (Reset, Start at Login, About, Quit): the same
    // actions as the tray menu's.
    QMenu* windowMenu() const { return windowMenu_.get(); }
    QToolButton* windowMenuButton() const;
    QAction* startAtLoginItem() const { return startAtLoginItem_; }
    QString exclusionsNotice() const override { return options_.exclusionsNotice; }
    // What the tests and the entry point look at.
    QSystemTrayIcon* item() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }
    QAction* toggleItem() const { return toggleItem_; }
    QAction* excludeItem() const { return excludeItem_; }
    SettingsWindow* settings() const { return settings_.get(); }
    SettingsStore& defaults() { return defaults_; }
    const std::optional<RunningApplication>& excludedApp() const { return excludedApp_; }
    // The user's own exclusions and choices, as the settings keep them.
    const ExclusionChoices& exclusionChoices() const { return exclusionChoices_; }
    const WheelPathVerdict& wheelPath() const { return wheelPath_; }
    // The desktop passes only whole notches and the user did not choose to
    // smooth it all the same: smoothing does not start, the wheel is untouched.
    bool wheelLeftAlone() const { return wheelPath_.wholeNotches() && !smoothWholeNotches_; }
    bool hasHealthTimer() const { return healthTimer_ != nullptr; }
    // Rovelin's help window, once opened.
    HelpWindow* helpWindow() const { return helpWindow_.get(); }
    // The window-modal alert shown last, while it is open.
    DesignAlert* currentAlert() const;

    static const QString permissionMessage;
    static const QString permissionInformative;
    // The button of the setup card and the permission alert that opens the help window.
    static const QString setupHelpButton;
    static const QString aboutTitle;
    static const QString aboutInformative;
    static const QString saveFailedMessage;
    // What the alert says under saveFailedMessage.
    static QString saveFailedInformative(const SaveFailure& failure);
    static const QString keepRunningMessage;
    static const QString keepRunningInformative;
    // The alert when smoothing is asked for where the wheel is left alone.
    static QString wholeNotchesMessage(const WheelPathVerdict& verdict);
    static const QString wholeNotchesInformative;
    static const QString smoothAnywayButton;
    static const QString leaveAloneButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tray icon and its menu, the settings window and its own menu.
    void buildMenus();
    // The 2-second health check: refresh() on a repeating timer.
    void startHealthCheck();
    // Shows the tray icon or makes the window the application, as the
    // desktop has a tray or not; run at launch and by every health check, so
    // that a tray that comes later takes the icon.
    void followTray();
    // The close of the window without a tray: keep running, quit or cancel.
    void askKeepRunning();
    void placeWindowMenuButton();
    // Stops smoothing: the glide ends and the tap is removed.
    void pause();
    bool inputPending() const;
    // Shows a window-modal alert on the settings window; `completion` gets the
    // index of the chosen button. Nothing without a settings window.
    void showAlert(const QString& message, const QString& informative, const QStringList& buttons,
                    std::function<void(int)> completion);
    // Tells the user once per kind of problem until a save succeeds again.
    void noteSaveOutcome(const std::optional<SaveFailure>& failure);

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
    QPointer<DesignAlert> currentAlert_;
    std::set<SaveProblem> reportedSaveProblems_;
    std::unique_ptr<Autostart> autostart_;
    std::unique_ptr<HelpWindow> helpWindow_;
    std::unique_ptr<QMenu> windowMenu_;
    QPointer<QToolButton> windowMenuButton_;
    QAction* startAtLoginItem_ = nullptr;
    bool trayShown_ = false;
    bool trayMenusShown_ = false;
    bool trayDecided_ = false;
    bool askingKeepRunning_ = false;
    bool quitting_ = false;
    bool resumeWhenTrusted_ = false; // smoothing was on when input was lost
    bool launchAwaitsInput_ = false; // at login: the window shows if input never comes
    ExclusionChoices exclusionChoices_;
    // The set last given to the engine: what the page and menu changed since.
    ApplicationIds givenExclusions_;
    WheelPathVerdict wheelPath_;
    bool smoothWholeNotches_ = false;
    bool startFailed_ = false;       // the last Enable Smoothing could not start
};

} // namespace rovelin
