#include "AppDelegate.h"

#include "CommandLine.h"
#include "HelpWindow.h"
#include "RovelinIcon.h"

#include <DesignAlert.h>
#include <DesignButton.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>

namespace rovelin {

const QString AppDelegate::aboutTitle = QStringLiteral("Rovelin %1").arg(QLatin1String(versionString));
const QString AppDelegate::aboutInformative = QStringLiteral(
    "A familiar mouse. A smoother desktop.\n"
    "\n"
    "Rovelin is a native desktop program with no accounts and no analytics. It is free software, released "
    "under the MIT licence. Copyright 2026 The Rovelin developers.\n"
    "\n"
    "Compatibility testing with physical hardware and applications is ongoing.");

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



AppDelegate::AppDelegate(EnginePlatform platform, Options options)
    : platform_(platform),
      options_(std::move(options)),
      engine_(platform),
      defaults_(options_.settingsPath.isEmpty() ? SettingsStore::defaultPath() : options_.settingsPath),
      autostart_(std::make_unique<Autostart>(
          options_.autostartPath.isEmpty() ? Autostart::defaultPath() : options_.autostartPath,
          options_.autostartProgram.isEmpty() ? QCoreApplication::applicationFilePath() : options_.autostartProgram)) {}

AppDelegate::~AppDelegate() = default;

DesignAlert* AppDelegate::currentAlert() const { return currentAlert_.data(); }

void AppDelegate::launch() {
    // 1. The program's icon, shown by its window and alerts.
    QApplication::setWindowIcon(applicationIcon());

    // 2. Settings into the engine.
    defaults_.setWriteObserver([this](const std::optional<SaveFailure>& failure) { noteSaveOutcome(failure); });
    defaults_.registerDefaults(SettingsStore::scrollDefaults());
    const ScrollSettings loaded = defaults_.load();
    engine_.stream().speed = loaded.speed;
    engine_.stream().smoothing = loaded.smoothing;
    engine_.stream().reversed = loaded.reversed;
    // The user's choices, and the applications that smooth themselves unless chosen.
    const SmoothingChoices choices = defaults_.loadChoices();
    exclusionChoices_ = ExclusionChoices{loaded.excluded, choices.smoothedAnyway};
    givenExclusions_ = effectiveExclusions(exclusionChoices_, options_.selfSmoothing);
    engine_.excluded = givenExclusions_;
    smoothWholeNotches_ = choices.smoothWholeNotches;
    if (options_.wheelPath) wheelPath_ = options_.wheelPath();

    // An entry a build in the repository wrote starts the installed Rovelin
    // from now on (nothing when this is such a build).
    (void)autostart_->adoptForInstalled();

    // 3. to 5. The tray icon, its menu, the settings window and its menu.
    buildMenus();

    // 6. The health check.
    startHealthCheck();

    // 7. and 8.
    refresh();
    // Where the wheel is left alone the window says why, as at any launch that cannot smooth.
    if (options_.atLogin && trayShown_ && isTrusted() && !wheelLeftAlone() && engine_.start()) {
        engine_.enabled = true;
        refresh();
        return;
    }
    if (options_.atLogin && trayShown_ && inputPending() && !wheelLeftAlone()) {
        // Decided once the service answers (refresh()): smoothing on, or the window.
        resumeWhenTrusted_ = true;
        launchAwaitsInput_ = true;
        return;
    }
    showSettings();
}

bool AppDelegate::inputPending() const { return options_.inputPending && options_.inputPending(); }

void AppDelegate::showForLaunch(const QString& activationToken) {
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

void AppDelegate::shutDown() {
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
    // The page and the menu edit the engine's set: what they changed is the user's choice.
    followLiveSet(exclusionChoices_, givenExclusions_, engine_.excluded, options_.selfSmoothing);
    givenExclusions_ = effectiveExclusions(exclusionChoices_, options_.selfSmoothing);
    engine_.excluded = givenExclusions_;
    defaults_.setStringArray(keys::excluded, sortedExclusions(exclusionChoices_.excluded));
    // Files without the key stay without it until there is a choice to keep.
    if (!exclusionChoices_.smoothedAnyway.empty() || defaults_.value(keys::smoothedAnyway).isValid()) {
        defaults_.setStringArray(keys::smoothedAnyway, sortedExclusions(exclusionChoices_.smoothedAnyway));
    }
    refresh();
}

void AppDelegate::resetScrolling() {
    engine_.stream().speed = defaultScrollSpeed;
    engine_.stream().smoothing = defaultScrollSmoothing;
    engine_.stream().reversed = false;
    saveSettings();
    if (settings_) settings_->synchronizeControls();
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

void AppDelegate::quitApp() {
    // Qt closes every window on the way out; none may ask any more.
    quitting_ = true;
    engine_.stop();
    if (options_.terminate) options_.terminate();
    else QCoreApplication::quit();
}

void AppDelegate::tell(const QString& title, const QString& text) { showAlert(title, text, {QStringLiteral("OK")}, {}); }

void AppDelegate::noteSaveOutcome(const std::optional<SaveFailure>& failure) {
    if (!failure) {
        reportedSaveProblems_.clear();
        return;
    }
    if (!reportedSaveProblems_.insert(failure->problem).second) return;
    showAlert(saveFailedMessage, saveFailedInformative(*failure), {QStringLiteral("OK")}, {});
}

void AppDelegate::showAlert(const QString& message, const QString& informative, const QStringList& buttons,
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
    // Non-blocking: the alert is modal to its window only.
    box->open();
}

} // namespace rovelin
