/*
 * Judges whether the tray can be relied on to show the icon's menu. readTrayHostFacts() finds the
 * host programs by going from bus name to process id to /proc, and trayShowsMenus() compares them
 * with a fixed list. Failures along the way leave facts empty instead of raising errors.
 */
#include "TrayMenus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QFile>

namespace rovelin {

bool trayShowsMenus(const TrayHostFacts& facts) {
    if (!facts.statusNotifier) return true;
    // Hosts that show a StatusNotifier item's menu.
    static const QStringList drawing = {
        QStringLiteral("plasmashell"), QStringLiteral("gnome-shell"),  QStringLiteral("waybar"),
        QStringLiteral("xfce4-panel"), QStringLiteral("lxqt-panel"),   QStringLiteral("budgie-panel"),
        QStringLiteral("mate-panel"),  QStringLiteral("wingpanel"),    QStringLiteral("cinnamon"),
    };
    // A registered host whose program could not be read counts as one that draws no menu.
    if (facts.hostPrograms.isEmpty()) return false;
    for (const QString& program : facts.hostPrograms) {
        // One unlisted host is enough: plasmashell together with swaybar gives false.
        if (!drawing.contains(program)) return false;
    }
    return true;
}

TrayHostFacts readTrayHostFacts() {
    TrayHostFacts facts;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The default facts say no StatusNotifier host, which trayShowsMenus() answers with true.
    if (!bus.isConnected() || !bus.interface()) return facts;
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    facts.statusNotifier = watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    if (!facts.statusNotifier) return facts;
    const auto programOf = [&bus](const QString& name) -> QString {
        const uint pid = bus.interface()->servicePid(name).value();
        // A failed bus call yields 0 here, as the reply's value is then default-constructed.
        if (pid == 0) return {};
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly)) return {};
        // The kernel ends comm with a newline; untrimmed, no name would match the list.
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    };
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("org.kde.StatusNotifierHost-")) &&
            !name.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-")))
            continue;
        const QString program = programOf(name);
        // Several hosts run by one program are listed once.
        if (!program.isEmpty() && !facts.hostPrograms.contains(program)) facts.hostPrograms << program;
    }
    // A host that takes no name of its own (a shell extension) is the watcher's program.
    if (facts.hostPrograms.isEmpty()) {
        const QString program = programOf(QStringLiteral("org.kde.StatusNotifierWatcher"));
        if (!program.isEmpty()) facts.hostPrograms << program;
    }
    return facts;
}

} // namespace rovelin
