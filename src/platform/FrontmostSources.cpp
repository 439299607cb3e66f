/*
 * Finds the desktop's way to tell which application is in front, and opens it. The desktop name
 * selects one source, and there is no falling back to another kind: a failed open yields a null
 * source with a sentence saying why. The lower half locates the script that the Plasma source
 * needs, by listing candidate paths in order of preference and taking the first that is a file.
 */
#include "FrontmostSources.h"

#include "GnomeShellSource.h"
#include "KWinScriptSource.h"
#include "WlrToplevelSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string_view>

namespace rovelin {

namespace {
const QString scriptName = QStringLiteral("rovelin-workspace.js");
}

WaylandDesktop waylandDesktopFrom(std::string_view xdgCurrentDesktop) {
    // A colon-separated list, most specific first.
    while (!xdgCurrentDesktop.empty()) {
        const std::size_t colon = xdgCurrentDesktop.find(':');
        // For "ubuntu:GNOME" the first pass sees "ubuntu", drops it with its colon, and the second
        // matches "GNOME". Without a colon, substr takes all that is left. The comparison is
        // case-sensitive.
        const std::string_view name = xdgCurrentDesktop.substr(0, colon);
        if (name == "KDE") return WaylandDesktop::kde;
        if (name == "GNOME" || name == "GNOME-Classic") return WaylandDesktop::gnome;
        if (colon == std::string_view::npos) break;
        xdgCurrentDesktop.remove_prefix(colon + 1);
    }
    return WaylandDesktop::other;
}

FrontmostChoice openFrontmostSource(SessionKind session, WaylandDesktop desktop, const QDBusConnection& sessionBus,
                                    const std::string& waylandDisplay, const QString& kwinScriptPath) {
    // Both fields stay empty here: another session kind is no problem to report.
    if (session != SessionKind::wayland) return {};
    switch (desktop) {
    case WaylandDesktop::kde: {
        // Tested before open(), so without a script no bus name is taken and KWin is not called.
        if (kwinScriptPath.isEmpty()) return {nullptr, QStringLiteral("Rovelin's KWin script is not installed")};
        if (auto source = KWinScriptSource::open(sessionBus, kwinScriptPath)) return {std::move(source), {}};
        return {nullptr, QStringLiteral("KWin did not load Rovelin's script (is another Rovelin running?)")};
    }
    case WaylandDesktop::gnome:
        if (auto source = GnomeShellSource::open(sessionBus)) return {std::move(source), {}};
        return {nullptr, QStringLiteral("the session bus is not there or another Rovelin holds its name")};
    case WaylandDesktop::other:
        if (auto source = WlrToplevelSource::open(waylandDisplay)) return {std::move(source), {}};
        return {nullptr, QStringLiteral("this compositor offers no foreign-toplevel list (wlroots) to ask")};
    }
    return {};
}

QStringList kwinScriptCandidates(const QString& applicationDir, const QStringList& dataDirs) {
    QStringList candidates;
    // An empty directory would turn these into paths from the file system's root.
    if (!applicationDir.isEmpty()) {
        candidates << QDir::cleanPath(applicationDir + QStringLiteral("/kwin/") + scriptName)
                   << QDir::cleanPath(applicationDir + QStringLiteral("/../share/rovelin/kwin/") + scriptName);
    }
    for (const QString& dir : dataDirs) {
        // A relative data dir would depend on the working directory, so it is skipped.
        if (QDir::isAbsolutePath(dir)) candidates << QDir::cleanPath(dir + QStringLiteral("/rovelin/kwin/") + scriptName);
    }
    // The first of equal paths stays, which keeps the order of preference.
    candidates.removeDuplicates();
    return candidates;
}

QString kwinScriptPath() {
    const QStringList candidates = kwinScriptCandidates(
        QCoreApplication::applicationDirPath(), QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

} // namespace rovelin
