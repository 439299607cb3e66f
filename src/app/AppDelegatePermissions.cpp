#include "AppDelegate.h"

#include <QDesktopServices>

namespace rovelin {

const QString AppDelegate::permissionMessage = QStringLiteral("One permission. Smoother scrolling.");
const QString AppDelegate::permissionInformative = QStringLiteral(
    "Allow Rovelin to read your mice and to create its virtual mouse: load the uinput module and "
    "install Rovelin's udev rule, or add yourself to the input group. Open Settings shows the steps. "
    "Then quit and reopen Rovelin and enable smoothing here.");

bool AppDelegate::isTrusted() { return platform_.events.isTrusted(); }

QString AppDelegate::inputAccess() { return options_.inputAccess ? options_.inputAccess() : QString(); }

void AppDelegate::pause() {
    engine_.enabled = false;
    engine_.cancelGlide();
    engine_.stop();
}

void AppDelegate::toggle() {
    if (engine_.enabled) {
        pause();
    } else if (isTrusted() && engine_.start()) {
        engine_.enabled = true;
    } else {
        const QString missing = inputAccess();
        showAlert(permissionMessage, missing.isEmpty() ? permissionInformative : missing,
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

} // namespace rovelin
