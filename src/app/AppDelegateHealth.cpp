#include "AppDelegate.h"

#include <QSystemTrayIcon>
#include <QAction>
#include <QWidget>

namespace rovelin {

void AppDelegate::startHealthCheck() {
    // Every 2 s give or take 0.4 s.
    healthTimer_ = platform_.displays.makeRepeatingTimer(2.0, 0.4, [this] { refresh(); });
}

void AppDelegate::inputChanged() {
    refresh();
    // A connection lost and found again in one step: paused above, back on now.
    if (resumeWhenTrusted_ && isTrusted()) refresh();
}

QString AppDelegate::toolTip() {
    if (engine_.enabled) return QStringLiteral("Rovelin — Active");
    if (isTrusted() && wheelLeftAlone()) return QStringLiteral("Rovelin — Leaving the wheel alone");
    if (isTrusted()) return startFailed_ ? QStringLiteral("Rovelin — Smoothing could not start") : QStringLiteral("Rovelin — Paused");
    // Not paused: it cannot start. Say why, in the words of the alert's title.
    QString why = setupAdvice().title;
    if (why.endsWith(QLatin1Char('.'))) why.chop(1);
    return QStringLiteral("Rovelin — Cannot start: ") + (why.isEmpty() ? QStringLiteral("no input access") : why);
}

void AppDelegate::refresh() {
    if (engine_.enabled && (!isTrusted() || !engine_.tap() || !engine_.tap()->isEnabled())) {
        pause();
        // Lost, not turned off: back on once input can be taken again.
        resumeWhenTrusted_ = true;
    } else if (!engine_.enabled && resumeWhenTrusted_ && isTrusted() && !wheelLeftAlone() && engine_.start()) {
        engine_.enabled = true;
        startFailed_ = false;
        resumeWhenTrusted_ = false;
    }
    if (launchAwaitsInput_ && !inputPending()) {
        launchAwaitsInput_ = false;
        // The answer was no: the window says what is missing, as at any launch without access.
        if (!engine_.enabled) showSettings();
    }
    const bool active = engine_.enabled;
    if (toggleItem_) toggleItem_->setText(active ? QStringLiteral("Pause Smoothing") : QStringLiteral("Enable Smoothing"));
    if (item_) item_->setToolTip(toolTip());
    if (settings_ && settings_->window() && settings_->window()->isVisible()) settings_->refresh();
    if (item_) followTray();
    if (options_.healthChecked) options_.healthChecked();
}

} // namespace rovelin
