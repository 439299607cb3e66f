#pragma once

#include <QColor>
#include <QIcon>

namespace rovelin {

// A mouse with its wheel, drawn in code (outlined, so that it shows on light
// and dark panels): the tray's icon where the theme has no "input-mouse", and
// the program's window icon.
QIcon drawnMouseIcon(const QColor& outline, const QColor& fill);

// The theme's "input-mouse", else the drawn mouse.
QIcon trayIcon();
// The theme's "rovelin" icon, else the drawn mouse.
QIcon applicationIcon();

} // namespace rovelin
