/*
 * Finds the local permissions help page by building an ordered list of paths and taking the first
 * that exists. The existence test is passed in, so the order can be tried without touching the
 * disk.
 */
#include "HelpPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace rovelin {

namespace {
const QString pageName = QStringLiteral("permissions.html");
}

QStringList permissionsPageCandidates(const QString& applicationDir, const QStringList& dataDirs) {
    QStringList candidates;
    if (!applicationDir.isEmpty()) {
        // cleanPath() resolves the ".." in the text: /usr/bin gives
        // /usr/share/rovelin/permissions.html, the same path the data directory /usr/share gives,
        // hence removeDuplicates() below, which keeps the earlier place.
        candidates << QDir::cleanPath(applicationDir + QLatin1Char('/') + pageName)
                   << QDir::cleanPath(applicationDir + QStringLiteral("/../share/rovelin/") + pageName);
    }
    for (const QString& dir : dataDirs) {
        if (QDir::isAbsolutePath(dir)) candidates << QDir::cleanPath(dir + QStringLiteral("/rovelin/") + pageName);
    }
    candidates.removeDuplicates();
    return candidates;
}

QUrl firstExistingPage(const QStringList& candidates, const std::function<bool(const QString&)>& exists) {
    for (const QString& path : candidates) {
        if (exists(path)) return QUrl::fromLocalFile(path);
    }
    return {};
}

QUrl permissionsPage() {
    // applicationDirPath() needs the application object to exist first.
    return firstExistingPage(
        permissionsPageCandidates(QCoreApplication::applicationDirPath(),
                                  QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)),
        [](const QString& path) { return QFileInfo(path).isFile(); });
}

} // namespace rovelin
