#pragma once

#include <QIcon>

namespace rovelin {

// The coral mark drawn in code at the usual icon sizes.
QIcon drawnMarkIcon();

// The program's icon everywhere (window, tray, alerts, About): the theme's
// "rovelin" (the installed mark), else the drawn mark.
QIcon applicationIcon();

} // namespace rovelin
