#include "AppDelegate.h"

#include "HelpWindow.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace rovelin {

const QString AppDelegate::permissionMessage = QStringLiteral("One permission. Smoother scrolling.");
const QString AppDelegate::permissionInformative = QStringLiteral(
    "Rovelin needs access to your mouse to smooth its scrolling, and does not have it yet. "
    "Setup Help shows how to give it; then turn smoothing on again.");
const QString AppDelegate::setupHelpButton = QStringLiteral("Setup Help");

bool AppDelegate::isTrusted() { return platform_.events.isTrusted(); }

SetupAdvice AppDelegate::setupAdvice() { return options_.setupAdvice ? options_.setupAdvice() : SetupAdvice{}; }

void AppDelegate::pause() {
    engine_.enabled = false;
    engine_.cancelGlide();
    engine_.stop();
}

void AppDelegate::toggle() {
    resumeWhenTrusted_ = false;
    // Asked again at each start: a desktop restarted or a driver set otherwise since.
    if (!engine_.enabled && options_.wheelPath) wheelPath_ = options_.wheelPath();
    if (engine_.enabled) {
        pause();
    } else if (wheelLeftAlone()) {
        // Smoothing here would only make every notch late: say so, and let the user decide.
        showAlert(wholeNotchesMessage(wheelPath_), wholeNotchesInformative, {leaveAloneButton, smoothAnywayButton},
                  [this](int chosen) {
                      if (chosen != 1) return;
                      setSmoothWholeNotches(true);
                      if (!engine_.enabled) toggle();
                  });
    } else if (isTrusted() && engine_.start()) {
        engine_.enabled = true;
        startFailed_ = false;
    } else {
        startFailed_ = true;
        const SetupAdvice advice = setupAdvice();
        // The title names the blocker; the permission's only where access is what is missing.
        showAlert(advice.title.isEmpty() ? permissionMessage : advice.title,
                  advice.empty() ? permissionInformative : advice.summary,
                  {setupHelpButton, QStringLiteral("Not Now")}, [this](int chosen) {
                      // Once the alert is gone, so that nothing hands the focus
                      // back to the settings window meanwhile.
                      if (chosen == 0) QTimer::singleShot(0, this, &AppDelegate::openPermissions);
                  });
    }
    refresh();
}

void AppDelegate::openPermissions() {
    if (!helpWindow_) {
        QWidget* parent = settings_ ? settings_->window() : nullptr;
        helpWindow_ = std::make_unique<HelpWindow>(options_.permissionsPage, parent);
        // Its own window beside the settings, not over them.
        helpWindow_->setWindowFlag(Qt::Window, true);
    }
    helpWindow_->setAdvice(setupAdvice());
    const bool shown = helpWindow_->isVisible();
    helpWindow_->show();
    // A Wayland compositor focuses a new window by itself; asking for the
    // activation of one that has no token of its own makes sway mark the
    // program's windows urgent. Only one already open is brought forward.
    if (shown || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        helpWindow_->raise();
        helpWindow_->activateWindow();
    }
}

} // namespace rovelin
