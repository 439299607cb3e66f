#pragma once

// Which source tells the application in front on this desktop, chosen once at
// start: the X server on X11; on Wayland the compositor's own way, by kind.

#include "DesktopSession.h"
#include "FrontmostSource.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>

namespace rovelin {

enum class WaylandDesktop { kde, gnome, other };

// From XDG_CURRENT_DESKTOP (a colon-separated list, "ubuntu:GNOME").
WaylandDesktop waylandDesktopFrom(std::string_view xdgCurrentDesktop);

struct FrontmostChoice {
    std::shared_ptr<FrontmostSource> source;
    // Why there is none, for `rovelin --check` and the exclusions page.
    QString problem;
};

// Opens the Wayland desktop's source: the KWin script on Plasma, the Shell
// extension's receiver on GNOME, foreign-toplevel elsewhere (`waylandDisplay`
// empty for $WAYLAND_DISPLAY). Nothing for another session kind.
FrontmostChoice openFrontmostSource(SessionKind session, WaylandDesktop desktop, const QDBusConnection& sessionBus,
                                    const std::string& waylandDisplay, const QString& kwinScriptPath);

// Where Rovelin's KWin script may be: beside the executable (a build tree),
// in ../share/rovelin/kwin, then in each data dir's rovelin/kwin.
QStringList kwinScriptCandidates(const QString& applicationDir, const QStringList& dataDirs);
// The first of them that exists; empty when none does.
QString kwinScriptPath();

} // namespace rovelin
