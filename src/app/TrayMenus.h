#pragma once

// Whether the desktop's tray shows our icon's menu. A tray that embeds the
// icon (XEmbed) shows the menu Qt draws itself; a StatusNotifier host draws
// the menu we publish, and some hosts draw none (swaybar knows only
// ContextMenu and SecondaryActivate). Where the menu cannot be relied on,
// the window offers its own ⋯ menu with every command. Reading the session
// bus is apart from deciding: the tests call trayShowsMenus().

#include <QString>
#include <QStringList>

namespace rovelin {

struct TrayHostFacts {
    // A StatusNotifier host is registered: the tray is one that draws our menu itself.
    bool statusNotifier = false;
    // The programs (as /proc/PID/comm names them) that hold a host's bus name;
    // empty when none could be read.
    QStringList hostPrograms;
};

// True only when every host is one known to draw the menus we publish.
bool trayShowsMenus(const TrayHostFacts& facts);

// Reads the session bus (its names and their owners' process ids) and
// /proc. Blocking calls to the bus daemon only: run when the tray changes.
TrayHostFacts readTrayHostFacts();

} // namespace rovelin
